#include "install/release.h"

#include "format/decompressor.h"
#include "format/install_data.h"
#include "install/install_data_loader.h"
#include "win/install_state.h"
#include "win/memory.h"

namespace varnel {

void ReleaseLoadedData() {
    InstallState& s = g_state;
    for (int id = 1; id <= BlockIdLast; ++id)
        if (id != BlockFileList) FreeBuffer(BlockSlot(id));
    s.uninstallName = nullptr;  // it pointed into the product texts kept in extraDataBlock
    ReleaseDecoderMemory(&s.decoderMemory);
}

}  // namespace varnel
