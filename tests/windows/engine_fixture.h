// The fixture of the engine's own Windows tests: the install state and the hooks reset around
// each test, with list 6 set as the test wants it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/install_data_writer.h"
#include "tests/support/files.h"
#include "tests/support/hooks.h"

namespace vtest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void SetMessages(const std::vector<std::string>& texts);

private:
    Bytes messages_;
};

}  // namespace vtest
