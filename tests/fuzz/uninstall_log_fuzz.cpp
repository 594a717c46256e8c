// Fuzz entry for the uninstall log: the chain reader over arbitrary bytes, the entry walk of
// every chain it accepts, and the folder rule over arbitrary path and directory texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "format/byte_order.h"
#include "format/components.h"
#include "format/uninstall_log.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

// The bounds are checked before the scan for a NUL, so memchr reads only bytes of the input even
// when the parser returned a wild pointer or length. The texts carry a length and point into the
// input instead of being copies.
static void CheckText(const LogText& t, const uint8_t* data, size_t size, uint32_t maxLength) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t.text);
    Check(p >= data && p + t.length <= data + size);
    Check(t.length <= maxLength);
    Check(!std::memchr(t.text, 0, t.length));
}

static void FuzzFolderRule(const uint8_t* data, size_t size) {
    // "path NUL installDir": both texts bounded like the engine's path buffers.
    char path[300] = {}, dir[300] = {};
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    // Without a NUL the whole input is the path and the directory stays empty.
    size_t pathLength = nul ? static_cast<size_t>(nul - data) : size;
    // 299 bytes is the longest path taken, so the zeroed buffer keeps at least one terminator.
    if (pathLength >= sizeof path) return;
    std::memcpy(path, data, pathLength);
    if (nul) {
        size_t dirLength = size - pathLength - 1;
        if (dirLength >= sizeof dir) return;
        std::memcpy(dir, nul + 1, dirLength);
        dir[strnlen(dir, sizeof dir - 1)] = 0;
    }
    // Size 1 has room for the terminator alone, so any success there fails the check for a
    // non-empty folder; 8 forces many refusals for length, and 260 is the full buffer.
    for (size_t folderSize : {size_t{1}, size_t{8}, size_t{260}}) {
        char folder[260], name[260];
        // The X fill holds no zero byte, so a terminator found below was written by SplitLogPath
        // itself.
        std::memset(folder, 'X', sizeof folder);
        std::memset(name, 'X', sizeof name);
        if (SplitLogPath(path, dir, folder, folderSize, name, sizeof name)) {
            Check(std::strlen(folder) < folderSize && folder[0]);
            const char* leaf = std::strrchr(path, '\\');
            Check(leaf && std::strcmp(name, leaf + 1) == 0 && name[0]);
        } else {
            // A refusal must leave both outputs as empty strings, never a half-copied path.
            Check(folder[0] == 0 && name[0] == 0);
        }
    }
}

// A widening that keeps each text as it is: the walk over an accepted chain is what is tried.
static size_t SameText(const char* text, size_t length, char* out, size_t room) {
    if (length > room) return 0;
    std::memcpy(out, text, length);
    return length;
}

// An earlier engine's log is read widened: the walk stays inside the chain that the reader
// accepted and writes a chain that the reader accepts again.
static void FuzzWidening(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(3 * size + 64);
    LogWriter w;
    LogWriterInit(&w, out.data(), out.size());
    if (!WidenLogChain(data, SameText, &w)) return;
    UninstallChain again;
    FormatError error;
    Check(ParseUninstallChain(out.data(), w.length, 0, &again, &error));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UninstallChain chain;
    FormatError error;
    if (ParseUninstallChain(data, size, 1000, &chain, &error)) {
        CheckText(chain.programName, data, size, MaxLogPathText);
        if (chain.hasUninstallKey) CheckText(chain.uninstallKeyPath, data, size, MaxUninstallKeyPath);
        LogCursor cursor;
        LogFileEntry file;
        uint32_t files = 0;
        BeginLogFiles(&chain, &cursor);
        while (NextLogFile(data, &cursor, &file)) {
            CheckText(file.folder, data, size, MaxLogPathText);
            CheckText(file.name, data, size, MaxLogPathText);
            Check(!(file.flags & ~KnownLogFileFlags));
            files++;
        }
        Check(files == chain.fileCount);
        LogShortcutEntry shortcut;
        uint32_t shortcuts = 0;
        BeginLogShortcuts(&chain, &cursor);
        while (NextLogShortcut(data, &cursor, &shortcut)) {
            CheckText(shortcut.folder, data, size, MaxLogPathText);
            CheckText(shortcut.linkName, data, size, MaxLogPathText);
            shortcuts++;
        }
        Check(shortcuts == chain.shortcutCount);
        LogText folder;
        uint32_t folders = 0;
        BeginLogFolders(&chain, &cursor);
        while (NextLogFolder(data, &cursor, &folder)) {
            CheckText(folder, data, size, MaxLogPathText);
            Check(folder.length > 0);
            folders++;
        }
        Check(folders == chain.folderCount);
        Check(!(chain.choices & ~KnownLogChoices) && (chain.hasChoices || !chain.choices));
        LogText name;
        uint8_t flags;
        uint32_t components = 0;
        BeginLogComponents(&chain, &cursor);
        while (NextLogComponent(data, &cursor, &name, &flags)) {
            CheckText(name, data, size, MaxComponentName);
            Check(!(flags & ~KnownLoggedComponentFlags));
            components++;
        }
        Check(components == chain.componentCount && components <= MaxComponents);
        if (components) {
            // One byte for each logged entry, each naming a logged component or none.
            uint64_t entries = uint64_t{files} + shortcuts;
            if (chain.registryLength) entries += ReadU32(data + chain.registryEntries);
            if (chain.iniLength) entries += ReadU32(data + chain.iniEntries);
            Check(chain.entryComponents + entries <= size);
            for (uint32_t i = 0; i < entries; i++) Check(LogEntryComponent(data, &chain, i) <= components);
        }
        FuzzWidening(data, size);
    } else {
        Check(std::memchr(error.message, 0, sizeof error.message) && error.message[0]);
    }
    FuzzFolderRule(data, size);
    return 0;
}
