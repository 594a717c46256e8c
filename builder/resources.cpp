#include "builder/resources.h"

#include "builder/build.h"
#include "builder/texts.h"
#include "format/byte_order.h"
#include "format/product_version.h"

namespace varnel::builder {

// The icon every setup shows unless its project names one (builder/default-icon.ico, compiled in).
extern const unsigned char DefaultIcon[];
// The array is declared without a length, so sizeof cannot supply it; ApplyIdentity needs this
// value to find the end of the icon.
extern const unsigned DefaultIconSize;

namespace {

// The language and code page also appear in hexadecimal in the string table key "040904B0" (1200
// is 0x04B0), so change them together. Windows looks for a program's own manifest under id 1.
enum : uint16_t { LanguageEnglishUS = 0x0409, CodePageUtf16 = 1200, ManifestId = 1 };

// The terminating zero is always written, so an empty text still takes two bytes.
void PutText(Bytes& out, const std::u16string& text) {
    for (char16_t c : text) PutU16(out, static_cast<uint16_t>(c));
    PutU16(out, 0);
}
// Padding is counted from the start of the buffer. That works for nested nodes because each is
// built from offset 0 and then inserted at a multiple of 4.
void Align4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

// One node of a version block: wLength, wValueLength, wType, key, value, children, each part
// starting on a 32-bit boundary. wLength counts up to the end of the last child.
Bytes VersionNode(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                  const std::vector<Bytes>& children) {
    Bytes n;
    // Room for wLength, filled in at the end when the size is known. For the key "Translation" the
    // header and text take 6 + 24 = 30 bytes, padding makes 32, and a 4-byte value brings the
    // length to 36.
    PutU16(n, 0);
    // The caller supplies this count because its unit depends on the type: UTF-16 units with the
    // final zero for text (type 1), bytes for binary data (type 0).
    PutU16(n, valueLength);
    PutU16(n, type);
    PutText(n, key);
    Align4(n);
    n.insert(n.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding goes before a child and not after it, so the gap between children counts towards
        // the parent's length but nothing is added after the last one.
        Align4(n);
        n.insert(n.end(), child.begin(), child.end());
    }
    // wLength has 16 bits, and the cast below would cut off a larger size. The outermost node
    // contains all others, so the whole block must fit in 65535 bytes.
    if (n.size() > 0xFFFF) throw std::runtime_error("version resource: texts too long");
    WriteU16(n.data(), static_cast<uint16_t>(n.size()));
    return n;
}

// Each char is widened by itself, which is right for ASCII keys alone; the values go through
// AnsiToUtf16 instead.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

}  // namespace

// Makes one icon resource for each image and a group resource that lists them. The problem text is
// set when the file is refused and left untouched on success.
std::vector<PeResource> IconResources(const Bytes& ico, std::string& problem, uint16_t groupId, uint16_t firstImageId) {
    auto bad = [&](const std::string& why) {
        problem = why;
        return std::vector<PeResource>{};
    };
    if (ico.size() < 6 || ReadU16(&ico[0]) != 0 || ReadU16(&ico[2]) != 1) return bad("it does not begin with an icon header");
    uint16_t count = ReadU16(&ico[4]);
    if (count == 0) return bad("it holds no image");
    // Image ids run upwards from firstImageId and must stay within 16 bits; with a first id of 1,
    // up to 65534 images pass.
    if (count > 0xFFFF - firstImageId) return bad("it holds too many images");
    // Directory entries of 16 bytes follow the 6-byte header. A file of 38 bytes has room for (38
    // - 6) / 16 = 2 entries, so a count of 3 is refused before the loop reads past the end.
    if ((ico.size() - 6) / 16 < count) return bad("its image directory is cut off");
    std::vector<PeResource> out;
    Bytes group;
    PutU16(group, 0);
    PutU16(group, 1);
    PutU16(group, count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &ico[6 + 16 * i];
        uint32_t size = ReadU32(e + 8), offset = ReadU32(e + 12);
        std::string which = "image " + std::to_string(i + 1);
        // The offset is tested before the subtraction so that it cannot wrap, and subtracting
        // avoids the 32-bit overflow that offset + size could have. The minimum of 8 bytes keeps
        // the PNG signature comparison inside the image.
        if (size < 8 || offset > ico.size() || ico.size() - offset < size) return bad(which + " lies outside the file");
        const uint8_t* image = &ico[offset];
        static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        bool isPng = std::equal(png, png + 8, image);
        // A bitmap image begins with a BITMAPINFOHEADER, whose first field is its own size, 40.
        // The length is tested first so that the header is known to fit.
        if (!isPng && (size < 40 || ReadU32(image) != 40)) return bad(which + " is neither a bitmap nor a PNG");
        PeResource r;
        r.type.number = ResourceIcon;
        r.name.number = static_cast<uint16_t>(firstImageId + i);
        r.language = LanguageEnglishUS;
        r.data.assign(image, image + size);
        out.push_back(std::move(r));
        // GRPICONDIRENTRY: the ICONDIRENTRY's first 12 bytes, then the RT_ICON id in place of the offset.
        group.insert(group.end(), e, e + 12);
        // This id must equal the name given to the image resource above, since Windows finds the
        // image through it.
        PutU16(group, static_cast<uint16_t>(firstImageId + i));
    }
    PeResource g;
    g.type.number = ResourceGroupIcon;
    g.name.number = groupId;
    g.language = LanguageEnglishUS;
    g.data = std::move(group);
    // At least one image was required, so a successful result is never empty and the caller can
    // take an empty list as failure.
    out.push_back(std::move(g));
    return out;
}

std::string Manifest(ExecutionLevel level) {
    std::string levelName = level == ExecutionLevel::Highest     ? "highestAvailable"
                            : level == ExecutionLevel::AsInvoker ? "asInvoker"
                                                                 : "requireAdministrator";
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level=")" +
           levelName + R"(" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">system</dpiAwareness>
      <activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>
    </windowsSettings>
  </application>
</assembly>
)";
}

