/*
 * Runs the user's signing command on a file and checks the result. SignCommandLine puts the quoted
 * path into the command, RunSignCommand passes that line to the shell and collects its output, and
 * CheckSignature then examines the bytes as they are after signing.
 */
#include "builder/sign.h"

#include "builder/host.h"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace varnel::builder {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& file) {
#ifdef _WIN32
    // A Windows path holds no double quote.
    return "\"" + Utf8Of(file) + "\"";
#else
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : Utf8Of(file)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

#ifdef _WIN32
// UTF-16 needs no more units than UTF-8 has bytes, so size + 1 has room for the terminator, which
// n counts and the resize drops. A failed conversion gives an empty string.
std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return wide;
}
#endif

}  // namespace

std::string SignCommandLine(const std::string& command, const fs::path& file) {
    static const std::string placeholder = "{file}";
    const std::string quoted = Quoted(file);
    std::string line;
    for (size_t at = 0;;) {
        const size_t found = command.find(placeholder, at);
        line += command.substr(at, found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos) return line;
        line += quoted;
        // Goes on behind the placeholder in the command, so a path that itself contains "{file}"
        // is not replaced again.
        at = found + placeholder.size();
    }
}

void RunSignCommand(const std::string& command, const fs::path& file) {
    const std::string line = SignCommandLine(command, file);
    // Writes out our own buffered text first, so that it comes before what the command prints.
    std::fflush(nullptr);
#ifdef _WIN32
    // cmd.exe /c takes the first and the last double quote of the line away when it begins with
    // one: the line goes in a pair of its own, so that a quoted program and a quoted path both
    // stay quoted.
    FILE* pipe = _wpopen(Wide("\"" + line + " 2>&1\"").c_str(), L"rb");
#else
    // The parentheses make 2>&1 cover the whole line: in "a && b" it would otherwise apply to b
    // alone.
    FILE* pipe = popen(("(" + line + ") 2>&1").c_str(), "r");
#endif
    if (!pipe) throw std::runtime_error("--sign: cannot run the command: " + line);
    std::string output;
    char buffer[4096];
    // Read to the end before closing, or a command with much output could not finish writing it.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
#ifdef _WIN32
    const int code = _pclose(pipe);
#else
    const int status = pclose(pipe);
    // Death by a signal is reported as shells do it: signal 9 gives 137.
    const int code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    if (code != 0)
        throw std::runtime_error("--sign: the command failed with exit code " + std::to_string(code) + " on " +
                                 Utf8Of(file) + ": " + line + (output.empty() ? "" : "\n" + output));
}

// A command can exit with 0 and still not have signed, so the file itself is examined.
AppendedDataEnd CheckSignature(const Bytes& bytes, const fs::path& file) {
    PeImage image;
    const PeReadResult read = ReadPeImage(bytes.data(), bytes.size(), &image);
    if (read != PeRead)
        throw std::runtime_error("--sign: " + Utf8Of(file) + " is no PE image after signing (" + PeReadResultText(read) + ")");
    uint32_t table;
    if (bytes.size() > 0xFFFFFFFFu || !PeCertificateTable(image, bytes.size(), &table))
        throw std::runtime_error("--sign: the command left no signature in " + Utf8Of(file) + " (no certificate table)");
    return AppendedDataEnd{table, true};
}

}  // namespace varnel::builder
