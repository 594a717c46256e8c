#include "ui/messages.h"

#include <cstring>

#include "data/hooks.h"
#include "data/install_state.h"
#include "format/string_list.h"

namespace varnel {

const char* GetListString(int list, int number) { return GetListString(g_state.stringLists, list, number); }

int ShowMessage(const char* text, UINT style) {
    HWND owner = g_state.frameWindow ? g_state.frameWindow : g_state.mainWindow;
    return g_hooks.messageBox(owner, text, GetListString(6, MessageTitle), style);
}

void FormatMessageText(char* buffer, int number) {
    const char* text = GetListString(6, number);
    if (std::strstr(text, "%s")) {
        wsprintfA(buffer, text, g_state.errorFileName);  // writes at most 1024 characters
        return;
    }
    lstrcpynA(buffer, text, 1024);
}

}  // namespace varnel
