// Bounded edits of path buffers. Every path buffer of the engine is PathCapacity bytes and holds
// a NUL-terminated text in the process's code page: UTF-8 where the manifest's code page is in
// force, else the system's ANSI code page. An edit whose result would not fit the buffer is
// refused: the function returns false and leaves the path unchanged. Callers fail as for a path
// that cannot be used. Whether a path is one that Windows' path calls take, at most PathUnits
// UTF-16 units, is PathFits: the joined-path checks ask it (the destination of a file, a folder
// given to install into); a longer path that a buffer holds is refused by the system itself.
#pragma once
#include <windows.h>

#include <cstddef>

namespace varnel {

// The longest path the system's path calls take, in UTF-16 units (its NUL not counted), and the
// size of every path buffer, its NUL included: a UTF-16 unit is at most 3 bytes of UTF-8 (a
// 4-byte character is 2 units) and at most 2 of a double-byte code page.
enum : size_t { PathUnits = MAX_PATH - 1, PathCapacity = 3 * PathUnits + 1 };

// Whether `path` fits a path buffer and is at most PathUnits UTF-16 units long.
bool PathFits(const char* path);

// Appends one backslash unless the path already ends with one (the "open" form of a directory).
// An empty path stays empty (there is no directory to open).
bool AddBackslash(char* path);
// Removes one trailing backslash if there is one. A drive root ("C:\") keeps its backslash.
void RemoveBackslash(char* path);
// Replaces the extension of the last component (from its last dot) by `extension`, which
// includes its dot; a last component without a dot gets it appended. The result ends with
// `extension`.
bool ReplaceExtension(char* path, const char* extension);
// Sets `path` to `of` with its extension replaced by `extension`; false when it does not fit.
bool SiblingName(char* path, const char* of, const char* extension);
// Counts the last character of `path` up (A..Z or 0..9); false at Z or 9.
bool NextSiblingName(char* path);
// Copies `source` into the path buffer / appends `text` to it.
bool SetPath(char* path, const char* source);
bool AppendToPath(char* path, const char* text);
// Appends `name` as one more component: a backslash first unless the path is empty or ends with
// one.
bool AppendPathPart(char* path, const char* name);
// The root of the drive that `path` lies on, with a trailing backslash: "C:\" for "C:\dir\x",
// "\\server\share\" for "\\server\share\dir". False (root empty) when the path names no drive
// or share; callers then ask about the current drive.
bool DriveRoot(const char* path, char* root);

}  // namespace varnel
