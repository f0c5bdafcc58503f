// channel-host's output files: atomic files (written under a temporary name
// beside the target, renamed over it only once every output is complete; a
// FIFO or a device written into, never replaced), all checked together
// before a run starts, whose temporaries are removed when a signal ends the
// process.
#ifndef CHANNEL_HOST_OUTPUT_FILE_H
#define CHANNEL_HOST_OUTPUT_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "file_io.h"

namespace chost {

struct OutputRole;

// Every OutputFile alive is one of the process's outputs: CheckOutputs
// checks them all against each other, and Open refuses one that was never
// checked, so that an output added later cannot miss the check.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file in the target's folder (or opens the FIFO
    // or device). Fails unless CheckOutputs has seen this output.
    bool Open(std::string* error);
    FILE* Stream() { return file_.Stream(); }
    // Flushes, syncs and closes the temporary file (a FIFO or a device:
    // the whole write, which is then done). The target is replaced only by
    // ReplaceTargets, together with every other output. A write error seen
    // at any point makes it fail and leaves the target untouched.
    bool Commit(std::string* error);
    // Discards what was written; the target stays as it was.
    void Abandon();

    const std::string& Path() const { return file_.Path(); }

private:
    friend void CheckOutputs(const std::vector<std::string>& inputs, const std::vector<OutputRole>& roles);

    friend void ReplaceTargets();

    corvane::AtomicFile file_;
    int slot_ = -1;  // the signal handler's entry for the temporary file
    bool checked_ = false;
    bool committed_ = false;  // complete, not yet renamed
};

// Checks every OutputFile alive before anything is written, and throws
// InputError naming the first that would destroy what it must not or cannot
// become a file: an empty name, a folder, a block device or a socket, a name
// too long, and any two outputs, or an output and one of `inputs` or this
// program's standard output or error, that are the same file (compared as
// files, after symbolic links, not as spellings). A FIFO or a character
// device may take several outputs.
// Two outputs that are one file are named by `roles` where it has them: the
// option or the default each output's name came from ("--view", "the
// default plot"), in the order the outputs were made.
struct OutputRole {
    std::string path;
    std::string role;
};
void CheckOutputs(const std::vector<std::string>& inputs, const std::vector<OutputRole>& roles = {});

// Once every output of the process is committed: renames each temporary
// file over its target, in the order the outputs were made, and throws
// RunFailure naming the first rename that failed (the outputs after it keep
// their old content; their temporaries are removed). Until it is called no
// target has changed: a run that fails before replaces no output.
void ReplaceTargets();

// Removes every temporary file still open when a signal that can be caught
// would end the process, then lets the signal end it as it would have. The
// handler runs on a stack of its own, so a stack overflow is handled too. A
// signal ignored when the program started (nohup, a background job) stays
// ignored. SIGPIPE and SIGXFSZ are ignored: a closed pipe or a full file
// size limit fails the write that met it, which is then reported.
void RemoveTemporariesOnSignal();

// Makes sure standard input, output and error are open (on /dev/null when
// they were closed), so that no file the program opens takes their place.
void KeepStandardStreamsOpen();

// After the last output: answers `status`, or 1 with a message when what
// was printed on standard output was lost for a reason other than its
// reader having gone (as `| head` does).
int FinishStandardOutput(int status);

}  // namespace chost

#endif
