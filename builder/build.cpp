#include "builder/build.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <numeric>
#include <tuple>
#include <thread>

#include "builder/dialog_templates.h"
#include "builder/host.h"
#include "builder/pack.h"
#include "builder/resources.h"
#include "builder/setup_reader.h"
#include "builder/sign.h"
#include "builder/solid_pack.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/components.h"
#include "format/pe_image.h"
#include "format/pe_resources.h"
#include "format/signature.h"
#include "format/string_list.h"
#include "format/uninstall_log.h"
#include "format/version_resource.h"

namespace fs = std::filesystem;

namespace varnel::builder {

namespace {

Bytes TextBlock(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

uint32_t Fnv(uint32_t h, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void FileTimeOf(const fs::path& file, uint32_t times[6]) {
    // Linux keeps no reliable creation time and the access time changes as the builder reads
    // the file, so all three take the modification time.
    uint64_t ft = ModificationFileTime(file);
    for (int i = 0; i < 3; ++i) {
        times[2 * i] = static_cast<uint32_t>(ft);
        times[2 * i + 1] = static_cast<uint32_t>(ft >> 32);
    }
}

// Writes files to temporary names beside their targets and renames them all at the end, so
// that a failure leaves no partial setup behind.
class OutputSet {
  public:
    ~OutputSet() {
        std::error_code ec;
        for (auto& [tmp, final] : files_) fs::remove(tmp, ec);
    }
    // Writes `data`, then `count` bytes of the packed stream from `from`.
    void Add(const fs::path& target, const Bytes& data, PackedSpool* stream = nullptr, uint64_t from = 0, uint64_t count = 0) {
        fs::path tmp = target;
        tmp += ".varnel-tmp-" + std::to_string(ProcessId());
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        files_.push_back({tmp, target});
        if (!out) throw std::runtime_error("cannot create " + Utf8Of(tmp));
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (stream) stream->CopyTo(out, from, count);
        out.close();
        if (!out) throw std::runtime_error("cannot write " + Utf8Of(tmp) + " (disk full?)");
    }
    void Commit() {
        for (auto& [tmp, final] : files_) {
            std::error_code ec;
            fs::rename(tmp, final, ec);
            if (ec) throw std::runtime_error("cannot rename " + Utf8Of(tmp) + " to " + Utf8Of(final) + ": " + ec.message());
        }
        files_.clear();
    }

  private:
    std::vector<std::pair<fs::path, fs::path>> files_;
};

}  // namespace

Bytes ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + Utf8Of(file));
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0);
    Bytes data(static_cast<size_t>(size));
    if (size && !in.read(reinterpret_cast<char*>(data.data()), size)) throw std::runtime_error("cannot read " + Utf8Of(file));
    return data;
}

std::string VolumeName(const std::string& setupName, int n) {
    size_t dot = setupName.rfind('.');
    std::string stem = dot == std::string::npos ? setupName : setupName.substr(0, dot);
    char ext[16];
    std::snprintf(ext, sizeof ext, ".D%02d", n);
    return stem + ext;
}

