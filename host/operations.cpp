// The command and operation tables of the two channel types.
#include "operations.h"

namespace chost {
namespace {

struct Row {
    const char* name;
    OperandUse use;
    const char* unit;
};

// {objects, bodies, vectors, floats, optional floats}
const Row kCommands[kCommandCount] = {
    {"add force", {0, 1, 1, 0, 0}, ""},
    {"add torque", {0, 1, 1, 0, 0}, ""},
    {"add relative force", {0, 1, 1, 0, 0}, ""},
    {"add relative torque", {0, 1, 1, 0, 0}, ""},
    {"add force at position", {0, 1, 2, 0, 0}, ""},
    {"add force at relative position", {0, 1, 2, 0, 0}, ""},
    {"add relative force at position", {0, 1, 2, 0, 0}, ""},
    {"add relative force at relative position", {0, 1, 2, 0, 0}, ""},
    {"set gravity", {0, 0, 1, 0, 0}, ""},
    {"set step size", {0, 0, 0, 1, 0}, ""},
    {"set solver iterations", {0, 0, 0, 1, 0}, ""},
    {"set error reduction (ERP)", {0, 0, 0, 1, 0}, ""},
    {"set constraint force mixing (CFM)", {0, 0, 0, 1, 0}, ""},
    {"set element value (friction)", {0, 1, 0, 1, 1}, ""},
    {"set linear damping", {0, 0, 0, 1, 0}, ""},
    {"set angular damping", {0, 0, 0, 1, 0}, ""},
};

const Row kOperations[kOperationCount] = {
    {"mass", {1, 0, 0, 0, 0}, "kg"},
    {"kinetic energy", {1, 0, 0, 0, 0}, "J"},
    {"height", {1, 0, 0, 0, 0}, "m"},
    {"body count", {0, 0, 0, 0, 0}, ""},
    {"speed", {0, 1, 0, 0, 0}, "m/s"},
    {"spin rate", {0, 1, 0, 0, 0}, "rad/s"},
    {"distance from origin", {0, 1, 0, 0, 0}, "m"},
    {"force magnitude", {0, 1, 0, 0, 0}, "N"},
    {"point speed", {0, 1, 1, 0, 0}, "m/s"},
    {"point velocity x", {0, 1, 1, 0, 0}, "m/s"},
    {"point velocity y", {0, 1, 1, 0, 0}, "m/s"},
    {"point velocity z", {0, 1, 1, 0, 0}, "m/s"},
    {"velocity x", {0, 1, 0, 0, 0}, "m/s"},
    {"velocity y", {0, 1, 0, 0, 0}, "m/s"},
    {"velocity z", {0, 1, 0, 0, 0}, "m/s"},
};

bool InRange(int32_t n, int32_t count) { return n >= 0 && n < count; }

}  // namespace

const char* CommandName(int32_t command) { return InRange(command, kCommandCount) ? kCommands[command].name : nullptr; }
const char* OperationName(int32_t operation) {
    return InRange(operation, kOperationCount) ? kOperations[operation].name : nullptr;
}
const char* OperationUnit(int32_t operation) {
    return InRange(operation, kOperationCount) ? kOperations[operation].unit : "";
}
OperandUse CommandOperands(int32_t command) {
    return InRange(command, kCommandCount) ? kCommands[command].use : OperandUse{};
}
OperandUse OperationOperands(int32_t operation) {
    return InRange(operation, kOperationCount) ? kOperations[operation].use : OperandUse{};
}

}  // namespace chost
