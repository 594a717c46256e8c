#include "win/path_edit.h"

#include <cstring>

namespace varnel {

bool PathFits(const char* path) {
    // The process's code page is the one its texts are in, UTF-8 included.
    const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    return std::strlen(path) < PathCapacity && units > 0 && static_cast<size_t>(units) <= PathUnits + 1;
}

bool SetPath(char* path, const char* source) {
    size_t n = std::strlen(source);
    if (n >= PathCapacity) return false;
    std::memmove(path, source, n + 1);
    return true;
}

bool AppendToPath(char* path, const char* text) {
    size_t have = std::strlen(path), n = std::strlen(text);
    if (have + n >= PathCapacity) return false;
    std::memcpy(path + have, text, n + 1);
    return true;
}

bool AppendPathPart(char* path, const char* name) {
    size_t have = std::strlen(path), n = std::strlen(name);
    const bool separator = have && path[have - 1] != '\\';
    if (have + separator + n >= PathCapacity) return false;
    if (separator) path[have++] = '\\';
    std::memcpy(path + have, name, n + 1);
    return true;
}

bool AddBackslash(char* path) { return AppendPathPart(path, ""); }

void RemoveBackslash(char* path) {
    size_t n = std::strlen(path);
    if (n == 0 || path[n - 1] != '\\') return;
    // "C:\" without its backslash would name the drive's current directory, not its root.
    if (n == 3 && path[1] == ':') return;
    path[n - 1] = 0;
}

bool ReplaceExtension(char* path, const char* extension) {
    const char* slash = std::strrchr(path, '\\');
    char* name = slash ? const_cast<char*>(slash) + 1 : path;
    char* dot = std::strrchr(name, '.');
    size_t keep = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    if (keep + std::strlen(extension) >= PathCapacity) return false;
    std::strcpy(path + keep, extension);
    return true;
}

bool SiblingName(char* path, const char* of, const char* extension) {
    return SetPath(path, of) && ReplaceExtension(path, extension);
}

bool NextSiblingName(char* path) {
    char* last = path + std::strlen(path) - 1;
    // Past Z lie '[' and then '\', which would turn the name into a folder path.
    if (*last == 'Z' || *last == '9') return false;
    ++*last;
    return true;
}

bool DriveRoot(const char* path, char* root) {
    root[0] = 0;
    size_t n;
    if (path[0] == '\\' && path[1] == '\\') {
        // \\server\share\ : the root ends after the share's name.
        const char* server_end = std::strchr(path + 2, '\\');
        if (!server_end || server_end == path + 2 || !server_end[1] || server_end[1] == '\\') return false;
        const char* share_end = std::strchr(server_end + 1, '\\');
        n = share_end ? static_cast<size_t>(share_end - path) : std::strlen(path);
    } else if (path[0] && path[1] == ':') {
        n = 2;
    } else {
        return false;
    }
    if (n + 2 > PathCapacity) return false;
    std::memcpy(root, path, n);
    root[n] = '\\';
    root[n + 1] = 0;
    return true;
}

}  // namespace varnel