Bytes MakeUninstallProgram(const Bytes& engine, InstallDataFields fields, const std::string& programName,
                           const std::vector<FileEntryFields>& files) {
    fields.optionFlags |= OptionUninstaller;
    fields.checksumKey = 0;
    fields.blocks.erase(std::remove_if(fields.blocks.begin(), fields.blocks.end(),
                                       [](const StoredBlock& b) { return b.id == BlockFileList; }),
                        fields.blocks.end());
    // What the uninstall program judges a log by: where each file and shortcut goes.
    Bytes list;
    for (FileEntryFields f : files) {
        f.method = CompressionStored;
        f.filter = FilterNone;
        f.checksum = f.fileSize = f.packedSize = 0;
        f.flags &= EntryUninstallLogFile | EntryDesktopOptional;
        AppendFileEntry(list, f, 0);
    }
    fields.fileCount = static_cast<uint32_t>(files.size());
    if (!files.empty()) fields.blocks.push_back({BlockFileList, list});
    Bytes program = LayOutSetup(engine, fields, Bytes{}, 0).at(0);
    // UninstallDataRecord: the program's name below the installation folder.
    PutU16(program, UninstallDataTag);
    PutU16(program, 0);
    PutU32(program, static_cast<uint32_t>(2 + programName.size()));
    PutU16(program, static_cast<uint16_t>(programName.size()));
    program.insert(program.end(), programName.begin(), programName.end());
    // The slot that the installation overwrites with the file-list record's header.
    PutU16(program, SlotTag);
    PutU16(program, 0);
    PutU32(program, 0);
    // Right as built; the log that the installation appends makes the stored sum stale, which
    // only drivers are checked for.
    SetPeChecksum(program);
    return program;
}

