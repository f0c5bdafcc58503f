// Whole files read within a size limit, and files written so that they
// appear whole under their name or not at all: the one reader and the one
// writer of the stand-in host's channel files and of channel-host's inputs
// and outputs.
#ifndef CORVANE_FILE_IO_H
#define CORVANE_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

struct FileRead {
    enum class Status {
        kRead,
        kCannotOpen,  // `error` holds errno
        kFolder,
        kNotRegular,  // a pipe, a device...: refused when only regular files are asked for
        kTooLarge,    // more than the limit; nothing beyond it was read
        kCannotRead,  // `error` holds errno
    };
    Status status = Status::kCannotOpen;
    int error = 0;
};

// Reads the file at `path` into *bytes, never more than `limit` bytes: a
// regular file is refused by its size before anything is read, anything
// else as soon as it passes the limit. With `regular_only`, what is not a
// regular file is refused before it is read.
FileRead ReadBoundedFile(const std::string& path, size_t limit, bool regular_only, std::vector<uint8_t>* bytes);

// What an output name leads to, symbolic links followed: the file a writer
// must put in place or write into.
struct OutputTarget {
    enum class Kind {
        kNew,      // nothing yet; its folder exists
        kRegular,  // a regular file, replaced as a whole
        kStream,   // a FIFO or a character device (a terminal, /dev/null): written into, never replaced
        kFolder,
        kRefused,      // a block device or a socket: nothing to write a file to
        kUnreachable,  // `error` holds errno (no such folder, name too long, ...)
    };
    Kind kind = Kind::kUnreachable;
    // The name to write: `path` itself, or the file its symbolic links lead
    // to. A stream keeps the name as given.
    std::string path;
    int error = 0;
    // The file itself; for kNew, the folder it will be made in.
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Looks, without changing anything, at what writing `path` would touch.
OutputTarget ResolveOutput(const std::string& path);

// A file written so that it appears whole or not at all. A regular file (or
// a new one) is written under a temporary name in its folder, flushed to
// disk and renamed over it by Commit, taking the mode of the file it
// replaces or the mode a new file gets; a symbolic link is written through,
// so that the file it names is replaced and the link stays. A FIFO or a
// character device is written into directly: nothing is ever put in its
// place. A folder, a block device or a socket is refused at Open. The
// temporary file is removed unless Commit succeeded.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file, or opens the FIFO or device (which waits
    // for a FIFO's reader).
    bool Open(std::string* error);
    // Buffered stream onto the temporary file; null before Open.
    FILE* Stream() { return stream_; }
    // Flushes, syncs, closes and renames: Complete, then Replace. A write
    // error seen at any point makes it fail and leaves the target as it was
    // (a stream keeps what it was given).
    bool Commit(std::string* error);
    // Flushes, syncs and closes, keeping the temporary file; for a FIFO or a
    // device, the whole write. A write error seen at any point makes it
    // fail, removes the temporary and leaves the target as it was.
    bool Complete(std::string* error);
    // After Complete: renames the temporary file over the target (nothing
    // for a FIFO or a device). On failure the temporary is removed.
    bool Replace(std::string* error);
    // Discards what was written; the target stays as it was.
    void Abandon();

    // The name as given.
    const std::string& Path() const { return path_; }
    // Empty when no temporary file exists.
    const std::string& TemporaryPath() const { return temporary_; }
    // True once Open found a FIFO or a device.
    bool Direct() const { return direct_; }

private:
    bool OpenDirect(const std::string& path, std::string* error);

    std::string path_;
    std::string destination_;  // symbolic links followed
    std::string temporary_;
    FILE* stream_ = nullptr;
    bool direct_ = false;
};

}  // namespace corvane

#endif
