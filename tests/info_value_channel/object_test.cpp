// The info value channel object: what its constructor tells the host, and
// how copies share the service without asking the host for anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvane_host.h"
#include "guid_text.h"
#include "info_fixture.h"
#include "record_bytes.h"
#include "shared_library.h"

namespace {

using corvane::JournalEntry;
using Call = corvane::JournalEntry::Call;
using info_fixture::Bits;
using testing_support::ByteDifferences;
using testing_support::SharedLibrary;

// Serves for both the bytes passed to the host and the record the host kept, so the two are held
// to the same expectation.
std::vector<uint8_t> ExpectedChildCreation() {
    return testing_support::AnyTypeChildCreationBytes("All Types", "Setting specific", 1);
}

class InfoValueObject : public info_fixture::InfoValueHost {};

// Constructed by the exported constructors on memory full of junk, so that
// a field the constructor forgets shows.
class InfoValueConstructedInPlace : public InfoValueObject {
protected:
    // Not zero, since a forgotten field on zeroed memory could pass for one set to 0.
    static constexpr unsigned char kJunk = 0xA5;
    using Constructor = void (*)(void*);

    // A failed ASSERT in the base SetUp returns from that function alone, hence the check before
    // going on.
    void SetUp() override {
        InfoValueObject::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(infoLibrary.IsOpen()) << infoLibrary.Error();
        ASSERT_TRUE(floatLibrary.IsOpen()) << floatLibrary.Error();
    }

