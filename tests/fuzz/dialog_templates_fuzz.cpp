// Fuzz entry for the dialog template block check: any bytes as a loaded block 10.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/dialog_templates.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char why[200];
    why[0] = 0;
    if (ValidateDialogTemplates(data, size, why, sizeof why)) {
        for (int n = 0; n < TemplateCount; ++n)
            if (DialogTemplateItemCount(data, size, n) < 0) std::abort();
    } else if (why[0] == 0) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
