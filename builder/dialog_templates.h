// The default wizard templates: a frame and ten pages as in-memory DLGTEMPLATEs, numbered as
// format/dialog_templates.h says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::builder {

struct TemplateTexts {
    std::string frameCaption = "Setup";     // ANSI; the frame's caption when pages leave it alone
    std::string webCaption = "On the Web";  // ANSI; web link page control 1005
    // ANSI; the web link page's own text. The page's controls 1000-1003 would be filled from
    // list 6 (the list numbered like the page), the messages, so the page carries none of them.
    std::string webText = "Visit the product's web page for news, updates and support.";
};

// The whole DialogTemplateBlock: offset table and templates.
std::vector<uint8_t> MakeDefaultTemplates(const TemplateTexts& texts);

}  // namespace varnel::builder