    SharedLibrary infoLibrary{testing_support::PluginPath(testing_support::kInfoValueLibrary)};
    SharedLibrary floatLibrary{testing_support::StandInPath(testing_support::kFloatChannelLibrary)};
    // Raw aligned bytes, so no constructor or destructor runs by itself: each test constructs here
    // and must end the object's life itself.
    alignas(Tev_ODE_InfoValue) unsigned char infoStorage[sizeof(Tev_ODE_InfoValue)];
    alignas(Tev_FloatChannel) unsigned char floatStorage[sizeof(Tev_FloatChannel)];
};

TEST_F(InfoValueConstructedInPlace, OperationNumberStartsAtZeroAndTheFloatValueIsTheBasesOwn) {
    // Names are mangled as the Itanium C++ ABI has it: C1 is the complete-object constructor and
    // Ev means no parameters. Renaming the class or changing its parameters changes the name to
    // look up.
    auto floatConstructor = floatLibrary.FunctionNamed<Constructor>("_ZN16Tev_FloatChannelC1Ev");
    auto infoConstructor = infoLibrary.FunctionNamed<Constructor>("_ZN17Tev_ODE_InfoValueC1Ev");
    ASSERT_NE(floatConstructor, nullptr);
    ASSERT_NE(infoConstructor, nullptr);

    std::memset(floatStorage, kJunk, sizeof floatStorage);
    floatConstructor(floatStorage);
    auto* plain = reinterpret_cast<Tev_FloatChannel*>(floatStorage);
    std::memset(infoStorage, kJunk, sizeof infoStorage);
    infoConstructor(infoStorage);
    auto* info = reinterpret_cast<Tev_ODE_InfoValue*>(infoStorage);

    // A field left unset would still hold junk bytes of 0xA5 and so differ from 0.
    EXPECT_EQ(info->m_OperationType, 0);
    EXPECT_EQ(info->m_ODEService, &service);
    // The plain channel, built on the same junk, is the reference, so no default is written down
    // here. Comparing floats with == would take -0.0 for 0.0 and reject identical NaNs.
    EXPECT_EQ(Bits(info->m_FloatValue), Bits(plain->m_FloatValue));
    EXPECT_EQ(info->m_DefaultFloatSetting, plain->m_DefaultFloatSetting);
    EXPECT_EQ(Bits(info->m_DefaultFloat), Bits(plain->m_DefaultFloat));

    // Explicit destructor calls, because the storage is part of the fixture and must not be
    // deleted.
    info->~Tev_ODE_InfoValue();
    plain->~Tev_FloatChannel();
}

// After whatever the float channel base asks of the host, exactly three
// calls: one child-creation entry, its record, then the service.
TEST_F(InfoValueConstructedInPlace, ConstructionDeclaresOneAnyTypeEntryThenAsksForTheService) {
    auto floatConstructor = floatLibrary.FunctionNamed<Constructor>("_ZN16Tev_FloatChannelC1Ev");
    ASSERT_NE(floatConstructor, nullptr);
    host.ClearJournal();
    floatConstructor(floatStorage);
    // A copy, because the journal is cleared before the channel under test is made.
    const std::vector<JournalEntry> baseCalls = host.Journal();
    // Destroyed before the next clear, so that any host call it makes stays out of the journal
    // being checked.
    reinterpret_cast<Tev_FloatChannel*>(floatStorage)->~Tev_FloatChannel();

    host.ClearJournal();
    Kel_Channel* channel = host.Create(GUID_OdeInfoValue);
    ASSERT_NE(channel, nullptr);
    const std::vector<JournalEntry>& journal = host.Journal();
    // Must be fatal: own[0] to own[2] below are read without further checks. If the base makes two
    // calls, the journal must hold five and own[0] is journal[2].
    ASSERT_EQ(journal.size(), baseCalls.size() + 3);
    for (size_t i = 0; i < baseCalls.size(); ++i) {
        EXPECT_EQ(journal[i].call, baseCalls[i].call) << i;
        EXPECT_NE(journal[i].call, Call::SetChannelName) << "the channel sets no name of its own";
    }
    const JournalEntry* own = &journal[baseCalls.size()];
    EXPECT_EQ(own[0].call, Call::SetChildCreationCount);
    EXPECT_EQ(own[0].channel, channel);
    EXPECT_EQ(own[0].number, 1);
    EXPECT_EQ(own[1].call, Call::SetChildCreateType);
    EXPECT_EQ(own[1].channel, channel);
    // The index of the entry, counted from 0, which is the index used to read the kept record
    // below.
    EXPECT_EQ(own[1].number, 0);
    EXPECT_EQ(own[1].bytes, ExpectedChildCreation()) << ByteDifferences(own[1].bytes, ExpectedChildCreation());
    EXPECT_EQ(own[2].call, Call::GetSharedObject);
    testing_support::GuidBytes asked;
    std::memcpy(asked.data(), &own[2].guid, sizeof own[2].guid);
    EXPECT_EQ(asked, testing_support::GuidBytesFromText("1B93E5A7-D620-4F84-9C5E-A3072B6F18D4"));
    EXPECT_EQ(own[2].number, 0);

    auto* made = static_cast<Tev_ODE_InfoValue*>(channel);
    EXPECT_EQ(made->m_ODEService, &service);
    EXPECT_EQ(made->GetOperationType(), 0);
    // The journal showed what was passed; this looks at what the channel holds afterwards.
    ASSERT_EQ(corvane::ChildCreationCount(*made), 1);
    std::vector<uint8_t> kept(264);
    std::memcpy(kept.data(), corvane::ChildCreateType(*made, 0), kept.size());
    EXPECT_EQ(kept, ExpectedChildCreation()) << ByteDifferences(kept, ExpectedChildCreation());
}

// Copies are member-wise: the operation number and the very same service
// pointer, without asking the host for anything.
TEST_F(InfoValueObject, CopyConstructionSharesTheServiceAndCallsNoHostOperation) {
    SharedLibrary library(testing_support::PluginPath(testing_support::kInfoValueLibrary));
    auto copyConstructor =
        library.FunctionNamed<void (*)(void*, const Tev_ODE_InfoValue&)>("_ZN17Tev_ODE_InfoValueC1ERKS_");
    ASSERT_NE(copyConstructor, nullptr);
    // Neither 3 nor 21 is a starting value, so a copy that was merely default-constructed would
    // fail below.
    info->SetOperationType(3);
    service.serviceCount = 21;
    Forget();

    // The host frees it through the deleting destructor: take the memory
    // from the same allocator.
    void* memory = ::operator new(sizeof(Tev_ODE_InfoValue));
    copyConstructor(memory, *info);
    auto* copy = static_cast<Tev_ODE_InfoValue*>(memory);
    // Checked before Adopt and NextFrame, so it covers the copy constructor alone.
    EXPECT_THAT(host.Journal(), ::testing::IsEmpty());
    EXPECT_EQ(copy->GetOperationType(), 3);
    EXPECT_EQ(copy->m_ODEService, &service);

    // From here the host owns the copy, and Destroy ends its life; the test must not delete it.
    host.Adopt(copy, GUID_OdeInfoValue, GUID_FloatChannel);
    NextFrame();
    // Operation 3 returns the service count, so 21 shows that the copy really works through the
    // shared service.
    EXPECT_EQ(copy->GetFloat(), 21.0f);
    host.Destroy(copy);
    // The single entry comes from GetFloat. The log is read after Destroy, so a call from the
    // destructor would appear as a second one.
    EXPECT_EQ(log.SpyCalls(), std::vector<std::string>{"service.QueryServiceCount"})
        << "destroying a copy must not touch the service";
    EXPECT_EQ(info->m_ODEService, &service);
    // The original must still evaluate after its copy is gone.
    EXPECT_EQ(Evaluate(), 21.0f);
}

TEST_F(InfoValueObject, CopyAssignmentTakesTheNumberAndTheServicePointerAndReturnsItsTarget) {
    SharedLibrary library(testing_support::PluginPath(testing_support::kInfoValueLibrary));
    // The member function is called through a plain function pointer, with the target passed first
    // as its this pointer.
    auto assign = library.FunctionNamed<Tev_ODE_InfoValue& (*)(Tev_ODE_InfoValue*, const Tev_ODE_InfoValue&)>(
        "_ZN17Tev_ODE_InfoValueaSERKS_");
    ASSERT_NE(assign, nullptr);
    auto* target = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
    ASSERT_NE(target, nullptr);
    // Writes to the same log as the fixture's service, so a call to either would break the
    // empty-log check at the end.
    testing_support::SpyService other(&log);
    target->m_ODEService = &other;  // a pointer that assignment must replace, not renew
    // A negative number must be copied unchanged, not clamped or reset.
    info->SetOperationType(-7);
    Forget();

    Tev_ODE_InfoValue& result = assign(target, *info);
    // Compares addresses: the operator must return the target itself, not the source or a
    // temporary.
    EXPECT_EQ(&result, target);
    EXPECT_EQ(target->GetOperationType(), -7);
    EXPECT_EQ(target->m_ODEService, &service);
    // An empty journal shows that the pointer came from the source and was not asked for again.
    EXPECT_THAT(host.Journal(), ::testing::IsEmpty());
    EXPECT_THAT(log.SpyCalls(), ::testing::IsEmpty());
}

}  // namespace
