// The identity of a setup program: the resources that the builder puts into the engine image of
// SETUP.EXE and of the uninstall program (icon, version resource, application manifest).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/project.h"
#include "format/pe_resources.h"

namespace varnel::builder {

// The images of an .ico file as an icon group (RT_GROUP_ICON `groupId`) and its images
// (RT_ICON firstImageId, +1, ...), every image of the file. Empty when the bytes are no icon
// file (header, an entry outside the file, an image that is neither a BMP DIB nor a PNG);
// `problem` then says why.
std::vector<PeResource> IconResources(const Bytes& ico, std::string& problem, uint16_t groupId = 1, uint16_t firstImageId = 1);

// The application manifest: the execution level, common controls 6, system DPI awareness, every
// Windows version from Vista to 11 as supported, and UTF-8 as the process's ANSI code page
// (Windows 10 1903 and later, and Wine, honour it: the engine's ANSI calls then take and give
// the install data's UTF-8 as it is; elsewhere the engine converts to the system's code page).
std::string Manifest(ExecutionLevel level);

// VS_VERSIONINFO with the fixed file and product version `version` (64 bits as
// ParseProductVersion gives it) and, for language 0x0409 and code page 1200 (UTF-16), the texts
// given as pairs of key and UTF-8 value; empty values are left out.
Bytes VersionInfo(uint64_t version, const std::vector<std::pair<std::string, std::string>>& texts);

// `engine` with the project's resources as its whole resource tree: manifest, version resource
// and the project's icon (the default icon without one), which the project reader checked.
Bytes ApplyIdentity(const Bytes& engine, const Project& project);

}  // namespace varnel::builder
