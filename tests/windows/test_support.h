// Shared pieces of the Windows tests: scratch directories with real files, the message box
// hook that records what was asked and answers from a script, and the install state reset.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/install_data_writer.h"

namespace vtest {

using varnel::Bytes;

// A fresh directory under the temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
bool Exists(const std::string& path);
Bytes RandomBytes(size_t n, uint32_t seed);  // incompressible content

struct Box {
    HWND owner;
    std::string text, caption;
    UINT style;
};
// Every message box shown through the hook, and the answer script: called with the box's index
// and the box; without a script the disk prompt gets Cancel and the question Yes, so that an
// unexpected prompt ends the run instead of looping.
extern std::vector<Box> g_boxes;
extern std::function<int(size_t, const Box&)> g_answer;
int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// Install state and hooks reset before and after each test; list 6 holds the given texts.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void SetMessages(const std::vector<std::string>& texts);

private:
    Bytes messages_;
};

}  // namespace vtest
