// The reference paths: the same host lookups, companion calls and ODE calls
// as a channel evaluation, written straight out without the channel. Every
// function lives in namespace direct (or probe, for the host's lookup on its
// own) so that the instruction counter can single them out by name; none of
// them calls another.
#ifndef DIRECT_PATHS_H
#define DIRECT_PATHS_H

#include <cstdint>

#include "corvane.h"
#include "float_channel.h"
#include "ode_companions.h"

namespace direct {

// Commands, given the channel whose children are the operands.
void AddForce(Kel_Channel& self, OdeService* service);
void AddForceAtPos(Kel_Channel& self, OdeService* service);
void AddRelForceAtRelPos(Kel_Channel& self, OdeService* service);
void ServiceVector(Kel_Channel& self, OdeService* service);
void ServiceInteger(Kel_Channel& self, OdeService* service);
void ElementValueAll(Kel_Channel& self, OdeService* service);
void ElementValueIndexed(Kel_Channel& self, OdeService* service);

// Info values: the render gate, the lookups, the companion calls, then the
// result stored where the channel keeps it.
float ObjectFloatA(Tev_FloatChannel& self, OdeService* service);
float ServiceCount(Tev_FloatChannel& self, OdeService* service);
float LengthA(Tev_FloatChannel& self, OdeService* service);
float PointLength(Tev_FloatChannel& self, OdeService* service);
float VectorAX(Tev_FloatChannel& self, OdeService* service);

}  // namespace direct

namespace probe {

// One child of a flat, contiguous child list: the least any host could scan.
struct FlatChild {
    GUID type;
    GUID baseType;
    Kel_Channel* channel;
};

// The host's lookup, nothing else.
Kel_Channel* Lookup(Kel_Channel& parent, GUID type, int index);
// The same answer from a flat list, for comparison.
Kel_Channel* FlatLookup(const FlatChild* children, int count, GUID type, int index);

}  // namespace probe

#endif
