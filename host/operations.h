// What each command and info value operation is called and which operands
// it looks up: the host program's knowledge of the two channel types, used
// for messages, the summary and the operand check at load.
#ifndef CHANNEL_HOST_OPERATIONS_H
#define CHANNEL_HOST_OPERATIONS_H

#include <cstdint>

namespace chost {

// The channels' numbers run 0 to OdeCommand::Last and InfoOperation::Last.
constexpr int32_t kCommandCount = 16;
constexpr int32_t kOperationCount = 15;

// Operands a command or operation looks up: how many of each kind, by
// index from 0. `optionalFloats` more float operands change what the
// command does when present.
struct OperandUse {
    int objects = 0;
    int bodies = 0;
    int vectors = 0;
    int floats = 0;
    int optionalFloats = 0;
};

// Null outside 0..kCommandCount-1.
const char* CommandName(int32_t command);
// Null outside 0..kOperationCount-1.
const char* OperationName(int32_t operation);
// Unit of an operation's value, for the plot's legend; "" when none.
const char* OperationUnit(int32_t operation);
OperandUse CommandOperands(int32_t command);
OperandUse OperationOperands(int32_t operation);

// Commands 0 to 7 add a force or a torque to a body; which of them take the
// vector or the point in the body's frame, and which act at a point.
bool AddsToBody(int32_t command);
bool IsTorque(int32_t command);
bool VectorInBodyFrame(int32_t command);
bool HasPoint(int32_t command);
bool PointInBodyFrame(int32_t command);

}  // namespace chost

#endif
