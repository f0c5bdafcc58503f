// channel-host started as a process the test keeps hold of: signals it
// inherits as ignored, limits, its standard output on a descriptor of the
// test's choosing (a pipe, a device, closed), signals sent while it runs,
// and a deadline after which it is killed, so that a hang fails the test
// instead of stalling it.
#ifndef HOST_PROCESS_H
#define HOST_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace host_test {

struct ProcessOptions {
    std::string cwd;
    std::vector<int> ignored;  // signals ignored as it starts (nohup, a background job)
    long fileSizeLimit = -1;   // bytes; -1: none (ulimit -f)
    int out = -2;  // standard output: -2 a file read back into Process::Out, -1 closed, else this descriptor
};

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
        char errName[] = "/tmp/host-process-err-XXXXXX";
        char outName[] = "/tmp/host-process-out-XXXXXX";
        const int errFd = mkstemp(errName), outFd = mkstemp(outName);
        errPath_ = errName;
        outPath_ = outName;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
            for (int s : options.ignored) signal(s, SIG_IGN);
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);  // no core files in the test's folder
            if (options.fileSizeLimit >= 0) {
                struct rlimit size = {rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &size);
            }
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            if (options.out == -1) {
                close(1);
            } else {
                dup2(options.out == -2 ? outFd : options.out, 1);
            }
            dup2(errFd, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(errFd);
        close(outFd);
    }
    ~Process() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(errPath_.c_str());
        unlink(outPath_.c_str());
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Signal(int signal) const { kill(pid_, signal); }
    // True while it runs; reaps it when it has ended.
    bool Running() {
        if (status_ >= 0) return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    // Exit status, or 128 + the signal that ended it; killed (and 128 + 9)
    // when it has not ended within `seconds`.
    int Wait(double seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                int raw = 0;
                waitpid(pid_, &raw, 0);
                status_ = 128 + SIGKILL;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }
    std::string Err() const { return testing_support::ReadText(errPath_); }
    std::string Out() const { return testing_support::ReadText(outPath_); }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errPath_, outPath_;
};

}  // namespace host_test

#endif
