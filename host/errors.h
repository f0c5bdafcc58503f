// The two ways a command of channel-host fails: bad input (exit status 2)
// and a failure while running (exit status 1).
#ifndef CHANNEL_HOST_ERRORS_H
#define CHANNEL_HOST_ERRORS_H

#include <stdexcept>
#include <string>

namespace chost {

// Bad input or usage: the message names the file, the place in it and what
// is wrong.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

// The input was good but the work could not be done (an output file could
// not be written, for example).
class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace chost

#endif
