// Temporary-then-rename output files, and their removal when a run is
// interrupted.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace chost {
namespace {

// The signal handler may only touch plain memory: a fixed table of the
// temporary paths in use.
constexpr int kSlots = 8;
char g_paths[kSlots][4096];
volatile sig_atomic_t g_used[kSlots];

int Claim(const std::string& path) {
    if (path.size() >= sizeof g_paths[0]) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!g_used[i]) {
            memcpy(g_paths[i], path.c_str(), path.size() + 1);
            g_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void Release(const std::string& path) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i] && path == g_paths[i]) g_used[i] = 0;
    }
}

void OnSignal(int signal_number) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i]) unlink(g_paths[i]);
    }
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void RemoveTemporariesOnSignal() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, OnSignal);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(std::string* error) {
    // Same folder as the target, so that the rename stays on one file system.
    std::string pattern = Folder(path_) + "/." + FileName(path_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path_ + ": cannot create a file in " + Folder(path_) + ": " + strerror(errno);
        return false;
    }
    temporary_ = name.data();
    Claim(temporary_);
    // mkstemp makes the file private; give it the permissions a new file
    // would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        *error = path_ + ": " + strerror(errno);
        close(fd);
        Abandon();
        return false;
    }
    // Rows are many and short: a large buffer saves system calls.
    setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (!stream_) {
        *error = path_ + ": not open";
        return false;
    }
    bool ok = fflush(stream_) == 0 && !ferror(stream_);
    int saved = errno;
    ok = (fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok) {
        *error = path_ + ": write failed: " + strerror(saved ? saved : errno);
        Abandon();
        return false;
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = path_ + ": " + strerror(errno);
        Abandon();
        return false;
    }
    Release(temporary_);
    temporary_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        Release(temporary_);
        temporary_.clear();
    }
}

}  // namespace chost
