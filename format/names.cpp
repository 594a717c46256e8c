/*
 * Checks names against the Windows naming rules and reports the first rule broken as a fault code,
 * without changing or repairing the name. The work is layered: a relative name gets its whole-name
 * tests first, then is cut at the backslashes and each part judged alone; shortcut and group names
 * add their own conditions and pass on to that check. The file-list check picks the rule by string
 * index and turns a fault into a message. Nothing here keeps state or allocates.
 */
#include "format/names.h"

#include <cstring>

#include "format/check_failure.h"
#include "format/file_entry.h"
#include "format/utf8.h"

namespace varnel {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `b` must be NUL-terminated; `a` may point into a longer path. Case folds for ASCII letters
// alone, so bytes from 0x80 on must match exactly.
bool SameText(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The range test has to come first: strchr would find a NUL in the set's own terminator. Bytes
// from 0x80 on pass, so UTF-8 sequences are accepted.
bool ForbiddenCharacter(unsigned char c) { return c < 0x20 || std::strchr("<>:\"/|?*", c); }

}  // namespace

bool IsDeviceName(const char* part, size_t length) {
    // The stem ends at the first dot, not the last, and then loses its trailing spaces: "con
    // .tar.gz" gives "con" and is a device.
    size_t stem = 0;
    while (stem < length && part[stem] != '.') ++stem;
    while (stem && part[stem - 1] == ' ') --stem;
    static const char* const words[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* w : words)
        if (SameText(part, stem, w)) return true;
    if (stem < 4 || stem > 5 || !(SameText(part, 3, "COM") || SameText(part, 3, "LPT"))) return false;
    // Superscript one, two and three (U+00B9, U+00B2, U+00B3) count as digits here, as they do
    // for Windows: two bytes in UTF-8, one in Windows-1252.
    const unsigned char* digit = reinterpret_cast<const unsigned char*>(part + 3);
    // Five bytes can only be a port name with a two-byte superscript, whose lead byte is 0xC2;
    // "COM12" fails here and is an ordinary name.
    if (stem == 5 && digit[0] != 0xC2) return false;
    unsigned char d = digit[stem - 4];
    bool superscript = d == 0xB9 || d == 0xB2 || d == 0xB3;
    return stem == 5 ? superscript : (d >= '0' && d <= '9') || superscript;
}


NameFault CheckNamePart(const char* part, size_t length) {
    if (!length) return NameEmptyPart;
    // Tested ahead of the trailing-dot rule, which would otherwise claim both; "..." still falls
    // to that rule.
    if ((length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.')) return NameDotPart;
    for (size_t i = 0; i < length; ++i)
        if (ForbiddenCharacter(static_cast<unsigned char>(part[i]))) return NameBadCharacter;
    if (part[length - 1] == '.' || part[length - 1] == ' ') return NameTrailingDotOrSpace;
    if (IsDeviceName(part, length)) return NameDevice;
    return NameSound;
}

NameFault CheckRelativeName(const char* name) {
    size_t length = std::strlen(name);
    if (!length) return NameEmpty;
    if (length >= 2 && name[1] == ':') return NameDrive;
    if (name[0] == '\\') return NameLeadingBackslash;
    if (TextUnits(name, length) > MaxRelativeNameLength) return NameTooLong;
    const char* part = name;
    // A trailing or doubled backslash leaves a part of length 0, so "a\" and "a\\b" both end in
    // NameEmptyPart.
    while (true) {
        const char* end = std::strchr(part, '\\');
        size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
        NameFault fault = CheckNamePart(part, n);
        if (fault != NameSound) return fault;
        if (!end) return NameSound;
        part = end + 1;
    }
}

NameFault CheckSingleName(const char* name) {
    // Comes first so that "\a" is reported as holding a folder, not as a leading backslash.
    if (std::strchr(name, '\\')) return NameHasFolder;
    return CheckRelativeName(name);
}

NameFault CheckGroupName(const char* group) {
    size_t length = std::strlen(group);
    if (!length || SameText(group, length, "#Start Menu#") || SameText(group, length, "#Startup#")) return NameSound;
    return CheckRelativeName(group);
}

bool JoinedPathFits(const char* folder, const char* name) {
    size_t f = std::strlen(folder);
    // Testing `f` first keeps an empty folder from reading before its start; such a folder still
    // counts one unit for the separator.
    size_t separator = f && folder[f - 1] == '\\' ? 0 : 1;
    return TextUnits(folder, f) + separator + TextUnits(name, std::strlen(name)) <= MaxJoinedPathLength;
}

bool CheckEntryName(int index, const char* name, [[maybe_unused]] uint32_t record, [[maybe_unused]] uint32_t at,
                    char* why, size_t whySize) {
    // The shortcut names may be empty (no shortcut); a group name too, for no group.
    NameFault fault = NameSound;
    switch (index) {
    case StringRelativeName: fault = CheckRelativeName(name); break;
    case StringGroupName: fault = CheckGroupName(name); break;
    case StringShortcutName:
    case StringDesktopShortcutName:
        if (*name) fault = CheckSingleName(name);
        break;
    default: break;
    }
    if (fault == NameSound) return true;
    return VARNEL_WHY(301, why, whySize, at, "file %u: name %d \"%.60s\" %s", record, index, name, NameFaultText(fault));
}

const char* NameFaultText(NameFault fault) {
    switch (fault) {
    case NameSound: return "is sound";
    case NameEmpty: return "is empty";
    // The number repeats MaxRelativeNameLength by hand; change both together.
    case NameTooLong: return "is longer than 158 characters";
    case NameDrive: return "names a drive; give a name relative to its folder";
    case NameLeadingBackslash: return "begins with a backslash; give a name relative to its folder";
    case NameEmptyPart: return "has an empty folder name";
    case NameDotPart: return "holds a \".\" or \"..\" part; names must stay below their folder";
    case NameBadCharacter: return "holds a character that Windows does not allow in names";
    case NameTrailingDotOrSpace: return "has a part ending in a dot or space, which Windows drops";
    case NameDevice: return "uses a reserved device name";
    case NameHasFolder: return "holds a backslash; give a name without folder";
    }
    return "is not a usable name";
}

}  // namespace varnel
