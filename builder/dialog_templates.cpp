#include "builder/dialog_templates.h"

#include "builder/texts.h"
#include "format/byte_order.h"
#include "format/dialog_templates.h"

namespace varnel::builder {

namespace {

// Win32 values, spelled out: this code is built on Linux.
enum : uint32_t {
    WsChild = 0x40000000, WsVisible = 0x10000000, WsPopup = 0x80000000, WsCaption = 0x00C00000,
    WsSysMenu = 0x00080000, WsMinimizeBox = 0x00020000, WsTabStop = 0x00010000, WsGroup = 0x00020000,
    WsBorder = 0x00800000, WsVScroll = 0x00200000, WsDisabled = 0x08000000,
    DsModalFrame = 0x80, DsSetFont = 0x40, Ds3dLook = 0x04, DsControl = 0x400,
    BsPushButton = 0, BsDefPushButton = 1, BsAutoCheckBox = 3, BsAutoRadioButton = 9,
    EsAutoHScroll = 0x80, EsMultiline = 0x4, EsReadOnly = 0x800, EsAutoVScroll = 0x40,
    LbsNotify = 0x1, LbsOwnerDrawFixed = 0x10, LbsNoIntegralHeight = 0x100, LbsWantKeyboardInput = 0x400,
    SsLeft = 0, SsEtchedHorz = 0x10, SsNoPrefix = 0x80,
    WsExControlParent = 0x10000,
};
enum : uint16_t { ClassButton = 0x80, ClassEdit = 0x81, ClassStatic = 0x82, ClassListBox = 0x83 };

struct Item {
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id;
    uint16_t cls;
    std::string text;
};

class Writer {
  public:
    std::vector<uint8_t> bytes;
    void U16(uint16_t v) { bytes.push_back(static_cast<uint8_t>(v)); bytes.push_back(static_cast<uint8_t>(v >> 8)); }
    void U32(uint32_t v) { U16(static_cast<uint16_t>(v)); U16(static_cast<uint16_t>(v >> 16)); }
    void Text(const std::string& utf8) {
        for (char16_t c : Utf8ToUtf16(utf8)) U16(c);
        U16(0);
    }
    void Align() { while (bytes.size() % 4) bytes.push_back(0); }
};

std::vector<uint8_t> MakeTemplate(uint32_t style, uint32_t exStyle, int16_t cx, int16_t cy, const std::string& caption,
                                  const std::vector<Item>& items) {
    Writer w;
    w.U32(style | DsSetFont);
    w.U32(exStyle);
    w.U16(static_cast<uint16_t>(items.size()));
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(cx));
    w.U16(static_cast<uint16_t>(cy));
    w.U16(0);  // no menu
    w.U16(0);  // the standard dialog class
    w.Text(caption);
    w.U16(8);
    w.Text("MS Shell Dlg");  // the system maps it to a face with its scripts
    for (const Item& it : items) {
        w.Align();
        w.U32(it.style | WsChild);
        w.U32(0);
        w.U16(static_cast<uint16_t>(it.x));
        w.U16(static_cast<uint16_t>(it.y));
        w.U16(static_cast<uint16_t>(it.cx));
        w.U16(static_cast<uint16_t>(it.cy));
        w.U16(it.id);
        w.U16(0xFFFF);
        w.U16(it.cls);
        w.Text(it.text);
        w.U16(0);  // no creation data
    }
    return w.bytes;
}

// Page area in dialog units; the frame's placeholder 1006 has this size.
constexpr int16_t PageW = 222, PageH = 186;

Item Label(uint16_t id, int16_t y, int16_t h, int16_t x = 0, int16_t w = PageW) {
    return {WsVisible | SsLeft | SsNoPrefix, x, y, w, h, id, ClassStatic, ""};
}

std::vector<uint8_t> Frame(const TemplateTexts& t) {
    std::vector<Item> items = {
        // Painted areas and the page place are hidden controls: only their rectangles count,
        // and a visible static would paint over the picture the frame draws.
        {SsLeft, 7, 7, 96, PageH, ControlPicture, ClassStatic, ""},
        {SsLeft, 111, 7, PageW, PageH, ControlPagePlace, ClassStatic, ""},
        {WsVisible | SsEtchedHorz, 7, 199, 326, 1, ControlLine, ClassStatic, ""},
        {WsVisible | WsTabStop | BsPushButton, 163, 207, 50, 14, ControlBack, ClassButton, "< &Back"},
        {WsVisible | WsTabStop | BsDefPushButton, 213, 207, 50, 14, ControlNext, ClassButton, "&Next >"},
        {WsVisible | WsTabStop | BsPushButton, 283, 207, 50, 14, ControlCancel, ClassButton, "Cancel"},
    };
    return MakeTemplate(WsPopup | WsCaption | WsSysMenu | WsMinimizeBox | DsModalFrame | Ds3dLook, WsExControlParent,
                        340, 228, t.frameCaption, items);
}

std::vector<uint8_t> Page(const std::vector<Item>& items) {
    return MakeTemplate(WsChild | WsVisible | DsControl | Ds3dLook, WsExControlParent, PageW, PageH, "", items);
}

}  // namespace

