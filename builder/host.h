// The few things the builder asks of the system it runs on, Linux or Windows, in one place.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnel::builder {

// The file's modification time as a FILETIME: 100 ns steps since 1601-01-01 UTC. Throws
// std::runtime_error when the file cannot be asked.
uint64_t ModificationFileTime(const std::filesystem::path& file);

// Sets the file's access and modification times (FILETIMEs); the file itself, never a link's
// target. Throws std::runtime_error when they cannot be set.
void SetFileTimes(const std::filesystem::path& file, uint64_t access, uint64_t modification);

// Paths from and to UTF-8 texts, the form of every text of the builder: std::filesystem reads
// and gives a plain std::string in the ANSI code page on Windows, these take UTF-8 everywhere.
inline std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }
inline std::string Utf8Of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// This process's id, to keep temporary names of concurrent builds apart.
unsigned long ProcessId();

// The running builder's own file; empty when the system does not say.
std::filesystem::path OwnExecutable();

// Whether standard error is a terminal (progress is drawn on one only).
bool ErrorIsTerminal();

}  // namespace varnel::builder