namespace {

// The engine images for compression method `method` (docs/project-file.md): in `given` when it is
// a folder or one of the images of such a folder (so that naming the deflate image never puts it
// in front of lzma data); else `given` is the setup image and the uninstall image lies beside it.
void EngineImagePaths(const fs::path& given, uint8_t method, fs::path* setup, fs::path* uninstall) {
    std::string suffix = method == CompressionLzma ? "-lzma.exe" : ".exe";
    std::error_code ec;
    std::string name = Utf8Of(given.filename());
    bool folder = fs::is_directory(given, ec) || name == "varnel-engine.exe" || name == "varnel-engine-lzma.exe";
    fs::path images = fs::is_directory(given, ec) ? given : given.parent_path();
    *setup = folder ? images / ("varnel-engine" + suffix) : given;
    *uninstall = images / ("varnel-uninstall" + suffix);
}

// The engine stub, or a message why it cannot carry a setup.
Bytes ReadEngine(const fs::path& file, Messages& messages) {
    Where where{"varnel", 0, "--engine"};
    Bytes engine;
    try {
        engine = ReadWholeFile(file);
    } catch (const std::exception&) {
        messages.Error(where, "cannot read the engine stub " + Utf8Of(file) + " (choose one with --engine)");
        return engine;
    }
    if (CountSignatures(engine.data(), engine.size(), DataLocationId) != 1)
        messages.Error(where, Utf8Of(file) + " is no Varnel engine stub: it must carry exactly one data location record");
    else if (ReadU32(FindSignature(engine.data(), engine.size(), DataLocationId) + DataLocationDataOffsetOffset) != 0)
        messages.Error(where, Utf8Of(file) + " already carries install data; give the bare engine stub");
    return engine;
}

// A source file as the build found it: its size and, where asked, its version resource and
// times. Its bytes are read when it is packed.
struct Source {
    uint64_t size = 0;
    uint32_t checksum = 0;  // external files only: the others get theirs as they are packed
    VersionResource version{};
    uint32_t times[6] = {};
    bool machine64 = false;
    SolidLook look;  // a solid setup's files: their kind and checksum, read in pieces
};

// Whether `file`, `size` bytes, is a PE image for a 64-bit machine, read from its headers alone.
bool IsMachine64File(std::ifstream& file, uint64_t size) {
    uint8_t dos[64];
    if (size < sizeof dos || !file.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t pe = ReadU32(dos + PeSignatureOffsetField);
    uint8_t header[PeFileHeaderSize];
    if (uint64_t{pe} + sizeof header > size || !file.seekg(pe) || !file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    return std::memcmp(header, "PE\0\0", 4) == 0 && PeIs64BitMachine(ReadU16(header + 4));
}

// What a version check reads at once: its sources are held whole while they are looked at.
constexpr uint64_t VersionReadBudget = 32u << 20;

// Looks at every source on `threads` threads; problems go to `messages` with the entry's line. A
// file matched by a glob that has no version to check is installed without the check, with a
// warning: a pattern over a program's folder takes its data files too.
std::vector<Source> ReadSources(Project& project, unsigned threads, Messages& messages) {
    std::vector<Source> sources(project.files.size());
    std::vector<std::string> problems(project.files.size());
    std::vector<const Where*> problemWhere(project.files.size());
    std::vector<char> unchecked(project.files.size());
    MemoryBudget wholeReads(VersionReadBudget);
    ParallelFor(project.files.size(), threads, [&](size_t i) {
        const FileItem& f = project.files[i];
        Source& s = sources[i];
        std::error_code ec;
        s.size = fs::file_size(f.source, ec);
        std::ifstream in(f.source, std::ios::binary);
        if (ec || !in) {
            problems[i] = "cannot open " + Utf8Of(f.source);
            return;
        }
        if (s.size > 0xFFFFFFF0u) {
            problems[i] = Utf8Of(f.source) + " is larger than 4 GB";
            return;
        }
        s.machine64 = IsMachine64File(in, s.size);
        if (f.keepTimes) FileTimeOf(f.source, s.times);
        if (f.installMode == InstallExternal) {
            s.checksum = ChecksumOfFile(f.source, s.size);
        } else if (project.solid) {
            try {
                s.look = LookForSolid(PackSource{f.source, nullptr, s.size});
            } catch (const std::exception& e) {
                problems[i] = e.what();
                return;
            }
        }
        if (!f.checkVersion && !f.checkLanguage) return;
        MemoryBudget::Hold hold(wholeReads, s.size);
        Bytes data;
        try {
            data = ReadWholeFile(f.source);
        } catch (const std::exception& e) {
            problems[i] = e.what();
            return;
        }
        char why[200] = "";
        VersionReadResult r = ReadVersionResource(data.data(), data.size(), &s.version, why, sizeof why);
        problemWhere[i] = f.checkVersion ? &f.versionWhere : &f.languageWhere;
        if (r != VersionFound) {
            problems[i] = Utf8Of(f.source) + " has no version resource (" + why + ")";
        } else if (f.checkVersion && !s.version.hasFixedInfo) {
            problems[i] = "the version resource of " + Utf8Of(f.source) + " has no fixed file version";
        } else if (f.checkLanguage && !s.version.hasTranslation) {
            problems[i] = "the version resource of " + Utf8Of(f.source) + " names no language";
            problemWhere[i] = &f.languageWhere;
        }
        unchecked[i] = !problems[i].empty() && f.fromPattern;
    });
    for (size_t i = 0; i < problems.size(); ++i) {
        FileItem& f = project.files[i];
        const Where& where = problemWhere[i] ? *problemWhere[i] : f.where;
        if (unchecked[i]) {
            messages.Warning(where, problems[i] + "; installed without the check");
            f.checkVersion = f.checkLanguage = false;
            sources[i].version = VersionResource{};
        } else if (!problems[i].empty()) {
            messages.Error(where, problems[i]);
        }
        f.machine64 = sources[i].machine64;
        // A 32-bit setup puts a 64-bit program where 32-bit programs go, and cannot register a
        // 64-bit module at all.
        if (!f.machine64 || project.x64) continue;
        if (f.postAction == PostSelfRegister)
            messages.Error(f.registerWhere, "cannot be registered by an x86 setup: " + f.source.string() +
                                                " is a 64-bit module; set architecture = \"x64\" in [setup]");
        else
            messages.Warning(f.where, f.source.string() +
                                          " is a 64-bit program, which an x86 setup installs as a 32-bit product "
                                          "(Program Files (x86), the registry's 32-bit view): set architecture = \"x64\" in [setup]");
    }
    return sources;
}

// Block 27: the components, then the component of each file-list record (the uninstall program's
// first: none), [[registry]] and [[ini]] entry.
Bytes ComponentBlock(const Project& project) {
    std::vector<ComponentFields> components;
    for (const ComponentItem& c : project.components)
        components.push_back({c.name, c.title, c.description,
                              static_cast<uint8_t>((c.isDefault ? ComponentDefault : 0) | (c.fixed ? ComponentFixed : 0))});
    Bytes owners;
    if (project.uninstallProgram) owners.push_back(NoComponent);
    for (const FileItem& f : project.files) owners.push_back(f.component);
    owners.insert(owners.end(), project.registryComponents.begin(), project.registryComponents.end());
    owners.insert(owners.end(), project.iniComponents.begin(), project.iniComponents.end());
    return MakeComponentBlock(components, owners);
}

// The blocks the setup and its uninstall program share: options, texts, templates, registration.
InstallDataFields SharedFields(const Project& project) {
    InstallDataFields fields;
    fields.compressionMethod = project.compression;
    fields.optionFlags = (project.titleInFrame ? uint32_t{OptionTitleInFrame} : 0u) |
                         (project.allowDirChange ? uint32_t{OptionAllowDirChange} : 0u) | (project.x64 ? uint32_t{OptionX64} : 0u);
    fields.dirRegRoot = project.dirRegRoot;
    fields.scope = project.scope;
    fields.backgroundStyle = project.backgroundStyle;
    for (int list = 0; list < StringListCount; ++list)
        if (list != ListComponents)  // the setup's alone, with the components
            fields.blocks.push_back({static_cast<uint16_t>(BlockOfList(list)), MakeStringList(project.texts[static_cast<size_t>(list)])});
    TemplateTexts tt;
    tt.frameCaption = project.title;
    tt.webCaption = project.name + " on the Web";
    tt.webText = "Visit " + project.name + " on the Web for news, updates and support.";
    fields.blocks.push_back({BlockDialogTemplates, MakeDefaultTemplates(tt)});
    if (project.dirRegKey) {
        fields.optionFlags |= OptionDirRegistry;
        fields.blocks.push_back({BlockDirRegKey, TextBlock(*project.dirRegKey)});
        fields.blocks.push_back({BlockDirRegValue, TextBlock(project.dirRegValue.value_or(""))});
    }
    if (project.iniFile) {
        fields.optionFlags |= OptionDirIni;
        fields.blocks.push_back({BlockDirIniFile, TextBlock(*project.iniFile)});
        fields.blocks.push_back({BlockDirIniSection, TextBlock(*project.iniSection)});
        fields.blocks.push_back({BlockDirIniKey, TextBlock(*project.iniKey)});
    }
    if (project.picture) fields.blocks.push_back({BlockFramePicture, ReadWholeFile(*project.picture)});
    if (project.backgroundStyle) {
        Bytes top, bottom;
        PutU32(top, project.backgroundTop);
        PutU32(bottom, project.backgroundBottom);
        fields.blocks.push_back({BlockBackground1, top});
        fields.blocks.push_back({BlockBackground2, bottom});
    }
    fields.blocks.push_back({BlockProductTexts, MakeStringList({project.defaultDir, project.uninstallName, project.webPage,
                                                                   project.identity.version, project.identity.publisher,
                                                                   project.aboutUrl ? *project.aboutUrl : project.webPage})});
    if (project.copyBatchMs) {
        Bytes batch;
        PutU32(batch, project.copyBatchMs);
        fields.blocks.push_back({BlockCopyBatch, batch});
    }
    // The setup writes these; the uninstall program judges by them what its log may name.
    if (!project.registry.empty()) fields.blocks.push_back({BlockRegistryEntries, MakeRegistryEntries(project.registry)});
    if (!project.ini.empty()) fields.blocks.push_back({BlockIniEntries, MakeIniEntries(project.ini)});
    return fields;
}

// One entry of the file list and where its bytes come from (none for external files).
struct Entry {
    FileEntryFields fields;
    std::optional<PackSource> source;
    SolidLook look;  // a solid setup's files
};

FileEntryFields UninstallFields(const std::string& name) {
    FileEntryFields f;
    f.flags = EntryUninstallLogFile;
    f.installMode = InstallLogged;
    f.strings[0] = name;
    return f;
}

Entry UninstallEntry(const Bytes& uninstaller, const std::string& name) {
    Entry e;
    e.fields = UninstallFields(name);
    e.fields.fileSize = static_cast<uint32_t>(uninstaller.size());
    e.source = PackSource{{}, &uninstaller, uninstaller.size()};
    return e;
}

// Where the file goes and what is done with it: what the setup and the uninstall program share.
FileEntryFields PlacementFields(const FileItem& f) {
    FileEntryFields x;
    x.destinationKind = f.kind;
    x.finishRole = f.finishRole;
    x.sharedCount = f.sharedCount;
    x.installMode = f.installMode;
    x.postAction = f.postAction;
    x.flags = static_cast<uint8_t>((f.checkVersion ? EntryCheckVersion : 0) | (f.checkLanguage ? EntryCheckLanguage : 0) |
                                   (f.keepTimes ? EntryHasFileTimes : 0) | (f.desktopOptional ? EntryDesktopOptional : 0) |
                                   (f.machine64 ? EntryMachine64 : 0));
    // String 2 is the group text that decides whether a program-group shortcut is made;
    // string 1 names the shortcut and string 3 holds its arguments.
    x.strings[0] = f.dest;
    x.strings[1] = f.shortcutName;
    x.strings[2] = f.group;
    x.strings[3] = f.shortcutArguments;
    x.strings[4] = f.desktopName;
    x.strings[5] = f.desktopArguments;
    return x;
}

Entry MakeEntry(const FileItem& f, const Source& s) {
    Entry e;
    FileEntryFields& x = e.fields;
    x = PlacementFields(f);
    x.checksum = s.checksum;
    x.fileSize = static_cast<uint32_t>(s.size);
    x.versionMS = s.version.fileVersionMS;
    x.versionLS = s.version.fileVersionLS;
    x.language = s.version.language;
    std::memcpy(x.times, s.times, sizeof x.times);
    if (f.installMode != InstallExternal) e.source = PackSource{f.source, nullptr, s.size};
    e.look = s.look;
    return e;
}

// Packs the entries' bytes in parallel into `stream`, reporting progress, and writes how each
// went in, with its checksum, into its fields; `total` gets the bytes packed in all. A solid
// setup's files but the uninstall program go into one solid stream with `dictionary`.
void PackEntries(std::vector<Entry>& entries, uint8_t method, bool solid, uint32_t dictionary, const BuildOptions& options,
                 unsigned threads, uint64_t& total, PackedSpool& stream) {
    std::vector<PackSource> sources;
    std::vector<SolidLook> looks;
    total = 0;
    for (Entry& e : entries)
        if (e.source) sources.push_back(*e.source), looks.push_back(e.look), total += e.source->size;
    std::atomic<uint64_t> done{0};
    std::mutex progressLock;
    auto onPacked = [&](uint64_t n) {
        uint64_t now = done += n;
        if (options.progress) {
            std::lock_guard<std::mutex> lock(progressLock);
            options.progress(now, total);
        }
    };
    // A solid setup's uninstall program, first in the list, is packed on its own: the
    // installation appends its log to it.
    size_t alone = sources.size();
    if (solid) alone = !entries.empty() && entries.front().source && (entries.front().fields.flags & EntryUninstallLogFile) ? 1 : 0;
    std::vector<PackedInfo> packed =
        PackFiles({sources.begin(), sources.begin() + static_cast<ptrdiff_t>(alone)}, method, threads, onPacked, stream);
    if (alone < sources.size()) {
        const uint64_t start = stream.Size();
        PackSolid({sources.begin() + static_cast<ptrdiff_t>(alone), sources.end()}, {looks.begin() + static_cast<ptrdiff_t>(alone), looks.end()},
                  dictionary, SolidChunkLength(dictionary), threads, onPacked, stream, alone);
        if (stream.Size() > 0xFFFFFFFFu) throw std::runtime_error("the packed files exceed 4 GB");
        // The first member holds the whole stream's packed bytes, the others none (docs/format.md).
        for (size_t i = alone; i < sources.size(); ++i)
            packed.push_back({looks[i].checksum, i == alone ? static_cast<uint32_t>(stream.Size() - start) : 0u, CompressionLzma, looks[i].filter});
    }
    size_t p = 0;
    for (Entry& e : entries) {
        FileEntryFields& x = e.fields;
        x.method = CompressionStored;  // external files: nothing in the stream
        if (!e.source) continue;
        const PackedInfo& f = packed[p++];
        x.checksum = f.checksum;
        x.packedSize = f.size;
        x.method = f.method;
        x.filter = f.filter;
    }
}

// A solid stream's order: files of one kind of content together, then by extension, each group in
// project order; external files, which have no data, last. The project's files are put in that
// order with their sources, so that everything made from the list (the uninstall program's copy,
// the components' block) follows it.
void OrderForSolid(std::vector<FileItem>& files, std::vector<Source>& sources) {
    struct Key {
        int rank;
        std::string extension;
        size_t index;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].dest;
        const size_t dot = name.rfind('.'), slash = name.rfind('\\');
        std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        keys.push_back({files[i].installMode == InstallExternal ? 6 : sources[i].look.kind, extension, i});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return std::tie(a.rank, a.extension) < std::tie(b.rank, b.extension); });
    std::vector<FileItem> orderedFiles;
    std::vector<Source> orderedSources;
    for (const Key& k : keys) {
        orderedFiles.push_back(std::move(files[k.index]));
        orderedSources.push_back(std::move(sources[k.index]));
    }
    files.swap(orderedFiles);
    sources.swap(orderedSources);
}

// The project's key, or one derived from the contents, so that the same inputs give the same bytes.
uint32_t ChecksumKey(const Project& project, const std::vector<Entry>& entries) {
    if (project.checksumKey) return *project.checksumKey;
    uint32_t key = 2166136261u;
    for (const Entry& e : entries) {
        key = Fnv(key, &e.fields.checksum, 4);
        key = Fnv(key, &e.fields.fileSize, 4);
        key = Fnv(key, e.fields.strings[0].data(), e.fields.strings[0].size() + 1);
    }
    return key;
}

// Writes the file list into `fields`.
void MakeFileList(const std::vector<Entry>& entries, uint32_t key, InstallDataFields& fields) {
    Bytes list;
    for (const Entry& e : entries) AppendFileEntry(list, e.fields, key);
    fields.checksumKey = key;
    fields.fileCount = static_cast<uint32_t>(entries.size());
    fields.blocks.push_back({BlockFileList, list});
}

// Writes the setup file and its volumes all at once and removes volumes of an earlier build.
// `head` and then the stream, split as `parts` says.
// Feeds the bytes written to it into a PE checksum.
class ChecksumSink : public std::streambuf {
  public:
    explicit ChecksumSink(PeChecksum& sum) : sum_(sum) {}

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        sum_.Add(reinterpret_cast<const uint8_t*>(s), static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            uint8_t b = static_cast<uint8_t>(c);
            sum_.Add(&b, 1);
        }
        return traits_type::not_eof(c);
    }

