// Output files, their check before a run, the standard streams, and the
// removal of temporaries when a signal ends the process.
#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace chost {
namespace {

using corvane::OutputTarget;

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
            // The path is whole before the handler can see the slot in use.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            g_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void Release(int slot) {
    if (slot >= 0) g_used[slot] = 0;
}

void OnSignal(int signalNumber) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i]) unlink(g_paths[i]);
    }
    // Raised again under its default action, it is delivered as the handler
    // returns and ends the process as it would have: the parent sees the
    // signal, and a core is dumped where one would be.
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
}

// The handler's own stack: a fault that comes from a stack overflow still
// removes the temporaries.
alignas(16) char g_signalStack[64 * 1024];

void UseSignalStack() {
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = g_signalStack;
    stack.ss_size = sizeof g_signalStack;
    sigaltstack(&stack, nullptr);
}

std::vector<OutputFile*>& Live() {
    static std::vector<OutputFile*> live;
    return live;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two outputs that would write one file. FIFOs and devices may be shared.
bool SameFile(const OutputTarget& a, const OutputTarget& b) {
    if (a.kind != b.kind || a.device != b.device || a.inode != b.inode) return false;
    if (a.kind == OutputTarget::Kind::kRegular) return true;
    // Not made yet: the same name in the same folder.
    return a.kind == OutputTarget::Kind::kNew && FileName(a.path) == FileName(b.path);
}

bool IsFile(const struct stat& info, const OutputTarget& output) {
    return S_ISREG(info.st_mode) && output.kind == OutputTarget::Kind::kRegular && output.device == info.st_dev &&
           output.inode == info.st_ino;
}

}  // namespace

OutputFile::OutputFile(std::string path) : file_(std::move(path)) { Live().push_back(this); }

OutputFile::~OutputFile() {
    Abandon();
    Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
}

bool OutputFile::Open(std::string* error) {
    if (!checked_) {
        *error = Path() + ": opened before the outputs were checked against each other";
        return false;
    }
    // Between mkstemp and Claim no signal may end the process; opening a
    // FIFO waits for its reader and must stay interruptible.
    const bool stream = corvane::ResolveOutput(Path()).kind == OutputTarget::Kind::kStream;
    sigset_t all, previous;
    sigfillset(&all);
    if (!stream) sigprocmask(SIG_BLOCK, &all, &previous);
    bool opened = file_.Open(error);
    if (opened && !file_.TemporaryPath().empty()) {
        slot_ = Claim(file_.TemporaryPath());
        if (slot_ < 0) {
            file_.Abandon();
            *error = Path() + ": too many output files at once";
            opened = false;
        }
    }
    if (!stream) sigprocmask(SIG_SETMASK, &previous, nullptr);
    return opened;
}

bool OutputFile::Commit(std::string* error) {
    // The temporary stays in the handler's table until it is renamed.
    if (file_.Complete(error)) return committed_ = true;
    Abandon();
    return false;
}

void ReplaceTargets() {
    for (OutputFile* file : Live()) {
        if (!file->committed_) continue;
        std::string error;
        const bool replaced = file->file_.Replace(&error);
        file->committed_ = false;
        Release(file->slot_);
        file->slot_ = -1;
        if (!replaced) throw RunFailure(error);
    }
}

void OutputFile::Abandon() {
    file_.Abandon();
    committed_ = false;
    Release(slot_);
    slot_ = -1;
}

void CheckOutputs(const std::vector<std::string>& inputs, const std::vector<OutputRole>& roles) {
    struct Checked {
        const std::string& name;
        OutputTarget target;
        std::string label;  // the name, after the option or default that gave it
    };
    std::vector<Checked> outputs;
    for (OutputFile* file : Live()) {
        const std::string& name = file->Path();
        const size_t k = outputs.size();
        const bool known = k < roles.size() && roles[k].path == name;
        if (name.empty()) throw InputError("an output file needs a name");
        Checked checked{name, corvane::ResolveOutput(name), known ? roles[k].role + " " + name : name};
        switch (checked.target.kind) {
            case OutputTarget::Kind::kFolder:
                throw InputError(name + ": is a folder; name a file to write");
            case OutputTarget::Kind::kRefused:
                throw InputError(name + ": is a block device or a socket; name a file to write");
            case OutputTarget::Kind::kUnreachable:
                // A name that can never be made. Anything else (no such
                // folder, no permission) fails when the file is opened.
                if (checked.target.error == ENAMETOOLONG || checked.target.error == ELOOP)
                    throw InputError(name + ": " + std::strerror(checked.target.error));
                break;
            case OutputTarget::Kind::kNew:
            case OutputTarget::Kind::kRegular:
            case OutputTarget::Kind::kStream:
                break;
        }
        outputs.push_back(checked);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (SameFile(outputs[i].target, outputs[j].target)) {
                throw InputError(outputs[i].label + ": is the same file as " + outputs[j].label +
                                 "; each output needs a file of its own");
            }
        }
    }
    struct stat info;
    for (const std::string& input : inputs) {
        if (stat(input.c_str(), &info) != 0) continue;
        for (const Checked& output : outputs) {
            if (IsFile(info, output.target))
                throw InputError(output.name + ": is the scene " + input + " itself; choose another file");
        }
    }
    // Replacing the file standard output goes to would lose what is printed
    // there.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fstat(fd, &info) != 0) continue;
        for (const Checked& output : outputs) {
            if (IsFile(info, output.target)) {
                throw InputError(output.name + ": is the file standard " + (fd == STDOUT_FILENO ? "output" : "error") +
                                 " goes to; choose another file");
            }
        }
    }
    for (OutputFile* file : Live()) file->checked_ = true;
}

void RemoveTemporariesOnSignal() {
    // A write that meets a closed pipe or the file size limit fails with
    // EPIPE or EFBIG instead, and the run reports it.
    for (int s : {SIGPIPE, SIGXFSZ}) ::signal(s, SIG_IGN);
    std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
                               SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS};
#ifdef SIGSTKFLT
    ending.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    ending.push_back(SIGPWR);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ending.push_back(s);
    UseSignalStack();
    struct sigaction handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = OnSignal;
    handler.sa_flags = SA_ONSTACK;
    // One signal at a time: a second one waits until the first has ended
    // the process.
    sigfillset(&handler.sa_mask);
    for (int s : ending) {
        struct sigaction current;
        // An ignored signal stays ignored (nohup, a background job), and a
        // handler already there (a sanitizer's) is left in place.
        if (sigaction(s, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        sigaction(s, &handler, nullptr);
    }
}

void KeepStandardStreamsOpen() {
    // open() takes the lowest free number, so each closed stream gets its
    // own number back.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) close(opened);
        }
    }
}

int FinishStandardOutput(int status) {
    errno = 0;
    const bool flushed = fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !ferror(stdout)) return status;
    // A reader that has gone (`| head -n 1`) only stopped the printing.
    struct pollfd out;
    out.fd = STDOUT_FILENO;
    out.events = POLLOUT;
    out.revents = 0;
    if (error == EPIPE || (poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0)) return status;
    fprintf(stderr, "channel-host: failed: cannot write standard output%s%s\n", error != 0 ? ": " : "",
            error != 0 ? std::strerror(error) : "");
    return status == 0 ? 1 : status;
}

}  // namespace chost
