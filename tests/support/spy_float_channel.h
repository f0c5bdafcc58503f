// A spy float channel: logs each GetFloat and answers a set value. Needs the
// float channel library, whose class it derives from.
#ifndef SPY_FLOAT_CHANNEL_H
#define SPY_FLOAT_CHANNEL_H

#include <string>
#include <utility>

#include "float_channel.h"
#include "spy_channels.h"

namespace testing_support {

class SpyFloat : public Tev_FloatChannel {
public:
    SpyFloat(CallLog& log, std::string name, float value) : log_(log), name_(std::move(name)), value(value) {}
    float GetFloat() override {
        log_.Record(name_ + ".GetFloat");
        return value;
    }

private:
    CallLog& log_;
    std::string name_;

public:
    float value;
};

}  // namespace testing_support

#endif
