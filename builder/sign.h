// Signing the programs of a build with the user's own command (`varnel build --sign COMMAND`):
// first the complete uninstall program, before it is packed, so that the file list holds the
// signed file's size and checksum; then the finished setup file. Volumes are never signed.
#pragma once
#include <filesystem>
#include <string>

#include "format/install_data_writer.h"  // Bytes
#include "format/pe_image.h"

namespace varnel::builder {

// COMMAND with every "{file}" replaced by `file`'s path quoted for the shell that runs it: sh -c
// (in single quotes) or, on Windows, cmd.exe /c (in double quotes).
std::string SignCommandLine(const std::string& command, const std::filesystem::path& file);

// Runs SignCommandLine(command, file) through the system's shell, which is to sign `file` in
// place. Throws std::runtime_error with the command's exit code and output when it fails.
void RunSignCommand(const std::string& command, const std::filesystem::path& file);

// Checks that `bytes`, the signed `file`, are still a PE image and carry a certificate table;
// returns where the data appended to the image now ends (the table). Throws
// std::runtime_error naming what is wrong.
AppendedDataEnd CheckSignature(const Bytes& bytes, const std::filesystem::path& file);

}  // namespace varnel::builder
