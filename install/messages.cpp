#include "install/messages.h"

#include <cstring>

#include "format/string_list.h"
#include "install/front_end.h"
#include "install/run_log.h"
#include "win/hooks.h"
#include "win/install_state.h"

namespace varnel {

const char* GetListString(int list, int number) { return GetListString(g_state.stringLists, list, number); }

// The log names an answer by its button: IDOK 1 to IDNO 7.
static const char AnswerNames[] = "OK\0\0\0\0\0" "Cancel\0" "Abort\0\0" "Retry\0\0" "Ignore\0" "Yes\0\0\0\0" "No";

int ShowMessage(const char* text, UINT style) {
    const char* caption = GetListString(ListMessages, MessageTitle);
    LogLine((style & MB_TYPEMASK) ? "Question: %s" : "Message: %s", text);
    const int answer = g_frontEnd.ask ? g_frontEnd.ask(text, caption, style) : g_hooks.messageBox(nullptr, text, caption, style);
    LogLine("Answer: %s", answer >= IDOK && answer <= IDNO ? AnswerNames + 7 * (answer - IDOK) : "none");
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
