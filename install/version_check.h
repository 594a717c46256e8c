// The version and language check before a file is written over an existing one.
#pragma once
#include "format/file_entry.h"

namespace varnel {

// Compares the version resource of the file at g_state.destinationPath with the entry's version
// block (flags EntryCheckVersion / EntryCheckLanguage). Returns 1 to install the entry's file,
// 0 to keep the existing one. Questions (list 6, "%s" = destinationPath):
//   text 29, style 292 (No default)  the existing file is newer; an empty text keeps it silently
//   text 30, style 36                the existing file's language differs
// A "keep" from the version question skips the language question. No file, no resource or no
// memory: 1 without a question.
int CheckFileVersion(const FileEntry* entry);

}  // namespace varnel
