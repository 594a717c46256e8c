// Fuzz entry for the project reader: any bytes as a project file. The reader may only refuse
// with a ProjectError (a message naming file, line and key); any other exception, such as one
// from a number conversion, reaches the user as a bare "varnel: stoi".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "builder/project.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("varnel-project-fuzz-" + std::to_string(getpid()));
        fs::create_directories(p);
        std::ofstream(p / "a.txt") << "a\n";
        return p;
    }();
    const fs::path file = folder / "p.toml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        varnel::builder::LoadProject(file);
    } catch (const varnel::builder::ProjectError& e) {
        if (!*e.what()) std::abort();
    }
    return 0;
}
