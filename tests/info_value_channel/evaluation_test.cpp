// GetFloat of the info value channel over spy operands: the render-count
// gate, which companion calls each operation number makes and in what
// order, how their answers become the value, and when the last value stays.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "info_fixture.h"

namespace {

using info_fixture::Bits;
using info_fixture::FromBits;
using testing_support::SpyBody;
using testing_support::SpyObject;
using testing_support::SpyVector;
using Calls = std::vector<std::string>;

// Held exactly by a float, so EXPECT_EQ can tell a kept value from a recomputed one without
// tolerance. A new row or operand set must not yield 99.5, or a test that expects the value to
// stay could pass by accident.
constexpr float kStored = 99.5f;  // a last value no row below computes
constexpr int32_t kHandle = 42;
const char* const kGate = "CheckRenderCount";

// Every operand linked, each answer distinct, so that a row reading the
// wrong operand or the wrong component shows in its value.
class InfoValueLinked : public info_fixture::InfoValueHost {
protected:
    void SetUp() override {
        InfoValueHost::SetUp();
        // ASSERT in the base SetUp leaves only that function, so without this test a failed
        // library load would go on to link operands to a null info.
        if (HasFatalFailure()) return;
        object = LinkObject();
        body = LinkBody();
        point = LinkVector();
        object->handle = kHandle;
        service.floatA = 1.5f;
        service.floatB = 2.5f;
        service.floatC = 3.5f;
        service.serviceCount = 17;
        // Whole-number lengths keep the expected values exact: 9 + 16 + 144 = 169, whose root is
        // 13. The four lengths, the point vector's 9 and the components the rows read all differ,
        // which is what exposes a swapped operand.
        body->vectorA = {3, 4, 12};       // length 13
        body->vectorB = {2, 3, 6};        // length 7
        body->vectorC = {2, 10, 11};      // length 15
        body->vectorD = {2, 6, 9};        // length 11
        body->pointVector = {6, -6, -3};  // length 9
        // All three are exact in binary and differ in size, so the text "Body.GetPointVector(0.5,
        // -1.5, 2.5)" in the expected calls also proves the order in which they are passed on.
        point->value = {0.5f, -1.5f, 2.5f};
        info->m_FloatValue = kStored;
    }

    // Link gives each spy to the host through Adopt, so the fixture never deletes them. After
    // host.Destroy on one of them its pointer must not be used again.
    SpyObject* object = nullptr;
    SpyBody* body = nullptr;
    SpyVector* point = nullptr;
};

// Expected calls of rows 0 to 2: the handle is read from the object channel first and then passed
// to the service, which for QueryObjectFloatA ends in "service.QueryObjectFloatA(42)".
Calls ObjectQueryCalls(const char* query) {
    return {kGate, "Lookup(Object, 0)", "Object.GetObjectHandle",
            std::string("service.") + query + "(" + std::to_string(kHandle) + ")"};
}
// GetBody is left out on purpose of the expected list: conversations are compared whole, so a
// vector row that began to ask for the body would fail here.
Calls BodyVectorCalls(const char* vector) { return {kGate, "Lookup(Body, 0)", std::string("Body.") + vector}; }
// The order is part of the contract: both lookups, then the point, then the body test, and the
// point query last. InfoValuePointRowWithoutBody expects the same list cut off after Body.GetBody.
const Calls kPointRowCalls = {kGate,
                              "Lookup(Body, 0)",
                              "Lookup(Vector, 0)",
                              "Vector.GetVector",
                              "Body.GetBody",
                              "Body.GetPointVector(0.5, -1.5, 2.5)"};

struct RowCase {
    // One number serves as both the operation type set on the channel and the suffix of the test
    // name, so it must be unique in the table.
    int32_t row;
    Calls conversation;
    float value;
};

// Short parameter texts for test listings.
void PrintTo(const RowCase& c, std::ostream* os) { *os << "row " << c.row; }

// Expected values follow from the operands InfoValueLinked::SetUp sets, so the two change
// together. Rows 4 to 7 are lengths of vectors A to D, row 8 is the length of the point vector (36
// + 36 + 9 = 81, root 9), rows 9 to 11 are its x, y and z, and rows 12 to 14 are x, y and z of
// vector A.
std::vector<RowCase> AllRows() {
    return {
        {0, ObjectQueryCalls("QueryObjectFloatA"), 1.5f},
        {1, ObjectQueryCalls("QueryObjectFloatB"), 2.5f},
        {2, ObjectQueryCalls("QueryObjectFloatC"), 3.5f},
        {3, {kGate, "service.QueryServiceCount"}, 17.0f},
        {4, BodyVectorCalls("GetBodyVectorA"), 13.0f},
        {5, BodyVectorCalls("GetBodyVectorB"), 7.0f},
        {6, BodyVectorCalls("GetBodyVectorC"), 15.0f},
        {7, BodyVectorCalls("GetBodyVectorD"), 11.0f},
        {8, kPointRowCalls, 9.0f},
        {9, kPointRowCalls, 6.0f},
        {10, kPointRowCalls, -6.0f},
        {11, kPointRowCalls, -3.0f},
        {12, BodyVectorCalls("GetBodyVectorA"), 3.0f},
        {13, BodyVectorCalls("GetBodyVectorA"), 4.0f},
        {14, BodyVectorCalls("GetBodyVectorA"), 12.0f},
    };
}

// Picks rows 4 to 7 and 12 to 14 out of the full table, so their expectations exist once. The
// open-ended test for 12 and above holds only while each row added there is a plain body vector
// row too.
std::vector<RowCase> BodyVectorRows() {
    std::vector<RowCase> rows;
    for (const RowCase& row : AllRows()) {
        if ((row.row >= 4 && row.row <= 7) || row.row >= 12) rows.push_back(row);
    }
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<RowCase>& info) { return "Row" + std::to_string(info.param.row); }

// GoogleTest allows only letters, digits and underscores in these names, so a minus sign is
// spelled out. The 64-bit parameter matters for INT32_MIN, whose negation overflows 32 bits; here
// it becomes "Minus2147483648".
std::string SignedName(int64_t value) { return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value); }

