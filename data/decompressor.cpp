#include "data/decompressor.h"

#include <zlib.h>

#include "data/file_io.h"
#include "data/install_state.h"
#include "data/memory.h"

// The packed format is raw deflate (RFC 1951): zlib's inflate with a negative window size reads
// it without the zlib header. Faults are not thrown (the engine is built without exceptions);
// each step returns false after recording its cause, and the operation returns at once.

namespace varnel {

namespace {

// Large output chunks keep inflate's copying into its 32 KB window small against the output.
enum : uint32_t { ChunkSize = 256 * 1024 };

struct Work {
    z_stream z;
    uint8_t input[ChunkSize];
    uint8_t output[ChunkSize];
};

void SetFault(uint32_t code, const char* name) {
    g_state.installError = code;
    SetErrorFileName(name);
}

// Reads up to `want` (> 0) bytes of the data stream at *source into `buffer`. When the source
// is the data file, a volume with no more data gives way to the next one (NextVolume), and
// *source follows it. Returns the byte count, or 0 when the stream cannot go on: cancelled at
// the disk prompt (installError 15), or a read fault (installError ErrorReadFailed).
uint32_t ReadStream(HANDLE* source, bool volumes, uint8_t* buffer, uint32_t want) {
    InstallState& s = g_state;
    bool resumed = false;
    for (;;) {
        // Volume 0 has no count of its own: its part of the stream runs to the end of the file.
        bool counted = volumes && s.volumeNumber > 0;
        uint32_t n = counted && s.volumeLeft < want ? s.volumeLeft : want;
        if (n != 0) {
            uint32_t got = FileRead(*source, buffer, n);
            if (got != 0) {
                if (counted) s.volumeLeft -= got;
                return got;
            }
        }
        // A volume that still owes data but delivers none after being reopened at the same
        // place is shorter than its count says; asking again would never end.
        if (!volumes || resumed) {
            SetFault(ErrorReadFailed, volumes ? s.volumePath : s.dataFilePath);
            return 0;
        }
        uint32_t left = counted ? s.volumeLeft : 0;
        if (!counted) s.volumeLeft = 0;  // move on to the next volume
        HANDLE next = NextVolume();
        if (next == INVALID_HANDLE_VALUE) {
            if (s.installError != ErrorCancelled) SetFault(ErrorReadFailed, s.volumePath);
            return 0;
        }
        *source = next;
        if (left != 0) {
            // NextVolume counts a reopened volume from its start; the reader is further on.
            s.volumeLeft = left;
            resumed = true;
        }
    }
}

}  // namespace

Decompressor::Decompressor() : stream_(nullptr) {}

Decompressor::~Decompressor() { Release(); }

void Decompressor::Release() {
    if (!stream_) return;
    Work* w = static_cast<Work*>(stream_);
    inflateEnd(&w->z);
    FreeBuffer(&w);
    stream_ = nullptr;
}

bool Decompressor::DecompressToMemory(void* buffer, uint32_t length, HANDLE source, uint32_t packedLimit) {
    Work* w = nullptr;
    if (!AllocBuffer(sizeof(Work), &w)) return false;
    stream_ = w;
    if (inflateInit2(&w->z, -MAX_WBITS) != Z_OK) {
        FreeBuffer(&w);
        stream_ = nullptr;
        return false;
    }
    z_stream& z = w->z;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = length;  // inflate never writes beyond avail_out
    uint32_t packedLeft = packedLimit ? packedLimit : 0xFFFFFFFFu;
    bool inputEnded = false, ok = false;
    for (;;) {
        if (z.avail_in == 0 && !inputEnded) {
            uint32_t want = packedLeft < ChunkSize ? packedLeft : ChunkSize;
            uint32_t got = want ? FileRead(source, w->input, want) : 0;
            packedLeft -= got;
            inputEnded = got == 0;
            z.next_in = w->input;
            z.avail_in = got;
        }
        int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            ok = z.avail_out == 0;
            break;
        }
        // Z_OK always made progress; Z_BUF_ERROR means none is possible: with input at hand the
        // buffer is full (the stream holds more than stated), else the stream is cut off.
        if (r == Z_OK || (r == Z_BUF_ERROR && z.avail_in == 0 && !inputEnded && z.avail_out != 0)) continue;
        break;
    }
    // Leave the source right after the stream, not after the read-ahead.
    if (z.avail_in) FileSeekCurrent(source, -static_cast<int32_t>(z.avail_in));
    Release();
    return ok;
}

bool Decompressor::DecompressToFile(HANDLE output, HANDLE source, uint32_t packedSize) {
    InstallState& s = g_state;
    const bool volumes = source == s.dataFile;
    Work* w = nullptr;
    if (!AllocBuffer(sizeof(Work), &w)) {
        SetFault(ErrorWriteFailed, s.destinationPath);  // no room to unpack: the file cannot be written
        return false;
    }
    stream_ = w;
    uint32_t packedLeft = packedSize;

    if (output == INVALID_HANDLE_VALUE) {  // skipped file: consume its bytes, unpack nothing
        while (packedLeft) {
            uint32_t got = ReadStream(&source, volumes, w->input, packedLeft < ChunkSize ? packedLeft : ChunkSize);
            if (!got) break;
            packedLeft -= got;
        }
        Release();
        return packedLeft == 0;
    }
    if (packedSize == 0) {  // an empty file has no packed bytes
        Release();
        return true;
    }

    z_stream& z = w->z;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        FreeBuffer(&w);
        stream_ = nullptr;
        SetFault(ErrorWriteFailed, s.destinationPath);
        return false;
    }
    bool ok = false;
    for (;;) {
        if (z.avail_in == 0 && packedLeft) {
            uint32_t got = ReadStream(&source, volumes, w->input, packedLeft < ChunkSize ? packedLeft : ChunkSize);
            if (!got) goto done;  // cancelled or read fault, recorded by the reader
            packedLeft -= got;
            z.next_in = w->input;
            z.avail_in = got;
        }
        z.next_out = w->output;
        z.avail_out = ChunkSize;
        int r = inflate(&z, Z_NO_FLUSH);
        uint32_t produced = ChunkSize - z.avail_out;
        if (produced && FileWrite(output, w->output, produced) != FileOk) {
            SetFault(ErrorWriteFailed, s.destinationPath);
            goto done;
        }
        if (r == Z_STREAM_END) break;
        if (r != Z_OK) {  // damaged data, or the stream goes on beyond packedSize
            SetFault(ErrorBadData, s.destinationPath);
            goto done;
        }
    }
    {
        // The stream ended before its packedSize: consume the rest to stay in step, but a
        // record that disagrees with its data is damaged.
        bool trailing = z.avail_in != 0 || packedLeft != 0;
        while (packedLeft) {
            uint32_t got = ReadStream(&source, volumes, w->input, packedLeft < ChunkSize ? packedLeft : ChunkSize);
            if (!got) goto done;
            packedLeft -= got;
        }
        if (trailing) SetFault(ErrorBadData, s.destinationPath);
        ok = !trailing;
    }
done:
    Release();
    return ok;
}

}  // namespace varnel
