// Decompressor: unpacks the stored blocks and the files of the data stream.
//
// One object per unpacking: construct, call one operation once, destroy. What an unpacking needs
// (input buffer, decoder state and window, filter buffer) is allocated at the first unpacking and
// kept for the next ones in a DecoderMemory that the caller owns (the engine keeps one for the
// whole run and releases it at the end), so that installing many files costs one allocation, not
// one per file. Without a DecoderMemory the operation frees what it took before it returns. No
// fault leaves an operation: each returns a result instead.
//
// The unpacking itself (Unpack) is portable: it reads packed bytes through an UnpackSource and
// writes the unpacked bytes to an UnpackSink, so that it builds natively for tests, fuzzing and
// the builder's verify and extract. The operations over Win32 handles (blocks of the setup file,
// the data stream with volumes in decompressor_files.cpp) are built for the engine only.
//
// An unpacking can also run in steps (Begin, then Step until it is no longer UnpackMore), each of
// which hands back control after some StepOutput bytes of output, so that a large file does not
// hold up the caller: the state lives in the kept DecoderMemory, between steps as between files.
//
// The solid stream (docs/format.md): the files of a solid setup are unpacked one after another
// from one stream of chunks, each a u32 of its unpacked length and an LZMA stream (as a file's)
// of that length. Its first file's PackedData begins it (solidSize: the unpacked bytes of the
// whole stream, packedSize: its packed bytes); every later file takes the next `size` bytes. A
// file that is not written is decoded all the same, so that the next one finds its bytes.
//
// Which methods an image can unpack is the choice of the codec table that it links (codec.h):
// CompressionStored always, deflate and lzma as linked.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnel {

// Delivers up to `want` (> 0) packed bytes into `buffer`; 0 when the stream cannot go on (the
// source records why, if anyone needs to know).
// With readAhead the source is one stream of which the unpackings take their bytes in turn: the
// Decompressor may read more than an unpacking needs and keeps the rest, in its kept memory, for
// the next one (one read for several small files). Otherwise it reads exactly packedSize bytes.
struct UnpackSource {
    uint32_t (*read)(void* context, uint8_t* buffer, uint32_t want);
    void* context;
    bool readAhead = false;
};

// Takes `size` (> 0) unpacked bytes; false when they cannot be written.
struct UnpackSink {
    bool (*write)(void* context, const uint8_t* data, uint32_t size);
    void* context;
};

enum UnpackResult : int {
    UnpackOk = 0,
    UnpackReadFailed = 1,   // the source delivered no more bytes before packedSize was consumed
    UnpackWriteFailed = 2,  // the sink refused bytes
    UnpackBadData = 3,      // not a sound stream of this method and filter that unpacks to exactly `size` bytes
                            // from exactly packedSize bytes; or a method this image cannot unpack
    UnpackNoMemory = 4,
    UnpackMore = 5,         // Step: the file has bytes left; call Step again
};

enum : uint32_t {
    StepOutput = 64 * 1024,      // about the unpacked bytes of one Step
    SolidChunkHeaderSize = 4,    // u32 unpacked length before each chunk of the solid stream
};

// How one file or block is packed (format/file_entry.h, format/install_data.h).
struct PackedData {
    uint32_t packedSize;  // bytes of the packed stream that belong to it
    uint32_t size;        // bytes once unpacked
    uint8_t method;       // CompressionMethod
    uint8_t filter;       // PackFilter
    bool solid = false;   // a file of the solid stream (above)
    uint32_t solidSize = 0;  // not 0: the solid stream begins with this file
};

struct DecoderMemory;  // working memory kept between unpackings

class Decompressor {
public:
    // `keep`: where the working memory is kept between unpackings (null: freed after each).
    explicit Decompressor(DecoderMemory** keep = nullptr);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Reads exactly data.packedSize bytes from `source` and writes the data.size unpacked bytes
    // to `sink`, in order and in pieces. With sink.write null the packed bytes are only read
    // (a file that is skipped): nothing is unpacked or checked. After a fault the source may
    // have been read partly.
    UnpackResult Unpack(const PackedData& data, UnpackSource source, UnpackSink sink);

    // The same in steps. Begin prepares the unpacking of `data` (`write`: false when the bytes go
    // nowhere): UnpackMore when begun, else why not. Step then reads from `source` and writes to
    // `sink` (unused when not writing) until about StepOutput bytes more are out: UnpackMore while
    // the file has bytes left, else the result, as Unpack's. Between steps, source and sink may be
    // given anew (the same stream and output). Checksum: the file checksum (format/checksum.h) of
    // the bytes written so far, once the file is complete; Produced: how many are unpacked.
    UnpackResult Begin(const PackedData& data, bool write);
    UnpackResult Step(UnpackSource source, UnpackSink sink);
    uint32_t Checksum() const;
    uint32_t Produced() const;

    // Unpack from one buffer into another of exactly data.size bytes.
    UnpackResult UnpackBuffer(const PackedData& data, const uint8_t* packed, uint8_t* out);

#ifdef _WIN32
    // Consumes exactly data.packedSize bytes of the data stream from `source` (the current
    // dataFile; with a kept memory the stream is read ahead, BeginExtraction starts it afresh)
    // and writes the unpacked file to `output` from its current position; with output -1 nothing is unpacked or written. True on success. Otherwise installError says why:
    //   15 Cancelled   the user cancelled at the disk prompt; stops at once
    //   18 ReadFailed  the stream cannot be read; errorFileName = the volume's path
    //   19 WriteFailed writing the output failed or fell short, or no memory to unpack;
    //                  errorFileName = destinationPath
    //   20 BadData     the packed data does not unpack; errorFileName = destinationPath
    // When `checksum` is not null it receives the checksum (format/checksum.h) of the bytes
    // written. After a fault the stream position is undefined (the extraction stops).
    bool DecompressToFile(HANDLE output, HANDLE source, const PackedData& data, uint32_t* checksum = nullptr);

    // The same in steps over the data stream (dataFile): BeginFile, then ContinueFile until it is
    // no longer 2. BeginFile: true when begun (else installError 19 or 20, as above). ContinueFile
    // writes to `output` (-1: not written) and returns 2 while the file has bytes left, 1 when it
    // is complete (`checksum`, when not null, gets its checksum), 0 after a fault (installError).
    bool BeginFile(const PackedData& data, bool write);
    int ContinueFile(HANDLE output, uint32_t* checksum);
#endif

private:
    DecoderMemory** keep_;
    DecoderMemory* memory_;
    bool Acquire();
};

// Frees the working memory kept in *memory and sets it to null; harmless when already null.
void ReleaseDecoderMemory(DecoderMemory** memory);

// Drops the stream bytes read ahead and any solid stream begun (a new stream begins); harmless
// with null.
void DiscardReadAhead(DecoderMemory* memory);

}  // namespace varnel
