#include "builder/cli.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

// Windows hands the arguments over as UTF-16 (the ANSI ones would lose every character outside
// the system's code page); the builder takes every text as UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        a.resize(a.size() - 1);
        args.push_back(std::move(a));
    }
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return varnel::builder::RunCli(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return varnel::builder::RunCli(argc, argv); }
#endif
