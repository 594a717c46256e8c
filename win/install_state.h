// InstallState: the one global record of the engine, from start-up to exit.
//
// Every field starts at 0, except `dataFile` (INVALID_HANDLE_VALUE: no file open), `runChecked`
// and `desktopChecked` (1: the finish page's run box and the ready page's desktop box start
// checked). Path buffers are owned here, hold NUL-terminated text in the process's code page and
// are PathCapacity bytes; every edit of one is bounded (win/path_edit.h). Pointer fields marked
// "loaded block" are single allocations made by AllocBuffer (LoadBlock) and released once by
// ReleaseLoadedData. The wizard's windows and the outcome of its page are the wizard's own
// (WizardState).
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/components.h"
#include "format/file_entry.h"
#include "format/string_list.h"
#include "format/ui_contract.h"
#include "win/path_edit.h"

namespace varnel {

struct DecoderMemory;

// Frame buttons: codes of SetResultFromButton and the label selector, and bits of buttonMask.
enum ButtonCode : uint32_t {
    ButtonBack = 1,    // control 1007
    ButtonNext = 2,    // control 1 (IDOK)
    ButtonCancel = 4,  // control 2 (IDCANCEL)
    NoCancelConfirm = 0x100,
};

struct InstallState {
    // --- File list and data stream ---
    FileEntry* fileList;        // loaded block: first record of the file list
    uint32_t fileCount;
    uint32_t checksumKey;       // XOR mask of every record's checksum
    uint32_t fileDataOffset;    // absolute offset of the file-data area (a u32 stands there first)
    char dataFilePath[PathCapacity];  // the file carrying the install data (the setup program itself)
    char volumePath[PathCapacity];    // the data file open now: dataFilePath, or its .Dnn volume
    WCHAR dataFileWide[PathUnits + 1];  // on NT the data file's own name, by which it and its
                                        // volumes are opened; "" = by dataFilePath (install/data_stream.h)
    HANDLE dataFile = INVALID_HANDLE_VALUE;
    int volumeNumber;           // 0 = the data file itself, n = volume .Dnn
    uint32_t volumeSize;        // the u32 at the start of the volume last opened
    uint32_t volumeLeft;        // stream bytes not yet consumed in that volume (0 in volume 0)
    uint8_t compressionMethod;  // CompressionMethod of the install data's blocks and files
    DecoderMemory* decoderMemory;         // the Decompressor's working memory, kept between
                                          // unpackings (format/decompressor.h); freed at the end

    // --- Paths of the file being installed ---
    char installDir[PathCapacity];       // chosen installation directory
    char destinationPath[PathCapacity];  // full destination of the record last resolved; also scratch
    char tempPath[PathCapacity];         // temporary file of the file being installed; "" = none
    char uninstallLogPath[PathCapacity]; // destination of the uninstall program; "" = none
    char errorFileName[PathCapacity];    // the name that messages show in place of "%s"

    // --- Extraction ---
    FileEntry* nextFile;        // record that the next step installs
    int currentIndex;           // index of the record being installed; -1 before the first step
    int extracting;             // 1 from BeginExtraction until the completion pass ends
    uint32_t installError;      // InstallError: 0, or the number of its message in list 6
    int restartNeeded;          // a replacement waits for the next restart
    FileEntry* viewEntry;       // last installed record with finishRole 1
    FileEntry* runEntry;        // last installed record with finishRole 2
    FileEntry* actionEntry;     // last installed record with postAction 1
    UINT_PTR progressTimer;     // extraction timer of the progress page; 0 = not running
    int cancelPending;          // the progress page's cancel question is open (or was confirmed)
    int protectedFilesFound;    // the disk space check met write-protected targets
    int diskCheckResult;        // last disk space result of the directory page: 0, 9 or 11
    int rolledBack;             // the run's changes were undone (install/rollback.h)
    char undoLeft[PathCapacity];    // the first change the rollback could not undo; "" = none

