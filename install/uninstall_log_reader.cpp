#include "install/uninstall_log_reader.h"

#include <cstring>

#include "format/string_list.h"
#include "install/install_data_loader.h"
#include "install/uninstall_paths.h"
#include "win/code_page.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"

namespace varnel {

namespace {

// An uninstall program is the engine plus small blocks; anything near this size is not one.
enum : uint32_t { MaxUninstallProgramSize = 64u << 20 };

void SetError(FormatError* error, uint32_t offset, const char* message) {
    error->offset = offset;
    lstrcpynA(error->message, message, sizeof error->message);
}

}  // namespace

bool LogNamesProduct(const UninstallChain& chain) {
    char keyPath[UninstallKeyPathSize], logged[UninstallKeyPathSize];
    return chain.hasUninstallKey && g_state.uninstallName &&
           MakeUninstallKeyPath(g_state.uninstallName, keyPath, sizeof keyPath) &&
           CopyLogText(chain.uninstallKeyPath, logged, sizeof logged) && lstrcmpiA(keyPath, logged) == 0;
}

void ReleaseUninstallData(UninstallData* data) {
    FreeBuffer(&data->file);
    FreeBuffer(&data->logFile);
    FreeBuffer(&data->dirRegKey);
    FreeBuffer(&data->dirRegValue);
    FreeBuffer(&data->dirIniFile);
    FreeBuffer(&data->dirIniSection);
    FreeBuffer(&data->dirIniKey);
    FreeBuffer(&data->texts6);
    FreeBuffer(&data->texts8);
    FreeBuffer(&data->fileList);
    FreeBuffer(&data->registryEntries);
    FreeBuffer(&data->iniEntries);
    FreeBuffer(&data->productTexts);
}

ScopeSource ScopeSourceOf(const UninstallData* data) {
    const char* name = StringListText(data->productTexts, ProductUninstallName);
    return ScopeSource{reinterpret_cast<const FileEntry*>(data->fileList),
                       data->fileCount,
                       data->registryEntries,
                       data->registryEntriesLength,
                       data->iniEntries,
                       data->iniEntriesLength,
                       data->optionFlags,
                       data->dirRegRoot,
                       data->dirRegKey,
                       data->dirRegValue,
                       data->dirIniFile,
                       data->dirIniSection,
                       data->dirIniKey,
                       name[0] ? name : nullptr};
}

namespace {

// Loads one block of the install data from the program's bytes; absent blocks stay null. Text
// blocks must end with a NUL inside their length, text lists must hold their count of texts.
bool LoadOptionalBlock(const UninstallData* data, const InstallDataInfo& info, int id, bool isList, void** out,
                       FormatError* error) {
    *out = nullptr;
    const BlockInfo& b = info.blocks[id];
    if (!b.present) return true;
    uint8_t* bytes = nullptr;
    const char* fault = nullptr;
    if (LoadStoredBlock(data->file + b.position, b, info.compressionMethod, &bytes) != UnpackOk)
        fault = "a block of the uninstall data cannot be read";
    else if (!(isList ? ValidateStringList(bytes, b.length) : b.length && bytes[b.length - 1] == 0))
        fault = "a text block of the uninstall data is damaged";
    if (fault) {
        FreeBuffer(&bytes);
        SetError(error, b.position, fault);
        return false;
    }
    *out = bytes;
    return true;
}

// The blocks that the product scope judges the log by, each checked as a setup's loader checks it.
bool LoadScopeBlocks(UninstallData* data, const InstallDataInfo& info, FormatError* error) {
    const struct {
        int id;
        uint8_t** slot;
    } blocks[] = {{BlockFileList, &data->fileList},
                  {BlockRegistryEntries, &data->registryEntries},
                  {BlockIniEntries, &data->iniEntries},
                  {BlockProductTexts, &data->productTexts}};
    for (const auto& b : blocks) {
        const BlockInfo& block = info.blocks[b.id];
        if (!block.present) continue;
        char why[200];
        if (LoadStoredBlock(data->file + block.position, block, info.compressionMethod, b.slot) != UnpackOk) {
            SetError(error, block.position, "a block of the uninstall data cannot be read");
            return false;
        }
        if (!CheckBlockContents(b.id, *b.slot, block.length, info.fileCount, info.compressionMethod, why, sizeof why)) {
            SetError(error, block.position, why);
            return false;
        }
    }
    data->fileCount = data->fileList ? info.fileCount : 0;
    data->registryEntriesLength = data->registryEntries ? info.blocks[BlockRegistryEntries].length : 0;
    data->iniEntriesLength = data->iniEntries ? info.blocks[BlockIniEntries].length : 0;
    return true;
}

// Reads the whole file at `path` (a record header's 8 bytes to MaxUninstallProgramSize) into
// *bytes; false with `error` set, saying what it is, when it cannot be had.
bool ReadWhole(const char* path, uint8_t** bytes, uint32_t* size, const char* what, FormatError* error) {
    HANDLE file = FileOpen(path, OpenRead);
    char text[120];
    if (file == INVALID_HANDLE_VALUE) {
        wsprintfA(text, "%s cannot be opened", what);
        SetError(error, 0, text);
        return false;
    }
    *size = FileLength(file);
    const char* fault = nullptr;
    if (*size < RecordHeaderSize || *size > MaxUninstallProgramSize) fault = "%s has an impossible size";
    else if (!AllocBuffer(*size, bytes) || FileSeekSet(file, 0) != 0 || FileReadExact(file, *bytes, *size) != FileOk)
        fault = "%s cannot be read";
    FileClose(file);
    if (!fault) return true;
    FreeBuffer(bytes);
    wsprintfA(text, fault, what);
    SetError(error, 0, text);
    return false;
}

// The log beside the program: a chain of its own that begins with the program's own
// UninstallDataRecord, as the installation copied it.
bool ReadLogFile(UninstallData* data, const UninstallChain& own, FormatError* error) {
    uint32_t size = 0;
    if (!UninstallLogPath(data->programPath, data->logPath, sizeof data->logPath)) {
        SetError(error, 0, "the uninstall log's path is too long");
        return false;
    }
    if (!ReadWhole(data->logPath, &data->logFile, &size, "the uninstall log", error) ||
        !ParseUninstallChain(data->logFile, size, 0, &data->chain, error))
        return false;
    if (data->chain.programName.length != own.programName.length ||
        std::memcmp(data->chain.programName.text, own.programName.text, own.programName.length) != 0) {
        SetError(error, 0, "the uninstall log belongs to another uninstall program");
        return false;
    }
    data->chainBytes = data->logFile;
    data->chainOffset = 0;
    return true;
}

// A log of an engine before UTF-8 holds the installing system's code page: in a UTF-8 process
// it is read widened, so that everything after (the removal, the scope, a log that carries its
// entries on) takes UTF-8 alone.
bool WidenLog(UninstallData* data, FormatError* error) {
    const size_t room = 3 * static_cast<size_t>(data->chain.size) + 64;
    uint8_t* widened = nullptr;
    const bool made = AllocBuffer(static_cast<uint32_t>(room), &widened);
    LogWriter w;
    LogWriterInit(&w, widened, made ? room : 0);
    const bool ok = made && WidenLogChain(data->chainBytes, WidenSystemText, &w) &&
                    ParseUninstallChain(widened, static_cast<uint32_t>(w.length), 0, &data->chain, error);
    if (!ok) {
        FreeBuffer(&widened);
        if (!error->message[0]) SetError(error, data->chainOffset, "the uninstall log cannot be read in this code page");
        return false;
    }
    FreeBuffer(&data->logFile);
    data->logFile = widened;
    data->chainBytes = widened;
    data->chainOffset = 0;
    return true;
}

}  // namespace

bool LoadUninstallProgram(const char* programPath, UninstallData* data, FormatError* error) {
    std::memset(data, 0, sizeof *data);
    std::memset(error, 0, sizeof *error);
    if (!Canonical(programPath, data->programPath)) {
        SetError(error, 0, "the uninstall program's path is too long");
        return false;
    }
    bool ok = false;
    InstallDataInfo info;
    uint32_t size = 0;
    UninstallChain own;
    char name[PathCapacity];
    size_t pathLength, nameLength;
    if (!ReadWhole(data->programPath, &data->file, &size, "the uninstall program", error) || size < 64) {
        if (!error->message[0]) SetError(error, 0, "the uninstall program has an impossible size");
        goto done;
    }
    data->fileSize = size;
    if (!ReadProgramChain(data->file, size, &info, &data->chainOffset, &own, error)) goto done;
    data->formatVersion = info.formatVersion;
    data->optionFlags = info.optionFlags;
    data->dirRegRoot = info.dirRegRoot;
    // An earlier build appended the log to the program; this one writes it beside the program.
    if (own.logWritten) {
        data->chain = own;
        data->chainBytes = data->file + data->chainOffset;
    } else if (!ReadLogFile(data, own, error)) {
        goto done;
    }
    if (!data->chain.logWritten) {
        SetError(error, data->chainOffset, "the uninstall log is missing: the installation did not complete");
        goto done;
    }
    if (!CheckLogSealed(info.formatVersion, data->chain, data->chainOffset, error)) goto done;
    if ((info.formatVersion < Utf8LogVersion || data->chain.codePageTexts) && SystemTextsNeedWidening() &&
        !WidenLog(data, error))
        goto done;
    // The installation directory: the program's own path less its name below that directory.
    if (!CopyLogText(data->chain.programName, name, sizeof name)) {
        SetError(error, data->chainOffset, "the uninstall program's name is too long");
        goto done;
    }
    pathLength = std::strlen(data->programPath);
    nameLength = std::strlen(name);
    if (nameLength + 2 > pathLength || data->programPath[pathLength - nameLength - 1] != '\\' ||
        !SameText(data->programPath + pathLength - nameLength, name, static_cast<int>(nameLength))) {
        SetError(error, data->chainOffset, "the uninstall program does not lie where its installation put it");
        goto done;
    }
    lstrcpynA(data->installDir, data->programPath, static_cast<int>(pathLength - nameLength));
    if (IsProtectedFolder(data->installDir)) {
        SetError(error, data->chainOffset, "the installation directory is a folder of the system");
        goto done;
    }
    ok = LoadOptionalBlock(data, info, BlockStringList0 + 6, true, reinterpret_cast<void**>(&data->texts6), error) &&
         LoadOptionalBlock(data, info, BlockStringList0 + 8, true, reinterpret_cast<void**>(&data->texts8), error) &&
         LoadOptionalBlock(data, info, BlockDirRegKey, false, reinterpret_cast<void**>(&data->dirRegKey), error) &&
         LoadOptionalBlock(data, info, BlockDirRegValue, false, reinterpret_cast<void**>(&data->dirRegValue), error) &&
         LoadOptionalBlock(data, info, BlockDirIniFile, false, reinterpret_cast<void**>(&data->dirIniFile), error) &&
         LoadOptionalBlock(data, info, BlockDirIniSection, false, reinterpret_cast<void**>(&data->dirIniSection), error) &&
         LoadOptionalBlock(data, info, BlockDirIniKey, false, reinterpret_cast<void**>(&data->dirIniKey), error) &&
         LoadScopeBlocks(data, info, error);
done:
    if (!ok) ReleaseUninstallData(data);
    return ok;
}

}  // namespace varnel
