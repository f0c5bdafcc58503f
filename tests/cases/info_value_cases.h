/* The info value channel's cases, shared by the Windows smoke host and the
 * Linux minimal-host test: plain tables of what each evaluation must call
 * (in order) and answer, over a real ODE body. Calls are logged as in
 * command_cases.h, the host's render-count question as "CheckRenderCount". */
#ifndef INFO_VALUE_CASES_H
#define INFO_VALUE_CASES_H

#include <stdint.h>

#include "case_support.h"

/* The scene of the row table: one 2 kg box body at c = (2, 10, 11) m with
 * v = (3, 4, 12) m/s (|v| = 13), w = (2, 3, 6) rad/s (|w| = 7, |c| = 15),
 * force (2, 6, 9) N accumulated (|F| = 11), its object channel, and the point
 * p = c + r, r = (-3, 3, -3): v + w x r = (-24, -8, 27), length 37.
 * Object rows: mass 2 kg, linear kinetic energy m v^2 / 2 = 169 J, z 11 m;
 * row 3, the service's one body. Every answer is a different number. */
inline constexpr double kRowScenePosition[3] = {2, 10, 11};
inline constexpr double kRowSceneVelocity[3] = {3, 4, 12};
inline constexpr double kRowSceneSpin[3] = {2, 3, 6};
inline constexpr double kRowSceneForce[3] = {2, 6, 9};
inline constexpr double kRowSceneMass = 2;
inline constexpr float kRowScenePoint[3] = {-1, 13, 8};
/* A last value that no row computes. */
inline constexpr float kStoredValue = 99.5f;

#define CASE_GATE "CheckRenderCount"
#define CASE_OBJECT(query) CASE_GATE, "Lookup(Object,0)", "object.GetObjectHandle", "service." query "(1)"
#define CASE_BODY_VECTOR(vector) CASE_GATE, "Lookup(Body,0)", "body." vector
#define CASE_POINT \
    CASE_GATE, "Lookup(Body,0)", "Lookup(Vector,0)", "point.GetVector", "body.GetBody", "body.GetPointVector"

struct InfoRowCase {
    int32_t row;
    const char* calls[8];
    float value;
};
/* Indexed by the row number. */
inline constexpr InfoRowCase kInfoRows[] = {
    {0, {CASE_OBJECT("QueryObjectFloatA")}, 2.0f},
    {1, {CASE_OBJECT("QueryObjectFloatB")}, 169.0f},
    {2, {CASE_OBJECT("QueryObjectFloatC")}, 11.0f},
    {3, {CASE_GATE, "service.QueryServiceCount"}, 1.0f},
    {4, {CASE_BODY_VECTOR("GetBodyVectorA")}, 13.0f},
    {5, {CASE_BODY_VECTOR("GetBodyVectorB")}, 7.0f},
    {6, {CASE_BODY_VECTOR("GetBodyVectorC")}, 15.0f},
    {7, {CASE_BODY_VECTOR("GetBodyVectorD")}, 11.0f},
    {8, {CASE_POINT}, 37.0f},
    {9, {CASE_POINT}, -24.0f},
    {10, {CASE_POINT}, -8.0f},
    {11, {CASE_POINT}, 27.0f},
    {12, {CASE_BODY_VECTOR("GetBodyVectorA")}, 3.0f},
    {13, {CASE_BODY_VECTOR("GetBodyVectorA")}, 4.0f},
    {14, {CASE_BODY_VECTOR("GetBodyVectorA")}, 12.0f},
};

/* The rows that ask a body channel for a vector without asking GetBody: the
 * same calls and answers while it has no body. */
inline constexpr int32_t kBodylessRows[] = {4, 5, 6, 7, 12, 13, 14};

/* Once the channel has computed in this render count, nothing but the gate
 * is called, whatever the number. */
inline constexpr int32_t kClosedGateNumbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1};

/* Numbers outside 0 to 14 (compared unsigned): the gate, then nothing. */
inline constexpr int32_t kUnknownOperations[] = {15, 16, -1, INT32_MIN, INT32_MAX};

/* A missing operand: no companion is called; the point rows look up both
 * operands before testing either. */
struct InfoMissingCase {
    const char* name;
    int32_t row;
    bool object;
    bool body;
    bool vector;
    const char* calls[4];
};
#define CASE_POINT_LOOKUPS CASE_GATE, "Lookup(Body,0)", "Lookup(Vector,0)"
inline constexpr InfoMissingCase kInfoMissingCases[] = {
    {"Row0NoObject", 0, false, true, true, {CASE_GATE, "Lookup(Object,0)"}},
    {"Row1NoObject", 1, false, true, true, {CASE_GATE, "Lookup(Object,0)"}},
    {"Row2NoObject", 2, false, true, true, {CASE_GATE, "Lookup(Object,0)"}},
    {"Row4NoBody", 4, true, false, true, {CASE_GATE, "Lookup(Body,0)"}},
    {"Row7NoBody", 7, true, false, true, {CASE_GATE, "Lookup(Body,0)"}},
    {"Row12NoBody", 12, true, false, true, {CASE_GATE, "Lookup(Body,0)"}},
    {"Row14NoBody", 14, true, false, true, {CASE_GATE, "Lookup(Body,0)"}},
    {"Row8NoBody", 8, true, false, true, {CASE_POINT_LOOKUPS}},
    {"Row8NoVector", 8, true, true, false, {CASE_POINT_LOOKUPS}},
    {"Row9NoVector", 9, true, true, false, {CASE_POINT_LOOKUPS}},
    {"Row11NoBody", 11, true, false, true, {CASE_POINT_LOOKUPS}},
    {"Row8Nothing", 8, false, false, false, {CASE_POINT_LOOKUPS}},
};

