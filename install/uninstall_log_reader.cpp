#include "install/uninstall_log_reader.h"

#include <cstddef>
#include <cstring>

#include "format/check_failure.h"
#include "format/narrow_texts.h"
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

// An uninstall program is the engine plus small blocks; anything near the largest size, or below
// the smallest, is not one.
enum : uint32_t { MinUninstallProgramSize = 64, MaxUninstallProgramSize = 64u << 20 };

// A check of a loaded block's contents failed: its reason, which names the check, is the error.
bool BlockFailed(FormatError* error, uint32_t offset, const char* why) {
    error->offset = offset;
    lstrcpynA(error->message, why, sizeof error->message);
    return false;
}

// The blocks of the program's install data that it reads, each into its field: the texts of
// lists 6 and 8, which must hold their count of texts, the directory value's and INI entry's
// texts, which must end with a NUL inside their length, and the blocks that the product scope
// judges the log by, each checked as a setup's loader checks it.
enum BlockCheck : uint8_t { CheckList, CheckText, CheckContents };
const struct {
    uint8_t id;
    BlockCheck check;
    uint16_t field;
} LoadedBlocks[] = {
#define FIELD(f) static_cast<uint16_t>(offsetof(UninstallData, f))
    {BlockStringList0 + 6, CheckList, FIELD(texts6)},
    {BlockStringList0 + 8, CheckList, FIELD(texts8)},
    {BlockDirRegKey, CheckText, FIELD(dirRegKey)},
    {BlockDirRegValue, CheckText, FIELD(dirRegValue)},
    {BlockDirIniFile, CheckText, FIELD(dirIniFile)},
    {BlockDirIniSection, CheckText, FIELD(dirIniSection)},
    {BlockDirIniKey, CheckText, FIELD(dirIniKey)},
    {BlockFileList, CheckContents, FIELD(fileList)},
    {BlockRegistryEntries, CheckContents, FIELD(registryEntries)},
    {BlockIniEntries, CheckContents, FIELD(iniEntries)},
    {BlockProductTexts, CheckContents, FIELD(productTexts)},
#undef FIELD
};

