// Runs a built program with arguments, standard output and error captured,
// and answers how it ended and the most memory it held.
#ifndef RELIABILITY_RUN_PROGRAM_H
#define RELIABILITY_RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace reliability {

struct Ran {
    int status = -1;    // exit status, or 128 + the signal that ended it
    std::string out;    // standard output
    std::string err;    // standard error
    long maxRssKb = 0;  // peak resident memory, KiB
    bool Signalled() const { return status >= 128; }
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `scratch` is a folder for the captured output.
inline Ran RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratch) {
    Ran ran;
    const std::string outPath = scratch + "/stdout.txt", errPath = scratch + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ran;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return ran;
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.maxRssKb = usage.ru_maxrss;
    ran.out = ReadWhole(outPath);
    ran.err = ReadWhole(errPath);
    return ran;
}

}  // namespace reliability

#endif
