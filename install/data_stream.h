// The data stream: the start of the extraction and its continuation in the volume files, with
// the disk prompt. The install floor's, since the prompt asks through the front end; the
// Decompressor over the stream (decompressor_files.cpp) reads on through NextVolume.
#pragma once
#include <windows.h>

namespace varnel {

// Opens the data file, whose name in the process's code page is `path`, or its volume `volume`
// (1 on: the name's extension replaced by .Dnn) for reading. Where dataFileWide holds the data
// file's wide name (the setup on NT), by that name: so the setup and its volumes are reached in
// a folder that the code page cannot name, where 8.3 names are off too. INVALID_HANDLE_VALUE
// when it cannot be opened.
HANDLE OpenDataFile(const char* path, int volume);

// Opens the data file (dataFilePath) for the extraction and positions it at the first file's
// data (fileDataOffset + 4). Sets installError 0, currentIndex -1, volumeNumber 0, nextFile =
// fileList, volumePath = dataFilePath; then extracting = 1 and returns 1. When the file cannot
// be opened: installError 16 (OpenFailed), errorFileName = its path, returns 0.
int BeginExtraction();

// Closes dataFile and opens the volume in which the data stream continues, storing the handle in
// dataFile and returning it. With volumeLeft not 0 it reopens the same volume at
// 4 + volumeSize - volumeLeft (a resume); otherwise it moves on to volume volumeNumber + 1
// (volumePath with the extension .Dnn). While the file cannot be opened or holds fewer than 4
// bytes it shows the disk prompt (list 6 text 28 with the disk number volumeNumber + 1, style
// 0x41) and on Cancel the confirmation (list 6 text 13, style 0x24); Yes cancels: the front
// end's cancelRun, installError 15, viewEntry/runEntry/actionEntry 0, returns -1. A volume path that would not fit
// its buffer is treated as a file that cannot be opened. A resumed volume shorter than the
// resume position is closed and -1 returned, with volumeSize and volumeLeft 0 and no error set.
// After every open volumeSize is the volume's first u32 and volumeLeft = volumeSize; a reader
// that resumed restores its own count of what is left.
HANDLE NextVolume();

}  // namespace varnel
