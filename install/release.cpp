#include "install/release.h"

#include "format/decompressor.h"
#include "win/install_state.h"
#include "win/memory.h"

namespace varnel {

void ReleaseLoadedData() {
    InstallState& s = g_state;
    FreeBuffer(&s.extraDataBlock);
    s.uninstallName = nullptr;  // it pointed into the product texts kept in extraDataBlock
    FreeBuffer(&s.dialogTemplates);
    FreeBuffer(&s.dirIniKey);
    FreeBuffer(&s.dirIniSection);
    FreeBuffer(&s.dirIniFile);
    FreeBuffer(&s.dirRegValue);
    FreeBuffer(&s.dirRegKey);
    FreeBuffer(&s.framePicture);
    FreeBuffer(&s.backgroundData1);
    FreeBuffer(&s.backgroundData2);
    FreeBuffer(&s.registryEntries);
    FreeBuffer(&s.iniEntries);
    FreeBuffer(&s.copyBatchBlock);
    FreeBuffer(&s.licenseText);
    for (uint8_t*& list : s.stringLists) FreeBuffer(&list);
    ReleaseDecoderMemory(&s.decoderMemory);
}

}  // namespace varnel
