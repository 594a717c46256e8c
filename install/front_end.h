// The engine's front end: how its steps ask the person at the computer, and what they report
// while they work. The program on top fills the table: the wizard with its pages
// (WizardFrontEnd), the uninstall program with its windows; the silent install leaves it empty.
// A null entry does what its comment says.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

struct FrontEnd {
    // g_state.progressFile or progressPercent changed (SetProgressFile, SetProgressPercent);
    // null: nothing shows them.
    void (*progressChanged)();
    // The completion pass of an ordinary run ended; null: nothing follows it.
    void (*installFinished)();
    // Whether a shared file that no installation counts any more goes ("%s" of the question is
    // its path); null: it goes.
    bool (*removeShared)(const char* path);
    // Shows a message box (ShowMessage, install/messages.h) and returns its answer (IDOK 1 ...
    // IDNO 7; 0 when it could not be shown); null: a box of no owner (g_hooks.messageBox).
    int (*ask)(const char* text, const char* caption, UINT style);
    // The user confirmed the cancel at a question of a step (the disk prompt): the run ends.
    // Null: nothing more (the step's error, ErrorCancelled, says it).
    void (*cancelRun)();
    // Whether the user has ended the run while a step waited on a question (a cancel confirmed
    // there, a window closed); null: no.
    bool (*runCancelled)();
    // Draws the progress display at once, for a step that lets no message through (the
    // rollback); null: nothing.
    void (*redrawProgress)();
};

extern FrontEnd g_frontEnd;

// Keeps the path (cut to fit) of the file being worked on for the progress display.
void SetProgressFile(const char* path);
// Keeps the percentage done (above 100 is kept as 100) for the progress display.
void SetProgressPercent(uint32_t percent);

// value * factor / divisor, for a result that fits 32 bits (a share of a whole, a side scaled to
// fit): on x86 one multiply and one divide, where the 64-bit division of C++ links the runtime's
// division helpers into the images.
inline uint32_t Proportion(uint32_t value, uint32_t factor, uint32_t divisor) {
#if defined(__i386__)
    uint32_t quotient, remainder;
    __asm__("mull %3\n\tdivl %4" : "=a"(quotient), "=&d"(remainder) : "a"(value), "rm"(factor), "rm"(divisor) : "cc");
    return quotient;
#else
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * factor / divisor);
#endif
}

}  // namespace varnel
