// Locating the executable's neighbours and listing a plug-in folder.
#include "folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "errors.h"

namespace chost {

namespace fs = std::filesystem;

std::string ExecutableFolder() {
    // With the error_code form a failed read does not throw; the folder then falls back to ".",
    // the current directory.
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return ".";
    return self.parent_path().string();
}

std::string DefaultPluginFolder() { return Tidy(ExecutableFolder() + "/../plugins"); }
std::string StandInFolder() { return Tidy(ExecutableFolder() + "/../stand-ins"); }

// Works on the text alone: the path need not exist and symbolic links are not followed.
// "a/b/../c/" becomes "a/c"; the size check keeps "/" from becoming empty.
std::string Tidy(const std::string& path) {
    std::string out = fs::path(path).lexically_normal().string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The folder is dropped, so the result is relative to the current directory. Only the last
// extension goes: "a.b.json" with ".csv" gives "a.b.csv".
std::string StemWith(const std::string& path, const std::string& extension) {
    return fs::path(path).stem().string() + extension;
}

std::vector<std::string> LibraryFiles(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw InputError(folder + ": " + (fs::exists(folder, error) ? "not a folder" : "no such plug-in folder"));
    }
    std::vector<std::string> files;
    fs::directory_iterator it(folder, error), end;
    if (error) throw InputError(folder + ": " + error.message());
    for (; it != end; it.increment(error)) {
        if (error) throw InputError(folder + ": " + error.message());
        const fs::path& p = it->path();
        // Whatever bears a library's name, so that a folder or a FIFO under
        // it is reported rather than passed over.
        if (p.extension() == ".so") files.push_back(p.string());
    }
    // Directory iteration has no set order; sorting makes the listing the same each time.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace chost
