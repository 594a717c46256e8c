// Does the chosen installation directory's drive have room for the installation?
#pragma once

namespace varnel {

enum DiskCheckResult : int {
    DiskSpaceOk = 0,        // enough room, or the free space cannot be determined
    DiskFileProtected = 9,  // an existing target stays write-protected; errorFileName names it
    DiskSpaceShort = 11,    // not enough room (equality counts as not enough)
};

// Walks the file list once: resolves every destination, adds up, in whole allocation units of
// installDir's drive, what the installation writes, plus the largest single file (its temporary
// copy exists beside the old one while it is placed), and compares that with the free space. An
// existing target gives no credit: it is kept as the backup until the run is committed. On the
// way: protectedFilesFound = 1 when an existing target is write-protected (its protection is
// proved liftable and then put back); existing fonts lose
// their uninstall-log mark (installMode 1 becomes 0), since the uninstaller must not remove a
// font that was there before.
int CheckDiskSpace();

}  // namespace varnel
