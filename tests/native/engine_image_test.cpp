// The engine stub as the builder receives it: the records it fills in must be found, once each.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "format/signature.h"

using namespace varnel;

TEST(EngineImage, CarriesEachRecordExactlyOnce) {
    std::ifstream in(VARNEL_BIN_DIR "/varnel-engine.exe", std::ios::binary);
    ASSERT_TRUE(in) << "build the Windows target first: " VARNEL_BIN_DIR "/varnel-engine.exe";
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(CountSignatures(image.data(), image.size(), DataLocationId), 1u);
    EXPECT_EQ(CountSignatures(image.data(), image.size(), StubMarkerId), 1u);
    const uint8_t* location = FindSignature(image.data(), image.size(), DataLocationId);
    ASSERT_NE(location, nullptr);
    // The auxiliary record follows the data location record directly.
    EXPECT_EQ(FindSignature(image.data(), image.size(), AuxiliaryId), location + sizeof(DataLocationRecord));
    EXPECT_EQ(location[DataLocationModeWordOffset], 0xFF);
    EXPECT_EQ(location[DataLocationModeWordOffset + 1], 0xFF);
}
