// Installing a TrueType font: available at once, and registered for the next start of Windows.
#pragma once

namespace varnel {

// The Fonts key (under HKEY_LOCAL_MACHINE) that the running system reads its fonts from:
// "Software\Microsoft\Windows NT\CurrentVersion\Fonts" on Windows NT,
// "Software\Microsoft\Windows\CurrentVersion\Fonts" on Windows 95. The uninstaller removes the
// value from the same key.
const char* FontsKeyPath();

// The name of the font file's value under FontsKeyPath() ("<full name> (TrueType)") into
// `valueName` (FontValueNameSize bytes); false (and "") when the file cannot be read or its name
// table gives no full name.
bool FontValueName(const char* path, char* valueName);

// Adds the font file at `path` with AddFontResourceA (broadcasting WM_FONTCHANGE when a font was
// added) and, when its name table gives a full name (format/font_name.h), sets the value
// "<full name> (TrueType)" = the file name under FontsKeyPath(), both journaled. False only when
// the journal could not be written (installError says so); the font itself is not checked.
bool InstallFont(const char* path);

}  // namespace varnel