std::vector<uint8_t> MakeDefaultTemplates(const TemplateTexts& texts) {
    std::vector<std::vector<uint8_t>> templates(TemplateCount);
    templates[TemplateFrame] = Frame(texts);
    // Every page but the web link page opens with its heading (the page title, which the
    // engine sets in bold); the first text under it is the page's short line.
    const Item heading = Label(ControlPageHeading, 0, 10);
    // Welcome.
    templates[TemplateForPage(0)] = Page({heading, Label(1000, 16, 32), Label(1001, 52, 32), Label(1002, 88, 32), Label(1003, 124, 40)});
    // Information: the main text may be a whole read-me, so it is a read-only edit that scrolls.
    templates[TemplateForPage(1)] = Page({heading,
        {WsVisible | WsBorder | WsVScroll | WsTabStop | EsMultiline | EsReadOnly | EsAutoVScroll, 0, 16, PageW, 134, 1000, ClassEdit, ""},
        Label(1001, 156, 10), Label(1002, 166, 10), Label(1003, 176, 10)});
    // Destination folder.
    templates[TemplateForPage(2)] = Page({heading,
        Label(1000, 16, 20), Label(1001, 40, 16), Label(1002, 58, 16), Label(1003, 76, 18),
        {WsVisible | WsBorder | WsTabStop | EsAutoHScroll, 0, 100, 164, 13, ControlDirEdit, ClassEdit, ""},
        {WsVisible | WsTabStop | BsPushButton, 170, 99, 52, 14, ControlBrowse, ClassButton, "B&rowse..."},
        Label(ControlSpaceNeededLabel, 126, 10, 0, 90), Label(ControlSpaceNeeded, 126, 10, 92, 80),
        Label(ControlSpaceFreeLabel, 138, 10, 0, 90), Label(ControlSpaceFree, 138, 10, 92, 80)});
    // Ready: the box of the optional desktop shortcuts is hidden unless a file has one.
    templates[TemplateForPage(3)] = Page({heading, Label(1000, 16, 32), Label(1001, 52, 32), Label(1002, 88, 32), Label(1003, 124, 24),
                                          {WsVisible | WsTabStop | BsAutoCheckBox, 0, 168, PageW, 12, ControlDesktopCheck, ClassButton, ""}});
    // Progress: the engine draws the progress display in the hidden area 1013.
    templates[TemplateForPage(4)] = Page({heading, Label(1000, 16, 24), Label(1001, 44, 20),
                                          {SsLeft, 0, 70, PageW, 40, ControlProgressArea, ClassStatic, ""},
                                          Label(1002, 120, 20), Label(1003, 144, 20)});
    // Finish: the view button and the run check box may change places (see the finish page).
    templates[TemplateForPage(5)] = Page({heading,
        Label(1000, 16, 32), Label(1001, 52, 20), Label(1002, 74, 24),
        {WsVisible | WsTabStop | BsPushButton, 0, 102, 100, 14, ControlView, ClassButton, "&View"},
        {WsVisible | WsTabStop | BsAutoCheckBox, 0, 124, PageW, 12, ControlRunCheck, ClassButton, "&Run"},
        Label(1003, 142, 40)});
    // Web link: its text is its own (static 0xFFFF), 1005 holds the page's caption (hidden),
    // 1006 opens the web page.
    templates[TemplateForPage(6)] = Page({
        {WsVisible | SsLeft | SsNoPrefix, 0, 0, PageW, 80, 0xFFFF, ClassStatic, texts.webText},
        {SsLeft, 0, 0, 10, 10, ControlWebCaption, ClassStatic, texts.webCaption},
        {WsVisible | WsTabStop | BsPushButton, 0, 88, 120, 14, ControlWebOpen, ClassButton, "&Open the Web Page"}});

    // License: the text in a read-only box that scrolls, the two choices as one group of radio
    // buttons that take list 9 texts 3 and 4 as controls 1002 and 1003.
    templates[TemplateForPage(PageLicense)] = Page({heading,
        Label(1000, 16, 20),
        {WsVisible | WsBorder | WsVScroll | WsTabStop | EsMultiline | EsReadOnly | EsAutoVScroll, 0, 38, PageW, 100, ControlLicenseText, ClassEdit, ""},
        Label(1001, 142, 16),
        {WsVisible | WsTabStop | WsGroup | BsAutoRadioButton, 0, 160, PageW, 10, ControlLicenseAccept, ClassButton, ""},
        {WsVisible | BsAutoRadioButton, 0, 172, PageW, 10, ControlLicenseDecline, ClassButton, ""}});
    // Scope: all users (1001) or only for me (1002) as one group of radio buttons, below them the
    // line that an administrator is needed (1003), which the engine shows only to a run without
    // an administrator's rights.
    templates[TemplateForPage(PageScope)] = Page({heading,
        Label(1000, 16, 32),
        {WsVisible | WsTabStop | WsGroup | BsAutoRadioButton, 0, 56, PageW, 12, ControlScopeAllUsers, ClassButton, ""},
        {WsVisible | BsAutoRadioButton, 0, 74, PageW, 12, ControlScopeOnlyMe, ClassButton, ""},
        Label(1003, 98, 30)});
    // Components: the list (1023) whose rows the engine draws as check boxes with each
    // component's title and size, the description of the one pointed at (1001), and the space
    // needed and free (1016 and 1019) beside their labels (1002 and 1003).
    templates[TemplateForPage(PageComponents)] = Page({heading,
        Label(1000, 16, 20),
        {WsVisible | WsBorder | WsVScroll | WsTabStop | LbsNotify | LbsOwnerDrawFixed | LbsNoIntegralHeight | LbsWantKeyboardInput,
         0, 38, PageW, 90, ControlComponentList, ClassListBox, ""},
        Label(1001, 132, 28),
        Label(1002, 164, 10, 0, 90), Label(ControlSpaceNeeded, 164, 10, 92, 80),
        Label(1003, 176, 10, 0, 90), Label(ControlSpaceFree, 176, 10, 92, 80)});

    Writer block;
    for (int i = 0; i < TemplateCount; ++i) block.U32(0);
    for (int i = 0; i < TemplateCount; ++i) {
        block.Align();
        WriteU32(block.bytes.data() + 4 * i, static_cast<uint32_t>(block.bytes.size()));
        block.bytes.insert(block.bytes.end(), templates[static_cast<size_t>(i)].begin(), templates[static_cast<size_t>(i)].end());
    }
    return block.bytes;
}

}  // namespace varnel::builder
