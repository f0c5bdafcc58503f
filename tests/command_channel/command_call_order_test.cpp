// The order of the command channel's calls to the host, its operands and
// the service, seen by spies that log into one sequence. Body operands hand
// out real ODE bodies, so what reaches ODE shows in their accumulators.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "command_channel_fixture.h"
#include "ode_test_world.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing_support::CommandChannelFixture;
using testing_support::ForceOn;
using testing_support::OdeTestWorld;
using testing_support::SpyBody;
using testing_support::TorqueOn;
using testing_support::Vec3;

using Calls = std::vector<std::string>;

// The accumulator of a body that nothing has pushed. It is compared exactly, without a tolerance,
// because an untouched accumulator stays at zero and the smallest push should show.
const Vec3 kZero = {0, 0, 0};

// Gives each test its own ODE world and spies. The tests add bodies to world_ but never ask it for
// a step, since a step would clear the accumulators that ForceOn and TorqueOn read afterwards.
// Members are destroyed in reverse order, so f_, whose spies hold body handles, goes before the
// world.
class CommandCallOrderTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test creates a command
    // without the library.
    void SetUp() override { ASSERT_TRUE(f_.LoadCommandLibrary()); }

    OdeTestWorld world_;
    CommandChannelFixture f_;
};

// ---- Command numbers that select nothing ----------------------------------

class UnselectedCommandTest : public CommandCallOrderTest, public ::testing::WithParamInterface<int32_t> {};

// Both vectors, both floats and a real body are linked, so an empty log can only come from the
// number itself and not from a missing operand.
TEST_P(UnselectedCommandTest, LooksNothingUpAndCallsNothing) {
    Tev_ODE_Action* command = f_.NewCommand(GetParam());
    SpyBody* body = f_.LinkBody(command);
    const dBodyID id = world_.AddBody();
    body->bodies = {id};
    f_.LinkVector(command, "v0", {1, 2, 3});
    f_.LinkVector(command, "v1", {4, 5, 6});
    f_.LinkFloat(command, "f0", 1.0f);
    f_.LinkFloat(command, "f1", 2.0f);

    EXPECT_THAT(f_.Evaluate(command), IsEmpty());
    // The unselected number is kept as it was given, neither clamped nor reset by the evaluation.
    EXPECT_EQ(command->GetODEAction(), GetParam());
    EXPECT_EQ(ForceOn(id), kZero);
    EXPECT_EQ(f_.service.settings, 0);
}

INSTANTIATE_TEST_SUITE_P(NumbersOutside0To15, UnselectedCommandTest, ::testing::Values(-1, 16, INT32_MIN, INT32_MAX));

// ---- Body commands 0 to 7 -------------------------------------------------

bool TakesAPoint(int32_t command) { return command >= 4; }

// The lookups in the order the command must make them: command 2 gives two entries, command 5
// gives three. The complete-operand tests and the missing-operand test share this list, because an
// absent operand must not shorten it. The log text here has a space after the comma, unlike the
// strings in the shared case tables, so the two can't be exchanged.
Calls BodyCommandLookups(int32_t command) {
    Calls calls = {"Lookup(Body, 0)", "Lookup(Vector, 0)"};
    if (TakesAPoint(command)) calls.push_back("Lookup(Vector, 1)");
    return calls;
}

class BodyCommandTest : public CommandCallOrderTest, public ::testing::WithParamInterface<int32_t> {
protected:
    // Links what the command number needs but gives the body spy no ODE body yet. Until a test
    // fills body_->bodies, GetBody answers null. Both vectors are non-zero and at right angles, so
    // a command leaves a trace: for command 4 the force is (1, 0, 0) at (0, 1, 0), which gives a
    // torque of (0, 0, -1).
    Tev_ODE_Action* CommandWithAllOperands() {
        Tev_ODE_Action* command = f_.NewCommand(GetParam());
        body_ = f_.LinkBody(command);
        f_.LinkVector(command, "v0", {1, 0, 0});
        if (TakesAPoint(GetParam())) f_.LinkVector(command, "v1", {0, 1, 0});
        return command;
    }
    // Null until CommandWithAllOperands has run; tests use it to choose what GetBody answers.
    SpyBody* body_ = nullptr;
};

