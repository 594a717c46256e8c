#include "tests/support/registry.h"

#include <gtest/gtest.h>

namespace vtest {

bool KeyExists(HKEY root, const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

bool ReadDword(HKEY root, const std::string& key, const std::string& name, DWORD* value) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = sizeof *value;
    LONG r = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_DWORD;
}

bool ReadString(HKEY root, const std::string& key, const std::string& name, std::string* value) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    char buffer[1024];
    DWORD type = 0, size = sizeof buffer;
    LONG r = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_SZ || size == 0 || buffer[size - 1] != 0) return false;
    *value = std::string(buffer, size - 1);
    return true;
}

static HKEY CreateKey(HKEY root, const std::string& key, std::source_location where) {
    HKEY k;
    if (RegCreateKeyA(root, key.c_str(), &k) == ERROR_SUCCESS) return k;
    ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot create key " << key;
    return nullptr;
}

void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value, std::source_location where) {
    HKEY k = CreateKey(root, key, where);
    if (!k) return;
    if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS)
        ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot set " << key << "\\" << name;
    RegCloseKey(k);
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& value,
               std::source_location where) {
    HKEY k = CreateKey(root, key, where);
    if (!k) return;
    if (RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot set " << key << "\\" << name;
    RegCloseKey(k);
}

void DeleteValue(HKEY root, const std::string& key, const std::string& name) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
    RegDeleteValueA(k, name.c_str());
    RegCloseKey(k);
}

void DeleteKeyTree(HKEY root, const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
        char name[256];
        while (RegEnumKeyA(k, 0, name, sizeof name) == ERROR_SUCCESS) DeleteKeyTree(k, name);
        RegCloseKey(k);
    }
    RegDeleteKeyA(root, key.c_str());
}

std::string PendingFileOperations() {
    HKEY k;
    std::string data;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &k) != ERROR_SUCCESS)
        return data;
    DWORD size = 0;
    if (RegQueryValueExA(k, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueExA(k, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
        data.resize(size);
    }
    RegCloseKey(k);
    return data;
}

}  // namespace vtest
