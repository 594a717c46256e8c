// The dialog runner: one wizard page at a time, and the two operations that set a page's outcome.
//
// A page is a modeless child dialog of the frame, created from a working copy of its template in
// the DialogTemplateBlock (format/dialog_templates.h numbers the templates). RunPage is the
// program's message loop while the page shows; the page, the frame and the background window end
// it by setting g_wizard.dialogResult.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/ui_contract.h"  // PageCount

namespace varnel {

// Page procedures by page number: 0 WelcomePage, 1 InfoPage, 2 DirectoryPage, 3 ReadyPage,
// 4 ProgressPageProc, 5 FinishPageProc, 6 WebLinkPage, 7 LicensePage, 8 ScopePage, 9 ComponentsPage.
extern const DLGPROC PageProcTable[PageCount];

// Shows template `templateNumber` as a page of the frame with `procedure` (its WM_INITDIALOG gets
// `parameter`) and runs the message loop until dialogResult is set. Returns that result; 1 when no
// working copy could be had (the sequence moves on), 2 when the page could not be created or the
// thread's quit message arrived.
int RunPage(int templateNumber, DLGPROC procedure, LPARAM parameter);

// A zero-filled 16,384-byte working copy holding the template block from template n's
// offset to its end (cut at 16,384 bytes), or null when no memory could be had or n names no
// template of the loaded block.
void* CopyTemplate(int templateNumber);
// Frees a copy made by CopyTemplate; null is passed over.
void ReleaseTemplate(void* copy);

// Makes page `page` the next one shown: currentPage = page - 1 and dialogResult = Next, so that
// the page sequence, which moves one page on after Next, lands on `page`.
void GoToPage(int page);

// Button code 1 (Back) sets dialogResult 1007, 2 (Next) sets 1, 4 (Cancel) sets 2; any other
// code changes nothing.
void SetResultFromButton(uint32_t code);

}  // namespace varnel
