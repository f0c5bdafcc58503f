// The bounded whole-file reader and the temporary-then-rename writer.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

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
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                result.status = FileRead::Status::kCannotRead;
                result.error = errno;
                break;
            }
            if (got == 0) break;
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

OutputTarget ResolveOutput(const std::string& path) {
    OutputTarget target;
    target.path = path;
    if (path.empty()) {
        target.error = ENOENT;
        return target;
    }
    auto kindOf = [](mode_t mode) {
        if (S_ISREG(mode)) return OutputTarget::Kind::kRegular;
        if (S_ISDIR(mode)) return OutputTarget::Kind::kFolder;
        if (S_ISFIFO(mode) || S_ISCHR(mode)) return OutputTarget::Kind::kStream;
        return OutputTarget::Kind::kRefused;
    };
    struct stat info;
    // Followed to the end first: /dev/stdout leads through /proc to a pipe
    // or a terminal that has no name of its own to follow.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        target.kind = kindOf(info.st_mode);
        target.device = info.st_dev;
        target.inode = info.st_ino;
        return target;
    }
    // A regular file or nothing yet: the links, one by one, to the name
    // that is to be replaced.
    std::string at = path;
    for (int hops = 0;; ++hops) {
        if (lstat(at.c_str(), &info) != 0) {
            target.error = errno;
            if (target.error != ENOENT) return target;
            struct stat folder;
            if (stat(Folder(at).c_str(), &folder) != 0) {
                target.error = errno;
                return target;
            }
            if (!S_ISDIR(folder.st_mode)) {
                target.error = ENOTDIR;
                return target;
            }
            target.kind = OutputTarget::Kind::kNew;
            target.path = at;
            target.error = 0;
            target.device = folder.st_dev;
            target.inode = folder.st_ino;
            return target;
        }
        if (!S_ISLNK(info.st_mode)) break;
        char link[4096];
        const ssize_t length = hops < 40 ? readlink(at.c_str(), link, sizeof link) : -1;
        if (length < 0 || static_cast<size_t>(length) == sizeof link) {
            target.error = hops >= 40 ? ELOOP : length < 0 ? errno : ENAMETOOLONG;
            return target;
        }
        const std::string next(link, static_cast<size_t>(length));
        at = next[0] == '/' ? next : Folder(at) + "/" + next;
    }
    target.kind = kindOf(info.st_mode);
    target.path = at;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    return target;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(std::string* error) {
    if (stream_ != nullptr) return true;
    const OutputTarget target = ResolveOutput(path_);
    switch (target.kind) {
        case OutputTarget::Kind::kNew:
        case OutputTarget::Kind::kRegular:
            break;
        case OutputTarget::Kind::kStream:
            return OpenDirect(target.path, error);
        case OutputTarget::Kind::kFolder:
            *error = path_ + ": is a folder";
            return false;
        case OutputTarget::Kind::kRefused:
            *error = path_ + ": is a block device or a socket, not a file to write";
            return false;
        case OutputTarget::Kind::kUnreachable:
            *error = path_ + ": cannot create a file in " + Folder(target.path) + ": " + std::strerror(target.error);
            return false;
    }
    destination_ = target.path;
    // Same folder as the target, so that the rename stays on one file
    // system; the name's length is bounded, so that a target whose name is
    // as long as a name may be still gets a temporary beside it.
    std::string name = Folder(destination_) + "/." + FileName(destination_).substr(0, 64) + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path_ + ": cannot create a file in " + Folder(destination_) + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = name;
    // mkstemp makes the file private; give it the mode of the file it
    // replaces, or the mode a plainly created file would have.
    struct stat existing;
    mode_t mode;
    if (target.kind == OutputTarget::Kind::kRegular && stat(destination_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
        *error = path_ + ": " + std::strerror(errno);
        close(fd);
        Abandon();
        return false;
    }
    // Rows are many and short: a large buffer saves system calls.
    setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool AtomicFile::OpenDirect(const std::string& path, std::string* error) {
    // No O_CREAT: a node that has gone is never replaced by a regular file.
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        close(fd);
        *error = path_ + ": changed while it was being opened";
        return false;
    }
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
        *error = path_ + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    direct_ = true;
    return true;
}

bool AtomicFile::Commit(std::string* error) { return Complete(error) && Replace(error); }

bool AtomicFile::Complete(std::string* error) {
    if (stream_ == nullptr) {
        *error = path_ + ": not open";
        return false;
    }
    errno = 0;
    // A FIFO or a device has nothing to sync (fsync refuses a FIFO).
    bool ok = fflush(stream_) == 0 && !ferror(stream_) && (direct_ || fsync(fileno(stream_)) == 0);
    const int saved = errno;
    ok = fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (!ok) {
        // An earlier buffered write that failed has left its error flag but
        // not its errno.
        const int reason = saved != 0 ? saved : errno;
        *error = path_ + ": write failed" + (reason != 0 ? std::string(": ") + std::strerror(reason) : "");
        Abandon();
        return false;
    }
    return true;
}

bool AtomicFile::Replace(std::string* error) {
    if (direct_) return true;
    if (temporary_.empty() || stream_ != nullptr) {
        *error = path_ + ": not complete";
        return false;
    }
    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        Abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

void AtomicFile::Abandon() {
    if (stream_ != nullptr) {
        fclose(stream_);
        stream_ = nullptr;
    }
    // Only ever the temporary file: never the target, never a FIFO or a
    // device.
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace corvane