  private:
    PeChecksum& sum_;
};

// The checksum field of the setup's head: the sum over the whole setup file, which is the head,
// the u32 length of the stream part that follows, and that part.
void SetSetupChecksum(Bytes& head, PackedSpool& stream, uint64_t part) {
    PeChecksum sum{PeChecksumField(head)};
    sum.Add(head.data(), head.size());
    uint8_t length[4];
    WriteU32(length, static_cast<uint32_t>(part));
    sum.Add(length, sizeof length);
    ChecksumSink sink(sum);
    std::ostream out(&sink);
    stream.CopyTo(out, 0, part);
    WriteU32(&head[PeChecksumField(head)], sum.Finish());
}

std::vector<fs::path> WriteOutputs(const fs::path& outDir, const std::string& setupName, Bytes head, PackedSpool& stream,
                                   const std::vector<size_t>& parts) {
    std::error_code ec;
    std::vector<fs::path> outputs;
    OutputSet out;
    uint64_t from = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        fs::path target = outDir / PathOf(i == 0 ? setupName : VolumeName(setupName, static_cast<int>(i)));
        Bytes fixed = i == 0 ? std::move(head) : Bytes{};
        PutU32(fixed, static_cast<uint32_t>(parts[i]));
        out.Add(target, fixed, &stream, from, parts[i]);
        from += parts[i];
        outputs.push_back(target);
    }
    out.Commit();
    // Volumes of an earlier, longer build would be taken for part of this one.
    for (int n = static_cast<int>(parts.size());; ++n)
        if (!fs::remove(outDir / PathOf(VolumeName(setupName, n)), ec)) break;
    return outputs;
}

