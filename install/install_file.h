// One step of the extraction: everything done for the next FileEntry of the list.
#pragma once

namespace varnel {

// Takes g_state.nextFile (advancing nextFile and currentIndex) and installs it:
//   resolve the destination; keep an identical file in use, or ask CheckFileVersion;
//   unpack its packedSize bytes of the data stream into <destination>.$$A (.$$B, ... when taken),
//   set its file times, verify its checksum (not for the uninstall program), put it in place
//   (PlaceFile, or ReplaceAtRestart for a shared file in use); keep the SharedDLLs count,
//   register a font, remember the view/run/action entries, make the desktop shortcut and show
//   the percentage. A file that is kept still has its data consumed, so the stream stays in step.
// Returns 1 when the next step may follow, 0 when the list is done or the step failed:
// installError then says why (17 create failed, also for a destination that does not fit
// PathCapacity; 16 reopen failed; 21 checksum; 22 blocked; or the decompressor's code) with
// errorFileName naming the file; 15 after a cancel inside the step; 19 naming the journal when
// it could not be written. Every change is journaled before it is made (install/journal.h).
// Whatever the way out, the entry's checksum is masked again and a temporary file of a failed
// step is deleted.
// A large file takes several steps: a step that has unpacked for some 100 ms (or 4 MiB) inside
// a file returns 1 with `unpacking` set and the progress moved by the file's bytes; the next
// steps go on with the same file (currentIndex stays) until it is done.
int InstallNextFile();

// Ends the unpacking of a file that a step left half done (the run stops there): its temporary
// file is closed and deleted. Harmless when no file is half done.
void AbandonFile();

}  // namespace varnel
