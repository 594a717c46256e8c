// Texts of the install data and message boxes.
#pragma once
#include <windows.h>

namespace varnel {

// Text `number` of list `list` (0..8) of g_state.stringLists; the shared empty text for a list
// outside 0..8, an absent list or a number outside the list. Never null; never write through it.
const char* GetListString(int list, int number);

// Modal message box with list 6 text 0 as caption, shown by the front end (its ask: the wizard
// owns it by its windows; install/front_end.h), or with no owner when the front end has none;
// returns the answer (IDOK 1 ... IDNO 7; 0 when the box could not be shown).
int ShowMessage(const char* text, UINT style);

// Text `number` of list 6 as it stands (no "%s" filled in), shown by ShowMessage with `style`.
int ShowListText(int number, UINT style);

// Writes the finished text of message `number` of list 6 into `buffer` (room for 1024 chars):
// a text containing "%s" is formatted by wsprintfA with `name`; any other text is copied
// unchanged (cut to 1023 characters).
void FormatListText(char* buffer, int number, const char* name);
// The same with errorFileName as the name.
void FormatMessageText(char* buffer, int number);

// Message `number` of list 6 so formatted, shown by ShowMessage with `style`; its answer.
int ShowListMessage(int number, UINT style);

}  // namespace varnel
