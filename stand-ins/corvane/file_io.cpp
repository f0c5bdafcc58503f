// The bounded whole-file reader and the temporary-then-rename writer.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

// The part before the last slash: "out/a.bin" gives "out", "/a.bin" gives "/", and a bare "a.bin"
// gives ".", so the result can always be joined with "/" and a name.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// On return *bytes holds data only when the status is kRead; it is emptied first and again after
// any failure. When open fails, only error is set and status keeps its initial value.
FileRead ReadBoundedFile(const std::string& path, size_t limit, bool regular_only, std::vector<uint8_t>* bytes) {
    FileRead result;
    bytes->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        result.status = FileRead::Status::kCannotRead;
        result.error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        result.status = FileRead::Status::kFolder;
    } else if (regular_only && !S_ISREG(info.st_mode)) {
        result.status = FileRead::Status::kNotRegular;
    } else if (S_ISREG(info.st_mode) && static_cast<uintmax_t>(info.st_size) > limit) {
        result.status = FileRead::Status::kTooLarge;
    } else {
        // Read to the end whatever fstat said, but never past the limit.
        result.status = FileRead::Status::kRead;
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            // A signal arrived before any data was read; nothing is lost, so the read is simply
            // repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                result.status = FileRead::Status::kCannotRead;
                result.error = errno;
                break;
            }
            if (got == 0) break;
            // Tested before the insert, so *bytes never grows past the limit; a file of exactly
            // `limit` bytes is still accepted.
            if (bytes->size() + static_cast<size_t>(got) > limit) {
                result.status = FileRead::Status::kTooLarge;
                break;
            }
            bytes->insert(bytes->end(), chunk, chunk + got);
        }
    }
    close(fd);
    if (result.status != FileRead::Status::kRead) bytes->clear();
    return result;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(std::string* error) {
    // Same folder as the target, so that the rename stays on one file system.
    std::string name = Folder(path_) + "/." + FileName(path_) + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path_ + ": cannot create a file in " + Folder(path_) + ": " + std::strerror(errno);
        return false;
    }
    // Set only once the file exists, because Abandon unlinks whatever name is held here.
    temporary_ = name;
    // mkstemp makes the file private; give it the mode of the file it
    // replaces, or the mode a plainly created file would have.
    struct stat existing;
    mode_t mode;
    if (stat(path_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
        *error = path_ + ": " + std::strerror(errno);
        // Without a stream the descriptor is still owned here; Abandon closes only stream_ and
        // then removes the file.
        close(fd);
        Abandon();
        return false;
    }
    // Rows are many and short: a large buffer saves system calls.
    setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    return true;
}

// The data is flushed and synced before the rename, so the target's name never moves to a file
// whose contents failed to be written.
bool AtomicFile::Commit(std::string* error) {
    if (stream_ == nullptr) {
        *error = path_ + ": not open";
        return false;
    }
    errno = 0;
    bool ok = fflush(stream_) == 0 && !ferror(stream_) && fsync(fileno(stream_)) == 0;
    // Kept because fclose may change errno.
    const int saved = errno;
    // fclose stands first so that it runs even when ok is already false.
    ok = fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (!ok) {
        *error = path_ + ": write failed: " + std::strerror(saved ? saved : errno);
        Abandon();
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        Abandon();
        return false;
    }
    // The temporary name no longer exists; clearing it keeps the destructor's Abandon from
    // unlinking anything.
    temporary_.clear();
    return true;
}

// Safe to repeat: each resource is reset once released, and the target itself is never touched.
void AtomicFile::Abandon() {
    if (stream_ != nullptr) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace corvane