    // --- Texts (loaded blocks, one per list; null = list absent) ---
    uint8_t* stringLists[StringListCount];

    // --- Start-up ---
    uint16_t modeWord;          // 0xFFFF in an ordinary run (DataLocationRecord)
    uint32_t optionFlags;       // OptionFlags of the install data header
    uint8_t installScope;       // InstallScope of the install data header
    uint8_t perUser;            // this run installs (or removes) for the user alone (install/install_scope.h)
    uint8_t noRestart;          // /NORESTART: a restart that the run needs is not offered
    int unnameable;             // a text of the install data is one the process's code page cannot
                                // hold (errorFileName names the first): the run stops with 27
    REGSAM registryView;        // KEY_WOW64_64KEY while a 64-bit product's keys are meant (win/wow64.h)
    uint8_t* extraDataBlock;    // loaded block that only ReleaseLoadedData touches: start-up keeps
                                // the product-texts block here (uninstallName points into it)

    // --- Dialog runner and page setup ---
    uint8_t* dialogTemplates;   // loaded block: the DialogTemplateBlock
    uint32_t templateBlockSize; // its length in bytes
    uint32_t buttonMask;        // mask last given to EnableNavButtons (ButtonCode bits)
    char createdDir[PathCapacity];  // folder the directory page created last (bare); "" = none
    int createdLevels;          // how many folders of createdDir, from the end, it created

    // --- Progress display of the progress page ---
    char progressFile[PathCapacity];  // path of the file being installed
    uint32_t progressPercent;     // 0..100

    // --- Windows and painting ---
    HINSTANCE appInstance;
    int frameCentreX;           // point on which the frame is centred
    int frameCentreY;
    uint8_t* framePicture;      // loaded block: BMP drawn in the frame; null = none
    uint32_t backgroundStyle;   // style value of the background painting
    uint8_t* backgroundData1;   // loaded blocks: the two background data blocks
    uint8_t* backgroundData2;
    uint8_t* copyBatchBlock;    // loaded block: u32 milliseconds of copying per tick; null = one file
    char* licenseText;          // loaded block: the license page's text; null = no license page
    int licenseAccepted;        // "I accept" is chosen on the license page
    int desktopChecked = 1;     // the ready page's box: make the optional desktop shortcuts
                                // (preset from the earlier installation's log)

    // --- Registration (texts may be null) ---
    const char* uninstallName;  // uninstall key and display name; points into extraDataBlock
    uint32_t dirRegRoot;        // index of the directory value's root key
    char* dirRegKey;            // loaded blocks, NUL-terminated texts
    char* dirRegValue;
    char* dirIniFile;
    char* dirIniSection;
    char* dirIniKey;
    uint8_t* registryEntries;   // loaded blocks 23 and 24 (null = none) and their lengths
    uint32_t registryEntriesLength;
    uint8_t* iniEntries;
    uint32_t iniEntriesLength;

    // --- Components (install/components.h) ---
    uint8_t* componentBlock;        // loaded block 27; null = the product has no components
    const uint8_t* entryComponents; // its last bytes: each entry's component (format/components.h)
    uint32_t componentCount;
    Component components[MaxComponents];  // texts point into componentBlock
    uint32_t chosenComponents;      // bit i: component i is chosen

    // --- An earlier installation of the product (install/upgrade.h) ---
    char installedDir[PathCapacity];      // its folder, no trailing backslash; "" = not installed
    char installedProgram[PathCapacity];  // its uninstall program
    char installedVersion[64];        // its DisplayVersion; "" = none

    // --- Finish and restart ---
    int runChecked = 1;         // state of the finish page's run check box
    uint8_t com;                  // ComNone .. ComFailed (win/shell_helpers.h)
    int shutdownPrivilegeNeeded;  // enable the shutdown privilege before a restart (NT)
};

extern InstallState g_state;

// Puts every field back to its start value (for tests; the engine never calls it).
void ResetInstallState();

}  // namespace varnel
