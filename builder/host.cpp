#include "builder/host.h"

#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnel::builder {

#ifdef _WIN32

uint64_t ModificationFileTime(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the times of " + file.string());
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

unsigned long ProcessId() { return static_cast<unsigned long>(_getpid()); }

std::filesystem::path OwnExecutable() {
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    return n && n < sizeof path / sizeof path[0] ? std::filesystem::path(path) : std::filesystem::path();
}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)); }

#else

uint64_t ModificationFileTime(const std::filesystem::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read the times of " + file.string());
    return (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::filesystem::path OwnExecutable() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

bool ErrorIsTerminal() { return isatty(2); }

#endif

}  // namespace varnel::builder
