// File primitives over Win32 handles, and the data file: the start of the
// extraction and the continuation of the data stream in volume files (data_stream.cpp). The
// creation and renaming of a file held open are in file_rename.cpp, so that a program that does
// neither links none of it.
//
// Handles are Win32 handles; INVALID_HANDLE_VALUE (-1) means "none". Positions and sizes are
// unsigned 32-bit (the high part of a position is never used). None of the primitives shows a
// message; a failed open or create only yields -1.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// Results of the primitives (distinct from InstallError codes).
enum FileResult : int {
    FileOk = 0,
    FileReadFailed = 1,   // read failed or delivered fewer bytes
    FileWriteFailed = 2,
    FileWriteShort = 3,
    FileNoMemory = 5,
};

// Modes of FileOpen. Any mode other than 1 and 2 opens for reading.
enum FileOpenMode : int {
    OpenRead = 0,       // GENERIC_READ, share read and delete
    OpenWrite = 1,      // GENERIC_WRITE, share none; an existing file is not truncated
    OpenReadWrite = 2,  // GENERIC_READ | GENERIC_WRITE, share read
};

HANDLE FileOpen(const char* path, int mode);
// Creates the file or truncates an existing one (GENERIC_WRITE, share none).
HANDLE FileCreate(const char* path);
// Creates the file only when none of that name exists (CREATE_NEW, GENERIC_WRITE, share none):
// a file that appeared meanwhile is never truncated. Where FileRenameOpen can rename it, the handle
// also has DELETE access.
HANDLE FileCreateNew(const char* path);
// Gives the file open as `file` (from FileCreateNew) the name `path`, which must not exist: one
// request to the system where closing and renaming it by name takes an open, a rename and a
// close. False when nothing was renamed: the name exists (GetLastError ERROR_ALREADY_EXISTS), or
// the system (Windows 9x) cannot.
bool FileRenameOpen(HANDLE file, const char* path);
// SiblingName (win/path_edit.h) counted up to the first name that does not exist: a name that
// exists is taken even when it cannot be opened (a locked leftover), since creating over it would
// fail. False when none is free or the name does not fit.
bool ChooseFreeSibling(char* path, const char* of, const char* extension);
// FileOk, or FileReadFailed when ReadFile fails or delivers fewer than `count` bytes.
int FileReadExact(HANDLE file, void* buffer, uint32_t count);
// Bytes read; 0 when ReadFile fails.
uint32_t FileRead(HANDLE file, void* buffer, uint32_t count);
// FileOk, FileWriteFailed, or FileWriteShort when fewer than `count` bytes were written.
int FileWrite(HANDLE file, const void* buffer, uint32_t count);
uint32_t FileTell(HANDLE file);
uint32_t FileSeekSet(HANDLE file, uint32_t offset);        // returns the new position
uint32_t FileSeekCurrent(HANDLE file, int32_t distance);
uint32_t FileSeekEnd(HANDLE file, int32_t distance);
// Size in bytes; the position is left where it was.
uint32_t FileLength(HANDLE file);
void FileClose(HANDLE file);

// Loads the stored block that `header` describes from the handle's current position into a new
// AllocBuffer block, whose address goes into *variable (null on failure). `header` points at a
// Copies the path (cut to fit) into errorFileName, the text shown in place of "%s".
void SetErrorFileName(const char* path);

}  // namespace varnel
