/*
 * Checks the lookup of texts by number and the validation of the bytes that hold them. Lists come
 * from MakeStringList and are read in place, first singly and then through an array of list
 * pointers. Bad numbers and absent lists have to give EmptyText.
 */
#include "format/string_list.h"

#include <gtest/gtest.h>

#include "format/install_data_writer.h"

using namespace varnel;

TEST(StringList, Lookup) {
    Bytes list = MakeStringList({"Title", "", "Last"});
    EXPECT_STREQ(StringListText(list.data(), 0), "Title");
    EXPECT_STREQ(StringListText(list.data(), 1), "");
    EXPECT_STREQ(StringListText(list.data(), 2), "Last");
    // EXPECT_EQ compares addresses here, so the result has to be EmptyText itself; the stored
    // empty text at number 1 is compared by content instead.
    EXPECT_EQ(StringListText(list.data(), 3), EmptyText);  // number == count
    EXPECT_EQ(StringListText(list.data(), -1), EmptyText);
    EXPECT_EQ(StringListText(nullptr, 0), EmptyText);

    Bytes none = MakeStringList({});
    EXPECT_EQ(StringListText(none.data(), 0), EmptyText);

    const uint8_t* lists[StringListCount] = {};
    lists[8] = list.data();
    EXPECT_STREQ(GetListString(lists, 8, 2), "Last");
    EXPECT_EQ(GetListString(lists, 9, 0), EmptyText);
    EXPECT_EQ(GetListString(lists, -1, 0), EmptyText);
    EXPECT_EQ(GetListString(lists, 0, 0), EmptyText);  // absent list
}

TEST(StringList, Validate) {
    Bytes list = MakeStringList({"one", "two"});
    EXPECT_TRUE(ValidateStringList(list.data(), list.size()));
    EXPECT_FALSE(ValidateStringList(list.data(), list.size() - 1));  // last NUL cut off
    EXPECT_FALSE(ValidateStringList(list.data(), 1));
    list[0] = 3;  // count above the texts present
    EXPECT_FALSE(ValidateStringList(list.data(), list.size()));
    Bytes empty = MakeStringList({});
    EXPECT_TRUE(ValidateStringList(empty.data(), empty.size()));
}
