// Decompressor: unpacks the stored blocks and the files of the data stream (raw deflate).
//
// One object per unpacking: construct, call one operation once, destroy. Working memory is taken
// by the operation and given back before it returns. No fault leaves an operation: each returns
// false instead (and DecompressToFile records the InstallError).
//
// Reading the data stream: when the source is g_state.dataFile, the reader continues in the next
// volume through NextVolume when the current one has no more data, and takes the handle that it
// returns. It counts the stream bytes of a volume in volumeLeft (NextVolume sets it from the
// volume's u32; in the data file itself the stream runs to the end of the file). A read that
// falls short inside a volume asks NextVolume to resume at the same place once; a resume that
// brings no data is a read fault, so a volume shorter than its u32 says cannot loop.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

class Decompressor {
public:
    Decompressor();
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Unpacks one deflate stream from `source` (positioned after the block's u32 length) into
    // `buffer` of `length` bytes, never writing past it. `packedLimit` bounds the packed bytes
    // read (0 = none). True only when the stream is well formed, ends, and produced exactly
    // `length` bytes. The source is left right after the stream. Nothing is reported.
    bool DecompressToMemory(void* buffer, uint32_t length, HANDLE source, uint32_t packedLimit);

    // Consumes exactly `packedSize` bytes of the data stream from `source` (the current dataFile)
    // and writes the unpacked file to `output` from its current position; with output -1 nothing
    // is unpacked or written. True on success. Otherwise installError says why:
    //   15 Cancelled   the user cancelled at the disk prompt (dialogResult 2); stops at once
    //   18 ReadFailed  the stream cannot be read; errorFileName = the volume's path
    //   19 WriteFailed writing the output failed or fell short; errorFileName = destinationPath
    //   20 BadData     the packed data does not unpack; errorFileName = destinationPath
    // After a fault the stream position is undefined (the extraction stops).
    bool DecompressToFile(HANDLE output, HANDLE source, uint32_t packedSize);

private:
    void* stream_;  // z_stream of the running operation, or null
    void Release();
};

}  // namespace varnel
