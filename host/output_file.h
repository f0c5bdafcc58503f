// channel-host's output files: atomic files (written under a temporary name
// beside the target, renamed over it only once complete) whose temporaries
// are also removed when the user interrupts a run.
#ifndef CHANNEL_HOST_OUTPUT_FILE_H
#define CHANNEL_HOST_OUTPUT_FILE_H

#include <cstdio>
#include <string>

#include "file_io.h"

namespace chost {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file in the target's folder.
    bool Open(std::string* error);
    FILE* Stream() { return file_.Stream(); }
    // Flushes, closes and renames the temporary file to the target. A write
    // error seen at any point makes it fail and leaves the target untouched.
    bool Commit(std::string* error);
    // Discards what was written; the target stays as it was.
    void Abandon();

    const std::string& Path() const { return file_.Path(); }

private:
    corvane::AtomicFile file_;
    std::string claimed_;  // the temporary path the signal handler knows
};

// Removes every temporary file still open and ends the process when the
// user interrupts a run (SIGINT, SIGTERM, SIGHUP).
void RemoveTemporariesOnSignal();

}  // namespace chost

#endif
