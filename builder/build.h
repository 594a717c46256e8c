// `varnel build`: the project's files packed into SETUP.EXE and its volumes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builder/project.h"
#include "format/install_data_writer.h"

namespace varnel::builder {

struct BuildOptions {
    std::filesystem::path project;
    std::optional<std::filesystem::path> outDir;  // default: the project's folder
    std::optional<uint64_t> volumeSize;           // overrides the project's volume_size
    std::filesystem::path engine;                 // a folder of engine images, or the setup image
    unsigned threads = 0;                         // 0: one per core
    // A command that signs the file "{file}" names in place (builder/sign.h): the uninstall
    // program before it is packed, then the setup file.
    std::optional<std::string> sign;
    // Called now and then from the building thread with bytes packed so far and in all.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct BuildSummary {
    size_t files = 0;
    uint64_t bytes = 0;   // file contents
    uint64_t packed = 0;  // packed stream
    std::vector<std::filesystem::path> outputs;  // setup file first, then the volumes
    std::vector<std::string> warnings;           // FILE:LINE: KEY: message, in line order
    double seconds = 0;
};

// Builds the setup. Throws ProjectError for mistakes in the project or its inputs and
// std::runtime_error for other failures; in both cases nothing is written.
BuildSummary Build(const BuildOptions& options);

// The uninstall program for a setup: the uninstall image with uninstall install data, the
// UninstallDataRecord naming `programName`, and the 8-byte slot record at the end. The data's
// file list holds `files` (the setup's records, the uninstall program's own first) as names and
// kinds only: stored, sizes and checksums 0, no version or time block, no packed data.
Bytes MakeUninstallProgram(const Bytes& image, InstallDataFields fields, const std::string& programName,
                           const std::vector<FileEntryFields>& files);

// The name of volume `n` of setup file `setupName` ("SETUP.EXE", 2 -> "SETUP.D02").
std::string VolumeName(const std::string& setupName, int n);

Bytes ReadWholeFile(const std::filesystem::path& file);

}  // namespace varnel::builder