TEST_P(BodyCommandTest, ReadsEveryVectorBeforeAskingForTheBodyTwice) {
    Tev_ODE_Action* command = CommandWithAllOperands();
    body_->bodies = {world_.AddBody()};

    // Command 0 comes to five calls (two lookups, one vector, two GetBody), command 4 to seven
    // (three lookups, two vectors, two GetBody).
    Calls expected = BodyCommandLookups(GetParam());
    expected.push_back("v0.GetVector");
    if (TakesAPoint(GetParam())) expected.push_back("v1.GetVector");
    expected.push_back("body.GetBody");
    expected.push_back("body.GetBody");
    EXPECT_THAT(f_.Evaluate(command), ElementsAreArray(expected));
}

// The first answer is only tested; the second is the one ODE receives.
TEST_P(BodyCommandTest, HandsOdeTheBodyOfTheSecondGetBody) {
    Tev_ODE_Action* command = CommandWithAllOperands();
    // Two separate bodies, answered in this order, make the two GetBody calls distinguishable.
    // With a single body, a command that kept the first answer would pass as well.
    const dBodyID tested = world_.AddBody();
    const dBodyID pushed = world_.AddBody();
    body_->bodies = {tested, pushed};

    f_.Evaluate(command);
    EXPECT_EQ(ForceOn(tested), kZero);
    EXPECT_EQ(TorqueOn(tested), kZero);
    // Either accumulator counts, because commands 1 and 3 add a torque and leave the force at
    // zero.
    EXPECT_TRUE(ForceOn(pushed) != kZero || TorqueOn(pushed) != kZero);
}

