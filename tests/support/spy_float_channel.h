// A spy float channel: logs each GetFloat and answers a set value. Needs the
// float channel library, whose class it derives from.
#ifndef SPY_FLOAT_CHANNEL_H
#define SPY_FLOAT_CHANNEL_H

#include <string>
#include <utility>

#include "float_channel.h"
#include "spy_channels.h"

namespace testing_support {

class SpyFloat : public Tev_FloatChannel, private NamedSpy {
public:
    SpyFloat(CallLog& log, std::string name, float value) : NamedSpy(log, std::move(name)), value(value) {}
    float GetFloat() override {
        Record("GetFloat");
        return value;
    }

    float value;
};

}  // namespace testing_support

#endif
