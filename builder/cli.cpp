/*
 * Runs the command line: one of four commands builds a setup, prints what it holds, test-unpacks
 * its files or writes them to a folder. RunCli binds the options to local strings, parses them and
 * passes them to one Do function, whose return value becomes the exit code. The build path fills a
 * BuildOptions and prints the BuildSummary it gets back. The other three start from
 * SetupFile::Open, and two of them then feed the packed stream through an EntryUnpacker. Failures
 * mostly travel as exceptions up to RunCli, which turns them into a message on stderr and an exit
 * code.
 */
#include "builder/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "builder/build.h"
#include "builder/host.h"
#include "builder/project_reader.h"
#include "builder/setup_reader.h"
#include "builder/texts.h"
#include "format/byte_order.h"
#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "format/names.h"
#include "format/registry_entries.h"
#include "format/string_list.h"

namespace fs = std::filesystem;

namespace varnel::builder {

namespace {

// Each unit is kept until the number reaches ten thousand or so, which saves precision for small
// sizes: 10239 gives "10239 B", 10240 gives "10.0 KiB", and 10485760 gives "10.0 MiB". The largest
// 64-bit count still fits the buffer.
std::string Human(uint64_t bytes) {
    char buf[32];
    if (bytes < 10 * 1024) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 10ull * 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
    else std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576.0);
    return buf;
}

// The engine images are looked for beside the running program; if its path cannot be told, the
// current folder is used.
fs::path DefaultEngine() {
    fs::path self = OwnExecutable();
    return self.empty() ? fs::path(".") : self.parent_path();
}

// Texts for a terminal: UTF-8, with line breaks shown as \n.
std::string Show(const std::string& text) {
    std::string out;
    for (char c : ShownText(text)) {
        // A CR is dropped and only the LF shown, so a CRLF pair gives one \n. Going byte by byte
        // is fine for UTF-8, since no multi-byte character contains either value.
        if (c == '\r') continue;
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// An empty string stands for an option that was not given: the matching optional stays unset and
// the default or the project's own value holds. Mistakes found by Build leave here as exceptions
// for RunCli to report.
int DoBuild(const std::string& project, const std::string& outDir, const std::string& volumeSize, const std::string& engine,
            const std::string& sign, unsigned threads, bool quiet) {
    BuildOptions o;
    o.project = PathOf(project);
    if (!sign.empty()) o.sign = sign;
    if (!outDir.empty()) o.outDir = PathOf(outDir);
    if (!volumeSize.empty()) {
        // A size that cannot be parsed ends the command here, before Build has run.
        o.volumeSize = ParseSize(volumeSize);
        if (!o.volumeSize) {
            std::cerr << "varnel: --volume-size: " << SizeComplaint(volumeSize) << "\n";
            return ExitUsage;
        }
    }
    o.engine = engine.empty() ? DefaultEngine() : PathOf(engine);
    o.threads = threads;
    // Progress redraws one line with control characters, which would only litter a log, so it is
    // shown just when stderr is a terminal.
    bool terminal = !quiet && ErrorIsTerminal();
    if (terminal)
        o.progress = [](uint64_t done, uint64_t total) {
            // The carriage return puts each report over the last one. An empty total counts as 100
            // percent, which avoids dividing by zero.
            std::fprintf(stderr, "\rpacking %5.1f%%  %s of %s", total ? 100.0 * done / total : 100.0, Human(done).c_str(), Human(total).c_str());
        };
    BuildSummary s = Build(o);
    // Clears the progress line, so that warnings and the summary don't start in its remains.
    if (terminal) std::fprintf(stderr, "\r\033[K");
    for (const std::string& w : s.warnings) std::cerr << w << "\n";
    if (!quiet) {
        for (const fs::path& out : s.outputs) std::printf("wrote %s (%s)\n", Utf8Of(out).c_str(), Human(fs::file_size(out)).c_str());
        // The ratio is packed size to content size: 250 bytes from 1000 print as 25.0%, and a
        // setup with no content prints 100.0%. The volume count includes the setup file itself, so
        // a lone SETUP.EXE is "1 volume".
        std::printf("%zu file%s, %s packed to %s (%.1f%%), %zu volume%s, %.2f s\n", s.files, s.files == 1 ? "" : "s", Human(s.bytes).c_str(),
                    Human(s.packed).c_str(), s.bytes ? 100.0 * s.packed / s.bytes : 100.0, s.outputs.size(),
                    s.outputs.size() == 1 ? "" : "s", s.seconds);
    }
    return ExitOk;
}

// The registry values and INI entries of a setup, one a line.
// "  (component NAME)" for an entry of a component, "" for one of none.
std::string OfComponent(const SetupFile& s, uint32_t component) {
    // Component numbers start at 1 and 0 means none, so number 3 is s.components[2]. The number
    // must not exceed the count of components.
    return component ? "  (component " + std::string(s.components[component - 1].name) + ")" : "";
}

// The components and what each holds: its files by number (as the file list shows them), how many
// registry values and INI entries (marked in their lists).
void PrintComponents(const SetupFile& s) {
    if (s.components.empty()) return;
    std::printf("\ncomponents\n");
    // k is the component's number as FileComponent and SettingComponent return it, hence the start
    // at 1 and the k - 1 for the lookup.
    for (uint32_t k = 1; k <= s.components.size(); ++k) {
        const Component& c = s.components[k - 1];
        // The fixed flag is tested first and wins where both flags are set.
        std::string flags = c.flags & ComponentFixed ? "fixed" : c.flags & ComponentDefault ? "default" : "optional";
        std::printf("  %-20s %-8s %s\n", c.name, flags.c_str(), Show(c.title).c_str());
        if (*c.description) std::printf("       %s\n", Show(c.description).c_str());
        std::string files;
        uint64_t bytes = 0;
        uint32_t registry = 0, ini = 0;
        // The whole file list is gone through again for each component. The comma in the statement
        // below keeps both the listing and the byte sum under the one condition.
        for (const EntryView& e : s.entries)
            if (s.FileComponent(static_cast<uint32_t>(e.index)) == k) files += " " + std::to_string(e.index), bytes += e.fileSize;
        // The comparison adds 1 for a match and 0 otherwise. The first argument of
        // SettingComponent picks the list: false for registry values, true for INI entries.
        for (uint32_t i = 0; i < s.Count(BlockRegistryEntries); ++i) registry += s.SettingComponent(false, i) == k;
        for (uint32_t i = 0; i < s.Count(BlockIniEntries); ++i) ini += s.SettingComponent(true, i) == k;
        std::printf("       files%s (%s), %u registry values, %u INI entries\n", files.empty() ? " none" : files.c_str(),
                    Human(bytes).c_str(), registry, ini);
    }
}

// Both lists are read the same way: a Begin call sets the cursor on a block, and Next fills one
// entry at a time until it returns false. The cursor is shared, so one list has to be finished
// before the other begins.
void PrintSettings(const SetupFile& s) {
    // The text comes with a length, which is used here instead of looking for a terminator.
    auto text = [](const LogText& t) { return Show(std::string(t.text, t.length)); };
    EntryCursor c;
    if (s.HasBlock(BlockRegistryEntries)) {
        const Bytes& b = s.blocks[BlockRegistryEntries];
        // Indexed by the entry's root number, so the order of the names matters.
        static const char* roots[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKA"};
        std::printf("\nregistry\n");
        RegistryEntry e;
        BeginRegistryEntries(b.data(), static_cast<uint32_t>(b.size()), false, &c);
        // i must advance with the cursor, because SettingComponent finds an entry's component by
        // its position in the list.
        for (uint32_t i = 0; NextRegistryEntry(&c, &e); ++i) {
            // A dword is shown in decimal. Other data is copied byte by byte with each zero byte
            // shown as "|", so the strings "a" and "b" with a zero after each appear as "a|b|".
            // The inner i counts bytes and hides the entry number only within that loop.
            std::string value;
            if (e.type == ValueDword) value = std::to_string(ReadU32(e.data));
            else
                for (uint32_t i = 0; i < e.size; ++i) value += e.data[i] ? static_cast<char>(e.data[i]) : '|';
            const char* type = e.type == ValueDword ? "dword" : e.type == ValueMultiSz ? "multi_sz" : e.type == ValueExpandSz ? "expand_sz" : "sz";
            // An entry without a name is the key's default value. Removal at uninstall is taken as
            // the normal case, so only its absence is noted.
            std::printf("  %s\\%s [%s] %s = %s%s%s%s%s\n", roots[e.root], text(e.key).c_str(),
                        e.name.length ? text(e.name).c_str() : "(default)", type, Show(value).c_str(),
                        e.flags & EntryRemoveAtUninstall ? "" : "  (kept at uninstall)",
                        e.flags & EntryDeleteKey ? "  (key deleted at uninstall)" : "",
                        e.flags & EntryView64 ? "  (64-bit view)" : "", OfComponent(s, s.SettingComponent(false, i)).c_str());
        }
    }
    if (s.HasBlock(BlockIniEntries)) {
        const Bytes& b = s.blocks[BlockIniEntries];
        std::printf("\nini\n");
        IniEntry e;
        BeginIniEntries(b.data(), static_cast<uint32_t>(b.size()), false, &c);
        // The count starts again at 0, since INI entries are numbered apart from registry values.
        for (uint32_t i = 0; NextIniEntry(&c, &e); ++i)
            std::printf("  %s [%s] %s = %s%s%s\n", text(e.file).c_str(), text(e.section).c_str(), text(e.key).c_str(),
                        text(e.value).c_str(), e.flags & EntryRemoveAtUninstall ? "" : "  (kept at uninstall)",
                        OfComponent(s, s.SettingComponent(true, i)).c_str());
    }
}

// The wizard's pages in the order the setup shows them, those it skips left out.
std::string ShownPages(const SetupFile& s) {
    // The page needs both the block and a text that isn't empty. The block is tested first because
    // the text can only be read if the block is there; the web page address below follows the same
    // pattern.
    const bool information = s.HasBlock(BlockOfList(ListInformation)) && *s.Text(ListInformation, InformationText);
    const bool webLink = s.HasBlock(BlockProductTexts) && *StringListText(s.blocks[BlockProductTexts].data(), ProductWebPage);
    // Pages without a condition are always listed. A setup with a license and components, but no
    // choice of scope, information or web page, gives "welcome, license, directory, components,
    // ready, installing, finish".
    std::string pages = "welcome";
    if (s.HasBlock(BlockLicenseText)) pages += ", license";
    if (information) pages += ", information";
    if (s.info.scope == ScopeChoose) pages += ", scope";
    pages += ", directory";
    if (s.HasBlock(BlockComponents)) pages += ", components";
    pages += ", ready, installing, finish";
    if (webLink) pages += ", web link";
    return pages;
}

// Prints from the header, blocks and file entries alone; the packed stream is not read, so a clean
// listing says nothing about the files' contents. A block may be absent, so HasBlock comes before
// the reads of optional blocks.
int DoInspect(const std::string& file) {
    SetupFile s = SetupFile::Open(PathOf(file));
    const InstallDataInfo& i = s.info;
    const bool uninstaller = i.optionFlags & OptionUninstaller;
    std::printf("%s%s\n", uninstaller ? "uninstall program " : "setup          ", file.c_str());
    // The same number is printed twice: the install data starts where the engine image ends, so
    // its offset is also the image's size.
    std::printf("data offset    %u (engine image of %u bytes)\n", s.dataOffset, s.dataOffset);
    std::printf("mode word      0x%04X%s\n", s.modeWord, s.modeWord == 0xFFFF ? " (ordinary run)" : "");
    // A filter belongs to a single file, so only the method is named here; the file list below
    // shows each file's own pair.
    std::printf("format         %u, %s%s\n", i.formatVersion, MethodName(i.compressionMethod, FilterNone),
                (i.optionFlags & OptionSolid) ? ", solid" : "");
    std::printf("checksum key   0x%08X\n", i.checksumKey);
    std::printf("file data at   %u\n", i.fileDataOffset);
    if (uninstaller)
        std::printf("files          %u, named only: the installation's files, by which it judges its log (it installs none)\n", i.fileCount);
    else
        std::printf("files          %u\n", i.fileCount);
    // Each name brings its own leading space, so the list can follow the hex value directly and an
    // empty list leaves no trailing gap. A bit without a name still shows in the hex value.
    std::string opts;
    if (i.optionFlags & OptionTitleInFrame) opts += " title-in-frame";
    if (i.optionFlags & OptionAllowDirChange) opts += " allow-dir-change";
    if (i.optionFlags & OptionDirRegistry) opts += " dir-in-registry";
    if (i.optionFlags & OptionDirIni) opts += " dir-in-ini";
    if (i.optionFlags & OptionUninstaller) opts += " uninstall-program";
    if (i.optionFlags & OptionX64) opts += " x64";
    std::printf("options        0x%02X%s\n", i.optionFlags, opts.c_str());
    // The order follows the scope numbers: 0 machine, 1 user, 2 choose.
    static const char* scopes[] = {"machine", "user", "choose"};
    std::printf("scope          %s\n", scopes[i.scope]);
    std::printf("background     style %u\n", i.backgroundStyle);
    // The page list makes sense only for a setup that carries dialog templates, and it is left out
    // for an uninstall program.
    if (!uninstaller && s.HasBlock(BlockDialogTemplates)) std::printf("pages          %s\n", ShownPages(s).c_str());
    // Reads a block as one zero-terminated string, so it suits only blocks that hold a single
    // text.
    auto text = [&](int id) { return s.HasBlock(id) ? Show(reinterpret_cast<const char*>(s.blocks[id].data())) : std::string("(none)"); };
    if (s.HasBlock(BlockProductTexts)) {
        const uint8_t* p = s.blocks[BlockProductTexts].data();
        std::printf("default dir    %s\n", Show(StringListText(p, ProductDefaultDir)).c_str());
        std::printf("uninstall name %s\n", Show(StringListText(p, ProductUninstallName)).c_str());
        std::printf("web page       %s\n", Show(StringListText(p, ProductWebPage)).c_str());
        std::printf("about address  %s\n", Show(StringListText(p, ProductAboutAddress)).c_str());
        std::printf("version        %s\n", Show(StringListText(p, ProductVersion)).c_str());
        std::printf("publisher      %s\n", Show(StringListText(p, ProductPublisher)).c_str());
    }
    static const char* roots[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKA"};
    // A root number of 5 or more is shown as HKCU, which keeps the lookup inside the five names.
    if (i.optionFlags & OptionDirRegistry)
        std::printf("dir registry   %s\\%s value \"%s\"\n", i.dirRegRoot < 5 ? roots[i.dirRegRoot] : "HKCU", text(BlockDirRegKey).c_str(),
                    text(BlockDirRegValue).c_str());
    if (i.optionFlags & OptionDirIni)
        std::printf("dir ini        %s [%s] %s\n", text(BlockDirIniFile).c_str(), text(BlockDirIniSection).c_str(), text(BlockDirIniKey).c_str());
    std::printf("picture        %s\n", s.HasBlock(BlockFramePicture) ? Human(s.blocks[BlockFramePicture].size()).c_str() : "(none)");
    if (s.HasBlock(BlockDialogTemplates))
        std::printf("templates      %d (frame, pages 0-%d), %s\n", TemplateCount, PageCount - 1, Human(s.blocks[BlockDialogTemplates].size()).c_str());
    std::printf("\nblocks\n");
    // Block ids start at 1 and BlockIdLast is itself a valid id, hence the <= in the condition.
    for (int id = 1; id <= BlockIdLast; ++id)
        if (s.HasBlock(id))
            std::printf("  %2d  %s  stored %u  length %u\n", id, s.info.blocks[id].flags & BlockCompressed ? MethodName(i.compressionMethod, FilterNone) : "stored",
                        s.info.blocks[id].storedSize, s.info.blocks[id].length);
    for (int list = 0; list < StringListCount; ++list) {
        if (!s.HasBlock(BlockOfList(list))) continue;
        const uint8_t* b = s.blocks[BlockOfList(list)].data();
        std::printf("\ntexts of list %d\n", list);
        // The block begins with a 16-bit count of its texts. Each is labelled list.number, so
        // "0.3" is text 3 of list 0.
        for (int n = 0; n < ReadU16(b); ++n) std::printf("  %d.%-3d %s\n", list, n, Show(StringListText(b, n)).c_str());
    }
    PrintComponents(s);
    PrintSettings(s);
    std::printf("\nfiles\n");
    std::printf("  flags: U the uninstall program, V version checked, L language checked, T file times kept;\n"
                "  mode: keep (stays at uninstall), log (removed at uninstall), ext (outside the setup, not packed)\n");
    std::printf("  %-4s %-8s %-40s %10s %10s %-11s %-5s %-4s %s\n", "#", "kind", "name", "size", "packed", "method", "flags", "mode", "roles");
    for (const EntryView& e : s.entries) {
        std::string flags;
        // Each flag has a fixed place, with a dash where it is off: a file with version check and
        // kept times shows "-V-T".
        flags += e.flags & EntryUninstallLogFile ? 'U' : '-';
        flags += e.flags & EntryCheckVersion ? 'V' : '-';
        flags += e.flags & EntryCheckLanguage ? 'L' : '-';
        flags += e.flags & EntryHasFileTimes ? 'T' : '-';
        // Indexed by install mode; the print below tests the range and shows "?" for a mode
        // outside these three.
        static const char* modes[] = {"keep", "log", "ext"};
        std::string roles;
        if (e.finishRole == FinishView) roles += " view";
        if (e.finishRole == FinishRun) roles += " run";
        if (e.sharedCount) roles += " shared-count";
        if (e.postAction == PostRemember) roles += " action";
        if (e.postAction == PostSelfRegister) roles += " register";
        if (e.flags & EntryUninstallLogFile) roles += " uninstall-program";
        if (e.flags & EntryMachine64) roles += " 64-bit";
        // Component 0 means none and ends the test as false, so k - 1 is only worked out for a
        // real number.
        if (const uint32_t k = s.FileComponent(static_cast<uint32_t>(e.index))) roles += " component " + std::string(s.components[k - 1].name);
        std::printf("  %-4zu %-8s %-40s %10u %10u %-11s %-5s %-4s%s\n", e.index, KindName(e.kind), Show(e.name).c_str(), e.fileSize,
                    e.packedSize, MethodName(e.method, e.filter), flags.c_str(), e.installMode < 3 ? modes[e.installMode] : "?", roles.c_str());
        // The entry's strings are fetched by position. An empty group, string 2, means no shortcut
        // line; the desktop shortcut below depends on string 4 in the same way.
        if (*EntryString(e.entry, 2))
            std::printf("       shortcut \"%s\" in group \"%s\" arguments \"%s\"\n", Show(EntryString(e.entry, 1)).c_str(),
                        Show(EntryString(e.entry, 2)).c_str(), Show(EntryString(e.entry, 3)).c_str());
        if (*EntryString(e.entry, 4))
            std::printf("       desktop shortcut \"%s\" arguments \"%s\"\n", Show(EntryString(e.entry, 4)).c_str(),
                        Show(EntryString(e.entry, 5)).c_str());
        // The version is two 32-bit words with two 16-bit parts each, the high half first:
        // 0x00020005 followed by 0x00010000 prints as 2.5.1.0. An entry without a version block
        // gives a null pointer and no line.
        if (const uint8_t* v = EntryVersionBlock(e.entry))
            std::printf("       version %u.%u.%u.%u language 0x%04X\n", ReadU32(v) >> 16, ReadU32(v) & 0xFFFF, ReadU32(v + 4) >> 16,
                        ReadU32(v + 4) & 0xFFFF, ReadU32(v + VersionLanguageOffset));
    }
    return ExitOk;
}

// Unpacks the entries in list order through one unpacker and stops at the first that fails, so the
// message names one damaged file even if there are more.
int DoVerify(const std::string& file) {
    SetupFile s = SetupFile::Open(PathOf(file));
    PackedStream stream = ReadPackedStream(s);
    EntryUnpacker unpacker(s, stream);
    uint64_t bytes = 0;
    size_t checked = 0;
    for (const EntryView& e : s.entries) {
        // External files are not in the packed stream, so there is nothing to check and they don't
        // enter the count.
        if (e.installMode == InstallExternal) continue;
        try {
            // The empty callback throws the unpacked bytes away; only the exception on failure
            // matters here.
            unpacker.UnpackTo(e, {});
        } catch (const std::exception& x) {
            std::fprintf(stderr, "varnel: %s: file %zu \"%s\" is damaged: %s\n", file.c_str(), e.index, Show(e.name).c_str(), x.what());
            return ExitBadInput;
        }
        bytes += e.fileSize;
        ++checked;
    }
    std::printf("%s: sound: %zu file%s, %s in %zu volume%s\n", file.c_str(), checked, checked == 1 ? "" : "s", Human(bytes).c_str(),
                stream.volumeStarts.size(), stream.volumeStarts.size() == 1 ? "" : "s");
    return ExitOk;
}

// Gives an extracted file the access and write times that the entry carries (FILETIMEs).
void KeepTimes(const fs::path& file, const uint8_t* times) {
    // A FILETIME is stored as its low 32 bits, then its high 32 bits. The high half is widened
    // before the shift, as a 32-bit value cannot be shifted by 32. Low 0x80000000 and high 1 give
    // 0x180000000.
    auto fileTime = [](const uint8_t* ft) { return ReadU32(ft) | static_cast<uint64_t>(ReadU32(ft + 4)) << 32; };
    // The block holds 8-byte times one after the other, so offsets 8 and 16 are the second and
    // third; the first is not applied.
    SetFileTimes(file, fileTime(times + 8), fileTime(times + 16));
}

// Works in two passes: the first settles a target path for every entry, the second unpacks and
// writes. A bad name therefore stops the command before any file exists, while damage met in the
// second pass leaves the files already written in place.
int DoExtract(const std::string& file, const std::string& dir) {
    SetupFile s = SetupFile::Open(PathOf(file));
    // Every name (by SetupFile::Open) and every place is checked before anything is written.
    fs::path root = fs::absolute(PathOf(dir)).lexically_normal();
    // Holds one path for each entry, external ones included, so that the second pass can look a
    // path up by e.index.
    std::vector<fs::path> targets;
    for (const EntryView& e : s.entries) {
        // No path comes back for a name that cannot be placed under the root, and the whole
        // extraction ends with the reason.
        auto target = ExtractPath(root, e);
        if (!target)
            throw std::runtime_error("file " + std::to_string(e.index) + " \"" + Show(e.name) + "\" " +
                                     NameFaultText(varnel::CheckRelativeName(e.name.c_str())) + "; nothing extracted");
        CheckNoLinkBelow(root, *target);
        targets.push_back(*target);
    }
    // The stream is opened before the root folder is made, so a failure in reading it leaves no
    // new folder.
    PackedStream stream = ReadPackedStream(s);
    EntryUnpacker unpacker(s, stream);
    fs::create_directories(root);
    size_t written = 0;
    for (const EntryView& e : s.entries) {
        if (e.installMode == InstallExternal) continue;
        const fs::path& target = targets[e.index];
        // Folders are made one at a time, so that a link planted meanwhile is not followed.
        CreateFoldersBelow(root, target.parent_path());
        // Checked again right before opening, because the disk may have changed since the first
        // pass.
        CheckNoLinkBelow(root, target);
        // An existing file of the same name is emptied and replaced. Binary mode keeps line-break
        // bytes as they are.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        try {
            // A failed write does not throw; it marks the stream, and the mark is tested once
            // after the file is closed.
            unpacker.UnpackTo(e, [&](const uint8_t* piece, uint32_t size) {
                out.write(reinterpret_cast<const char*>(piece), static_cast<std::streamsize>(size));
            });
        } catch (const std::exception& x) {
            // The file must be closed first, since Windows won't normally delete one that is still
            // open.
            out.close();
            fs::remove(target);  // no damaged file is left behind
            throw std::runtime_error("file " + std::to_string(e.index) + " \"" + Show(e.name) + "\" is damaged: " + x.what());
        }
        // Closing writes out what is still buffered, so the test for errors has to follow it; a
        // disk that fills up at the very end would otherwise go unnoticed.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + Utf8Of(target));
        // The times are set after closing, as a later write would change the write time again.
        if (const uint8_t* times = EntryFileTimeBlock(e.entry)) KeepTimes(target, times);
        ++written;
    }
    std::printf("extracted %zu file%s to %s\n", written, written == 1 ? "" : "s", dir.c_str());
    return ExitOk;
}

}  // namespace

// Declares the commands, catches an unknown command word, parses, then runs the chosen command.
// All outcomes are reduced to the three exit codes given in the help text.
int RunCli(int argc, char** argv) {
    CLI::App app{"varnel: builds Varnel setups (SETUP.EXE and its volumes) from a TOML project, and inspects, verifies and extracts them.\n"
                 "Exit codes: 0 success, 1 the input is wrong (project, sources or a damaged setup), 2 usage."};
    app.require_subcommand(1);
    app.set_version_flag("--version", "varnel 1.0");

    // CLI11 keeps references to these variables and fills them during the parse, so they must live
    // until it is done. An option not given leaves its initial value.
    std::string project, outDir, volumeSize, engine, sign;
    unsigned threads = 0;
    bool quiet = false;
    CLI::App* build = app.add_subcommand("build", "Build SETUP.EXE (and volumes) from a project file");
    build->add_option("PROJECT", project, "The project file (TOML)")->required();
    build->add_option("-o,--output-dir", outDir, "Folder for the setup files (default: the project's folder)");
    build->add_option("--volume-size", volumeSize, "Largest size of each file, such as 1.44MB, 650M or 4096");
    build->add_option("--engine", engine, "The folder of engine images (default: varnel's own), or the setup image for the project's compression method, with the uninstall image beside it");
    build->add_option("--sign", sign, "A command that signs {file} in place, run by the system's shell: the uninstall program before it is packed, then SETUP.EXE");
    build->add_option("-j,--jobs", threads, "Packing threads (default: one per core)");
    build->add_flag("-q,--quiet", quiet, "Print nothing on success");

    // The three commands that read a setup share one variable, as only one command runs.
    std::string setup, dir;
    CLI::App* inspect = app.add_subcommand("inspect", "Show the header, options, texts and file list of a setup");
    inspect->add_option("SETUP", setup, "The setup file")->required();
    CLI::App* verify = app.add_subcommand("verify", "Unpack every file across the volumes and check its checksum");
    verify->add_option("SETUP", setup, "The setup file")->required();
    CLI::App* extract = app.add_subcommand("extract", "Write every packed file under a folder");
    extract->add_option("SETUP", setup, "The setup file")->required();
    extract->add_option("-d,--dir", dir, "The folder to extract into")->required();

    // CLI11 takes an unknown word for a stray argument and only says a subcommand is required.
    if (argc > 1 && argv[1][0] != '-') {
        std::vector<std::string> commands;
        // The filter that accepts everything yields all declared subcommands; without a filter
        // CLI11 returns only those already parsed, and here that would be none.
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) commands.push_back(sub->get_name());
        if (std::find(commands.begin(), commands.end(), argv[1]) == commands.end()) {
            std::cerr << "varnel: unknown command \"" << argv[1] << "\"";
            if (auto near = Nearest(argv[1], commands)) std::cerr << "; did you mean " << *near << "?";
            std::cerr << " (commands: build, inspect, verify, extract; see varnel --help)\n";
            return ExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version through this exception too. exit prints the fitting
        // text and returns 0 for those two; its other codes all become ExitUsage.
        int rc = app.exit(e);
        return rc == 0 ? ExitOk : ExitUsage;
    }
    // A subcommand converts to true once it has been parsed. The handlers are tried in order, so
    // the two specific errors stand before std::exception, which would otherwise take them if they
    // derive from it and lose their own closing line and exit code.
    try {
        if (*build) return DoBuild(project, outDir, volumeSize, engine, sign, threads, quiet);
        if (*inspect) return DoInspect(setup);
        if (*verify) return DoVerify(setup);
        if (*extract) return DoExtract(setup, dir);
    } catch (const UsageError& e) {
        std::cerr << e.what() << "\nvarnel: the command line is wrong; nothing was written\n";
        return ExitUsage;
    } catch (const ProjectError& e) {
        std::cerr << e.what() << "\nvarnel: the project is wrong; nothing was written\n";
        return ExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "varnel: " << e.what() << "\n";
        return ExitBadInput;
    }
    // Not reached in normal use, since the parse fails unless a subcommand was given; it gives
    // every path a return value.
    return ExitUsage;
}

}  // namespace varnel::builder
