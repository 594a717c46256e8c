#include "install/messages.h"

#include <cstring>

#include "format/string_list.h"
#include "win/hooks.h"
#include "win/install_state.h"

namespace varnel {

const char* GetListString(int list, int number) { return GetListString(g_state.stringLists, list, number); }

int ShowMessage(const char* text, UINT style) {
    InstallState& s = g_state;
    HWND owner = s.frameWindow ? s.frameWindow : s.mainWindow;
    // The box disables its owner; the background window is disabled here as well, so that its
    // close box cannot end the wizard behind a question that the engine waits on.
    HWND other = s.frameWindow ? s.mainWindow : nullptr;
    bool disabledHere = other && !EnableWindow(other, FALSE);
    ++s.questionsOpen;
    int answer = g_hooks.messageBox(owner, text, GetListString(ListMessages, MessageTitle), style);
    --s.questionsOpen;
    if (disabledHere) EnableWindow(other, TRUE);
    return answer;
}

int ShowListText(int number, UINT style) { return ShowMessage(GetListString(ListMessages, number), style); }

void FormatListText(char* buffer, int number, const char* name) {
    const char* text = GetListString(ListMessages, number);
    if (std::strstr(text, "%s")) {
        wsprintfA(buffer, text, name);  // writes at most 1024 characters
        return;
    }
    lstrcpynA(buffer, text, 1024);
}

void FormatMessageText(char* buffer, int number) { FormatListText(buffer, number, g_state.errorFileName); }

int ShowListMessage(int number, UINT style) {
    char text[1024];
    FormatMessageText(text, number);
    return ShowMessage(text, style);
}

}  // namespace varnel
