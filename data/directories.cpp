/*
 * Creates the missing folders on the way to a file, parents before children, by cutting a copy of
 * the path at each backslash in turn.
 */
#include "data/directories.h"

#include <windows.h>

#include "data/path_edit.h"

namespace varnel {

bool CreateDirectoryPath(const char* path, bool (*beforeCreate)(const char* directory)) {
    char prefix[PathCapacity];
    if (!SetPath(prefix, path)) return true;
    // Skip the root: "C:\" or "\\server\share\"; neither can be created.
    char* p = prefix;
    if (p[0] == '\\' && p[1] == '\\') {
        p += 2;
        for (int separators = 0; *p && separators < 2; ++p)
            if (*p == '\\') ++separators;
    } else {
        if (p[0] && p[1] == ':') p += 2;
        if (*p == '\\') ++p;
    }
    // Only text before a backslash is created: "C:\A\B\x.txt" gives C:\A, then C:\A\B, and x.txt
    // is left alone.
    for (; *p; ++p) {
        if (*p != '\\') continue;
        *p = 0;
        if (GetFileAttributesA(prefix) == INVALID_FILE_ATTRIBUTES) {
            // A refusal ends the walk; parents created before it stay.
            if (beforeCreate && !beforeCreate(prefix)) return false;
            CreateDirectoryA(prefix, nullptr);
        }
        *p = '\\';
    }
    return true;
}

int EnterDirectory(const char* directory) { return SetCurrentDirectoryA(directory) ? 0 : 1; }

}  // namespace varnel
