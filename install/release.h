// Release of the blocks loaded from the install data, at the end of the run.
#pragma once

namespace varnel {

// FreeBuffer on the field of every block of the install data (BlockSlot) but the file list, and
// the decoder's memory. Null fields are passed over; a second call releases nothing.
// uninstallName, which points into extraDataBlock, is cleared with it.
void ReleaseLoadedData();

}  // namespace varnel