std::string NumberName(const ::testing::TestParamInfo<int32_t>& info) { return "Number" + SignedName(info.param); }

// The fixture already derives from Test, so only WithParamInterface is mixed in for GetParam.
// TestWithParam would bring in a second Test base.
class InfoValueRows : public InfoValueLinked, public ::testing::WithParamInterface<RowCase> {};

TEST_P(InfoValueRows, ComputesTheRowFromItsOperandsAndStoresIt) {
    info->SetOperationType(GetParam().row);
    // Evaluate opens a new render count and clears both logs just before GetFloat, so the
    // conversation checked next holds this one evaluation and nothing from the set-up.
    const float value = Evaluate();
    EXPECT_EQ(Conversation(), GetParam().conversation);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(info->m_FloatValue, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, InfoValueRows, ::testing::ValuesIn(AllRows()), RowName);

// Only the point rows ask GetBody: the other body rows use a body channel's
// vectors also while it has no body.
class InfoValueBodylessRows : public InfoValueLinked, public ::testing::WithParamInterface<RowCase> {};

TEST_P(InfoValueBodylessRows, StillAskTheBodyChannelForItsVector) {
    // Replaces the non-null pointer LinkBody put in, while the channel itself stays linked. The
    // expectations are those of the full table, unchanged.
    body->bodies = {nullptr};
    info->SetOperationType(GetParam().row);
    const float value = Evaluate();
    EXPECT_EQ(Conversation(), GetParam().conversation);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(info->m_FloatValue, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(VectorRows, InfoValueBodylessRows, ::testing::ValuesIn(BodyVectorRows()), RowName);

// The gate comes first: once the channel has computed in this render count,
// nothing else is called whatever the operation number.
class InfoValueClosedGate : public InfoValueLinked, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InfoValueClosedGate, AnswersTheStoredValueAndCallsNothingElse) {
    // 15 selects no row, so the call below uses up the gate without touching an operand or the
    // stored value.
    info->SetOperationType(15);
    NextFrame();
    info->GetFloat();  // takes this render count's computation
    info->SetOperationType(GetParam());
    info->m_FloatValue = kStored;
    // Forget and not NextFrame: the logs must be emptied without a new render count, which would
    // open the gate again.
    Forget();

    EXPECT_EQ(info->GetFloat(), kStored);
    EXPECT_EQ(Conversation(), (Calls{kGate}));
    // Counts the host's whole journal, so the gate question is the only call it recorded since
    // Forget.
    EXPECT_EQ(host.Journal().size(), 1u);
    EXPECT_EQ(info->m_FloatValue, kStored);
}

INSTANTIATE_TEST_SUITE_P(EveryNumber, InfoValueClosedGate,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1), NumberName);

// Numbers outside 0 to 14, negative ones included (compared unsigned),
// select nothing, but the gate is still asked first.
class InfoValueUnknownNumber : public InfoValueLinked, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InfoValueUnknownNumber, AsksTheGateThenAnswersTheStoredValue) {
    info->SetOperationType(GetParam());
    EXPECT_EQ(Evaluate(), kStored);
    EXPECT_EQ(Conversation(), (Calls{kGate}));
    EXPECT_EQ(info->m_FloatValue, kStored);
    // The number is kept as it was given, neither clamped nor replaced, even though it selects
    // nothing.
    EXPECT_EQ(info->GetOperationType(), GetParam());
}