uint8_t** FieldOf(UninstallData* data, uint16_t field) {
    return reinterpret_cast<uint8_t**>(reinterpret_cast<uint8_t*>(data) + field);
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
    for (const auto& b : LoadedBlocks) FreeBuffer(FieldOf(data, b.field));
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

// Replaces loaded block `id` (`*length` bytes; a file list of `count` records) by its texts
// widened from the system's code page; false when they cannot be.
bool WidenBlock(int id, uint32_t count, uint8_t** block, uint32_t* length) {
    const char* layout = id == BlockFileList          ? nullptr
                         : id == BlockRegistryEntries ? "3ssd"
                         : id == BlockIniEntries      ? "1sttt"
                         : ListOfBlock(id) >= 0 || id == BlockProductTexts ? "x"
                                                                            : "=x";  // one NUL-terminated text
    const uint32_t room = 3 * *length + 1;
    uint8_t* widened = nullptr;
    const bool ok = AllocBuffer(room, &widened) && WidenTexts(WidenSystemText, *block, length, layout, count, widened, room);
    FreeBuffer(ok ? block : &widened);
    if (ok) *block = widened;
    return ok;
}

// Loads the blocks of LoadedBlocks that are present; absent ones stay null. Install data before
// version 10 holds its texts as the earlier engine took them, in the system's code page
// (format/narrow_texts.h): in a UTF-8 process they are read widened, as its log is, and the
// contents are checked as they are then used.
bool LoadBlocks(UninstallData* data, const InstallDataInfo& info, FormatError* error) {
    const bool widen = info.formatVersion < Utf8LogVersion && SystemTextsNeedWidening();
    for (const auto& b : LoadedBlocks) {
        const BlockInfo& block = info.blocks[b.id];
        if (!block.present) continue;
        uint8_t** field = FieldOf(data, b.field);
        uint32_t length = block.length;
        char why[200];
        // The caller releases what was loaded when the program is refused.
        if (LoadStoredBlock(data->file + block.position, block, info.compressionMethod, field) != UnpackOk)
            return VARNEL_FAIL(822, error, block.position, "a block of the uninstall data cannot be read");
        if (b.check != CheckContents && (b.check == CheckList ? !ValidateStringList(*field, length)
                                                              : !length || (*field)[length - 1] != 0))
            return VARNEL_FAIL(823, error, block.position, "a text block of the uninstall data is damaged");
        if (widen && !WidenBlock(b.id, info.fileCount, field, &length))
            return VARNEL_FAIL(822, error, block.position, "a block of the uninstall data cannot be read");
        if (b.check == CheckContents &&
            !CheckBlockContents(b.id, *field, length, info.fileCount, info.compressionMethod, why, sizeof why))
            return BlockFailed(error, block.position, why);
        if (b.id == BlockRegistryEntries) data->registryEntriesLength = length;
        if (b.id == BlockIniEntries) data->iniEntriesLength = length;
    }
    data->fileCount = data->fileList ? info.fileCount : 0;
    return true;
}

// Reads the whole file at `path` (`minimum` bytes to MaxUninstallProgramSize) into *bytes;
// false with `error` set when it cannot be had: check `code` when it cannot be opened, the next
// one when its size is impossible, the one after when it cannot be read, each saying `what` it is.
bool ReadWhole(const char* path, uint8_t** bytes, uint32_t* size, uint32_t minimum, [[maybe_unused]] const char* what,
               uint16_t code, FormatError* error) {
    HANDLE file = FileOpen(path, OpenRead);
    if (file == INVALID_HANDLE_VALUE) return VARNEL_FAIL(code, error, 0, "%s cannot be opened", what);
    *size = FileLength(file);
    bool read = false;
    if (*size < minimum || *size > MaxUninstallProgramSize)
        VARNEL_FAIL(code + 1, error, 0, "%s has an impossible size", what);
    else if (!AllocBuffer(*size, bytes) || FileSeekSet(file, 0) != 0 || FileReadExact(file, *bytes, *size) != FileOk)
        VARNEL_FAIL(code + 2, error, 0, "%s cannot be read", what);
    else
        read = true;
    FileClose(file);
    if (!read) FreeBuffer(bytes);
    return read;
}

// The log beside the program: a chain of its own that begins with the program's own
// UninstallDataRecord, as the installation copied it.
bool ReadLogFile(UninstallData* data, const UninstallChain& own, FormatError* error) {
    uint32_t size = 0;
    if (!UninstallLogPath(data->programPath, data->logPath, sizeof data->logPath))
        return VARNEL_FAIL(815, error, 0, "the uninstall log's path is too long");
    if (!ReadWhole(data->logPath, &data->logFile, &size, RecordHeaderSize, "the uninstall log", 812, error) ||
        !ParseUninstallChain(data->logFile, size, 0, &data->chain, error))
        return false;
    if (data->chain.programName.length != own.programName.length ||
        std::memcmp(data->chain.programName.text, own.programName.text, own.programName.length) != 0)
        return VARNEL_FAIL(816, error, 0, "the uninstall log belongs to another uninstall program");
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
        if (!error->message[0])
            VARNEL_FAIL(817, error, data->chainOffset, "the uninstall log cannot be read in this code page");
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
    if (!Canonical(programPath, data->programPath))
        return VARNEL_FAIL(808, error, 0, "the uninstall program's path is too long");
    bool ok = false;
    InstallDataInfo info;
    uint32_t size = 0;
    UninstallChain own;
    char name[PathCapacity];
    size_t pathLength, nameLength;
    if (!ReadWhole(data->programPath, &data->file, &size, MinUninstallProgramSize, "the uninstall program", 809, error))
        goto done;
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
        VARNEL_FAIL(818, error, data->chainOffset, "the uninstall log is missing: the installation did not complete");
        goto done;
    }
    if (!CheckLogSealed(info.formatVersion, data->chain, data->chainOffset, error)) goto done;
    if ((info.formatVersion < Utf8LogVersion || data->chain.codePageTexts) && SystemTextsNeedWidening() &&
        !WidenLog(data, error))
        goto done;
    // The installation directory: the program's own path less its name below that directory.
    if (!CopyLogText(data->chain.programName, name, sizeof name)) {
        VARNEL_FAIL(819, error, data->chainOffset, "the uninstall program's name is too long");
        goto done;
    }
    pathLength = std::strlen(data->programPath);
    nameLength = std::strlen(name);
    if (nameLength + 2 > pathLength || data->programPath[pathLength - nameLength - 1] != '\\' ||
        !SameText(data->programPath + pathLength - nameLength, name, static_cast<int>(nameLength))) {
        VARNEL_FAIL(820, error, data->chainOffset, "the uninstall program does not lie where its installation put it");
        goto done;
    }
    lstrcpynA(data->installDir, data->programPath, static_cast<int>(pathLength - nameLength));
    if (IsProtectedFolder(data->installDir)) {
        VARNEL_FAIL(821, error, data->chainOffset, "the installation directory is a folder of the system");
        goto done;
    }
    ok = LoadBlocks(data, info, error);
done:
    if (!ok) ReleaseUninstallData(data);
    return ok;
}

}  // namespace varnel