// Null is never handed to ODE, which would abort the process.
TEST_P(BodyCommandTest, WithoutABodyReadsTheVectorsAndAsksForTheBodyOnce) {
    Tev_ODE_Action* command = CommandWithAllOperands();

    // The same sequence as with a body, less the second GetBody: the null answer ends the command
    // after four calls for commands 0 to 3 and six for 4 to 7.
    Calls expected = BodyCommandLookups(GetParam());
    expected.push_back("v0.GetVector");
    if (TakesAPoint(GetParam())) expected.push_back("v1.GetVector");
    expected.push_back("body.GetBody");
    EXPECT_THAT(f_.Evaluate(command), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Commands0To7, BodyCommandTest, ::testing::Range(0, 8));

// Which operand is linked, and what is then looked up: always every lookup
// of the command, then nothing more.
struct MissingOperandCase {
    // Also becomes part of the GoogleTest name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    int32_t command;
    bool body;
    // How many vector operands are linked, from v0 on: 1 links v0 alone, 2 links v1 too.
    int vectors;
};
// GoogleTest finds this through the namespace of the type and prints the name in failure messages.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const MissingOperandCase& c, std::ostream* out) { *out << c.name; }

const MissingOperandCase kMissingOperandCases[] = {
    {"AddForceWithoutBody", 0, false, 1},      {"AddForceWithoutVector", 0, true, 0},
    {"AddRelTorqueWithoutVector", 3, true, 0}, {"AddForceAtPosWithoutPoint", 4, true, 1},
    {"AddForceAtPosWithoutBody", 4, false, 2}, {"AddRelForceAtRelPosWithoutVectors", 7, true, 0},
};

class MissingOperandTest : public CommandCallOrderTest, public ::testing::WithParamInterface<MissingOperandCase> {};

TEST_P(MissingOperandTest, MakesEveryLookupThenNothingElse) {
    const MissingOperandCase& c = GetParam();
    Tev_ODE_Action* command = f_.NewCommand(c.command);
    // The body exists even when the case doesn't link it, so the accumulator checks below have
    // something to read in every case.
    const dBodyID id = world_.AddBody();
    if (c.body) f_.LinkBody(command)->bodies = {id};
    if (c.vectors > 0) f_.LinkVector(command, "v0", {1, 0, 0});
    if (c.vectors > 1) f_.LinkVector(command, "v1", {0, 1, 0});

    // The full list is expected whichever operand is absent. Command 4 without a body still looks
    // up both vectors, so the operands are tested after the last lookup and not one by one.
    EXPECT_THAT(f_.Evaluate(command), ElementsAreArray(BodyCommandLookups(c.command)));
    EXPECT_EQ(ForceOn(id), kZero);
    EXPECT_EQ(TorqueOn(id), kZero);
}

INSTANTIATE_TEST_SUITE_P(BodyCommands, MissingOperandTest, ::testing::ValuesIn(kMissingOperandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Command 13: element values -------------------------------------------

// An element record with bytes of the body channel's own around the value,
// and a tail past the record, none of which the command may touch.
struct GuardedElement {
    OdeBodyElement element;
    unsigned char tail[16];

    // The fill has to come first, as it covers the whole object, the value included. The cast
    // tells the compiler that overwriting an object with a constructor is intended. The value then
    // starts at -1, which no test writes, so -1 means untouched.
    GuardedElement() {
        std::memset(static_cast<void*>(this), 0xA5, sizeof *this);
        element.m_ElementValue = -1.0f;
    }
    // Compares the guard bytes with those of a newly built element. The value itself is left out,
    // so this holds for written and unwritten elements alike, and callers check ValueOf beside it.
    bool OnlyValueTouched() const {
        GuardedElement fresh;
        return std::memcmp(element.m_BodyChannelData, fresh.element.m_BodyChannelData,
                           sizeof element.m_BodyChannelData) == 0 &&
               std::memcmp(tail, fresh.tail, sizeof tail) == 0;
    }
};

class ElementCommandTest : public CommandCallOrderTest {
protected:
    // Command 13 with float operand 0 at `first`, float operand 1 at
    // `second` when given, and a body channel with `count` elements.
    Tev_ODE_Action* ElementCommand(int count, float first, const float* second = nullptr) {
        Tev_ODE_Action* command = f_.NewCommand(13);
        f_.LinkFloat(command, "f0", first);
        // Linking f1 is what changes the command from the all-elements form to the indexed form.
        // It is passed as a pointer so that its absence differs from a value of 0.
        if (second != nullptr) f_.LinkFloat(command, "f1", *second);
        body_ = f_.LinkBody(command);
        // The vector must have its final size before the addresses are taken in the next line.
        // Growing it later would move the elements and leave the body spy with dangling pointers.
        elements_.resize(static_cast<size_t>(count));
        for (GuardedElement& e : elements_) body_->elements.push_back(&e.element);
        return command;
    }
    float ValueOf(size_t index) const { return elements_[index].element.m_ElementValue; }

    SpyBody* body_ = nullptr;
    // Owns the storage that body_->elements points into, so it must not be resized between
    // ElementCommand and the evaluation.
    std::vector<GuardedElement> elements_;
};

TEST_F(ElementCommandTest, AllElementsFormReadsTheCountAfterEveryElementAndTheValueForEach) {
    Tev_ODE_Action* command = ElementCommand(3, 2.5f);

    // Thirteen calls: three lookups, the first count, then element, value and new count for each
    // of three elements. Reading the count or the float once before the loop would give the same
    // values but fail here.
    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)", "Lookup(Float, 1)", "Lookup(Body, 0)",    //
                                                  "body.GetElementCount", "body.GetElement(0)", "f0.GetFloat",  //
                                                  "body.GetElementCount", "body.GetElement(1)", "f0.GetFloat",  //
                                                  "body.GetElementCount", "body.GetElement(2)", "f0.GetFloat",  //
                                                  "body.GetElementCount"));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ValueOf(i), 2.5f) << "element " << i;
        EXPECT_TRUE(elements_[i].OnlyValueTouched()) << "element " << i;
    }
}

TEST_F(ElementCommandTest, AllElementsFormSkipsANullElementWithoutReadingTheValue) {
    Tev_ODE_Action* command = ElementCommand(3, 2.5f);
    // Only the spy's pointer is cleared. The element stays in elements_, so ValueOf(1) can still
    // show that nothing was written to it.
    body_->elements[1] = nullptr;

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)", "Lookup(Float, 1)", "Lookup(Body, 0)",    //
                                                  "body.GetElementCount", "body.GetElement(0)", "f0.GetFloat",  //
                                                  "body.GetElementCount", "body.GetElement(1)",                 //
                                                  "body.GetElementCount", "body.GetElement(2)", "f0.GetFloat",  //
                                                  "body.GetElementCount"));
    EXPECT_EQ(ValueOf(0), 2.5f);
    EXPECT_EQ(ValueOf(1), -1.0f);
    EXPECT_EQ(ValueOf(2), 2.5f);
}

