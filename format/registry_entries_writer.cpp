/*
 * Builds blocks 23 and 24 in memory from plain field lists, in the field order that ReadRegistry
 * and ReadIni expect for install data.
 */
#include "format/registry_entries_writer.h"

#include <stdexcept>

namespace varnel {

namespace {

void Put16(Bytes& out, uint32_t v) {
    // The only limit enforced while writing; the tighter text bounds, the flags and the fit of
    // data to type are checked by the Validate functions.
    if (v > 0xFFFF) throw std::runtime_error("registry/INI entries: a count or text exceeds 65535");
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(Bytes& out, const std::string& text) {
    Put16(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Bytes MakeRegistryEntries(const std::vector<RegistryEntryFields>& entries) {
    Bytes out;
    // The count comes first, so an empty list still gives two zero bytes.
    Put16(out, static_cast<uint32_t>(entries.size()));
    for (const RegistryEntryFields& e : entries) {
        out.push_back(e.root);
        out.push_back(e.type);
        out.push_back(e.flags);
        PutText(out, e.key);
        PutText(out, e.name);
        // Data has a 32-bit length, so the 65535 limit of the texts does not apply to it.
        Put32(out, static_cast<uint32_t>(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

Bytes MakeIniEntries(const std::vector<IniEntryFields>& entries) {
    Bytes out;
    Put16(out, static_cast<uint32_t>(entries.size()));
    for (const IniEntryFields& e : entries) {
        out.push_back(e.flags);
        PutText(out, e.file);
        PutText(out, e.section);
        PutText(out, e.key);
        PutText(out, e.value);
    }
    return out;
}

}  // namespace varnel
