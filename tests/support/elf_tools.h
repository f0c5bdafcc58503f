// What a built library shows the dynamic linker, read through binutils (nm,
// readelf) as a packager would see it, not through the loader.
#ifndef ELF_TOOLS_H
#define ELF_TOOLS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Runs a tool and answers its standard output; fails the test when the tool
// does not run or exits with an error.
inline std::string RunTool(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

// The last column of each line of nm's output: the symbol's name.
inline std::set<std::string> SymbolNames(const std::string& nmOutput) {
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find_last_of(' ');
        if (space != std::string::npos && space + 1 < line.size()) names.insert(line.substr(space + 1));
    }
    return names;
}

// The dynamic symbols a library defines (exports) and those it leaves to
// others (imports).
inline std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    return SymbolNames(RunTool("nm -D --defined-only '" + path + "'"));
}
inline std::set<std::string> UndefinedDynamicSymbols(const std::string& path) {
    return SymbolNames(RunTool("nm -D --undefined-only '" + path + "'"));
}

// The imports a library cannot load without: nm's "U" lines, without the
// symbol versions (weak references, "w", may stay unresolved).
inline std::set<std::string> StrongUndefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string output = RunTool("nm -D --undefined-only '" + path + "'");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const size_t type = line.find_first_not_of(' ');
        if (type == std::string::npos || line[type] != 'U') continue;
        std::string name = line.substr(line.find_first_not_of(' ', type + 1));
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

// The sanitizer build adds its runtime's hooks to every library's exports.
inline bool IsSanitizerSymbol(const std::string& name) {
    return name.rfind("__asan", 0) == 0 || name.rfind("__odr_asan", 0) == 0 || name.rfind("__ubsan", 0) == 0;
}

// The bracketed values of readelf -d's lines of one kind, e.g. "(NEEDED)".
inline std::vector<std::string> DynamicEntries(const std::string& path, const std::string& kind) {
    std::vector<std::string> values;
    std::istringstream lines(RunTool("readelf -d '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(kind) == std::string::npos) continue;
        const size_t open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close > open) values.push_back(line.substr(open + 1, close - open - 1));
    }
    return values;
}

// The folders of one run path, empty ones included: a leading, trailing or
// doubled ':' names the current directory to the loader.
inline std::vector<std::string> RunPathFolders(const std::string& runpath) {
    std::vector<std::string> folders;
    std::string folder;
    std::istringstream parts(runpath + ":");
    while (std::getline(parts, folder, ':')) folders.push_back(folder);
    return folders;
}

}  // namespace testing_support

#endif
