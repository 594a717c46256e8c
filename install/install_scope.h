// For whom a run installs: every user of the computer, or the user who runs it alone
// (g_state.perUser). The install data's scope (InstallScope) says which a setup may do; a
// "choose" setup takes the one the command line or the scope page names.
//
// What the scope decides:
//   all users   #Program Files# the system's program folder; the uninstall entry, SharedDLLs,
//               Fonts and HKA below HKLM; shortcuts in the all-users Start menu and desktop;
//               the journal in an administrators' place (install/journal.h)
//   one user    #Program Files# the user's program folder (%LOCALAPPDATA%\Programs); the
//               uninstall entry, Fonts values and HKA below HKCU, HKCR as HKCU\Software\Classes;
//               shortcuts in the user's own Start menu and desktop; fonts in the user's font
//               folder; the journal in the user's application data folder
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace varnel {

// What the command line asks of a "choose" setup.
enum ScopeWish : int { WishNone = 0, WishAllUsers = 1, WishCurrentUser = 2 };

// The root of the uninstall entry, the Fonts values and HKA in this run: HKCU or HKLM.
HKEY ScopeRoot();

// The root index (0 HKCR .. 3 HKU) written for an entry of root index `index` (0 .. 4 HKA) whose
// key path is `key` (a buffer of `size` bytes): HKA becomes HKLM or HKCU, and in a per-user run
// HKCR becomes HKCU with "Software\Classes\" put before the key (in place). -1 when the key
// then does not fit.
int ScopedRoot(uint32_t index, char* key, size_t size);

// The shell folder (CSIDL_...) of shortcuts in this run: the all-users Start menu, Programs,
// Startup and desktop in a machine-wide run, `csidl` itself in a per-user one.
int ScopeShellFolder(int csidl);

// True on Windows that installs fonts for one user (Windows 10 build 17763 and later).
bool PerUserFontsExist();
// The user's own font folder, %LOCALAPPDATA%\Microsoft\Windows\Fonts, without a trailing
// backslash (PathCapacity); false when it cannot be had. Creates nothing.
bool UserFontFolder(char* out);

// Whether this setup's files can be installed for one user: false when an entry is of the
// windows or shared kind or keeps a use count, or is a chosen font (install/components.h) where
// Windows has no per-user fonts (then errorFileName names the font).
bool UserScopePossible();

// 36 when this per-user run would install a chosen font that Windows can only install for all
// users (errorFileName names it), else 0. The scope is decided before the components are chosen:
// the components page's Next and the silent install ask this again before anything is written.
int RefuseUserFonts();

// Decides g_state.perUser for the setup, once its install data is loaded and before anything is
// written: a "user" setup installs for the user, a "machine" one for all users, a "choose" one as
// `wish` says, else as the installation of the product that is registered says (a per-user one
// when only that is found), else for all users when the setup runs with an administrator's
// rights and for the user when not; only-for-me is never taken where UserScopePossible is false.
// Returns 0, or the exit code the run stops with: 36 (a per-user installation of a font this
// Windows can only install for all users; errorFileName names it), 37 (no folder for the user's
// programs). The texts are list 6's of the same numbers.
int DecideScope(int wish);

}  // namespace varnel
