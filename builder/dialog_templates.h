// The default wizard templates: a frame and seven pages as in-memory DLGTEMPLATEs, numbered as
// format/dialog_templates.h says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::builder {

struct TemplateTexts {
    std::string frameCaption = "Setup";     // ANSI; the frame's caption when pages leave it alone
    std::string webCaption = "On the Web";  // ANSI; web link page control 1005
};

// The whole DialogTemplateBlock: offset table and templates.
std::vector<uint8_t> MakeDefaultTemplates(const TemplateTexts& texts);

}  // namespace varnel::builder
