// A setup built by the Linux varnel, read by the system's own calls under Wine: the version
// library finds the version resource's texts, the loader the manifest and the icons, and the
// image help library agrees with the checksum in the header.
#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string VersionText(const std::string& info, const char* key) {
    char path[128];
    wsprintfA(path, "\\StringFileInfo\\040904B0\\%s", key);
    void* value = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(info.data(), path, &value, &size) || !size) return "(none)";
    return static_cast<const char*>(value);
}

}  // namespace

TEST(SetupIdentity, VersionLibraryReadsTheVersionResource) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(VARNEL_IDENTITY_SETUP, &handle);
    ASSERT_GT(size, 0u) << "no version resource in " VARNEL_IDENTITY_SETUP;
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(VARNEL_IDENTITY_SETUP, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0004000Fu);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00030001u);
    EXPECT_EQ(VersionText(info, "ProductName"), "Identity Check");
    EXPECT_EQ(VersionText(info, "ProductVersion"), "3.1.4.15");
    EXPECT_EQ(VersionText(info, "FileVersion"), "3.1.4.15");
    EXPECT_EQ(VersionText(info, "CompanyName"), "Varnel Tests");
    EXPECT_EQ(VersionText(info, "FileDescription"), "Identity check installer");
    EXPECT_EQ(VersionText(info, "LegalCopyright"), "Copyright 2026 Varnel Tests");
}

TEST(SetupIdentity, LoaderFindsTheManifestAndTheIcons) {
    HMODULE setup = LoadLibraryExA(VARNEL_IDENTITY_SETUP, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr);
    HRSRC found = FindResourceA(setup, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(setup, found)));
    std::string manifest(text, SizeofResource(setup, found));
    EXPECT_NE(manifest.find("level=\"highestAvailable\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    // The group and the image that the shell would pick for a 32 x 32 icon.
    HRSRC group = FindResourceA(setup, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    int id = LookupIconIdFromDirectoryEx(static_cast<PBYTE>(LockResource(LoadResource(setup, group))), TRUE, 32, 32, LR_DEFAULTCOLOR);
    EXPECT_GT(id, 0);
    HRSRC image = FindResourceA(setup, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));  // RT_ICON
    ASSERT_NE(image, nullptr);
    HICON icon = CreateIconFromResourceEx(static_cast<PBYTE>(LockResource(LoadResource(setup, image))),
                                          SizeofResource(setup, image), TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
    FreeLibrary(setup);
    EXPECT_EQ(ExtractIconExA(VARNEL_IDENTITY_SETUP, -1, nullptr, nullptr, 0), 1u);  // one icon group
}

TEST(SetupIdentity, HeaderChecksumIsTheSystems) {
    DWORD stored = 0, computed = 0;
    ASSERT_EQ(MapFileAndCheckSumA(VARNEL_IDENTITY_SETUP, &stored, &computed), CHECKSUM_SUCCESS);
    EXPECT_NE(stored, 0u);
    EXPECT_EQ(stored, computed);
}
