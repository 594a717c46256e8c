// The codes of the readers' checks: the engine images say only the code, so a code must lead
// to one failure site, and the texts of the other builds must name it.
// GCC 12 warns inside libstdc++'s <regex> (the move of a state's std::function) of a value that
// is always set: a false alarm.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "format/check_failure.h"
#include "tests/support/whole_file.h"

using namespace varnel;

namespace {

const char* const Readers[] = {"format/install_data.cpp",  "format/file_entry.cpp",
                               "format/names.cpp",         "format/dialog_templates.cpp",
                               "format/text_formats.cpp",  "format/registry_entries.cpp",
                               "format/uninstall_log.cpp", "install/install_data_loader.cpp",
                               "format/components.cpp"};

}  // namespace

// Each reader has a group of its own, and each failure site a number of its own in it.
TEST(CheckCodes, NoTwoFailureSitesShareACode) {
    const std::regex site(R"(VARNEL_(FAIL|WHY|CHECK)\(\s*(\d+)\s*,)");
    std::map<int, std::string> siteOfCode, readerOfGroup;
    for (const char* reader : Readers) {
        std::string source = vtest::ReadSourceFile(reader);
        ASSERT_FALSE(source.empty()) << reader;
        int sites = 0;
        for (std::sregex_iterator m(source.begin(), source.end(), site), end; m != end; ++m, ++sites) {
            int code = std::stoi((*m)[2]);
            std::string where = std::string(reader) + " at " + std::to_string(m->position());
            EXPECT_TRUE(code % 100 >= 1 && code / 100 >= 1 && code / 100 <= 99) << code << " in " << where;
            auto [first, fresh] = siteOfCode.emplace(code, where);
            EXPECT_TRUE(fresh) << "code " << code << " in " << where << " and " << first->second;
            auto [owner, own] = readerOfGroup.emplace(code / 100, reader);
            EXPECT_TRUE(own || owner->second == reader)
                << "group " << code / 100 << " in " << reader << " and " << owner->second;
        }
        EXPECT_GT(sites, 0) << reader;
    }
}

TEST(CheckCodes, MessagesNameTheCode) {
    FormatError error{};
    std::string longText(300, 'x');
    EXPECT_FALSE(FormatFail(&error, 4100, 107, "%s", longText.c_str()));
    std::string message = error.message;
    EXPECT_EQ(error.offset, 4100u);
    EXPECT_EQ(error.code, 107);
    // A text too long for the message is cut, never the code at its end.
    EXPECT_EQ(message.substr(message.size() - 13), " (check 1.07)") << message;

    EXPECT_FALSE(FormatFailCode(&error, 4100, 1234));
    EXPECT_STREQ(error.message, "check 12.34 failed at offset 4100");
    EXPECT_EQ(error.code, 1234);

    char why[64];
    EXPECT_FALSE(WhyFail(why, sizeof why, 601, "unknown root at byte %u", 3u));
    EXPECT_STREQ(why, "unknown root at byte 3 (check 6.01)");
    EXPECT_FALSE(WhyFailCode(why, 24, 70000, 601));
    EXPECT_STREQ(why, "check 6.01 failed at of");  // cut to the buffer, terminated
    EXPECT_FALSE(FormatFailCode(nullptr, 0, 101));
    EXPECT_FALSE(WhyFail(nullptr, 0, 101, "nothing"));
}
