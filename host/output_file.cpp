// Output files, and the removal of their temporaries when a run is
// interrupted.
#include "output_file.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace

void RemoveTemporariesOnSignal() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, OnSignal);
}

OutputFile::OutputFile(std::string path) : file_(std::move(path)) {}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(std::string* error) {
    if (!file_.Open(error)) return false;
    claimed_ = file_.TemporaryPath();
    Claim(claimed_);
    return true;
}

bool OutputFile::Commit(std::string* error) {
    const bool committed = file_.Commit(error);
    Release(claimed_);
    claimed_.clear();
    return committed;
}

void OutputFile::Abandon() {
    file_.Abandon();
    Release(claimed_);
    claimed_.clear();
}

}  // namespace chost
