#include "tests/support/files.h"

#include <gtest/gtest.h>

#include "tests/support/whole_file.h"

namespace vtest {

std::string TempFolder() {
    char path[MAX_PATH], full[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    GetFullPathNameA(path, MAX_PATH, full, nullptr);
    std::string s = full;
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

ScratchFolder::ScratchFolder() {
    static int serial;
    path_ = TempFolder() + "\\varnel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeFolders(const std::string& path) {
    for (size_t i = 3; i < path.size(); i++)
        if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

void WriteBytes(const std::string& path, std::string_view contents, std::source_location where) {
    MakeFolders(path);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot create " << path << " (error " << GetLastError() << ")";
        return;
    }
    DWORD n = 0;
    if (!contents.empty()) ::WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &n, nullptr);
    CloseHandle(h);
    if (n != contents.size()) ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot write " << path;
}

void WriteBytes(const std::string& path, const Bytes& contents, std::source_location where) {
    WriteBytes(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()), where);
}

Bytes ReadBytes(const std::string& path) { return TryReadWholeFile(path).value_or(Bytes()); }

std::string ReadText(const std::string& path) {
    Bytes data = ReadBytes(path);
    return std::string(data.begin(), data.end());
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<uint8_t>(x);
    }
    return b;
}

std::string HostPath(const char* unixPath) {
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace vtest
