// The Decompressor over the data stream that runs on through the volumes.
//
// Reading the data stream: when the source is g_state.dataFile, the reader continues in the next
// volume through NextVolume when the current one has no more data, and takes the handle that it
// returns. It counts the stream bytes of a volume in volumeLeft (BeginExtraction sets it from
// the u32 at fileDataOffset of the setup file, NextVolume from each volume's u32); bytes after
// the count, such as an appended signature, are not read. A read that
// falls short inside a volume asks NextVolume to resume at the same place once; a resume that
// brings no data is a read fault, so a volume shorter than its u32 says cannot loop.
#include "format/decompressor.h"

#include "install/data_stream.h"
#include "win/file_io.h"
#include "win/install_state.h"

namespace varnel {

namespace {

void SetFault(uint32_t code, const char* name) {
    g_state.installError = code;
    SetErrorFileName(name);
}

// Reads up to `want` (> 0) bytes: of the data stream, which may go on in volumes, when `context`
// is null; else of the file whose handle it is. Returns the byte count, or 0 when the stream
// cannot go on: cancelled at the disk prompt (installError 15), or a read fault (installError
// ErrorReadFailed).
uint32_t ReadStream(void* context, uint8_t* buffer, uint32_t want) {
    InstallState& s = g_state;
    const bool volumes = context == nullptr;
    bool resumed = false;
    for (;;) {
        // Every part of the stream is counted, the setup file's (volume 0) as every volume's.
        uint32_t n = volumes && s.volumeLeft < want ? s.volumeLeft : want;
        if (n != 0) {
            uint32_t got = FileRead(volumes ? s.dataFile : static_cast<HANDLE>(context), buffer, n);
            if (got != 0) {
                if (volumes) s.volumeLeft -= got;
                return got;
            }
        }
        // A volume that still owes data but delivers none after being reopened at the same
        // place is shorter than its count says; asking again would never end.
        // The setup file itself is not a disk that could be put in again.
        if (!volumes || resumed || (s.volumeNumber == 0 && s.volumeLeft != 0)) {
            SetFault(ErrorReadFailed, volumes ? s.volumePath : s.dataFilePath);
            return 0;
        }
        uint32_t left = s.volumeLeft;
        if (NextVolume() == INVALID_HANDLE_VALUE) {
            if (s.installError != ErrorCancelled) SetFault(ErrorReadFailed, s.volumePath);
            return 0;
        }
        if (left != 0) {
            // NextVolume counts a reopened volume from its start; the reader is further on.
            s.volumeLeft = left;
            resumed = true;
        }
    }
}

bool WriteOutput(void* context, const uint8_t* data, uint32_t size) {
    return FileWrite(static_cast<HANDLE>(context), data, size) == FileOk;
}

// The fault of a failed unpacking, where the reader has not said it already.
void RecordFault(UnpackResult r) {
    InstallState& s = g_state;
    if (r == UnpackWriteFailed || r == UnpackNoMemory) SetFault(ErrorWriteFailed, s.destinationPath);  // no room to unpack
    if (r == UnpackBadData) SetFault(ErrorBadData, s.destinationPath);
}

int Continue(Decompressor& d, void* source, HANDLE output, uint32_t* checksum) {
    const UnpackResult r = d.Step({ReadStream, source, source == nullptr}, {WriteOutput, output});
    if (r == UnpackMore) return 2;
    if (r != UnpackOk) return RecordFault(r), 0;
    if (checksum) *checksum = d.Checksum();
    return 1;
}

}  // namespace

bool Decompressor::BeginFile(const PackedData& data, bool write) {
    const UnpackResult r = Begin(data, write);
    if (r != UnpackMore) RecordFault(r);
    return r == UnpackMore;
}

int Decompressor::ContinueFile(HANDLE output, uint32_t* checksum) { return Continue(*this, nullptr, output, checksum); }

bool Decompressor::DecompressToFile(HANDLE output, HANDLE source, const PackedData& data, uint32_t* checksum) {
    const bool write = output != INVALID_HANDLE_VALUE;
    if (!BeginFile(data, write)) return false;
    // Only the data stream is read ahead.
    void* from = source == g_state.dataFile ? nullptr : source;
    if (from) DiscardReadAhead(memory_);
    int r;
    while ((r = Continue(*this, from, output, checksum)) == 2) {
    }
    return r == 1;
}

}  // namespace varnel
