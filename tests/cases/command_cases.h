/* The command channel's cases, shared by the Windows smoke host and the
 * Linux minimal-host test: plain tables, each row a case with what the
 * channel must call (in order) and what must happen to real ODE bodies and
 * the service. Calls are logged as "Lookup(Body,0)" for a host lookup and
 * "owner.Operation" for the companions; float operands are the float
 * channel library's own channels, whose reads are not logged. */
#ifndef COMMAND_CASES_H
#define COMMAND_CASES_H

#include <stdint.h>

#include "case_support.h"
#include "ode_companions.h"

/* Numbers outside 0 to 15 (compared unsigned): no lookup, no call. */
inline constexpr int32_t kUnselectedCommands[] = {-1, 16, INT32_MIN, INT32_MAX};

/* Commands 0 to 7 on a body at the origin as it stands, or (turned) at
 * c = (1, 2, 3) a quarter turn about z, whose frame maps (x, y, z) to the
 * world vector (-y, x, z). Torques are r x F with r from the centre to the
 * point of application. */
struct BodyCommandCase {
    const char* name;
    int32_t command;
    bool turned;
    Vector operand0;
    Vector operand1;
    double force[3];
    double torque[3];
};
inline constexpr BodyCommandCase kBodyCommandCases[] = {
    /* r = (0, 1, 0), F = (1, 0, 0): r x F = (0, 0, -1). */
    {"ForceAtPosOnBodyAtOrigin", 4, false, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    /* The operands exchanged: r = (1, 0, 0), F = (0, 1, 0). */
    {"ForceAtPosOperandsExchanged", 4, false, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {"ForceIsInTheWorldFrame", 0, true, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}},
    {"TorqueIsInTheWorldFrame", 1, true, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
    {"RelativeForceTurnsWithTheBody", 2, true, {1, 2, 3}, {0, 0, 0}, {-2, 1, 3}, {0, 0, 0}},
    {"RelativeTorqueTurnsWithTheBody", 3, true, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {-2, 1, 3}},
    /* World point (1, 3, 3): r = (0, 1, 0) about the centre, not the origin. */
    {"ForceAtPosActsAboutTheCentre", 4, true, {1, 0, 0}, {1, 3, 3}, {1, 0, 0}, {0, 0, -1}},
    /* Body point (1, 0, 0): r = (0, 1, 0). */
    {"ForceAtRelPosTakesThePointInTheBodyFrame", 5, true, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, -1}},
    /* F = (0, 1, 0) in the world; world point (2, 2, 3): r = (1, 0, 0). */
    {"RelForceAtPosTakesTheForceInTheBodyFrame", 6, true, {1, 0, 0}, {2, 2, 3}, {0, 1, 0}, {0, 0, 1}},
    /* F = (0, 1, 0); body point (0, -1, 0): r = (1, 0, 0). */
    {"RelForceAtRelPosTakesBothInTheBodyFrame", 7, true, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}},
};

/* Every body command, all operands linked: the vectors are read before the
 * body is asked for, twice (the second answer goes to ODE); without a body,
 * once, and nothing reaches ODE. */
struct BodyCommandCallsCase {
    int32_t command;
    const char* calls[8];
    const char* callsWithoutBody[8];
};
#define CASE_FORCE_CALLS "Lookup(Body,0)", "Lookup(Vector,0)", "v0.GetVector", "body.GetBody"
#define CASE_POINT_CALLS \
    "Lookup(Body,0)", "Lookup(Vector,0)", "Lookup(Vector,1)", "v0.GetVector", "v1.GetVector", "body.GetBody"
inline constexpr BodyCommandCallsCase kBodyCommandCalls[] = {
    {0, {CASE_FORCE_CALLS, "body.GetBody"}, {CASE_FORCE_CALLS}},
    {1, {CASE_FORCE_CALLS, "body.GetBody"}, {CASE_FORCE_CALLS}},
    {2, {CASE_FORCE_CALLS, "body.GetBody"}, {CASE_FORCE_CALLS}},
    {3, {CASE_FORCE_CALLS, "body.GetBody"}, {CASE_FORCE_CALLS}},
    {4, {CASE_POINT_CALLS, "body.GetBody"}, {CASE_POINT_CALLS}},
    {5, {CASE_POINT_CALLS, "body.GetBody"}, {CASE_POINT_CALLS}},
    {6, {CASE_POINT_CALLS, "body.GetBody"}, {CASE_POINT_CALLS}},
    {7, {CASE_POINT_CALLS, "body.GetBody"}, {CASE_POINT_CALLS}},
};
#undef CASE_FORCE_CALLS
#undef CASE_POINT_CALLS

