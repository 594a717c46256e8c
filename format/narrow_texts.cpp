#include "format/narrow_texts.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/file_entry.h"
#include "format/registry_entries.h"
#include "format/utf8.h"

namespace varnel {

namespace {

// A walker over a block: `at` moves on, `out` follows at or behind it.
struct Walk {
    Narrowing& n;
    uint8_t* block;
    size_t size;
    size_t at = 0, out = 0;

    bool Fail() {
        if (n.refusedSize) n.refused[0] = 0;
        return false;
    }
    // Copies `count` bytes as they are.
    bool Copy(size_t count) {
        if (count > size - at) return Fail();
        std::memmove(block + out, block + at, count);
        at += count;
        out += count;
        return true;
    }
    // Narrows the `length` bytes at `at` (inside the block).
    bool Narrow(size_t length, bool name) {
        bool refused = false;
        out += NarrowText(n, reinterpret_cast<char*>(block + at), length, reinterpret_cast<char*>(block + out), name,
                          &refused);
        at += length;
        return !refused;
    }
    // The length of the text at `at` up to the next NUL, or to `end`.
    size_t Piece(size_t end) {
        const void* nul = end > at ? std::memchr(block + at, 0, end - at) : nullptr;
        return nul ? static_cast<size_t>(static_cast<uint8_t*>(const_cast<void*>(nul)) - (block + at)) : end - at;
    }
    // A NUL-terminated text.
    bool Text(bool name) {
        const size_t length = Piece(size);
        if (length == size - at) return Fail();
        return Narrow(length, name) && Copy(1);
    }
    // A u16 (`wide` false) or u32 length and that many bytes: a text, texts between NULs
    // (`texts`) or data kept as it is. The length is rewritten.
    bool Counted(bool wide, bool texts, bool name) {
        const size_t width = wide ? 4 : 2, lengthAt = out;
        if (!Copy(width)) return false;
        const size_t length = wide ? ReadU32(block + lengthAt) : ReadU16(block + lengthAt);
        if (length > size - at) return Fail();
        for (const size_t end = at + length; at < end;) {
            if (!texts) return Copy(length);
            if (!Narrow(Piece(end), name) || (at < end && !Copy(1))) return false;
        }
        const size_t written = out - lengthAt - width;
        wide ? WriteU32(block + lengthAt, static_cast<uint32_t>(written))
             : WriteU16(block + lengthAt, static_cast<uint16_t>(written));
        return true;
    }
};

}  // namespace

size_t NarrowText(Narrowing& n, const char* text, size_t size, char* out, bool name, bool* refused) {
    size_t written = 0;
    bool refusedHere = false;
    for (size_t at = 0; at < size;) {
        uint32_t c = 0;
        const size_t taken = Utf8Decode(text + at, size - at, &c);
        char bytes[2];
        size_t made = 0;
        if (taken && c <= 0xFFFF) {
            made = c < 0x80 ? (bytes[0] = static_cast<char>(c), 1) : n.narrow(static_cast<uint16_t>(c), bytes);
            // Never longer than the UTF-8 form (two bytes from U+0080 on): the text shrinks.
            if (name && made == 2 && bytes[1] == '\\') made = 0;
        }
        if (!made) {
            bytes[0] = '?';
            made = 1;
            refusedHere = true;
        }
        at += taken ? taken : 1;
        std::memcpy(out + written, bytes, made);
        written += made;
    }
    if (refusedHere && !*refused) {
        *refused = true;
        if (n.refusedSize) {
            const size_t keep = written < n.refusedSize - 1 ? written : n.refusedSize - 1;
            std::memcpy(n.refused, out, keep);
            n.refused[keep] = 0;
        }
    }
    return written;
}

bool NarrowFileList(Narrowing& n, uint8_t* block, size_t size, uint32_t count) {
    for (size_t at = 0; count; --count) {
        const auto* entry = reinterpret_cast<const FileEntry*>(block + at);
        const uint32_t recordSize = size - at < EntryFixedSize ? 0 : EntryRecordSize(entry);
        const uint32_t strings = recordSize ? EntryStringsOffset(EntryByte(entry, EntryFlagsOffset)) : 0;
        if (!recordSize || recordSize > size - at || strings > recordSize) return Walk{n, block, size}.Fail();
        // The walk runs inside the record; what its strings gave up becomes NULs.
        Walk w{n, block + at, recordSize, strings, strings};
        for (int i = 0; i < EntryStringCount; ++i)
            if (!w.Text(i != StringShortcutArguments && i != StringDesktopShortcutArguments)) return false;
        std::memset(block + at + w.out, 0, recordSize - w.out);
        at += recordSize;
    }
    return true;
}

bool NarrowRecords(Narrowing& n, uint8_t* block, uint32_t* length, const char* layout) {
    Walk w{n, block, *length};
    if (!w.Copy(2)) return false;
    for (uint32_t i = 0, count = ReadU16(block); i < count; ++i) {
        const uint8_t type = w.size - w.at > 1 ? block[w.at + 1] : 0;
        const bool texts = type == ValueSz || type == ValueExpandSz || type == ValueMultiSz;
        for (const char* field = layout; *field; ++field) {
            const char f = *field;
            const bool done = f <= '9'              ? w.Copy(static_cast<size_t>(f - '0'))
                              : f == 'n' || f == 'x' ? w.Text(f == 'n')
                                                     : w.Counted(f == 'd', f != 'd' || texts, f == 's');
            if (!done) return false;
        }
    }
    *length = static_cast<uint32_t>(w.out);
    return true;
}

}  // namespace varnel