Bytes VersionInfo(uint64_t version, const std::vector<std::pair<std::string, std::string>>& texts) {
    uint32_t ms = static_cast<uint32_t>(version >> 32), ls = static_cast<uint32_t>(version);
    Bytes fixed;
    PutU32(fixed, 0xFEEF04BD);  // signature
    PutU32(fixed, 0x00010000);  // structure version 1.0
    PutU32(fixed, ms);          // file version
    PutU32(fixed, ls);
    PutU32(fixed, ms);          // product version
    PutU32(fixed, ls);
    PutU32(fixed, 0x3F);        // flags mask
    PutU32(fixed, 0);           // flags
    PutU32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
    PutU32(fixed, 1);           // VFT_APP
    PutU32(fixed, 0);           // subtype
    PutU32(fixed, 0);           // date
    PutU32(fixed, 0);

    std::vector<Bytes> strings;
    for (const auto& [key, value] : texts) {
        if (value.empty()) continue;
        std::u16string text = Utf8ToUtf16(value);
        Bytes v;
        PutText(v, text);
        strings.push_back(VersionNode(Ascii(key.c_str()), v, static_cast<uint16_t>(text.size() + 1), 1, {}));
    }
    Bytes table = VersionNode(u"040904B0", {}, 0, 1, strings);
    Bytes stringInfo = VersionNode(u"StringFileInfo", {}, 0, 1, {table});
    Bytes translation;
    PutU16(translation, LanguageEnglishUS);
    PutU16(translation, CodePageUtf16);
    Bytes var = VersionNode(u"Translation", translation, 4, 0, {});
    Bytes varInfo = VersionNode(u"VarFileInfo", {}, 0, 1, {var});
    return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0, {stringInfo, varInfo});
}

Bytes ApplyIdentity(const Bytes& engine, const Project& project) {
    const Identity& id = project.identity;
    Bytes ico = id.icon ? ReadWholeFile(*id.icon) : Bytes(DefaultIcon, DefaultIcon + DefaultIconSize);
    std::string problem;
    std::vector<PeResource> resources = IconResources(ico, problem);
    // The message names the project's icon file or the default icon, so the reader knows which one
    // was refused.
    if (resources.empty()) throw std::runtime_error((id.icon ? id.icon->string() : "the default icon") + ": " + problem);
    // Stays 0 when the project gives no version, as an empty text is not parsed.
    uint64_t version = 0;
    if (!id.version.empty() && !ParseProductVersion(id.version.c_str(), &version))
        throw std::logic_error("version " + id.version + " passed unchecked");  // LoadProject checks every version
    PeResource versionInfo;
    versionInfo.type.number = ResourceVersion;
    versionInfo.name.number = 1;
    versionInfo.language = LanguageEnglishUS;
    versionInfo.data = VersionInfo(version, {{"CompanyName", id.publisher},
                                             {"FileDescription", id.description.empty() ? project.title : id.description},
                                             {"FileVersion", id.version},
                                             {"LegalCopyright", id.copyright},
                                             {"ProductName", project.name},
                                             {"ProductVersion", id.version}});
    resources.push_back(std::move(versionInfo));
    PeResource manifest;
    manifest.type.number = ResourceManifest;
    manifest.name.number = ManifestId;
    manifest.language = LanguageEnglishUS;
    std::string text = Manifest(id.executionLevel);
    manifest.data.assign(text.begin(), text.end());
    resources.push_back(std::move(manifest));
    try {
        return ReplacePeResources(engine, std::move(resources));
    } catch (const std::runtime_error& e) {
        // The prefix tells a failure in the engine's own file apart from a mistake in the
        // project's icon or texts. Exceptions that are not runtime errors pass through unchanged.
        throw std::runtime_error(std::string("the engine stub: ") + e.what());
    }
}

}  // namespace varnel::builder
