// Reading the installed uninstall program: its install data and the uninstall log beside it.
//
// The uninstall program (the "original", in the installation directory) carries its own install
// data and, behind it, its record chain; the log is the chain in the file beside it
// (docs/format.md). LoadUninstallProgram reads the whole
// file, checks the install data and the complete chain (from version 9 on it must be sealed),
// and loads the blocks that the removal needs; the removal (install/removal.h) then acts on the log. Nothing is removed unless the
// chain is valid.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/install_data.h"
#include "format/uninstall_log.h"
#include "install/product_scope.h"
#include "win/path_edit.h"

namespace varnel {

// What the uninstall program carries, read from its file.
struct UninstallData {
    uint8_t* file;        // the whole program (AllocBuffer)
    uint32_t fileSize;
    uint8_t* logFile;     // the whole log file beside it (AllocBuffer); null when the log lies in
                          // the program, where installations of earlier builds appended it; the
                          // chain widened to UTF-8 when the log holds a code page's texts
    const uint8_t* chainBytes;  // the log's record chain, in logFile or in file
    uint32_t chainOffset; // its offset in that file
    uint16_t formatVersion;  // of the install data
    UninstallChain chain;
    uint32_t optionFlags;
    uint32_t dirRegRoot;
    // Loaded blocks (AllocBuffer; null when the block is absent). Texts are NUL-terminated.
    char* dirRegKey;
    char* dirRegValue;
    char* dirIniFile;
    char* dirIniSection;
    char* dirIniKey;
    uint8_t* texts6;      // list 6 (caption of the setup) and list 8, as loaded
    uint8_t* texts8;
    // What the product scope judges the log by (install/product_scope.h): the file list as names
    // and kinds, the registry and INI entries, the product texts (the uninstall name).
    uint8_t* fileList;
    uint32_t fileCount;
    uint8_t* registryEntries;
    uint32_t registryEntriesLength;
    uint8_t* iniEntries;
    uint32_t iniEntriesLength;
    uint8_t* productTexts;
    char programPath[PathCapacity];  // the uninstall program, canonical full path
    char logPath[PathCapacity];      // the log beside it (UninstallLogPath); "" when the log
                                     // lies in the program
    char installDir[PathCapacity];   // derived from it, without a trailing backslash
};

// Reads and checks `programPath`: the DataLocationRecord found in the file, the install data
// (which must be an uninstall program's), the program's record chain (up to its certificate
// table when it is signed), the log, and the installation directory (the program's path less
// the name that the UninstallDataRecord gives). The log is the chain of the file beside the
// program (UninstallLogPath), which must begin with the program's own UninstallDataRecord; only
// a program whose own chain holds a log (appended by an earlier build) is read without it.
// Install data before version 10 holds the texts in the system's code page: in a UTF-8 process
// its blocks are loaded widened (format/narrow_texts.h), as the log is.
// On failure returns false with `error` saying why; `data` holds nothing to release then.
bool LoadUninstallProgram(const char* programPath, UninstallData* data, FormatError* error);
void ReleaseUninstallData(UninstallData* data);

// True when the log's UninstallKeyRecord names this setup's product (g_state.uninstallName):
// the log of an earlier installation of it, whose entries and choices this run may take on.
bool LogNamesProduct(const UninstallChain& chain);

// The scope source of the program's own install data, for BeginProductScopeOf.
ScopeSource ScopeSourceOf(const UninstallData* data);

}  // namespace varnel
