// The dialog runner: one wizard page at a time, and the two operations that set a page's outcome.
#pragma once
#include <cstdint>

namespace varnel {

// Makes page `page` the next one shown: currentPage = page - 1 and dialogResult = Next, so that
// the page sequence, which moves one page on after Next, lands on `page`.
void GoToPage(int page);

// Button code 1 (Back) sets dialogResult 1007, 2 (Next) sets 1, 4 (Cancel) sets 2; any other
// code changes nothing.
void SetResultFromButton(uint32_t code);

}  // namespace varnel
