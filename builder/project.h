// The project file: what `varnel build` reads (docs/project-file.md is its contract).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/input_checks.h"
#include "builder/texts.h"
#include "format/registry_entries_writer.h"

namespace varnel::builder {

// A mistake in the project or its inputs; the message names the file, line and key.
class ProjectError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Mistakes of the command line only (an option's value), the project being sound as far as read.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The place of a key in the project file, for messages.
struct Where {
    std::string file;
    uint32_t line = 0;
    std::string key;
    std::string Say(const std::string& message) const;
};

// The messages about one build, kept with their lines so that they are shown in line order
// (messages without a line, such as those about the command line, come first).
class Messages {
  public:
    void Error(const Where& where, const std::string& message) { errors_.push_back({where.line, where.Say(message)}); }
    void Warning(const Where& where, const std::string& message) { warnings_.push_back({where.line, where.Say(message)}); }
    bool HasErrors() const { return !errors_.empty(); }
    std::vector<std::string> Errors() const { return Ordered(errors_); }
    std::vector<std::string> Warnings() const { return Ordered(warnings_); }
    // Throws ProjectError with every error, one a line, when there is any; UsageError when every
    // one is about the command line (the file "varnel").
    void ThrowIfErrors() const;

  private:
    static std::vector<std::string> Ordered(std::vector<std::pair<uint32_t, std::string>> list);
    std::vector<std::pair<uint32_t, std::string>> errors_, warnings_;
};

struct FileItem {
    Where where;
    std::filesystem::path source;  // one file, after glob expansion
    std::string dest;              // relative name, ANSI, backslashes
    uint8_t kind = 0;
    uint8_t installMode = 1;
    uint8_t sharedCount = 0;
    uint8_t finishRole = 0;
    uint8_t postAction = 0;
    bool checkVersion = false;
    bool checkLanguage = false;
    bool keepTimes = false;
    bool desktopOptional = false;  // the desktop shortcut only if the ready page's box stays checked
    bool fromPattern = false;  // matched by a glob: a version check applies where there is a version
    Where versionWhere, languageWhere;  // check_version and check_language, for their messages
    bool machine64 = false;    // a 64-bit PE image (its machine field, read with the source)
    Where registerWhere;       // the `register` key, for the refusal of a 64-bit module in an x86 setup
    std::string group, shortcutName, shortcutArguments, desktopName, desktopArguments;
    uint8_t component = 0;     // 1 + its index in Project::components; 0 none (always installed)
};

// A [[components]] table: a part of the product that can be chosen or left out.
struct ComponentItem {
    Where where;
    std::string name, title, description;
    bool isDefault = true, fixed = false;
    bool named = false;  // some entry names it
};

enum class ExecutionLevel { Admin, Highest, AsInvoker };

// What Windows shows of the product: the setup program's resources and the uninstall entry.
struct Identity {
    std::string version;  // "" or one to four dot-separated numbers (ParseProductVersion)
    std::string publisher, description, copyright;
    std::optional<std::filesystem::path> icon;
    ExecutionLevel executionLevel = ExecutionLevel::Admin;
};

struct Project {
    std::filesystem::path file;  // the project file
    std::filesystem::path folder;
    std::string name, title, defaultDir, output = "SETUP.EXE", uninstallName, webPage;
    std::optional<uint64_t> volumeSize;
    Where volumeSizeWhere;
    bool titleInFrame = false;
    bool allowDirChange = true;
    std::optional<std::filesystem::path> picture;
    Where pictureWhere;
    Where infoWhere;
    uint32_t backgroundStyle = 0;
    uint32_t backgroundTop = 0, backgroundBottom = 0;  // COLORREF 0x00BBGGRR
    std::optional<uint32_t> checksumKey;
    uint8_t compression = 1;  // CompressionMethod: 1 deflate, 2 lzma
    bool x64 = false;         // architecture "x64": a 64-bit product (OptionX64)
    bool solid = false;       // all files in one LZMA stream (OptionSolid)
    uint32_t dictionary = 8u << 20;  // the solid stream's LZMA dictionary
    uint32_t copyBatchMs = 30;  // wizard: milliseconds of copying per tick; 0 = one file per tick
    std::optional<std::string> licenseText;  // Windows-1252, CR LF: the license page's text
    std::optional<std::string> infoText;     // [setup] info: the information page's text (list 1 text 1)
    std::optional<std::string> aboutUrl;     // [setup] about_url: URLInfoAbout (else web_page)
    uint8_t scope = 0;  // InstallScope: machine, user or choose
    uint32_t dirRegRoot = 0;
    std::optional<std::string> dirRegKey, dirRegValue;
    std::optional<std::string> iniFile, iniSection, iniKey;
    std::optional<std::string> uninstallProgram;
    TextLists texts;
    std::vector<FileItem> files;
    Identity identity;
    std::vector<RegistryEntryFields> registry;  // [[registry]], in project order
    std::vector<IniEntryFields> ini;            // [[ini]]
    std::vector<ComponentItem> components;      // [[components]], in project order
    // The component of each [[registry]] and [[ini]] entry, as FileItem::component.
    std::vector<uint8_t> registryComponents, iniComponents;
};

// Reads and checks the project, adding every mistake found to `messages`; what it returns is
// only sound when no error was added.
Project ReadProject(const std::filesystem::path& file, Messages& messages);

// Reads and checks the project; throws ProjectError listing every mistake found.
Project LoadProject(const std::filesystem::path& file);

// Why `text` is no size, for messages.
std::string SizeComplaint(const std::string& text);

}  // namespace varnel::builder
