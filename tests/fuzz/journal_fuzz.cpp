// Fuzz entry for the journal reader: a header it accepts lies inside the input and, of this
// version, re-encodes to the same bytes; every record it accepts lies inside the input, holds
// only known record flags and texts without NUL within their limits, re-encodes to the same bytes, and the walk always ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/journal.h"
#include "format/utf8.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t encoded[JournalRecordHeaderSize + 4 + 3 * (2 + Utf8BufferSize(JournalMaxText)) + 9 + JournalMaxData];
    JournalHeader header;
    size_t at = 0;
    if (DecodeJournalHeader(data, size, &header)) {
        Check(header.size >= JournalHeaderSize && header.size <= size);
        if (header.version != JournalFirstVersion) {
            const uint32_t n = EncodeJournalHeader(header.uninstallName, header.installDir, header.earlierDir, encoded,
                                                   sizeof encoded, header.version);
            Check(n == header.size && std::memcmp(encoded, data, n) == 0);
        }
        at = header.size;
    }
    JournalRecord r;
    for (;;) {
        const size_t start = at;
        if (!DecodeJournalRecord(data, size, &at, &r)) {
            Check(at == start);
            break;
        }
        Check(at > start && at <= size);
        for (const JournalText& t : r.text) {
            Check(t.length <= JournalMaxText);
            if (t.length) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(t.text);
                Check(p >= data + start && p + t.length <= data + at && !std::memchr(t.text, 0, t.length));
            }
        }
        Check(r.dataLength <= JournalMaxData && !(r.flags & ~KnownJournalRecordFlags));
        const uint32_t n = EncodeJournalRecord(r, encoded, sizeof encoded);
        Check(n == at - start && std::memcmp(encoded, data + start, n) == 0);
    }
    return 0;
}
