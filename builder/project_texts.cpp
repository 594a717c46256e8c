// The project table [texts] (LIST.NUMBER = "text", lists 0 to 11) and the texts made from it.
#include "builder/project_tables.h"

#include <algorithm>

#include "builder/texts.h"
#include "format/string_list.h"

namespace varnel::builder::project_tables {

namespace {



}  // namespace

void ReadTexts(Reader& r, const toml::table& t, const Where&, Draft& d) {
    for (auto&& [listKey, listNode] : t) {
        std::string lk(listKey.str());
        int list = (lk.size() == 1 && lk[0] >= '0' && lk[0] <= '9') ? lk[0] - '0'
                   : lk == "10"                                       ? ListScope
                   : lk == "11"                                       ? ListComponents
                                                                      : -1;
        const toml::table* lt = listNode.as_table();
        if (list < 0 || !lt) {
            r.Error(r.At(listKey, listNode, "texts." + lk), "lists are numbered 0 to 11 and hold numbered texts, as in texts.6.15 = \"...\"");
            continue;
        }
        for (auto&& [numKey, textNode] : *lt) {
            std::string nk(numKey.str());
            Where at = r.At(numKey, textNode, "texts." + lk + "." + nk);
            bool digits = !nk.empty() && nk.size() <= 3 && std::all_of(nk.begin(), nk.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) {
                r.Error(at, "texts are numbered from 0");
                continue;
            }
            if (auto v = r.Convert(&textNode, nullptr, Type::Text, at)) d.texts[{list, std::stoi(nk)}] = {v->text, at};
        }
    }
}

// The default texts with the project's own in their place, each checked against its format.
void MakeTexts(Reader& r, Draft& d) {
    Project& p = d.p;
    p.texts = DefaultTexts(p.name, p.title);
    for (auto& [at, text] : d.texts) {
        auto& list = p.texts[static_cast<size_t>(at.first)];
        if (list.size() <= static_cast<size_t>(at.second)) list.resize(static_cast<size_t>(at.second) + 1);
        list[static_cast<size_t>(at.second)] = text.first;
    }
    for (int list = 0; list < StringListCount; ++list)
        for (int number = 0; number < static_cast<int>(p.texts[static_cast<size_t>(list)].size()); ++number) {
            const std::string& text = p.texts[static_cast<size_t>(list)][static_cast<size_t>(number)];
            auto own = d.texts.find({list, number});
            Where w = own != d.texts.end() ? own->second.second : d.nameWhere;
            w.key = "texts." + std::to_string(list) + "." + std::to_string(number);
            std::string from = own != d.texts.end() ? "" : "the default text (made from setup.name) ";
            if (auto why = CheckFormat(text, FormatOf(list, number))) {
                // A text written for a number of megabytes is told what the text takes instead.
                if (list == ListDirectory && number == DirectorySizeFormat && !CheckFormat(text, TextFormat::OneInteger))
                    why = "takes %s now, the size with its unit (\"428 KB\", \"1.50 MB\"), where it took an integer of "
                          "megabytes: write %s in place of the integer conversion and leave out the unit";
                r.Error(w, from + *why);
            }
            if (Units(text) > 1000) r.Error(w, from + "is longer than 1000 characters, more than the engine's message buffers hold");
        }
    // A text from a file goes to the information page's box, which holds as much as the license's.
    if (p.infoText) {
        if (auto own = d.texts.find({ListInformation, InformationText}); own != d.texts.end())
            r.Error(own->second.second, "gives the information page's text, which setup.info gives too: keep one");
        else
            p.texts[ListInformation][InformationText] = *p.infoText;
    }
}

}  // namespace varnel::builder::project_tables
