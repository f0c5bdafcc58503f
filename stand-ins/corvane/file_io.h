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

// A file written under a temporary name in the target's folder, flushed to
// disk and renamed over the target by Commit. It takes the mode of the file
// it replaces, or the mode a new file gets. The temporary file is removed
// unless Commit succeeded.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file.
    bool Open(std::string* error);
    // Buffered stream onto the temporary file; null before Open.
    FILE* Stream() { return stream_; }
    // Flushes, syncs, closes and renames. A write error seen at any point
    // makes it fail and leaves the target as it was.
    bool Commit(std::string* error);
    // Discards what was written; the target stays as it was.
    void Abandon();

    const std::string& Path() const { return path_; }
    // Empty when no temporary file exists.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    std::string path_;
    std::string temporary_;
    FILE* stream_ = nullptr;
};

}  // namespace corvane

#endif
