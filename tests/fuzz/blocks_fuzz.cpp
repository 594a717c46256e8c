// Fuzz entry for the engine's block loading: one block's stored bytes unpacked by the
// Decompressor (deflate or LZMA) into exactly the length it states, within the limits the block
// table is checked by, then checked by what the block must hold (CheckBlockContents), as the
// engine's loader and varnel's reader do. Whatever is accepted is walked as the engine walks it.
//   byte 0: block id (1 + byte % 20); byte 1: bit 0 compressed, bit 1 LZMA (else deflate);
//   bytes 2-3: fileCount; the rest: the stored bytes.
// With byte 1 bit 2 the stored bytes are a solid stream instead, of 1 + byte 0 % 4 files that
// share bytes 2-3 (its unpacked size) evenly, unpacked in turn from one source read ahead, every
// second one dropped: nothing is written beyond a file's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/byte_order.h"
#include "format/decompressor.h"
#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "format/install_data.h"
#include "format/string_list.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 0xFFFFFFFFu) return 0;
    int id = 1 + data[0] % BlockIdLast;
    bool compressed = data[1] & 1;
    uint8_t method = data[1] & 2 ? CompressionLzma : CompressionDeflate;
    uint32_t fileCount = ReadU16(data + 2);
    const uint8_t* stored = data + 4;
    uint32_t storedSize = static_cast<uint32_t>(size - 4);
    std::vector<uint8_t> block;
    if (data[1] & 4) {
        struct Source {
            const uint8_t* at;
            uint32_t left;
        } source{stored, storedSize};
        struct Sink {
            uint32_t room;
        } sink{0};
        const UnpackSource in{[](void* c, uint8_t* buffer, uint32_t want) -> uint32_t {
                                  Source* s = static_cast<Source*>(c);
                                  const uint32_t n = want < s->left ? want : s->left;
                                  std::memcpy(buffer, s->at, n);
                                  s->at += n;
                                  s->left -= n;
                                  return n;
                              },
                              &source, true};
        const UnpackSink out{[](void* c, const uint8_t*, uint32_t n) {
                                 Sink* s = static_cast<Sink*>(c);
                                 Check(n <= s->room);
                                 s->room -= n;
                                 return true;
                             },
                             &sink};
        const uint32_t files = 1 + data[0] % 4, total = fileCount;
        DecoderMemory* kept = nullptr;
        for (uint32_t i = 0; i < files; ++i) {
            const uint32_t share = total / files + (i == 0 ? total % files : 0);
            PackedData d{i == 0 ? storedSize : 0, share, CompressionLzma, FilterNone, true, i == 0 ? total : 0};
            sink.room = share;
            Decompressor unpacker(&kept);
            const UnpackResult r = unpacker.Unpack(d, in, i % 2 ? UnpackSink{nullptr, nullptr} : out);
            if (r != UnpackOk) break;
            Check(i % 2 || sink.room == 0);
        }
        ReleaseDecoderMemory(&kept);
        return 0;
    }
    if (compressed) {
        if (storedSize < 5) return 0;
        uint32_t length = ReadU32(stored);
        // The table's limits (ParseInstallData), tighter here to keep each run short.
        if (length > (1u << 20) || (method == CompressionDeflate && length / MaxDeflateRatio > storedSize - 4)) return 0;
        block.resize(length);
        Decompressor unpacker;
        if (unpacker.UnpackBuffer({storedSize - 4, length, method, FilterNone}, stored + 4, block.data()) != UnpackOk) return 0;
    } else {
        block.assign(stored, stored + storedSize);
    }
    char why[200];
    std::memset(why, 'x', sizeof why);
    uint32_t length = static_cast<uint32_t>(block.size());
    if (!CheckBlockContents(id, block.data(), length, fileCount, method, why, sizeof why)) {
        Check(std::memchr(why, 0, sizeof why) != nullptr);
        return 0;
    }
    const uint8_t* b = block.data();
    if (ListOfBlock(id) >= 0 || id == BlockProductTexts) {
        for (int i = 0; i < ReadU16(b) && i < 64; ++i) {
            const char* text = StringListText(b, i);
            Check(reinterpret_cast<const uint8_t*>(text) >= b && std::memchr(text, 0, static_cast<size_t>(b + length - reinterpret_cast<const uint8_t*>(text))));
        }
    } else if (id == BlockFileList) {
        const FileEntry* e = reinterpret_cast<const FileEntry*>(b);
        for (uint32_t i = 0; i < fileCount; ++i) {
            Check(reinterpret_cast<const uint8_t*>(e) + EntryRecordSize(e) <= b + length);
            for (int s = 0; s < EntryStringCount; ++s) (void)std::strlen(EntryString(e, s));
            if (i + 1 < fileCount) e = NextEntry(e);
        }
    } else if (id == BlockDialogTemplates) {
        for (int n = 0; n < TemplateCount; ++n) Check(DialogTemplateItemCount(b, length, n) >= 0);
    }
    return 0;
}