/* The point rows while GetBody answers null: the point is read once, the
 * point vector not asked for, and the last value stays. */
inline constexpr int32_t kPointRows[] = {8, 9, 10, 11};
inline constexpr const char* kPointRowCallsWithoutBody[] = {CASE_POINT_LOOKUPS, "point.GetVector", "body.GetBody",
                                                            NULL};
#undef CASE_POINT_LOOKUPS
#undef CASE_POINT
#undef CASE_BODY_VECTOR
#undef CASE_OBJECT

/* Row 4 over the body's linear velocity: the length formed in double and
 * rounded to float once. Bits of the components and of the length;
 * `exact` or within 4 units in the last place. */
struct LengthCase {
    const char* name;
    uint32_t x, y, z;
    uint32_t length;
    bool exact;
};
inline constexpr LengthCase kLengthCases[] = {
    {"ThreeFourZero", 0x40400000u, 0x40800000u, 0u, 0x40A00000u, true},
    {"Zero", 0u, 0u, 0u, 0u, true},
    {"NegativeComponents", 0xC0400000u, 0u, 0xC0800000u, 0x40A00000u, true},
    /* The squares, 1e40, lie beyond the float range: sqrt(2) 1e20. */
    {"SquaresAboveFloatRange", 0x60AD78ECu, 0x60AD78ECu, 0u, 0x60F553B3u, false},
    /* The square, 1e-60, lies below the float range. */
    {"SquareBelowFloatRange", 0x0DA24260u, 0u, 0u, 0x0DA24260u, true},
    /* sqrt(3) 1e-20 */
    {"SmallComponents", 0x1E3CE508u, 0x1E3CE508u, 0x1E3CE508u, 0x1EA3966Bu, false},
    {"Infinite", 0u, 0xFF800000u, 0u, 0x7F800000u, true},
    {"NaNComponent", 0u, 0u, 0x7FC00000u, 0x7FC00000u, false},
    /* A NaN beside an infinity still gives NaN. */
    {"NaNBesideInfinity", 0x7F800000u, 0x7FC00000u, 0u, 0x7FC00000u, false},
    /* Beyond the float range the length rounds as IEEE rounding does. */
    {"JustAboveLargestFloat", 0x7F7FFFFFu, 0x7149F2CAu, 0u, 0x7F7FFFFFu, true},
    {"LargestFloat", 0u, 0u, 0xFF7FFFFFu, 0x7F7FFFFFu, true},
    {"BeyondFloatRange", 0x7F7FFFFFu, 0x7F7FFFFFu, 0u, 0x7F800000u, true},
};

/* Lengths of (1e20, 0, 1e20) stay finite under the other length rows:
 * sqrt(2) 1e20. */
inline constexpr int32_t kOtherLengthRows[] = {5, 6, 7, 8};

/* Components pass through bit for bit (rows 9 to 11 of the point vector,
 * 12 to 14 of the body's velocity). */
inline constexpr int32_t kComponentRows[] = {9, 10, 11, 12, 13, 14};
struct ComponentValue {
    const char* name;
    uint32_t bits;
};
inline constexpr ComponentValue kComponentValues[] = {
    {"MinusTwo", 0xC0000000u},          {"NegativeZero", 0x80000000u},   {"Infinity", 0x7F800000u},
    {"MinusInfinity", 0xFF800000u},     {"NaNWithPayload", 0x7FC12345u}, {"NegativeNaN", 0xFFC00001u},
    {"SmallestSubnormal", 0x00000001u},
};

/* Row 3 needs no operand; the count is converted to the nearest float. */
struct CountCase {
    int32_t count;
    float value;
};
inline constexpr CountCase kCountCases[] = {
    {0, 0.0f},
    {5, 5.0f},
    {-1, -1.0f},
    {(1 << 24) + 1, 16777216.0f}, /* ties to even */
    {(1 << 24) + 3, 16777220.0f}, /* ties to even, upward */
    {INT32_MAX, 2147483648.0f},
    {INT32_MIN, -2147483648.0f},
};

/* Object handles reach the query unchanged (rows 0 to 2 each). */
inline constexpr int32_t kHandles[] = {0, -1, INT32_MIN, INT32_MAX};

/* A 2 m x 1 m x 0.5 m box of 3 kg at (0, 0, 10) pushed by command 4 with
 * F = (0, 6, 0) N at the end of its long axis, r = (1, 0, 0) m, for one step
 * of h (s), then read by every row:
 *   v = h F / m = (0, 2h, 0); torque r x F = (0, 0, 6) N m,
 *   Izz = m (lx^2 + ly^2) / 12 = 1.25 kg m^2, w = (0, 0, 4.8h) rad/s;
 *   centre (0, 2h^2, 10) after the step (position follows the new v);
 *   point q = c + (0, 1, 0): v + w x (q - c) = (-4.8h, 2h, 0), length 5.2h;
 *   linear kinetic energy m v^2 / 2 = 6h^2 J. */
inline constexpr float kPushStepSizes[] = {0.1f, 1.0f / 60.0f, 0.004f};

#undef CASE_GATE

#endif
