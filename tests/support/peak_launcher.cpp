// Starts a program and reports how it ended and its own peak memory:
//   peak_launcher REPORT PROGRAM [ARGS...]
// writes "STATUS MAXRSS_KB" to the file REPORT once PROGRAM has ended
// (STATUS: exit status, 128 + signal, or -1 when it could not start).
//
// A process started straight from a test would count the test's memory:
// Linux records the peak of the memory a process had before exec, and a
// process forked or spawned from a large test has the test's. Started from
// this small launcher, the program's peak is its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int report = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (report < 0) return 2;
    // Closed by a successful exec; an errno arrives when exec fails.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        const int error = errno;
        (void)!write(started[1], &error, sizeof error);
        _exit(127);
    }
    close(started[1]);
    int error = 0;
    const bool exec_failed = read(started[0], &error, sizeof error) == sizeof error;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    const int outcome = exec_failed           ? -1
                        : WIFEXITED(status)   ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
    dprintf(report, "%d %ld\n", outcome, usage.ru_maxrss);
    close(report);
    return 0;
}
