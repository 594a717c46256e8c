#include "format/narrow_texts.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/file_entry.h"
#include "format/registry_entries.h"
#include "format/utf8.h"

namespace varnel {

namespace {

// A walker over a block: reads `in` at `at` (up to `size`) and writes `out` at `put` (up to
// `room`). Narrowing walks in place (`out` is `in`, `put` follows at or behind `at`); widening
// writes another buffer.
struct Walk {
    Narrowing& n;
    WidenText widen;  // null: narrowing by `n`
    const uint8_t* in;
    uint8_t* out;
    size_t size, room;
    size_t at = 0, put = 0;

    bool Fail() {
        if (n.refusedSize) n.refused[0] = 0;
        return false;
    }
    // Copies `count` bytes as they are.
    bool Copy(size_t count) {
        if (count > size - at || count > room - put) return Fail();
        std::memmove(out + put, in + at, count);
        at += count;
        put += count;
        return true;
    }
    // Narrows or widens the `length` bytes at `at` (inside the block).
    bool Convert(size_t length, bool name) {
        const char* text = reinterpret_cast<const char*>(in + at);
        char* to = reinterpret_cast<char*>(out + put);
        at += length;
        if (widen) {
            const size_t made = length ? widen(text, length, to, room - put) : 0;
            put += made;
            return made || !length || Fail();
        }
        bool refused = false;
        put += NarrowText(n, text, length, to, name, &refused);
        return !refused;
    }
    // The length of the text at `at` up to the next NUL, or to `end`.
    size_t Piece(size_t end) {
        const void* nul = end > at ? std::memchr(in + at, 0, end - at) : nullptr;
        return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (in + at)) : end - at;
    }
    // A NUL-terminated text.
    bool Text(bool name) {
        const size_t length = Piece(size);
        if (length == size - at) return Fail();
        return Convert(length, name) && Copy(1);
    }
    // A u16 (`wide` false) or u32 length and that many bytes: a text, texts between NULs
    // (`texts`) or data kept as it is. The length is rewritten.
    bool Counted(bool wide, bool texts, bool name) {
        const size_t width = wide ? 4 : 2, lengthAt = put;
        if (!Copy(width)) return false;
        const size_t length = wide ? ReadU32(out + lengthAt) : ReadU16(out + lengthAt);
        if (length > size - at) return Fail();
        for (const size_t end = at + length; at < end;) {
            if (!texts) return Copy(length);
            if (!Convert(Piece(end), name) || (at < end && !Copy(1))) return false;
        }
        const size_t written = put - lengthAt - width;
        if (!wide && written > 0xFFFF) return Fail();
        wide ? WriteU32(out + lengthAt, static_cast<uint32_t>(written))
             : WriteU16(out + lengthAt, static_cast<uint16_t>(written));
        return true;
    }

    // `count` file-list records: the fixed part kept, the strings converted (the names, and the
    // shortcut arguments as texts). Narrowed in place a record keeps its size (NULs fill what its
    // strings gave up); widened it takes the size of what it holds.
    bool FileList(uint32_t count) {
        for (const size_t whole = size; count; --count) {
            const size_t begun = put;
            const uint32_t recordSize = whole - at < EntryFixedSize ? 0 : ReadU32(in + at);
            const uint32_t strings = recordSize ? EntryStringsOffset(in[at + EntryFlagsOffset]) : 0;
            if (!recordSize || recordSize > whole - at || strings > recordSize) return Fail();
            size = at + recordSize;  // the walk stays inside the record
            if (!Copy(strings)) return false;
            for (int i = 0; i < EntryStringCount; ++i)
                if (!Text(i != StringShortcutArguments && i != StringDesktopShortcutArguments)) return false;
            if (widen) {
                WriteU32(out + begun, static_cast<uint32_t>(put - begun));
            } else {
                std::memset(out + put, 0, size - put);
                put = size;
            }
            at = size;
            size = whole;
        }
        return true;
    }

    // The records laid out by `layout` (narrow_texts.h): a u16 count and that many, or with '='
    // one record alone. Walks from the block's start.
    bool Records(const char* layout) {
        uint32_t count = 1;
        if (*layout == '=') {
            ++layout;
        } else {
            if (!Copy(2)) return false;
            count = ReadU16(in);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t type = size - at > 1 ? in[at + 1] : 0;
            const bool texts = type == ValueSz || type == ValueExpandSz || type == ValueMultiSz;
            for (const char* field = layout; *field; ++field) {
                const char f = *field;
                const bool done = f <= '9'              ? Copy(static_cast<size_t>(f - '0'))
                                  : f == 'n' || f == 'x' ? Text(f == 'n')
                                                         : Counted(f == 'd', f != 'd' || texts, f == 's');
                if (!done) return false;
            }
        }
        return true;
    }
};

Narrowing noNarrowing{nullptr, nullptr, 0};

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
    Walk w{n, nullptr, block, block, size, size};
    return w.FileList(count);
}

bool NarrowRecords(Narrowing& n, uint8_t* block, uint32_t* length, const char* layout) {
    Walk w{n, nullptr, block, block, *length, *length};
    if (!w.Records(layout)) return false;
    *length = static_cast<uint32_t>(w.put);
    return true;
}

bool WidenTexts(WidenText widen, const uint8_t* block, uint32_t* length, const char* layout, uint32_t count,
                uint8_t* out, size_t room) {
    Walk w{noNarrowing, widen, block, out, *length, room};
    if (!(layout ? w.Records(layout) : w.FileList(count))) return false;
    *length = static_cast<uint32_t>(w.put);
    return true;
}

}  // namespace varnel
