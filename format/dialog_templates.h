// DialogTemplateBlock: the wizard's in-memory dialog templates.
//
//   0         u32[TemplateCount]  offset of template n from the start of the block
//   ...       templates           each a Win32 DLGTEMPLATE (not DLGTEMPLATEEX) with its items,
//                                 as CreateDialogIndirectParamA takes it; offsets are multiples of 4
//
// Template 0 is the frame; template 1 + n is wizard page n (0 welcome .. 6 web link, 7 license, 8 scope,
// 9 components).
// The engine copies a template from its offset to the end of the block into a working copy of
// TemplateCopySize bytes, so no template may start more than that many bytes before the end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/ui_contract.h"  // WizardPage

namespace varnel {

enum : int {
    TemplateFrame = 0,
    TemplateFirstPage = 1,
    TemplateCount = TemplateFirstPage + PageCount,
};

// Template number of wizard page `page` (0..9).
constexpr int TemplateForPage(int page) { return TemplateFirstPage + page; }

enum : uint32_t {
    TemplateCopySize = 16384,
    DialogTemplateHeaderSize = 18,
    DialogItemHeaderSize = 18,
    DialogFontFlag = 0x40,  // DS_SETFONT: a point size and a typeface follow the title
};

// Control identifiers of the frame and the pages.
enum ControlId : uint16_t {
    ControlNext = 1,
    ControlCancel = 2,
    ControlText0 = 1000,  // 1000..1003: the page list's texts 1..4
    ControlText1 = 1001,
    ControlText2 = 1002,
    ControlText3 = 1003,
    ControlDirEdit = 1004,
    ControlBrowse = 1005,      // directory page; on the web link page: the caption text
    ControlPagePlace = 1006,   // frame: where pages go; on the web link page: open the web page
    ControlBack = 1007,
    ControlPicture = 1011,
    ControlLine = 1012,
    ControlProgressArea = 1013,
    ControlView = 1014,
    ControlRunCheck = 1015,
    ControlSpaceNeeded = 1016,
    ControlSpaceNeededLabel = 1017,
    ControlSpaceFreeLabel = 1018,
    ControlSpaceFree = 1019,
    ControlWebCaption = 1005,
    ControlWebOpen = 1006,
    ControlLicenseText = 1020,  // license page: the read-only box; 1002 "I accept", 1003 "I do not"
    ControlLicenseAccept = 1002,
    ControlLicenseDecline = 1003,
    ControlDesktopCheck = 1021, // ready page: make the optional desktop shortcuts
    ControlPageHeading = 1022,  // pages: the page's title, in bold, at the top
    ControlScopeAllUsers = 1001,  // scope page: the two choices, list 10 texts 2 and 3
    ControlScopeOnlyMe = 1002,
    ControlComponentList = 1023,  // components page: the list box whose rows are the components
};

// Checks a loaded template block of `size` bytes: an offset table of TemplateCount entries, each
// offset a multiple of 4 inside the block and at most TemplateCopySize bytes before its end, and
// at each offset a whole DLGTEMPLATE whose header, strings, font and every item (header, class,
// title, creation data, each item on a 4-byte boundary) lie inside the block and inside the
// TemplateCopySize bytes that the engine copies. On failure returns false and writes the reason
// to `why`.
bool ValidateDialogTemplates(const uint8_t* block, size_t size, char* why, size_t whySize);

// The number of items (cdit) of template `number`, or -1 when the number is outside the table.
// The block must have passed ValidateDialogTemplates.
int DialogTemplateItemCount(const uint8_t* block, size_t size, int number);

}  // namespace varnel
