// The checks of a loaded scene that warn rather than refuse: operands a
// channel lacks or never looks up, and bodies that start inside the ground
// or each other.
#ifndef CHANNEL_HOST_LOAD_CHECKS_H
#define CHANNEL_HOST_LOAD_CHECKS_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "corvane_host.h"
#include "ode_companions_standin.h"

namespace chost {

using Warn = std::function<void(const std::string&)>;

// What kind of operand a linked child is, judged by the host core's own
// rule for GetChildFromLinkGuid (corvane::LinkMatches).
enum class OperandKind { Object, Body, Vector, Float, Other };
OperandKind KindOf(const ChannelType& t);

// One warning per command, info value or control channel whose operands do
// not match what it looks up: what it lacks and does without them, and the
// first few it never looks up.
void WarnAboutOperands(const corvane::Host& host, const std::string& path, const Warn& warn);

// Bodies that start inside the ground or each other: the first steps push
// them out at up to `correctingSpeed` (m/s, the world's
// max_correcting_speed), which surprises as a jump. Names the first few (by
// body handle in `names`); the counts give the rest.
void WarnAboutOverlaps(const companions::OverlapReport& report, const std::map<int32_t, std::string>& names,
                       double correctingSpeed, const std::string& path, const Warn& warn);

}  // namespace chost

#endif
