// Release of the blocks loaded from the install data, at the end of the run.
#pragma once

namespace varnel {

// FreeBuffer on extraDataBlock, dialogTemplates, dirIniKey, dirIniSection, dirIniFile,
// dirRegValue, dirRegKey, framePicture, backgroundData1, backgroundData2 and stringLists[0..8],
// in this order. Null fields are passed over; a second call releases nothing. uninstallName,
// which points into extraDataBlock, is cleared with it.
void ReleaseLoadedData();

}  // namespace varnel