// The counts the body channel gives in turn while the loop runs, and the
// elements (of five) that end up written.
struct ChangingCountCase {
    const char* name;
    std::vector<int32_t> counts;
    // One entry for each of the five elements; the test indexes all five, so a shorter list would
    // be read out of bounds.
    std::vector<bool> written;
};
void PrintTo(const ChangingCountCase& c, std::ostream* out) { *out << c.name; }

class ChangingCountTest : public ElementCommandTest, public ::testing::WithParamInterface<ChangingCountCase> {};

TEST_P(ChangingCountTest, AllElementsFormFollowsTheCountItReadsAfterEachElement) {
    Tev_ODE_Action* command = ElementCommand(5, 2.5f);
    // All five elements exist, so the answered counts alone decide where the loop ends.
    body_->counts = GetParam().counts;

    f_.Evaluate(command);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ValueOf(i) == 2.5f, GetParam().written[i]) << "element " << i;
}

// Growing: index 0 is below 1, then 1 and 2 are below 3, and 3 ends the loop, with the last count
// repeated. Shrinking: index 0 is below 4, but 1 is not below 1. The negative case needs a signed
// comparison, since -3 taken as unsigned would be a huge count and the loop would run on.
const ChangingCountCase kChangingCounts[] = {
    {"Growing", {1, 3}, {true, true, true, false, false}},
    {"Shrinking", {4, 1}, {true, false, false, false, false}},
    {"ZeroThenMore", {0, 5}, {false, false, false, false, false}},
    {"NegativeThenMore", {-3, 5}, {false, false, false, false, false}},
};

INSTANTIATE_TEST_SUITE_P(Counts, ChangingCountTest, ::testing::ValuesIn(kChangingCounts),
                         [](const auto& info) { return std::string(info.param.name); });

// The first count already ends the loop, so the linked float is never read.
TEST_F(ElementCommandTest, AllElementsFormWithoutElementsAsksForNone) {
    Tev_ODE_Action* command = ElementCommand(0, 2.5f);

    EXPECT_THAT(f_.Evaluate(command),
                ElementsAre("Lookup(Float, 0)", "Lookup(Float, 1)", "Lookup(Body, 0)", "body.GetElementCount"));
}

// Indexed form: float operand 0 made an integer (truncated toward zero) is
// passed on unchecked; float operand 1 is read only for a non-null element.
struct IndexCase {
    const char* name;
    float index;
    // The argument GetElement must receive. It may lie outside the three elements, as 3 and -1 do;
    // the body channel then answers null.
    int32_t passed;
    int written;  // -1: none
};
void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

class IndexedElementTest : public ElementCommandTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexedElementTest, WritesFloatOperand1IntoTheElementThatFloatOperand0Names) {
    const IndexCase& c = GetParam();
    const float value = 5.0f;
    Tev_ODE_Action* command = ElementCommand(3, c.index, &value);

    // The index is read before the element is asked for, and the value after it, so f1 appears in
    // the log only when there is an element to write.
    Calls expected = {"Lookup(Float, 0)", "Lookup(Float, 1)", "Lookup(Body, 0)", "f0.GetFloat",
                      "body.GetElement(" + std::to_string(c.passed) + ")"};
    if (c.written >= 0) expected.push_back("f1.GetFloat");
    EXPECT_THAT(f_.Evaluate(command), ElementsAreArray(expected));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ValueOf(static_cast<size_t>(i)), i == c.written ? 5.0f : -1.0f) << "element " << i;
        EXPECT_TRUE(elements_[static_cast<size_t>(i)].OnlyValueTouched()) << "element " << i;
    }
}

// MinusHalf tells truncation from rounding down, which would pass -1 and write nothing. Huge has
// no integer value and becomes 0, so it writes element 0 instead of being rejected.
const IndexCase kIndexCases[] = {
    {"OnePointSeven", 1.7f, 1, 1},        {"MinusHalf", -0.5f, 0, 0},    {"Two", 2.0f, 2, 2},
    {"MinusOne", -1.0f, -1, -1},          {"EqualToCount", 3.0f, 3, -1}, {"Huge", 1e30f, 0, 0},
    {"MinusTwoPointNine", -2.9f, -2, -1},
};

