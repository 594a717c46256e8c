// A scratch folder for builder tests: project files, sources, a stand-in engine stub, and a way
// to run the varnel command line and see what it printed.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder/cli.h"
#include "format/byte_order.h"
#include "format/install_data.h"
#include "format/signature.h"
#include "tests/native/pe_image.h"
#include "tests/support/whole_file.h"

namespace varnel::testing_support {

namespace fs = std::filesystem;

class Sandbox {
  public:
    Sandbox() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test runs of other build trees on this machine out of the way.
        dir = fs::path(::testing::TempDir()) /
              ("varnel-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The engine stub only has to be a PE image carrying its two records; the rest stands
        // for code.
        std::vector<uint8_t> engine(300, 0xCC);
        uint8_t record[36] = {};
        WriteU16(record, SignatureMagic);
        WriteU32(record + 2, DataLocationId);
        WriteU16(record + DataLocationModeWordOffset, 0xFFFF);
        WriteU16(record + 24, SignatureMagic);
        WriteU32(record + 26, AuxiliaryId);
        WriteU16(record + 24 + AuxiliaryFormatVersionOffset, InstallDataVersion);
        engine.insert(engine.begin() + 100, record, record + sizeof record);
        Write("engine.exe", MinimalPeImage(engine));
        // The uninstall images beside it, told apart from the setup image by their size.
        engine.insert(engine.end(), 20, 0xDD);
        Write("varnel-uninstall.exe", MinimalPeImage(engine));
        Write("varnel-uninstall-lzma.exe", MinimalPeImage(engine));
    }
    ~Sandbox() {
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
    }
    fs::path Path(const std::string& name) const { return dir / name; }
    void Write(const std::string& name, const std::vector<uint8_t>& data) const {
        fs::create_directories(Path(name).parent_path());
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    void Write(const std::string& name, const std::string& text) const {
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> Read(const std::string& name) const {
        return vtest::TryReadWholeFile(Path(name).string()).value_or(std::vector<uint8_t>());
    }

    struct Run {
        int code;
        std::string out, err;
    };
    // Runs varnel with these arguments; "build" gets the stand-in engine unless told otherwise.
    Run Varnel(std::vector<std::string> args) const {
        if (!args.empty() && args[0] == "build") {
            args.push_back("--engine");
            args.push_back(Path("engine.exe").string());
            args.push_back("-q");
        }
        std::vector<std::string> all = {"varnel"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int code = builder::RunCli(static_cast<int>(argv.size()), argv.data());
        Run r{code, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
        return r;
    }

    fs::path dir;
};

// Bytes that deflate does not shrink much, from a fixed seed.
inline std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

}  // namespace varnel::testing_support