/* A missing operand: every lookup of the command, then nothing. */
struct MissingOperandCase {
    const char* name;
    int32_t command;
    bool body;
    int vectors;
    const char* calls[4];
};
inline constexpr MissingOperandCase kMissingOperandCases[] = {
    {"AddForceWithoutBody", 0, false, 1, {"Lookup(Body,0)", "Lookup(Vector,0)"}},
    {"AddForceWithoutVector", 0, true, 0, {"Lookup(Body,0)", "Lookup(Vector,0)"}},
    {"AddRelTorqueWithoutVector", 3, true, 0, {"Lookup(Body,0)", "Lookup(Vector,0)"}},
    {"AddForceAtPosWithoutPoint", 4, true, 1, {"Lookup(Body,0)", "Lookup(Vector,0)", "Lookup(Vector,1)"}},
    {"AddForceAtPosWithoutBody", 4, false, 2, {"Lookup(Body,0)", "Lookup(Vector,0)", "Lookup(Vector,1)"}},
    {"AddRelForceAtRelPosWithoutVectors", 7, true, 0, {"Lookup(Body,0)", "Lookup(Vector,0)", "Lookup(Vector,1)"}},
};

/* Two evaluations of command 0, force (3, 0, -1.5) N on 2 kg, before one
 * step of each size (s): v = 2 F dt / m, and the accumulator is cleared. */
inline constexpr float kTwoPushStepSizes[] = {1.0f / 60, 0.001f, 0.25f};

/* The service commands that pass float operand 0 unchanged, and where the
 * world service keeps it (m_LastFloat[slot]). */
struct ServiceFloatCase {
    int32_t command;
    const char* setter;
    int slot;
};
inline constexpr ServiceFloatCase kServiceFloatCases[] = {
    {9, "SetServiceFloatA", 0},  {11, "SetServiceFloatB", 1}, {12, "SetServiceFloatC", 2},
    {14, "SetServiceFloatD", 3}, {15, "SetServiceFloatE", 4},
};

/* Command 10: truncation toward zero to 64 bits, then the low 32 bits as a
 * signed number; what has no 64-bit truncation gives 0. Bits of the float. */
struct IntegerCase {
    const char* name;
    uint32_t valueBits;
    int32_t expected;
};
inline constexpr IntegerCase kIntegerCases[] = {
    {"TwoPointNine", 0x4039999Au, 2},                 /* 2.9 */
    {"MinusTwoPointNine", 0xC039999Au, -2},           /* -2.9 */
    {"MinusHalf", 0xBF000000u, 0},                    /* -0.5 */
    {"TwoToThe32Plus512", 0x4F800001u, 512},          /* 2^32 + 512 */
    {"MinusTwoToThe32Minus512", 0xCF800001u, -512},   /* low bits 0xFFFFFE00 */
    {"ThreeTimesTwoToThe31", 0x4FC00000u, INT32_MIN}, /* 0x1'8000'0000 */
    {"TwoToThe31", 0x4F000000u, INT32_MIN},
    {"MinusTwoToThe63", 0xDF000000u, 0}, /* fits exactly: low bits 0 */
    {"TwoToThe63", 0x5F000000u, 0},      /* one past the range */
    {"NotANumber", 0x7FC00000u, 0},
    {"PlusInfinity", 0x7F800000u, 0},
    {"MinusInfinity", 0xFF800000u, 0},
    {"TenToThe30", 0x7149F2CAu, 0},
    {"MinusTenToThe30", 0xF149F2CAu, 0},
};

/* Floats that commands 9, 11, 12, 14 and 15 pass on bit for bit. */
struct PassedFloat {
    const char* name;
    uint32_t bits;
};
inline constexpr PassedFloat kPassedFloats[] = {
    {"NaN", 0x7FC00000u},          {"MinusInfinity", 0xFF800000u},     {"Infinity", 0x7F800000u},
    {"NegativeZero", 0x80000000u}, {"SmallestSubnormal", 0x00000001u},
};

/* Command 13 over a body channel with `slots` guarded elements (value -1;
 * `nullAt` answers null, -1 for none) and element counts answered in turn
 * (`counts`, the last repeated; none: the number of slots). Float operand 0
 * at `first`, float operand 1 at `second` when `hasSecond`. `written` is
 * each element's value afterwards (-1: untouched). */
