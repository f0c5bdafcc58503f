// The scene that the benchmark and the instruction-count driver measure:
// the stand-in host with both plug-ins loaded, one ODE world, and one
// channel per measured path with exactly the operands that path needs.
#ifndef BENCH_WORLD_H
#define BENCH_WORLD_H

#include <ode/ode.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_companions.h"
#include "corvane_host.h"
#include "direct_paths.h"

namespace bench {

// A command channel and its direct counterpart.
struct CommandPath {
    std::string name;
    Kel_Channel* channel;
    void (*direct)(Kel_Channel&, OdeService*);
};

// An info value channel and its direct counterpart. A gated path is
// evaluated without advancing the render count and is compared with a bare
// virtual GetFloat (reference) instead of a direct function.
struct InfoPath {
    std::string name;
    Tev_FloatChannel* channel;
    float (*direct)(Tev_FloatChannel&, OdeService*);
    bool gated;
    Tev_FloatChannel* reference;
};

// The host's lookup over a parent with a given number of children, the
// wanted one last; and the same children as a flat list.
struct LookupPath {
    std::string name;
    int childCount;
    Kel_Channel* parent;
    std::vector<probe::FlatChild> flat;
};

// The same path over many channels, each with a body of its own and one
// shared vector, as in a scene of many bodies: evaluated one after another
// with the caches emptied before each round, as a world step empties them.
struct ColdPath {
    std::string name;
    std::vector<Kel_Channel*> commands;
    std::vector<Tev_FloatChannel*> infos;
    void (*directCommand)(Kel_Channel&, OdeService*);
    float (*directInfo)(Tev_FloatChannel&, OdeService*);
};

class BenchWorld {
public:
    // Channels of each cold path: a scene of 10,000 bodies.
    static constexpr int kColdChannels = 10000;

    // Aborts with a message when a plug-in does not load or a link is refused.
    BenchWorld();
    ~BenchWorld();
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    // Zeroes the accumulators of the bodies of the single-channel paths, so
    // that repeated forces never grow without bound.
    void ResetForces();
    // The same for the bodies of the cold paths.
    void ResetColdForces();
    // Writes over a buffer larger than the last-level cache.
    void EvictCaches();
    void AdvanceRenderCount() { m_Host->AdvanceRenderCount(); }
    OdeService* Service() { return &m_Service; }

    std::vector<CommandPath> m_Commands;
    std::vector<InfoPath> m_Infos;
    std::vector<LookupPath> m_Lookups;
    std::vector<ColdPath> m_Colds;

private:
    Kel_Channel* NewCommand(int32_t action, const std::vector<Kel_Channel*>& operands);
    Tev_FloatChannel* NewInfo(int32_t operation, const std::vector<Kel_Channel*>& operands);
    FixedBody* NewBody(int32_t elementCount = FixedBody::kElementCount);
    ConstantVector* NewVector(Vector value);
    ConstantFloat* NewFloat(float value);
    ConstantObject* NewObject(int32_t handle);
    void Link(Kel_Channel* parent, Kel_Channel* child);

    dWorldID m_World = nullptr;
    std::vector<dBodyID> m_Bodies;
    size_t m_HotBodies = 0;  // the first ones of m_Bodies
    std::vector<unsigned char> m_Evictor;
    SinkService m_Service;
    std::unique_ptr<corvane::Host> m_Host;
};

}  // namespace bench

#endif
