// Reading the installed uninstall program: its install data and the uninstall log behind it.
//
// The uninstall program (the "original", in the installation directory) carries its own install
// data and, behind it, the record chain (docs/format.md). LoadUninstallProgram reads the whole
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
    uint8_t* file;        // the whole file (AllocBuffer)
    uint32_t fileSize;
    uint32_t chainOffset; // file offset of the record chain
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
    char installDir[PathCapacity];   // derived from it, without a trailing backslash
};

// Reads and checks `programPath`: the DataLocationRecord found in the file, the install data
// (which must be an uninstall program's), the record chain (which must hold a log), and the
// installation directory (the program's path less the name that the UninstallDataRecord gives).
// On failure returns false with `error` saying why; `data` holds nothing to release then.
bool LoadUninstallProgram(const char* programPath, UninstallData* data, FormatError* error);
void ReleaseUninstallData(UninstallData* data);

// The scope source of the program's own install data, for BeginProductScopeOf.
ScopeSource ScopeSourceOf(const UninstallData* data);

}  // namespace varnel