// 15 is the first number past the last row. Read as unsigned, -1 is 4294967295 and INT32_MIN is
// 2147483648, so a single upper bound turns both away.
INSTANTIATE_TEST_SUITE_P(OutOfRange, InfoValueUnknownNumber, ::testing::Values(15, 16, -1, INT32_MIN, INT32_MAX),
                         NumberName);

// A missing operand stops the row before any companion is called; the point
// rows look up both operands before testing either.
struct MissingCase {
    const char* name;
    int32_t row;
    // True links that operand. Apart from Row8Nothing, only the named operand is absent, so the
    // others cannot be what stops the row.
    bool object;
    bool body;
    bool vector;
    Calls conversation;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; otherwise failures print the raw bytes of the struct.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

const Calls kPointLookups = {kGate, "Lookup(Body, 0)", "Lookup(Vector, 0)"};

// Built on InfoValueHost and not on InfoValueLinked, because every operand linked there would have
// to be taken away again.
class InfoValueMissingOperand : public info_fixture::InfoValueHost,
                                public ::testing::WithParamInterface<MissingCase> {};

TEST_P(InfoValueMissingOperand, CallsNoCompanionAndKeepsTheStoredValue) {
    const MissingCase& c = GetParam();
    // The linked operands get values that would give something other than 99.5, such as length 5
    // from (3, 4, 0), so a row that computed after all would show.
    if (c.object) LinkObject()->handle = kHandle;
    if (c.body) LinkBody()->vectorA = {3, 4, 0};
    if (c.vector) LinkVector()->value = {1, 2, 3};
    info->SetOperationType(c.row);
    info->m_FloatValue = kStored;

    EXPECT_EQ(Evaluate(), kStored);
    EXPECT_EQ(Conversation(), c.conversation);
    EXPECT_EQ(info->m_FloatValue, kStored);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InfoValueMissingOperand,
    ::testing::Values(MissingCase{"Row0NoObject", 0, false, true, true, {kGate, "Lookup(Object, 0)"}},
                      MissingCase{"Row1NoObject", 1, false, true, true, {kGate, "Lookup(Object, 0)"}},
                      MissingCase{"Row2NoObject", 2, false, true, true, {kGate, "Lookup(Object, 0)"}},
                      MissingCase{"Row4NoBody", 4, true, false, true, {kGate, "Lookup(Body, 0)"}},
                      MissingCase{"Row7NoBody", 7, true, false, true, {kGate, "Lookup(Body, 0)"}},
                      MissingCase{"Row12NoBody", 12, true, false, true, {kGate, "Lookup(Body, 0)"}},
                      MissingCase{"Row14NoBody", 14, true, false, true, {kGate, "Lookup(Body, 0)"}},
                      MissingCase{"Row8NoBody", 8, true, false, true, kPointLookups},
                      MissingCase{"Row8NoVector", 8, true, true, false, kPointLookups},
                      MissingCase{"Row9NoVector", 9, true, true, false, kPointLookups},
                      MissingCase{"Row11NoBody", 11, true, false, true, kPointLookups},
                      MissingCase{"Row8Nothing", 8, false, false, false, kPointLookups}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

class InfoValuePointRowWithoutBody : public InfoValueLinked, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InfoValuePointRowWithoutBody, ReadsThePointOnceAndKeepsTheStoredValue) {
    // The body channel is present and only its body is null, so both lookups succeed and the row
    // stops later than in the missing operand cases.
    body->bodies = {nullptr};
    info->SetOperationType(GetParam());
    EXPECT_EQ(Evaluate(), kStored);
    EXPECT_EQ(Conversation(), (Calls{kGate, "Lookup(Body, 0)", "Lookup(Vector, 0)", "Vector.GetVector", "Body.GetBody"}));
    EXPECT_EQ(info->m_FloatValue, kStored);
}

INSTANTIATE_TEST_SUITE_P(PointRows, InfoValuePointRowWithoutBody, ::testing::Values(8, 9, 10, 11), NumberName);

// Lengths are formed in double and rounded to float once.
struct LengthCase {
    const char* name;
    Vector v;
    float length;
    bool exact;  // otherwise within 4 ulps
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class InfoValueLength : public InfoValueLinked, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(InfoValueLength, IsTheEuclideanLengthRoundedOnce) {
    // Row 4 reads vector A, so it carries all the length cases; InfoValueLengthRows covers the
    // other rows that form a length.
    body->vectorA = GetParam().v;
    info->SetOperationType(4);
    const float value = Evaluate();
    // NaN compares unequal to itself, so these cases check only that the result is NaN. This
    // branch comes first, and the exact flag has no effect on them.
    if (std::isnan(GetParam().length)) {
        EXPECT_TRUE(std::isnan(value)) << value;
        EXPECT_TRUE(std::isnan(info->m_FloatValue));
    } else if (GetParam().exact) {
        // Comparing bits is stricter than comparing floats: it would also tell -0 from the +0
        // expected of the zero vector.
        EXPECT_EQ(Bits(value), Bits(GetParam().length)) << value;
        EXPECT_EQ(Bits(info->m_FloatValue), Bits(GetParam().length));
    } else {
        EXPECT_FLOAT_EQ(value, GetParam().length);
        EXPECT_EQ(info->m_FloatValue, value);
    }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Its square is about 1.16e77, far inside the range of double, so no sum of three squared finite
// floats overflows before the root is taken.
constexpr float kMax = std::numeric_limits<float>::max();

// Squares formed in float would fail at both ends: 1e20 squared overflows to infinity, and 1e-20
// squared is 1e-40, a subnormal with few digits left. At the top, sqrt(2) times the largest float
// is about 4.8e38, so only the final rounding to float gives infinity.
INSTANTIATE_TEST_SUITE_P(
    Vectors, InfoValueLength,
    ::testing::Values(LengthCase{"ThreeFourZero", {3, 4, 0}, 5.0f, true}, LengthCase{"Zero", {0, 0, 0}, 0.0f, true},
                      LengthCase{"NegativeComponents", {-3, 0, -4}, 5.0f, true},
                      // The squares, 1e40, lie beyond the float range.
                      LengthCase{"SquaresAboveFloatRange", {1e20f, 1e20f, 0}, 1.41421356e20f, false},
                      // The square, 1e-60, lies below the float range; the root of a
                      // double's square is the component itself.
                      LengthCase{"SquareBelowFloatRange", {1e-30f, 0, 0}, 1e-30f, true},
                      LengthCase{"SmallComponents", {1e-20f, 1e-20f, 1e-20f}, 1.7320508e-20f, false},
                      LengthCase{"Infinite", {0, -kInf, 0}, kInf, true},
                      LengthCase{"NaNComponent", {0, 0, kNaN}, kNaN, false},
                      // A NaN beside an infinity still gives NaN (hypot would answer inf).
                      LengthCase{"NaNBesideInfinity", {kInf, kNaN, 0}, kNaN, false},
                      // Lengths beyond the float range round as IEEE rounding does: a
                      // little above the largest float to it, sqrt(2) times it to inf.
                      LengthCase{"JustAboveLargestFloat", {kMax, 1e30f, 0}, kMax, true},
                      LengthCase{"LargestFloat", {0, 0, -kMax}, kMax, true},
                      LengthCase{"BeyondFloatRange", {kMax, kMax, 0}, kInf, true}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

class InfoValueLengthRows : public InfoValueLinked, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InfoValueLengthRows, KeepLengthsOfHugeComponentsFinite) {
    const Vector huge = {1e20f, 0, 1e20f};
    // Vector A keeps its ordinary value, so a row that read it by mistake would answer 13 and not
    // 1.41421356e20.
    body->vectorB = body->vectorC = body->vectorD = body->pointVector = huge;
    info->SetOperationType(GetParam());
    const float value = Evaluate();
    EXPECT_TRUE(std::isfinite(value)) << value;
    EXPECT_FLOAT_EQ(value, 1.41421356e20f);
}

INSTANTIATE_TEST_SUITE_P(OtherLengthRows, InfoValueLengthRows, ::testing::Values(5, 6, 7, 8), NumberName);

// Components pass through bit for bit: sign of zero, infinities, NaN
// payloads and subnormals included.
struct ComponentValue {
    const char* name;
    // Kept as an integer because float equality can't check these values: -0 equals +0, and a NaN
    // equals nothing.
    uint32_t bits;
};

void PrintTo(const ComponentValue& c, std::ostream* os) { *os << c.name; }

class InfoValueComponent : public InfoValueLinked,
                           public ::testing::WithParamInterface<std::tuple<int32_t, ComponentValue>> {};

TEST_P(InfoValueComponent, IsTheCompanionsFloatUnchanged) {
    const int32_t row = std::get<0>(GetParam());
    const float component = FromBits(std::get<1>(GetParam()).bits);
    Vector v = {1, -2, 3};
    // Maps the row to 0, 1 or 2 for x, y or z: row 10 gives 10 - 9 = 1 and row 13 gives 13 - 12 =
    // 1, both y.
    const int axis = row <= 11 ? row - 9 : row - 12;
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = component;
    // Rows 9 to 11 read the point vector and rows 12 to 14 read vector A, so the value goes only
    // where the row under test looks.
    if (row <= 11) {
        body->pointVector = v;
    } else {
        body->vectorA = v;
    }
    info->SetOperationType(row);
    const float value = Evaluate();
    EXPECT_EQ(Bits(value), Bits(component));
    EXPECT_EQ(Bits(info->m_FloatValue), Bits(component));
}

INSTANTIATE_TEST_SUITE_P(Rows9To14, InfoValueComponent,
                         ::testing::Combine(::testing::Values(9, 10, 11, 12, 13, 14),
                                            ::testing::Values(ComponentValue{"MinusTwo", 0xC0000000u},
                                                              ComponentValue{"NegativeZero", 0x80000000u},
                                                              ComponentValue{"Infinity", 0x7F800000u},
                                                              ComponentValue{"MinusInfinity", 0xFF800000u},
                                                              ComponentValue{"NaNWithPayload", 0x7FC12345u},
                                                              ComponentValue{"NegativeNaN", 0xFFC00001u},
                                                              ComponentValue{"SmallestSubnormal", 0x00000001u})),
                         [](const ::testing::TestParamInfo<std::tuple<int32_t, ComponentValue>>& info) {
                             return "Row" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Row 3 needs no operand; the count is converted as a signed integer to the
// nearest float.
struct CountCase {
    int32_t count;
    float value;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << "count " << c.count; }

class InfoValueServiceCount : public info_fixture::InfoValueHost, public ::testing::WithParamInterface<CountCase> {};

TEST_P(InfoValueServiceCount, NeedsNoOperandAndConvertsTheCountToNearestFloat) {
    service.serviceCount = GetParam().count;
    info->SetOperationType(3);
    info->m_FloatValue = kStored;
    EXPECT_EQ(Evaluate(), GetParam().value);
    EXPECT_EQ(Conversation(), (Calls{kGate, "service.QueryServiceCount"}));
    EXPECT_EQ(info->m_FloatValue, GetParam().value);
}

// Floats above 2^24 are 2 apart. 16777217 lies midway between 16777216 and 16777218 and goes down
// to the even significand; 16777219 goes up to 16777220 for the same reason. An unsigned
// conversion would turn -1 into about 4.29e9.
INSTANTIATE_TEST_SUITE_P(Counts, InfoValueServiceCount,
                         ::testing::Values(CountCase{0, 0.0f}, CountCase{5, 5.0f}, CountCase{-1, -1.0f},
                                           CountCase{(1 << 24) + 1, 16777216.0f},  // ties to even
                                           CountCase{(1 << 24) + 3, 16777220.0f},  // ties to even, upward
                                           CountCase{INT32_MAX, 2147483648.0f}, CountCase{INT32_MIN, -2147483648.0f}),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                             return "Count" + SignedName(info.param.count);
                         });

// The handle goes to the service untested, whatever it is.
class InfoValueHandle : public InfoValueLinked, public ::testing::WithParamInterface<std::tuple<int32_t, int32_t>> {};

TEST_P(InfoValueHandle, ReachesTheQueryUnchanged) {
    const int32_t row = std::get<0>(GetParam());
    const int32_t handle = std::get<1>(GetParam());
    // Replaces the 42 from SetUp. Zero and negative handles are expected to reach the service just
    // like valid ones, since the channel does not filter them.
    object->handle = handle;
    info->SetOperationType(row);
    Evaluate();
    const char* query = row == 0 ? "QueryObjectFloatA" : row == 1 ? "QueryObjectFloatB" : "QueryObjectFloatC";
    EXPECT_EQ(Conversation(), (Calls{kGate, "Lookup(Object, 0)", "Object.GetObjectHandle",
                                     std::string("service.") + query + "(" + std::to_string(handle) + ")"}));
}

INSTANTIATE_TEST_SUITE_P(Rows0To2, InfoValueHandle,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(0, -1, INT32_MIN, INT32_MAX)),
                         [](const ::testing::TestParamInfo<std::tuple<int32_t, int32_t>>& info) {
                             return "Row" + std::to_string(std::get<0>(info.param)) + "_Handle" +
                                    SignedName(std::get<1>(info.param));
                         });

// The stored value is the last one computed under any operation number:
// neither a missing operand nor a new number resets it.
TEST_F(InfoValueLinked, LastValueOutlivesAMissingOperandAndANewOperationNumber) {
    info->SetOperationType(4);
    body->vectorA = {3, 4, 0};
    ASSERT_EQ(Evaluate(), 5.0f);

    // With the object gone, row 0 finds no operand. Each Evaluate below starts a new render count,
    // so the 5 stays because nothing was computed and not because the gate was closed.
    host.Destroy(object);
    info->SetOperationType(0);
    EXPECT_EQ(Evaluate(), 5.0f);
    // Covers the last evaluation only, since Evaluate clears the log first: neither the service
    // nor the body was asked.
    EXPECT_EQ(log.SpyCalls(), std::vector<std::string>{});

    host.Destroy(body);
    info->SetOperationType(13);
    EXPECT_EQ(Evaluate(), 5.0f);
    info->SetOperationType(-1);
    EXPECT_EQ(Evaluate(), 5.0f);
    EXPECT_EQ(info->m_FloatValue, 5.0f);
}

TEST_F(InfoValueLinked, ComputesAgainInEveryRenderCount) {
    info->SetOperationType(12);
    EXPECT_EQ(Evaluate(), 3.0f);
    // Changed between two calls in one render count: the next GetFloat must still answer 3, and
    // only the Evaluate after it may see -8.
    body->vectorA.x = -8.0f;
    EXPECT_EQ(info->GetFloat(), 3.0f);  // same render count: gate closed
    EXPECT_EQ(Evaluate(), -8.0f);
}

// Without a service (the host answered null) the service rows answer the
// last value instead of calling through null; the body rows still work.
class InfoValueWithoutService : public InfoValueLinked {
protected:
    // Works because SetUp makes the call; from a base constructor this override would not be
    // reached yet.
    bool RegisterService() const override { return false; }
};

TEST_F(InfoValueWithoutService, ServiceRowsKeepTheLastValue) {
    ASSERT_EQ(info->m_ODEService, nullptr);
    info->SetOperationType(13);
    // Stores 4, the y of vector A, so the loop below shows that the last computed value is kept
    // and not the 99.5 from SetUp.
    ASSERT_EQ(Evaluate(), 4.0f);
    for (int32_t row = 0; row <= 3; ++row) {
        info->SetOperationType(row);
        EXPECT_EQ(Evaluate(), 4.0f) << "row " << row;
        EXPECT_EQ(info->m_FloatValue, 4.0f) << "row " << row;
    }
    // Row 4 needs no service, so after four rows that computed nothing the channel still gives a
    // fresh length.
    info->SetOperationType(4);
    EXPECT_EQ(Evaluate(), 13.0f);
}

}  // namespace
