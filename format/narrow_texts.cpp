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
    // A LogString: u16 length and its bytes.
    bool LogString(bool name) {
        if (size - at < 2) return Fail();
        const size_t length = ReadU16(block + at);
        if (length > size - at - 2) return Fail();
        bool refused = false;
        const size_t written = NarrowText(n, reinterpret_cast<char*>(block + at + 2), length,
                                          reinterpret_cast<char*>(block + out + 2), name, &refused);
        WriteU16(block + out, static_cast<uint16_t>(written));
        at += 2 + length;
        out += 2 + written;
        return !refused;
    }
    // Texts separated by NULs, `length` bytes (a string value's data); returns the new length.
    bool Texts(size_t length, size_t* written) {
        if (length > size - at) return Fail();
        const size_t start = out;
        for (size_t end = at + length; at < end;) {
            const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(block + at, 0, end - at));
            const size_t piece = nul ? static_cast<size_t>(nul - (block + at)) : end - at;
            bool refused = false;
            out += NarrowText(n, reinterpret_cast<char*>(block + at), piece, reinterpret_cast<char*>(block + out),
                              false, &refused);
            at += piece;
            if (refused) return false;
            if (nul) block[out++] = block[at++];
        }
        *written = out - start;
        return true;
    }
    // A NUL-terminated text.
    bool Text(bool name) {
        const uint8_t* nul = at < size ? static_cast<const uint8_t*>(std::memchr(block + at, 0, size - at)) : nullptr;
        if (!nul) return Fail();
        const size_t length = static_cast<size_t>(nul - (block + at));
        bool refused = false;
        out += NarrowText(n, reinterpret_cast<char*>(block + at), length, reinterpret_cast<char*>(block + out), name,
                          &refused);
        at += length + 1;
        block[out++] = 0;
        return !refused;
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
        if (taken) {
            uint16_t units[2] = {static_cast<uint16_t>(c), 0};
            size_t count = 1;
            if (c > 0xFFFF) {
                units[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
                units[1] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                count = 2;
            }
            made = c < 0x80 ? (bytes[0] = static_cast<char>(c), 1) : n.narrow(units, count, bytes);
            if (made > taken || (name && made == 2 && bytes[1] == '\\')) made = 0;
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

bool NarrowStringList(Narrowing& n, uint8_t* block, size_t size, bool names) {
    Walk w{n, block, size};
    if (!w.Copy(2)) return false;
    for (uint32_t i = 0, count = ReadU16(block); i < count; ++i)
        if (!w.Text(names)) return false;
    return true;
}

bool NarrowSingleText(Narrowing& n, uint8_t* block, size_t size) {
    Walk w{n, block, size};
    return w.Text(true);
}

bool NarrowFileList(Narrowing& n, uint8_t* block, size_t size, uint32_t count) {
    for (size_t at = 0; count; --count) {
        if (size - at < EntryFixedSize) return Walk{n, block, size}.Fail();
        const auto* entry = reinterpret_cast<const FileEntry*>(block + at);
        const uint32_t recordSize = EntryRecordSize(entry);
        const uint32_t strings = EntryStringsOffset(EntryByte(entry, EntryFlagsOffset));
        if (recordSize > size - at || strings > recordSize) return Walk{n, block, size}.Fail();
        // The walk runs inside the record; what its strings gave up becomes NULs.
        Walk w{n, block + at, recordSize, strings, strings};
        for (int i = 0; i < EntryStringCount; ++i) {
            const bool arguments = i == StringShortcutArguments || i == StringDesktopShortcutArguments;
            if (!w.Text(!arguments)) return false;
        }
        std::memset(block + at + w.out, 0, recordSize - w.out);
        at += recordSize;
    }
    return true;
}

bool NarrowRegistryEntries(Narrowing& n, uint8_t* block, uint32_t* length) {
    Walk w{n, block, *length};
    if (!w.Copy(2)) return false;
    for (uint32_t i = 0, count = ReadU16(block); i < count; ++i) {
        if (w.size - w.at < 3) return w.Fail();
        const uint8_t type = block[w.at + 1];
        if (!w.Copy(3) || !w.LogString(true) || !w.LogString(true) || w.size - w.at < 4) return false;
        const uint32_t dataSize = ReadU32(block + w.at);
        const size_t sizeAt = w.out;
        w.Copy(4);
        if (type == ValueSz || type == ValueExpandSz || type == ValueMultiSz) {
            size_t written = 0;
            if (!w.Texts(dataSize, &written)) return false;
            WriteU32(block + sizeAt, static_cast<uint32_t>(written));
        } else if (!w.Copy(dataSize)) {
            return false;
        }
    }
    *length = static_cast<uint32_t>(w.out);
    return true;
}

bool NarrowIniEntries(Narrowing& n, uint8_t* block, uint32_t* length) {
    Walk w{n, block, *length};
    if (!w.Copy(2)) return false;
    for (uint32_t i = 0, count = ReadU16(block); i < count; ++i) {
        // The file is a path; the section, key and value are texts.
        if (!w.Copy(1) || !w.LogString(true) || !w.LogString(false) || !w.LogString(false) || !w.LogString(false))
            return false;
    }
    *length = static_cast<uint32_t>(w.out);
    return true;
}

}  // namespace varnel
