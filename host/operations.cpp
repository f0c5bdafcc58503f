// The command and operation tables of the two channel types.
#include "operations.h"

#include <cstddef>
#include <initializer_list>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"

namespace chost {
namespace {

// Answers what a command or info operation is called, which operands it looks up and, for
// operations, in which unit it reports. Two constant tables hold the answers, and a number is used
// directly as the row index. Checks at compile time keep each row at the index of its enum value,
// so the lookups needn't search. Numbers arrive as plain integers, so each lookup tests the range
// first and has a fallback for unknown ones. The functions at the end sort commands by what they
// act on and by the frame of their vectors, from the enum values alone.
struct Row {
    const char* name;
    OperandUse use;
    const char* unit;
};
// Each row names its number, and the rows stand in number order.
struct CommandRow {
    // Read only by the check at compile time; the lookups go by position.
    OdeCommand number;
    Row row;
};
// The field names match those of CommandRow, so that InNumberOrder works on both tables.
struct OperationRow {
    InfoOperation number;
    Row row;
};

// {objects, bodies, vectors, floats, optional floats}
constexpr CommandRow kCommands[] = {
    {OdeCommand::AddForce, {"add force", {0, 1, 1, 0, 0}, ""}},
    {OdeCommand::AddTorque, {"add torque", {0, 1, 1, 0, 0}, ""}},
    {OdeCommand::AddRelForce, {"add relative force", {0, 1, 1, 0, 0}, ""}},
    {OdeCommand::AddRelTorque, {"add relative torque", {0, 1, 1, 0, 0}, ""}},
    {OdeCommand::AddForceAtPos, {"add force at position", {0, 1, 2, 0, 0}, ""}},
    {OdeCommand::AddForceAtRelPos, {"add force at relative position", {0, 1, 2, 0, 0}, ""}},
    {OdeCommand::AddRelForceAtPos, {"add relative force at position", {0, 1, 2, 0, 0}, ""}},
    {OdeCommand::AddRelForceAtRelPos, {"add relative force at relative position", {0, 1, 2, 0, 0}, ""}},
    {OdeCommand::SetServiceVector, {"set gravity", {0, 0, 1, 0, 0}, ""}},
    {OdeCommand::SetServiceFloatA, {"set step size", {0, 0, 0, 1, 0}, ""}},
    {OdeCommand::SetServiceInteger, {"set solver iterations", {0, 0, 0, 1, 0}, ""}},
    {OdeCommand::SetServiceFloatB, {"set error reduction (ERP)", {0, 0, 0, 1, 0}, ""}},
    {OdeCommand::SetServiceFloatC, {"set constraint force mixing (CFM)", {0, 0, 0, 1, 0}, ""}},
    {OdeCommand::SetElementValue, {"set element value (friction)", {0, 1, 0, 1, 1}, ""}},
    {OdeCommand::SetServiceFloatD, {"set linear damping", {0, 0, 0, 1, 0}, ""}},
    {OdeCommand::SetServiceFloatE, {"set angular damping", {0, 0, 0, 1, 0}, ""}},
};

// The operand columns are in the same order as in kCommands: "point speed" takes one body and one
// vector.
constexpr OperationRow kOperations[] = {
    {InfoOperation::ObjectFloatA, {"mass", {1, 0, 0, 0, 0}, "kg"}},
    {InfoOperation::ObjectFloatB, {"kinetic energy", {1, 0, 0, 0, 0}, "J"}},
    {InfoOperation::ObjectFloatC, {"height", {1, 0, 0, 0, 0}, "m"}},
    {InfoOperation::ServiceCount, {"body count", {0, 0, 0, 0, 0}, ""}},
    {InfoOperation::BodyVectorALength, {"speed", {0, 1, 0, 0, 0}, "m/s"}},
    {InfoOperation::BodyVectorBLength, {"spin rate", {0, 1, 0, 0, 0}, "rad/s"}},
    {InfoOperation::BodyVectorCLength, {"distance from origin", {0, 1, 0, 0, 0}, "m"}},
    {InfoOperation::BodyVectorDLength, {"force magnitude", {0, 1, 0, 0, 0}, "N"}},
    {InfoOperation::PointVectorLength, {"point speed", {0, 1, 1, 0, 0}, "m/s"}},
    {InfoOperation::PointVectorX, {"point velocity x", {0, 1, 1, 0, 0}, "m/s"}},
    {InfoOperation::PointVectorY, {"point velocity y", {0, 1, 1, 0, 0}, "m/s"}},
    {InfoOperation::PointVectorZ, {"point velocity z", {0, 1, 1, 0, 0}, "m/s"}},
    {InfoOperation::BodyVectorAX, {"velocity x", {0, 1, 0, 0, 0}, "m/s"}},
    {InfoOperation::BodyVectorAY, {"velocity y", {0, 1, 0, 0, 0}, "m/s"}},
    {InfoOperation::BodyVectorAZ, {"velocity z", {0, 1, 0, 0, 0}, "m/s"}},
};

// Takes the array by reference so that its length is deduced, and is constexpr so that
// static_assert can run it.
template <class Rows, size_t count>
constexpr bool InNumberOrder(const Rows (&rows)[count]) {
    // If rows 3 and 4 were swapped, rows[3].number would be 4 and the build would stop.
    for (size_t i = 0; i < count; ++i)
        if (static_cast<size_t>(rows[i].number) != i) return false;
    return true;
}
// The order check alone would pass a table that lacks its last row, so the length is compared as
// well.
static_assert(sizeof kCommands / sizeof kCommands[0] == kCommandCount && InNumberOrder(kCommands),
              "one row per command, in number order");
static_assert(sizeof kOperations / sizeof kOperations[0] == kOperationCount && InNumberOrder(kOperations),
              "one row per operation, in number order");

// The number is signed, so negative values must be refused too. With the 16 commands, 0 to 15
// pass.
bool InRange(int32_t n, int32_t count) { return n >= 0 && n < count; }

}  // namespace

// Null for an unknown number, so test the result before printing it.
const char* CommandName(int32_t command) {
    return InRange(command, kCommandCount) ? kCommands[command].row.name : nullptr;
}
const char* OperationName(int32_t operation) {
    return InRange(operation, kOperationCount) ? kOperations[operation].row.name : nullptr;
}
// Never null, unlike the names. An empty unit doesn't mean an unknown number: "body count" has
// none either.
const char* OperationUnit(int32_t operation) {
    return InRange(operation, kOperationCount) ? kOperations[operation].row.unit : "";
}
OperandUse CommandOperands(int32_t command) {
    return InRange(command, kCommandCount) ? kCommands[command].row.use : OperandUse{};
}
OperandUse OperationOperands(int32_t operation) {
    return InRange(operation, kOperationCount) ? kOperations[operation].row.use : OperandUse{};
}

namespace {

// Compares as integers, so a number outside the enum simply matches nothing and needs no range
// check.
bool Is(int32_t command, std::initializer_list<OdeCommand> commands) {
    for (OdeCommand c : commands) {
        if (command == int32_t(c)) return true;
    }
    return false;
}

}  // namespace

// Relies on the enum order: the eight adding commands are numbers 0 to 7, and the setting ones
// start at 8.
bool AddsToBody(int32_t command) {
    return command >= int32_t(OdeCommand::AddForce) && command <= int32_t(OdeCommand::AddRelForceAtRelPos);
}
bool IsTorque(int32_t command) { return Is(command, {OdeCommand::AddTorque, OdeCommand::AddRelTorque}); }
// Concerns the force or torque itself, not the point it acts at: AddRelForceAtPos is true here but
// false in PointInBodyFrame.
bool VectorInBodyFrame(int32_t command) {
    return Is(command, {OdeCommand::AddRelForce, OdeCommand::AddRelTorque, OdeCommand::AddRelForceAtPos,
                        OdeCommand::AddRelForceAtRelPos});
}
// These are the four commands with two vectors in kCommands, so the list and the table must change
// together.
bool HasPoint(int32_t command) {
    return Is(command, {OdeCommand::AddForceAtPos, OdeCommand::AddForceAtRelPos, OdeCommand::AddRelForceAtPos,
                        OdeCommand::AddRelForceAtRelPos});
}
// False also for commands without a point, so ask HasPoint first.
bool PointInBodyFrame(int32_t command) {
    return Is(command, {OdeCommand::AddForceAtRelPos, OdeCommand::AddRelForceAtRelPos});
}

}  // namespace chost
