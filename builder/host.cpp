#include "builder/host.h"

#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnel::builder {

#ifdef _WIN32

uint64_t ModificationFileTime(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the times of " + Utf8Of(file));
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetFileTimes(const std::filesystem::path& file, uint64_t access, uint64_t modification) {
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    auto ft = [](uint64_t t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; };
    FILETIME a = ft(access), m = ft(modification);
    bool ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, &a, &m);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot set the times of " + Utf8Of(file));
}

unsigned long ProcessId() { return static_cast<unsigned long>(_getpid()); }

std::filesystem::path OwnExecutable() {
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    // Zero means failure and a full buffer means a cut-off path; both give an empty path.
    return n && n < sizeof path / sizeof path[0] ? std::filesystem::path(path) : std::filesystem::path();
}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)); }

#else

uint64_t ModificationFileTime(const std::filesystem::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read the times of " + Utf8Of(file));
    return (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

void SetFileTimes(const std::filesystem::path& file, uint64_t access, uint64_t modification) {
    auto unix = [](uint64_t t) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / 10000000ull) - 11644473600ll);
        ts.tv_nsec = static_cast<long>(t % 10000000ull * 100);
        return ts;
    };
    timespec both[2] = {unix(access), unix(modification)};
    if (utimensat(AT_FDCWD, file.c_str(), both, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + Utf8Of(file));
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::filesystem::path OwnExecutable() {
    std::error_code ec;
    // The error code overload reports failure without throwing.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

bool ErrorIsTerminal() { return isatty(2); }

#endif

}  // namespace varnel::builder