// The uninstall program signed by `command` as the file `file`: still the image with the same
// install data and chain behind it, and now a certificate table after them.
Bytes SignedUninstallProgram(const std::string& command, const Bytes& program, uint32_t dataOffset, const fs::path& file) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
        if (!out) throw std::runtime_error("cannot write " + Utf8Of(file));
    }
    RunSignCommand(command, file);
    Bytes signedProgram = ReadWholeFile(file);
    const AppendedDataEnd end = CheckSignature(signedProgram, file);
    InstallDataInfo info;
    uint32_t chainOffset;
    UninstallChain chain;
    FormatError error{};
    if (end.end < program.size() ||
        !std::equal(program.begin() + dataOffset, program.end(), signedProgram.begin() + dataOffset) ||
        !ReadProgramChain(signedProgram.data(), static_cast<uint32_t>(signedProgram.size()), &info, &chainOffset, &chain,
                          &error))
        throw std::runtime_error("--sign: the command changed the uninstall data of " + Utf8Of(file) +
                                 (error.message[0] ? std::string(": ") + error.message : std::string()));
    return signedProgram;
}

// The setup file signed in place by `command`, then checked as `varnel verify` checks it.
void SignSetup(const std::string& command, const fs::path& setup) {
    RunSignCommand(command, setup);
    CheckSignature(ReadWholeFile(setup), setup);
    const SetupFile file = SetupFile::Open(setup);
    const PackedStream stream = ReadPackedStream(file);
    EntryUnpacker unpacker(file, stream);
    for (const EntryView& e : file.entries) {
        if (e.installMode == InstallExternal) continue;
        try {
            unpacker.UnpackTo(e, {});
        } catch (const std::exception& x) {
            throw std::runtime_error("--sign: " + Utf8Of(setup) + ": file " + std::to_string(e.index) + " is damaged after signing: " + x.what());
        }
    }
}

