// What must hold for any bytes offered to the host as a channel file: the
// check behind the channel file fuzz target and its regression tests.
#ifndef FUZZ_CHANNEL_FILE_CHECK_H
#define FUZZ_CHANNEL_FILE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "corvane_host.h"
#include "ode_companions_standin.h"
#include "session.h"

namespace fuzzing {

// Where the built plug-ins and stand-ins are.
struct LibraryFolders {
    std::string plugins;   // the command and info value libraries
    std::string standIns;  // the float channel library
};

// A channel-host session that makes every channel type this system knows:
// both plug-ins and the float channel library loaded by file name, and the
// companions registered over the session's simulation service.
class EveryTypeHost {
public:
    explicit EveryTypeHost(const LibraryFolders& folders);
    EveryTypeHost(const EveryTypeHost&) = delete;
    EveryTypeHost& operator=(const EveryTypeHost&) = delete;

    // Empty when every library loaded, else why one did not.
    const std::string& Error() const { return error_; }
    corvane::Host& Host() { return session_.Host(); }
    companions::WorldService& Service() { return session_.Service(); }

    // Adds one channel of each type, linked as a scene links them: a box
    // body, a vector, an object naming the body, a float, a command channel
    // (command 0 on the body and the vector) and an info value channel
    // (operation 12 on the body). False when the host refused any of it.
    bool AddOneOfEachType();

    // A few frames of the tree the host holds now, through channel-host's
    // own frame loop (Session::Run).
    void RunFrames(int frames);

private:
    chost::Session session_;
    std::string error_;
};

struct CheckResult {
    std::string problem;  // empty when everything held
    bool loaded = false;  // whether the host took the file
    std::string error;    // the host's reason when it refused the file
};

// Loads `data` as a channel file into an EveryTypeHost that holds one
// channel of each type already. Then:
// - a refused file must say why and leave that scene byte for byte as it was;
// - no "OAOT" or "NAOT" block may put anything but exactly 4 bytes into a
//   selection field, and every loaded channel keeps the host's service;
// - a loaded file must save, load again and save to the same bytes;
// - the loaded scene runs a few frames.
CheckResult CheckChannelFile(const uint8_t* data, size_t size, const LibraryFolders& folders);

}  // namespace fuzzing

#endif
