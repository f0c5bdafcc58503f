// Output files that appear whole or not at all: written under a temporary
// name beside the target and renamed over it only once complete.
#ifndef CHANNEL_HOST_OUTPUT_FILE_H
#define CHANNEL_HOST_OUTPUT_FILE_H

#include <cstdio>
#include <string>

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
    FILE* Stream() { return stream_; }
    // Flushes, closes and renames the temporary file to the target. A write
    // error seen at any point makes it fail and leaves the target untouched.
    bool Commit(std::string* error);
    // Discards what was written; the target stays as it was.
    void Abandon();

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string temporary_;
    FILE* stream_ = nullptr;
};

// Removes every temporary file still open and ends the process when the
// user interrupts a run (SIGINT, SIGTERM, SIGHUP).
void RemoveTemporariesOnSignal();

}  // namespace chost

#endif
