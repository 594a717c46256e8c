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

#include "format/checksum.h"
#include "install/data_stream.h"
#include "win/file_io.h"
#include "win/install_state.h"

namespace varnel {

namespace {

void SetFault(uint32_t code, const char* name) {
    g_state.installError = code;
    SetErrorFileName(name);
}

struct StreamReader {
    HANDLE source;
    bool volumes;  // the source is the data stream (dataFile), which may go on in volumes
};

// Reads up to `want` (> 0) bytes of the data stream. Returns the byte count, or 0 when the
// stream cannot go on: cancelled at the disk prompt (installError 15), or a read fault
// (installError ErrorReadFailed).
uint32_t ReadStream(void* context, uint8_t* buffer, uint32_t want) {
    StreamReader* r = static_cast<StreamReader*>(context);
    InstallState& s = g_state;
    bool resumed = false;
    for (;;) {
        // Every part of the stream is counted, the setup file's (volume 0) as every volume's.
        uint32_t n = r->volumes && s.volumeLeft < want ? s.volumeLeft : want;
        if (n != 0) {
            uint32_t got = FileRead(r->source, buffer, n);
            if (got != 0) {
                if (r->volumes) s.volumeLeft -= got;
                return got;
            }
        }
        // A volume that still owes data but delivers none after being reopened at the same
        // place is shorter than its count says; asking again would never end.
        // The setup file itself is not a disk that could be put in again.
        if (!r->volumes || resumed || (s.volumeNumber == 0 && s.volumeLeft != 0)) {
            SetFault(ErrorReadFailed, r->volumes ? s.volumePath : s.dataFilePath);
            return 0;
        }
        uint32_t left = s.volumeLeft;
        HANDLE next = NextVolume();
        if (next == INVALID_HANDLE_VALUE) {
            if (s.installError != ErrorCancelled) SetFault(ErrorReadFailed, s.volumePath);
            return 0;
        }
        r->source = next;
        if (left != 0) {
            // NextVolume counts a reopened volume from its start; the reader is further on.
            s.volumeLeft = left;
            resumed = true;
        }
    }
}

// Writes the unpacked file and sums it on the way: the checksum's word grid needs whole words,
// so up to three bytes wait for the next piece.
struct FileWriter {
    HANDLE output;
    uint32_t sum;
    uint8_t pending[4];
    uint32_t pendingCount;
};

bool WriteOutput(void* context, const uint8_t* data, uint32_t size) {
    FileWriter* w = static_cast<FileWriter*>(context);
    if (FileWrite(w->output, data, size) != FileOk) return false;
    while (w->pendingCount && w->pendingCount < 4 && size) {
        w->pending[w->pendingCount++] = *data++;
        --size;
    }
    if (w->pendingCount == 4) {
        w->sum = ChecksumBlock(w->pending, 4, w->sum);
        w->pendingCount = 0;
    }
    uint32_t whole = size & ~3u;
    w->sum = ChecksumBlock(data, whole, w->sum);
    for (uint32_t i = whole; i < size; ++i) w->pending[w->pendingCount++] = data[i];
    return true;
}

}  // namespace

bool Decompressor::DecompressToFile(HANDLE output, HANDLE source, const PackedData& data, uint32_t* checksum) {
    InstallState& s = g_state;
    StreamReader reader = {source, source == s.dataFile};
    FileWriter writer = {output, 0, {}, 0};
    UnpackSink sink = {nullptr, nullptr};
    if (output != INVALID_HANDLE_VALUE) sink = {WriteOutput, &writer};
    UnpackResult r = Unpack(data, {ReadStream, &reader, reader.volumes}, sink);
    if (checksum) *checksum = ChecksumBlock(writer.pending, writer.pendingCount, writer.sum);
    switch (r) {
    case UnpackOk: return true;
    case UnpackReadFailed: break;  // the reader has said why (or the user cancelled)
    case UnpackWriteFailed:
    case UnpackNoMemory: SetFault(ErrorWriteFailed, s.destinationPath); break;  // no room to unpack
    case UnpackBadData: SetFault(ErrorBadData, s.destinationPath); break;
    }
    return false;
}

}  // namespace varnel