struct ElementCase {
    const char* name;
    bool body;
    bool hasFirst;
    float first;
    bool hasSecond;
    float second;
    int slots;
    int nullAt;
    int countCount;
    int32_t counts[2];
    const char* calls[CASE_MAX_CALLS];
    float written[5];
};
#define CASE_ELEMENT_LOOKUPS "Lookup(Float,0)", "Lookup(Float,1)", "Lookup(Body,0)"
inline constexpr ElementCase kElementCases[] = {
    {"AllElementsReadsTheCountAfterEachElement",
     true,
     true,
     2.5f,
     false,
     0,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElementCount", "body.GetElement(0)", "body.GetElementCount", "body.GetElement(1)",
      "body.GetElementCount", "body.GetElement(2)", "body.GetElementCount"},
     {2.5f, 2.5f, 2.5f, -1, -1}},
    {"AllElementsSkipsANullElement",
     true,
     true,
     2.5f,
     false,
     0,
     3,
     1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElementCount", "body.GetElement(0)", "body.GetElementCount", "body.GetElement(1)",
      "body.GetElementCount", "body.GetElement(2)", "body.GetElementCount"},
     {2.5f, -1, 2.5f, -1, -1}},
    {"AllElementsFollowsAGrowingCount",
     true,
     true,
     2.5f,
     false,
     0,
     5,
     -1,
     2,
     {1, 3},
     {CASE_ELEMENT_LOOKUPS, "body.GetElementCount", "body.GetElement(0)", "body.GetElementCount", "body.GetElement(1)",
      "body.GetElementCount", "body.GetElement(2)", "body.GetElementCount"},
     {2.5f, 2.5f, 2.5f, -1, -1}},
    {"AllElementsFollowsAShrinkingCount",
     true,
     true,
     2.5f,
     false,
     0,
     5,
     -1,
     2,
     {4, 1},
     {CASE_ELEMENT_LOOKUPS, "body.GetElementCount", "body.GetElement(0)", "body.GetElementCount"},
     {2.5f, -1, -1, -1, -1}},
    {"AllElementsStopsAtACountOfZero",
     true,
     true,
     2.5f,
     false,
     0,
     5,
     -1,
     2,
     {0, 5},
     {CASE_ELEMENT_LOOKUPS, "body.GetElementCount"},
     {-1, -1, -1, -1, -1}},
    {"AllElementsStopsAtANegativeCount",
     true,
     true,
     2.5f,
     false,
     0,
     5,
     -1,
     2,
     {-3, 5},
     {CASE_ELEMENT_LOOKUPS, "body.GetElementCount"},
     {-1, -1, -1, -1, -1}},
    /* Indexed: float operand 0 truncated toward zero, passed on unchecked. */
    {"IndexOnePointSeven",
     true,
     true,
     1.7f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(1)"},
     {-1, 5.0f, -1, -1, -1}},
    {"IndexMinusHalf",
     true,
     true,
     -0.5f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(0)"},
     {5.0f, -1, -1, -1, -1}},
    {"IndexTwo",
     true,
     true,
     2.0f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(2)"},
     {-1, -1, 5.0f, -1, -1}},
    {"IndexMinusOne",
     true,
     true,
     -1.0f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(-1)"},
     {-1, -1, -1, -1, -1}},
    {"IndexEqualToCount",
     true,
     true,
     3.0f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(3)"},
     {-1, -1, -1, -1, -1}},
    {"IndexHuge",
     true,
     true,
     1e30f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(0)"},
     {5.0f, -1, -1, -1, -1}},
    {"IndexMinusTwoPointNine",
     true,
     true,
     -2.9f,
     true,
     5.0f,
     3,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(-2)"},
     {-1, -1, -1, -1, -1}},
    {"IndexOfANullElement",
     true,
     true,
     1.0f,
     true,
     5.0f,
     3,
     1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS, "body.GetElement(1)"},
     {-1, -1, -1, -1, -1}},
    {"WithoutAnyFloatOperand",
     true,
     false,
     0,
     false,
     0,
     1,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS},
     {-1, -1, -1, -1, -1}},
    {"WithoutABodyOperand",
     false,
     true,
     1.0f,
     true,
     5.0f,
     0,
     -1,
     0,
     {0, 0},
     {CASE_ELEMENT_LOOKUPS},
     {-1, -1, -1, -1, -1}},
};
#undef CASE_ELEMENT_LOOKUPS

#endif
