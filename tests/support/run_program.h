// Runs a built program as a user would: arguments, a working folder,
// standard input from /dev/null, standard output and error captured; answers
// how it ended and the most memory it held, its own: it is started through
// peak_launcher, as a process forked from the test would count the test's
// memory too.
#ifndef TESTING_SUPPORT_RUN_PROGRAM_H
#define TESTING_SUPPORT_RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scratch_folder.h"

extern char** environ;

namespace testing_support {

struct Outcome {
    int status = -1;    // exit status, or 128 + the signal that ended it; -1 when it did not start
    std::string out;    // standard output
    std::string err;    // standard error
    long maxRssKb = 0;  // the program's own peak resident memory, KiB
    bool Signalled() const { return status >= 128; }
};

// `cwd` empty: the test's own working folder. The captured output goes to
// temporary files outside `cwd`, so that the folder holds only what the
// program wrote.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "") {
    Outcome outcome;
    char outName[] = "/tmp/run-program-out-XXXXXX";
    char errName[] = "/tmp/run-program-err-XXXXXX";
    char reportName[] = "/tmp/run-program-report-XXXXXX";
    const int outFd = mkstemp(outName), errFd = mkstemp(errName), reportFd = mkstemp(reportName);
    if (outFd < 0 || errFd < 0 || reportFd < 0) return outcome;
    close(reportFd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string launcher = PEAK_LAUNCHER;
    std::vector<char*> argv{const_cast<char*>(launcher.c_str()), reportName, const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            // "STATUS MAXRSS_KB"
            const std::string report = ReadText(reportName);
            char* end = nullptr;
            outcome.status = int(std::strtol(report.c_str(), &end, 10));
            outcome.maxRssKb = std::strtol(end, nullptr, 10);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    outcome.out = ReadText(outName);
    outcome.err = ReadText(errName);
    unlink(outName);
    unlink(errName);
    unlink(reportName);
    return outcome;
}

}  // namespace testing_support

#endif
