// Fuzz target: any bytes as the scene file that channel-host loads (a saved
// channel file, or JSON when the magic number is missing). A scene is
// refused with an InputError or loaded; a loaded one runs a few frames of
// channel-host's own loop and must save, load and save again to the same
// bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "keep_loaded.h"
#include "session.h"

namespace {

constexpr int kFramesRun = 3;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "saved scene check failed: %s\n", what.c_str());
    std::abort();
}

// The bytes as a file that Session::Load can open by name, without touching
// the disk.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<uint8_t>& bytes) : fd_(memfd_create("scene", MFD_CLOEXEC)) {
        if (fd_ < 0) Fail("memfd_create failed");
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) Fail("cannot write the scene to memory");
            done += static_cast<size_t>(wrote);
        }
    }
    ~MemoryFile() { close(fd_); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::KeepChannelLibrariesLoaded();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> first;
    {
        chost::Session session(STANDIN_DIR);
        const MemoryFile file(std::vector<uint8_t>(data, data + size));
        try {
            session.Load(file.Path(), PLUGIN_DIR);
        } catch (const chost::InputError& e) {
            if (std::string(e.what()).empty()) Fail("a scene was refused without saying why");
            return 0;
        }
        first = session.Save();
        session.Run(kFramesRun);
    }
    chost::Session again(STANDIN_DIR);
    const MemoryFile file(first);
    try {
        again.Load(file.Path(), PLUGIN_DIR);
    } catch (const chost::InputError& e) {
        Fail(std::string("a scene that channel-host saved does not load: ") + e.what());
    }
    if (again.Save() != first) Fail("saving, loading and saving again gives other bytes");
    return 0;
}