INSTANTIATE_TEST_SUITE_P(Indices, IndexedElementTest, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ElementCommandTest, WithoutAnyFloatOperandCallsNothing) {
    Tev_ODE_Action* command = f_.NewCommand(13);
    SpyBody* body = f_.LinkBody(command);
    GuardedElement element;
    // An element is available, so the missing calls come from the absent floats and not from an
    // empty body channel.
    body->elements = {&element.element};

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)", "Lookup(Float, 1)", "Lookup(Body, 0)"));
    EXPECT_EQ(element.element.m_ElementValue, -1.0f);
}

TEST_F(ElementCommandTest, WithoutABodyOperandReadsNoFloat) {
    Tev_ODE_Action* command = f_.NewCommand(13);
    f_.LinkFloat(command, "f0", 1.0f);
    f_.LinkFloat(command, "f1", 5.0f);

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)", "Lookup(Float, 1)", "Lookup(Body, 0)"));
}

// ---- Service commands 8 to 12, 14 and 15 ---------------------------------

TEST_F(CommandCallOrderTest, ServiceVectorNeedsNoBodyOperand) {
    Tev_ODE_Action* command = f_.NewCommand(8);
    // All three components are exact in binary, so the logged text shows them without rounding
    // digits.
    f_.LinkVector(command, "v0", {0.5f, -2.0f, 9.75f});

    EXPECT_THAT(f_.Evaluate(command),
                ElementsAre("Lookup(Vector, 0)", "v0.GetVector", "service.SetServiceVector(0.5, -2, 9.75)"));
}

struct ServiceFloatCase {
    int32_t command;
    // The setter's name without the "service." prefix that the log adds; it also names the test.
    const char* setter;
};
void PrintTo(const ServiceFloatCase& c, std::ostream* out) { *out << c.setter; }

class ServiceFloatTest : public CommandCallOrderTest, public ::testing::WithParamInterface<ServiceFloatCase> {};

TEST_P(ServiceFloatTest, HandsFloatOperand0UnchangedToItsOwnSetter) {
    Tev_ODE_Action* command = f_.NewCommand(GetParam().command);
    // 0.1 has no exact float, so the log shows 0.100000001, nine significant digits, which are
    // enough to identify any float. A value changed on the way would differ in the text or in the
    // exact comparison below.
    f_.LinkFloat(command, "f0", 0.1f);
    // A decoy: these commands must neither look up nor read a second float.
    f_.LinkFloat(command, "f1", 7.0f);

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)", "f0.GetFloat",
                                                  std::string("service.") + GetParam().setter + "(0.100000001)"));
    EXPECT_EQ(f_.service.lastFloat, 0.1f);
}

TEST_P(ServiceFloatTest, WithoutFloatOperandCallsNothing) {
    Tev_ODE_Action* command = f_.NewCommand(GetParam().command);
    // An operand of the wrong kind is linked, which must not stand in for the missing float.
    f_.LinkVector(command, "v0", {1, 2, 3});

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ServiceFloatTest,
                         ::testing::Values(ServiceFloatCase{9, "SetServiceFloatA"},
                                           ServiceFloatCase{11, "SetServiceFloatB"},
                                           ServiceFloatCase{12, "SetServiceFloatC"},
                                           ServiceFloatCase{14, "SetServiceFloatD"},
                                           ServiceFloatCase{15, "SetServiceFloatE"}),
                         [](const auto& info) { return std::string(info.param.setter); });

TEST_F(CommandCallOrderTest, ServiceVectorWithoutVectorOperandCallsNothing) {
    Tev_ODE_Action* command = f_.NewCommand(8);
    f_.LinkFloat(command, "f0", 1.0f);

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Vector, 0)"));
}

// ---- Every evaluation runs anew ------------------------------------------

TEST_F(CommandCallOrderTest, ANewCommandNumberTakesEffectAtTheNextEvaluation) {
    Tev_ODE_Action* command = f_.NewCommand(9);
    f_.LinkFloat(command, "f0", 3.0f);
    // The result is dropped because Evaluate returns the calls of one evaluation; the expectation
    // below holds only those of the second.
    f_.Evaluate(command);
    // The same channel and the same linked float are used again, so only the number changes: 3.0
    // now reaches the integer setter as 3.
    command->SetODEAction(10);

    EXPECT_THAT(f_.Evaluate(command), ElementsAre("Lookup(Float, 0)", "f0.GetFloat", "service.SetServiceInteger(3)"));
}

}  // namespace
