// The evaluation loops that both the benchmark and the instruction-count
// driver run, so that the two measure exactly the same thing. Channel and
// direct loops differ only in the one call they make per evaluation.
#ifndef PATH_LOOPS_H
#define PATH_LOOPS_H

#include <cstdint>

#include "bench_world.h"

namespace bench {

// Forces accumulate in ODE until a step: zero them this often, in every loop
// alike, so that no loop ever works on huge or infinite values.
constexpr uint32_t kResetMask = 1023;

// Keeps a value alive without a store the compiler could drop.
template <class T>
inline void Keep(T value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

// Runs `count` evaluations of one side of a path. `each` is called once per
// evaluation with nothing else in between, so a count of iterations of a
// benchmark loop maps onto it directly.
template <class Each>
inline void CommandLoop(BenchWorld& world, const CommandPath& path, bool throughChannel, Each each) {
    Kel_Channel* channel = path.channel;
    OdeService* service = world.Service();
    auto direct = path.direct;
    uint32_t n = 0;
    if (throughChannel) {
        each([&] {
            channel->CallChannel();
            if ((++n & kResetMask) == 0) world.ResetForces();
        });
    } else {
        each([&] {
            direct(*channel, service);
            if ((++n & kResetMask) == 0) world.ResetForces();
        });
    }
}

template <class Each>
inline void InfoLoop(BenchWorld& world, const InfoPath& path, bool throughChannel, Each each) {
    Tev_FloatChannel* channel = path.channel;
    OdeService* service = world.Service();
    auto direct = path.direct;
    if (path.gated) {
        Tev_FloatChannel* callee = throughChannel ? channel : path.reference;
        each([&] { Keep(callee->GetFloat()); });
    } else if (throughChannel) {
        each([&] {
            world.AdvanceRenderCount();
            Keep(channel->GetFloat());
        });
    } else {
        each([&] {
            world.AdvanceRenderCount();
            Keep(direct(*channel, service));
        });
    }
}

template <class Each>
inline void LookupLoop(const LookupPath& path, bool throughHost, Each each) {
    Kel_Channel* parent = path.parent;
    const probe::FlatChild* flat = path.flat.data();
    const int count = static_cast<int>(path.flat.size());
    if (throughHost) {
        each([&] { Keep(probe::Lookup(*parent, GUID_OdeBody, 0)); });
    } else {
        each([&] { Keep(probe::FlatLookup(flat, count, GUID_OdeBody, 0)); });
    }
}

}  // namespace bench

#endif