// A folder of the build's own for the files it signs, removed with everything in it at the end.
struct SignFolder {
    fs::path path;
    ~SignFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

BuildSummary Build(const BuildOptions& options) {
    auto started = std::chrono::steady_clock::now();
    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    Messages messages;
    Project project = ReadProject(options.project, messages);
    fs::path setupImage, uninstallImage;
    EngineImagePaths(options.engine, project.compression, &setupImage, &uninstallImage);
    Bytes engine = ReadEngine(setupImage, messages);
    Bytes uninstallEngine;
    if (project.uninstallProgram) uninstallEngine = ReadEngine(uninstallImage, messages);
    // Read even when the project has mistakes, so that one run names the sources' mistakes too.
    std::vector<Source> sources = ReadSources(project, threads, messages);
    messages.ThrowIfErrors();
    // Setup and uninstall program alike show the product's icon, version and manifest.
    engine = ApplyIdentity(engine, project);
    if (project.uninstallProgram) uninstallEngine = ApplyIdentity(uninstallEngine, project);

    if (project.solid) OrderForSolid(project.files, sources);

    InstallDataFields fields = SharedFields(project);
    // The file list: the uninstall program first, then the project's files in project order (a
    // solid setup's in the stream's).
    std::vector<Entry> entries;
    Bytes uninstaller;
    const fs::path outDir = options.outDir ? *options.outDir : project.folder;
    SignFolder signFolder;
    if (project.uninstallProgram) {
        std::vector<FileEntryFields> placed{UninstallFields(*project.uninstallProgram)};
        for (const FileItem& f : project.files) placed.push_back(PlacementFields(f));
        uninstaller = MakeUninstallProgram(uninstallEngine, fields, *project.uninstallProgram, placed);
        if (options.sign) {
            // Signed under its own name, as the signing tool would see it installed.
            const std::string& name = *project.uninstallProgram;
            signFolder.path = outDir / (project.output + ".varnel-sign-" + std::to_string(ProcessId()));
            std::error_code ec;
            fs::create_directories(signFolder.path, ec);
            if (ec) throw std::runtime_error("cannot create " + Utf8Of(signFolder.path) + ": " + ec.message());
            uninstaller = SignedUninstallProgram(*options.sign, uninstaller, static_cast<uint32_t>(uninstallEngine.size()),
                                                 signFolder.path / name.substr(name.rfind('\\') + 1));
        }
        entries.push_back(UninstallEntry(uninstaller, *project.uninstallProgram));
    }
    for (size_t i = 0; i < project.files.size(); ++i) entries.push_back(MakeEntry(project.files[i], sources[i]));
    // Only the setup shows the license.
    if (project.licenseText) fields.blocks.push_back({BlockLicenseText, TextBlock(*project.licenseText)});
    // Only the setup chooses: the uninstall program removes what the log names.
    if (!project.components.empty()) {
        fields.blocks.push_back({BlockComponents, ComponentBlock(project)});
        fields.blocks.push_back({BlockStringList11, MakeStringList(project.texts[static_cast<size_t>(ListComponents)])});
    }

    // The packed stream waits beside the setup until the file list, which comes first, is known.
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec) throw std::runtime_error("cannot create the output folder " + Utf8Of(outDir) + ": " + ec.message());
    PackedSpool stream(outDir / PathOf(project.output + ".varnel-stream-" + std::to_string(ProcessId())));
    uint64_t total = 0;
    if (project.solid) fields.optionFlags |= OptionSolid;
    PackEntries(entries, project.compression, project.solid, project.dictionary, options, threads, total, stream);
    MakeFileList(entries, ChecksumKey(project, entries), fields);

    uint64_t volumeSize = options.volumeSize ? *options.volumeSize : project.volumeSize.value_or(0);
    Bytes head = SetupHead(engine, fields);
    std::vector<size_t> parts;
    try {
        parts = SplitStream(head.size(), stream.Size(), static_cast<uint32_t>(volumeSize));
    } catch (const std::runtime_error& e) {
        if (!volumeSize) throw;
        if (options.volumeSize) throw UsageError(std::string("varnel: --volume-size: ") + e.what());
        throw ProjectError(project.volumeSizeWhere.Say("") + e.what());
    }

    SetSetupChecksum(head, stream, parts[0]);
    BuildSummary summary;
    summary.outputs = WriteOutputs(outDir, project.output, std::move(head), stream, parts);
    if (options.sign) {
        try {
            SignSetup(*options.sign, summary.outputs.front());
        } catch (const std::exception&) {
            // A setup that is not signed as asked is no result of this build.
            for (const fs::path& out : summary.outputs) fs::remove(out, ec);
            throw;
        }
    }
    summary.files = entries.size();
    summary.bytes = total;
    summary.packed = stream.Size();
    summary.warnings = messages.Warnings();
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

}  // namespace varnel::builder
