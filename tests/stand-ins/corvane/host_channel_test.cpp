// The host library's channel side: operand lookup, links, the render count,
// shared objects, the journal, copies and GUID text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane_host.h"
#include "test_channels.h"

using corvane::Host;
using corvane::JournalEntry;
using Call = corvane::JournalEntry::Call;
using namespace corvane_test;

namespace {

constexpr GUID kVector = {0x6C4F0D83, 0x2A95, 0x4E17, {0x8F, 0x3B, 0xD7, 0xA1, 0xC5, 0xE9, 0x6B, 0x20}};
constexpr GUID kFloat = {0x5D27A9C0, 0x1E63, 0x4B8F, {0xA4, 0xC7, 0x0F, 0x92, 0xE6, 0xB3, 0xD1, 0x58}};
constexpr GUID kInfo = {0x3F8E2B61, 0xC947, 0x4A05, {0xB6, 0xD3, 0x81, 0xE4, 0xF2, 0xA0, 0x7C, 0x95}};
// Given to no channel and no shared object in these tests, so a lookup by it must come back empty.
constexpr GUID kUnknown = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kService = {0x1B93E5A7, 0xD620, 0x4F84, {0x9C, 0x5E, 0xA3, 0x07, 0x2B, 0x6F, 0x18, 0xD4}};

// Each test gets a fresh host from the fixture. Since a second live Host throws, a test built on
// this class must not create another one.
class HostWithChannels : public ::testing::Test {
protected:
    // The new channel passes straight to the host, so tests must not wrap the pointer in an owner
    // of their own. SetChannelName is called even for the default empty name, which matters to the
    // journal test: that call is recorded as well.
    Kel_Channel* Make(const GUID& type, const GUID& base, const char* name = "") {
        Kel_Channel* channel = host.Adopt(new ValueChannel, type, base);
        channel->SetChannelName(name);
        return channel;
    }
    Host host;
};

// ---- Operand lookup ---------------------------------------------------------

// A parent with, in link order: vector A, float X, info Y (a kind of float),
// vector B.
class OperandLookup : public HostWithChannels {
protected:
    void SetUp() override {
        parent = Make(kPlainType, kPlainType, "parent");
        vectorA = Make(kVector, kVector, "vector A");
        floatX = Make(kFloat, kFloat, "float X");
        // The only child whose type and base type differ, so it answers to two GUIDs: kInfo and
        // kFloat.
        infoY = Make(kInfo, kFloat, "info Y");
        vectorB = Make(kVector, kVector, "vector B");
        // The order of this list is the link order that the indices in the lookups count by. If a
        // link fails, the assertion ends SetUp and the test body is not run.
        for (Kel_Channel* child : {vectorA, floatX, infoY, vectorB}) ASSERT_TRUE(host.Link(parent, child));
    }
    Kel_Channel* parent = nullptr;
    Kel_Channel* vectorA = nullptr;
    Kel_Channel* floatX = nullptr;
    Kel_Channel* infoY = nullptr;
    Kel_Channel* vectorB = nullptr;
};

TEST_F(OperandLookup, FindsChildrenByTypeOrBaseTypeInLinkOrder) {
    struct Case {
        GUID type;
        int index;
        const char* expected;  // name, or null for no child
    };
    // The index counts matching children, not links. For kFloat, vector A is passed over, float X
    // is match 0 and info Y is match 1 through its base type, so index 2 finds nothing. For kInfo,
    // info Y is match 0 although it is the third link.
    const Case cases[] = {
        {kVector, 0, "vector A"}, {kVector, 1, "vector B"}, {kVector, 2, nullptr},   {kVector, -1, nullptr},
        {kFloat, 0, "float X"},   {kFloat, 1, "info Y"},    {kFloat, 2, nullptr},    {kInfo, 0, "info Y"},
        {kInfo, 1, nullptr},      {kUnknown, 0, nullptr},   {GUID_Null, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(corvane::GuidToString(c.type) + " #" + std::to_string(c.index));
        Kel_Channel* found = parent->GetChildFromLinkGuid(c.type, c.index);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(corvane::ChannelName(*found), c.expected);
        }
    }
}

// What the host program's load checks walk: each operand in link order
// with the types GetChildFromLinkGuid matches on, and each channel's types
// by its place; a channel the host does not own has no operands to visit.
TEST_F(OperandLookup, ChildrenAreVisitedInLinkOrderWithTheirTypes) {
    std::vector<Kel_Channel*> visited;
    std::vector<ChannelType> types;
    host.ForEachChild(parent, [&](Kel_Channel* child, const ChannelType& type) {
        visited.push_back(child);
        types.push_back(type);
    });
    ASSERT_EQ(visited, host.Children(parent));
    for (size_t i = 0; i < visited.size(); ++i) {
        const ChannelType expected = host.TypeOf(visited[i]);
        EXPECT_TRUE(GuidEqual(types[i].typeGuid, expected.typeGuid)) << i;
        EXPECT_TRUE(GuidEqual(types[i].baseTypeGuid, expected.baseTypeGuid)) << i;
    }
    EXPECT_TRUE(GuidEqual(types[2].typeGuid, kInfo) && GuidEqual(types[2].baseTypeGuid, kFloat));
    for (size_t i = 0; i < host.Channels().size(); ++i) {
        EXPECT_TRUE(GuidEqual(host.TypeAt(i).typeGuid, host.TypeOf(host.Channels()[i]).typeGuid)) << i;
        EXPECT_TRUE(GuidEqual(host.TypeAt(i).baseTypeGuid, host.TypeOf(host.Channels()[i]).baseTypeGuid)) << i;
    }

    ValueChannel stranger;
    int calls = 0;
    host.ForEachChild(&stranger, [&](Kel_Channel*, const ChannelType&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(OperandLookup, AChannelWithoutLinksFindsNothing) {
    // The channel is itself of the type asked for, so this also shows that a lookup does not count
    // the channel it starts from.
    EXPECT_EQ(vectorA->GetChildFromLinkGuid(kVector, 0), nullptr);
}

TEST_F(OperandLookup, DestroyingAChildUnlinksItFromItsParent) {
    host.Destroy(vectorA);
    // With vector A gone, vector B moves up from match 1 to match 0, and the children that remain
    // keep their order.
    EXPECT_EQ(parent->GetChildFromLinkGuid(kVector, 0), vectorB);
    EXPECT_EQ(parent->GetChildFromLinkGuid(kVector, 1), nullptr);
    EXPECT_EQ(host.Children(parent), (std::vector<Kel_Channel*>{floatX, infoY, vectorB}));

    // Deleting an owned channel directly (through its virtual destructor)
    // unlinks it the same way.
    delete floatX;
    EXPECT_EQ(host.Children(parent), (std::vector<Kel_Channel*>{infoY, vectorB}));
    EXPECT_FALSE(host.Owns(floatX));
}

// A scene's worth of channels made, linked and destroyed in a shuffled
// order, then made again into the places the dead left: ownership, links
// and lookups stay exact throughout (the host keeps states, links and its
// set of owned channels in tables of its own that grow, shrink and reuse
// their places).
TEST_F(HostWithChannels, ChannelsMadeAndDestroyedInAnyOrderKeepOwnershipLinksAndLookups) {
    constexpr size_t kFirst = 3000;
    constexpr size_t kLater = 1000;
    // The order matters to the check below, which tells the kinds apart by number: 0 is a vector,
    // 1 an info channel that is a float by its base type, 2 a plain float.
    const GUID kinds[][2] = {{kVector, kVector}, {kInfo, kFloat}, {kFloat, kFloat}};
    std::vector<Kel_Channel*> channels;
    std::vector<int> kind;                    // into kinds
    std::vector<std::vector<size_t>> linked;  // children by place in `channels`
    std::vector<bool> alive;
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(15);
    // Adds channels at the end of the four parallel lists, so the number i stays a channel's
    // identity for the whole test even when its address is used again. The name "c" plus i lets
    // the check notice a channel that got another one's state.
    auto make = [&](size_t count) {
        for (size_t n = 0; n < count; ++n) {
            const size_t i = channels.size();
            kind.push_back(static_cast<int>(i % 3));
            channels.push_back(Make(kinds[kind[i]][0], kinds[kind[i]][1], ("c" + std::to_string(i)).c_str()));
            alive.push_back(true);
            linked.emplace_back();
            // One to six children among the live channels made before, so
            // that some keep their links in place and some do not.
            std::vector<std::pair<Kel_Channel*, Kel_Channel*>> batch;
            // Between one and six draws. The first channel has nothing before it, and without the
            // special case the remainder by i below would divide by zero. Draws that hit a dead
            // channel are skipped, so a channel can end up with fewer links than wanted, or none.
            const size_t wanted = i == 0 ? 0 : 1 + random() % 6;
            for (size_t k = 0; k < wanted; ++k) {
                // The child's number is always smaller than the parent's, so no batch can close a
                // cycle and LinkAll has to accept each one. The same child may be drawn twice and
                // is then expected twice.
                const size_t child = random() % i;
                if (!alive[child]) continue;
                batch.emplace_back(channels[i], channels[child]);
                linked[i].push_back(child);
            }
            // Inside a lambda a failed assertion leaves only the lambda; the test itself goes on.
            ASSERT_TRUE(host.LinkAll(batch));
        }
    };
    // Compares the host with the lists kept here. The links of a live channel are expected to be
    // those in `linked`, in order, minus the children that have died since.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        size_t live = 0;
        for (size_t i = 0; i < channels.size(); ++i) {
            if (!alive[i]) continue;  // its address may belong to a new channel now
            ++live;
            ASSERT_TRUE(host.Owns(channels[i])) << i;
            ASSERT_STREQ(corvane::ChannelName(*channels[i]), ("c" + std::to_string(i)).c_str());
            std::vector<Kel_Channel*> expected;
            // Children found so far as vectors, as info channels and as
            // floats (info channels are floats by their base type).
            int vectors = 0, infos = 0, floats = 0;
            // Each counter is the index of the next match of its GUID. For children info, vector,
            // float the calls are kInfo 0 and kFloat 0 for the first, kVector 0 for the second and
            // kFloat 1 for the third.
            for (size_t child : linked[i]) {
                if (!alive[child]) continue;
                expected.push_back(channels[child]);
                Kel_Channel* const c = channels[child];
                if (kind[child] == 0) {
                    ASSERT_EQ(channels[i]->GetChildFromLinkGuid(kVector, vectors++), c) << i;
                    continue;
                }
                if (kind[child] == 1) {
                    ASSERT_EQ(channels[i]->GetChildFromLinkGuid(kInfo, infos++), c) << i;
                }
                ASSERT_EQ(channels[i]->GetChildFromLinkGuid(kFloat, floats++), c) << i;
            }
            ASSERT_EQ(host.Children(channels[i]), expected) << i;
            // After the loop each counter equals the number of matches, which is one past the last
            // valid index, so these three lookups must find nothing.
            ASSERT_EQ(channels[i]->GetChildFromLinkGuid(kVector, vectors), nullptr);
            ASSERT_EQ(channels[i]->GetChildFromLinkGuid(kInfo, infos), nullptr);
            ASSERT_EQ(channels[i]->GetChildFromLinkGuid(kFloat, floats), nullptr);
        }
        EXPECT_EQ(host.Channels().size(), live);
    };

    make(kFirst);
    check("made");
    std::vector<size_t> order(kFirst);
    for (size_t i = 0; i < kFirst; ++i) order[i] = i;
    // The first half of the shuffled order is destroyed, which scatters the 1500 dead among the
    // living instead of removing one solid run.
    std::shuffle(order.begin(), order.end(), random);
    for (size_t n = 0; n < kFirst / 2; ++n) {
        const size_t i = order[n];
        // Both ways of destroying an owned channel.
        if (n % 2 == 0) {
            host.Destroy(channels[i]);
        } else {
            delete channels[i];
        }
        alive[i] = false;
    }
    // This has to come before new channels are made: one of them may get a dead channel's address,
    // and Owns would then rightly answer true for it.
    for (size_t i = 0; i < kFirst; ++i) {
        if (!alive[i]) {
            EXPECT_FALSE(host.Owns(channels[i])) << i;
        }
    }
    check("half destroyed");

    make(kLater);
    // Channels made into the dead's places start fresh.
    for (size_t i = kFirst; i < channels.size(); ++i) {
        // The cast holds because Make creates nothing but ValueChannel objects.
        auto* channel = static_cast<ValueChannel*>(channels[i]);
        EXPECT_TRUE(channel->CheckRenderCount()) << i;
        EXPECT_FALSE(channel->CheckRenderCount()) << i;
    }
    // Runs over old and new channels together, so it also shows that the later channels did not
    // disturb the links of the survivors.
    check("made again");
}

// ---- Links --------------------------------------------------------------------

TEST_F(HostWithChannels, LinksThatWouldCloseACycleAreRefused) {
    Kel_Channel* a = Make(kPlainType, kPlainType, "a");
    Kel_Channel* b = Make(kPlainType, kPlainType, "b");
    Kel_Channel* c = Make(kPlainType, kPlainType, "c");
    ASSERT_TRUE(host.Link(a, b));
    ASSERT_TRUE(host.Link(b, c));

    EXPECT_FALSE(host.Link(a, a));
    EXPECT_FALSE(host.Link(b, a));
    EXPECT_FALSE(host.Link(c, a));  // through b
    EXPECT_TRUE(host.Link(a, c));   // a second path is no cycle
    EXPECT_EQ(host.Children(a), (std::vector<Kel_Channel*>{b, c}));
    // The refused link from c to a left nothing behind.
    EXPECT_TRUE(host.Children(c).empty());
}

// A batch that closes a cycle is refused whole; the refusal names the new
// link on the cycle and the cycle from that link's child to its parent, also
// when the link that closes it in the walk was made earlier.
TEST_F(HostWithChannels, LinkAllRefusesABatchThatMakesACycleAndNamesIt) {
    Kel_Channel* a = Make(kPlainType, kPlainType, "a");
    Kel_Channel* b = Make(kPlainType, kPlainType, "b");
    Kel_Channel* c = Make(kPlainType, kPlainType, "c");
    Kel_Channel* d = Make(kPlainType, kPlainType, "d");
    ASSERT_TRUE(host.Link(c, a));  // made before the batch
    Host::LinkRefusal refusal;
    // The batch alone has no cycle; it arises only with the earlier c -> a. The new link on it is
    // b -> c at index 2, so the cycle is told from that link's child c, through a, to its parent
    // b.
    EXPECT_FALSE(host.LinkAll({{d, a}, {a, b}, {b, c}}, &refusal));
    EXPECT_EQ(refusal.reason, Host::LinkRefusal::Reason::kCycle);
    EXPECT_EQ(refusal.link, 2u);  // b -> c; c -> a was there already
    EXPECT_EQ(refusal.cycle, (std::vector<Kel_Channel*>{c, a, b}));
    // Even d -> a, harmless by itself and first in the batch, must not have been made.
    for (Kel_Channel* channel : {a, b, d}) EXPECT_TRUE(host.Children(channel).empty());
    EXPECT_EQ(host.Children(c), (std::vector<Kel_Channel*>{a}));

    // The same refusal object is used again, so its fields must be replaced, not added to. A
    // channel linked to itself is a cycle of one, at index 1 of this batch.
    EXPECT_FALSE(host.LinkAll({{d, a}, {b, b}}, &refusal));
    EXPECT_EQ(refusal.link, 1u);
    EXPECT_EQ(refusal.cycle, (std::vector<Kel_Channel*>{b}));

    // Never adopted, so the host does not own it even though it was constructed while the host was
    // alive.
    ValueChannel stranger;
    EXPECT_FALSE(host.LinkAll({{d, a}, {d, &stranger}}, &refusal));
    EXPECT_EQ(refusal.reason, Host::LinkRefusal::Reason::kNotOwned);
    EXPECT_EQ(refusal.link, 1u);

    ASSERT_TRUE(host.LinkAll({{d, a}, {a, b}, {d, b}, {d, a}}));  // twice the same child is no cycle
    // Links are kept in batch order and repeated ones are not merged: a stands before and after b.
    EXPECT_EQ(host.Children(d), (std::vector<Kel_Channel*>{a, b, a}));
}

// Chains far deeper than any stack, linked in either order, and a cycle
// closed at the far end of one: one walk each, no recursion.
TEST_F(HostWithChannels, LinkAllTakesDeepChainsInEitherOrderAndFindsTheirCycle) {
    // A recursive walk would need one stack frame for each of the 300000 links and would be likely
    // to overflow the stack.
    constexpr size_t kLength = 300000;
    std::vector<Kel_Channel*> chain;
    for (size_t i = 0; i < kLength; ++i) chain.push_back(Make(kPlainType, kPlainType));
    for (bool leafFirst : {true, false}) {
        SCOPED_TRACE(leafFirst ? "leaf first" : "root first");
        std::vector<std::pair<Kel_Channel*, Kel_Channel*>> links;
        for (size_t n = 1; n < kLength; ++n) {
            // Leaf first, i runs upwards from 1, so the first link is chain[1] -> chain[0]. Root
            // first, i runs downwards from 299999, so the first link is chain[299999] ->
            // chain[299998]. Both orders build the same chain, with chain[0] as its leaf.
            const size_t i = leafFirst ? n : kLength - n;
            links.emplace_back(chain[i], chain[i - 1]);
        }
        ASSERT_TRUE(host.LinkAll(links));
        EXPECT_EQ(host.Children(chain[kLength - 1]), (std::vector<Kel_Channel*>{chain[kLength - 2]}));
        Host::LinkRefusal refusal;
        // Links the leaf back to the root. The cycle is told from the new link's child, which is
        // the root, down to its parent, the leaf, and so holds the entire chain.
        EXPECT_FALSE(host.LinkAll({{chain[0], chain[kLength - 1]}}, &refusal));
        EXPECT_EQ(refusal.cycle.size(), kLength);
        EXPECT_EQ(refusal.cycle.front(), chain[kLength - 1]);
        EXPECT_EQ(refusal.cycle.back(), chain[0]);
        EXPECT_FALSE(host.Link(chain[0], chain[kLength - 1]));
        // The second round builds the same chain from the same channels. With the old links still
        // there, the root would have its child twice and the Children check above would fail.
        for (Kel_Channel* channel : chain) host.UnlinkAll(channel);
    }
}

TEST_F(HostWithChannels, LinksToChannelsTheHostDoesNotOwnAreRefused) {
    Kel_Channel* owned = Make(kPlainType, kPlainType);
    ValueChannel stranger;
    // The unowned channel is tried as child and then as parent, since either end alone must be
    // enough for a refusal.
    EXPECT_FALSE(host.Link(owned, &stranger));
    EXPECT_FALSE(host.Link(&stranger, owned));
    EXPECT_FALSE(host.Link(owned, nullptr));
    EXPECT_TRUE(host.Children(owned).empty());
}

// ---- Render count ---------------------------------------------------------------

TEST_F(HostWithChannels, RenderCountLetsEachChannelComputeOncePerCount) {
    auto* first = static_cast<ValueChannel*>(Make(kValueType, kValueType));
    auto* second = static_cast<ValueChannel*>(Make(kValueType, kValueType));

    EXPECT_TRUE(first->CheckRenderCount());  // never computed yet
    EXPECT_FALSE(first->CheckRenderCount());
    EXPECT_TRUE(second->CheckRenderCount());  // the first channel's check is its own
    EXPECT_FALSE(second->CheckRenderCount());

    host.AdvanceRenderCount();
    EXPECT_TRUE(first->CheckRenderCount());
    EXPECT_FALSE(first->CheckRenderCount());
    // The second channel last computed at count 0 and now meets count 3. It computes once, not
    // once for each count it missed.
    host.AdvanceRenderCount();
    host.AdvanceRenderCount();
    EXPECT_TRUE(second->CheckRenderCount());
    EXPECT_FALSE(second->CheckRenderCount());

    auto* late = static_cast<ValueChannel*>(Make(kValueType, kValueType));
    // A channel made at count 3 still computes the first time it is asked.
    EXPECT_TRUE(late->CheckRenderCount());
    EXPECT_FALSE(late->CheckRenderCount());
    // Three advances and nothing more: the checks themselves do not move the count.
    EXPECT_EQ(host.RenderCount(), 3u);
}

// ---- Shared objects -------------------------------------------------------------

TEST_F(HostWithChannels, SharedObjectsAreHandedOutByGuidAtIndexZeroOnly) {
    // Plain integers do as services here, since the test looks only at the address that comes
    // back.
    int service = 0;
    int replacement = 0;
    PluginHost* plugin = host.Plugin();
    EXPECT_EQ(plugin->GetSharedObject(kService, 0), nullptr);
    host.RegisterSharedObject(kService, &service);
    EXPECT_EQ(plugin->GetSharedObject(kService, 0), &service);
    EXPECT_EQ(plugin->GetSharedObject(kService, 1), nullptr);
    EXPECT_EQ(plugin->GetSharedObject(kUnknown, 0), nullptr);
    // Registering the same GUID again replaces the earlier object; it does not become index 1.
    host.RegisterSharedObject(kService, &replacement);
    EXPECT_EQ(plugin->GetSharedObject(kService, 0), &replacement);
}

// ---- The host object and its lifetime ------------------------------------------

TEST(HostLifetime, ChannelsGetTheLiveHostAndOnlyOneHostLivesAtATime) {
    {
        Host host;
        EXPECT_EQ(Host::Current(), &host);
        // The failed construction must not disturb the first host, which the rest of the block
        // goes on using.
        EXPECT_THROW(Host second, std::logic_error);
        Kel_Channel* channel = host.Create(kPlainType);
        EXPECT_EQ(channel, nullptr);  // no factory yet
        RegisterTestTypes(host);
        channel = host.Create(kPlainType);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->m_Host, host.Plugin());
        // A copy made outside the host's factories gets the host pointer as well. It is declared
        // after the host and so is destroyed before it.
        Kel_Channel copy(*channel);
        EXPECT_EQ(copy.m_Host, host.Plugin());
    }
    EXPECT_EQ(Host::Current(), nullptr);
    // A channel can be constructed with no host alive. Its host pointer is then null, so code that
    // calls through m_Host while constructing needs a live host.
    Kel_Channel orphan;
    EXPECT_EQ(orphan.m_Host, nullptr);
}

// ---- Journal --------------------------------------------------------------------

// Makes the host calls a plug-in channel makes while it is constructed.
class ConstructionSpy : public Kel_Channel {
public:
    // Each call gives the same bytes, so tests can call it again for the expected value. The fill
    // comes first and the fields are set over it, so bytes that are not assigned, such as the rest
    // of typeName after its terminator, keep the 0xA5.
    static ChildCreation Record() {
        ChildCreation record;
        std::memset(static_cast<void*>(&record), 0xA5, sizeof record);  // padding too: passed on as it is
        std::strcpy(record.childType.typeName, "Spy operands");
        record.childType.typeGuid = GUID_AnyType;
        record.valueE = -1;
        record.valueG = 2;
        return record;
    }
    // The base class has set m_Host by the time this body runs, which is what lets it ask for a
    // shared object here.
    ConstructionSpy() {
        SetChannelName("Spy");
        // A count of 2 makes indices 0 and 1 valid. Only 1 is filled, which leaves entry 0 for the
        // test of entries that were declared but never set.
        SetChildCreationCount(2);
        SetChildCreateType(Record(), 1);
        SetChildCreateType(Record(), 2);  // outside the count: ignored
        service = m_Host->GetSharedObject(kService, 0);
    }
    void* service;
};

// Copies the record's storage whole, so comparing two results also covers padding, which comparing
// member by member would miss.
std::vector<std::uint8_t> BytesOf(const ChildCreation& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

TEST_F(HostWithChannels, JournalRecordsHostCallsInTheOrderMade) {
    int service = 0;
    host.RegisterSharedObject(kService, &service);
    host.RegisterFactory(kProbeType, kProbeType, "Spy", [] { return new ConstructionSpy; });
    // Switched on before Create, because the first five expected entries come from calls made
    // inside the spy's constructor.
    host.SetJournalling(true);
    auto* spy = static_cast<ConstructionSpy*>(host.Create(kProbeType));
    ASSERT_NE(spy, nullptr);
    Kel_Channel* child = Make(kVector, kVector);  // its SetChannelName("") is journalled too
    // Linking leaves no entry of its own: the expected list goes straight from the child's name to
    // the lookup.
    ASSERT_TRUE(host.Link(spy, child));
    EXPECT_EQ(spy->GetChildFromLinkGuid(kVector, 0), child);
    host.SetJournalling(false);
    spy->GetChildFromLinkGuid(kVector, 0);  // not recorded

    const std::vector<JournalEntry>& journal = host.Journal();
    struct Expected {
        Call call;
        const Kel_Channel* channel;
        int64_t number;
        std::string text;
    };
    // `number` holds the count or the index of the call. The shared object call has no channel,
    // since it goes through the plug-in host. SetChildCreateType with index 2 is listed although
    // it has no effect: the journal records what was called, not what was accepted.
    const Expected expected[] = {
        {Call::SetChannelName, spy, 0, "Spy"},    {Call::SetChildCreationCount, spy, 2, ""},
        {Call::SetChildCreateType, spy, 1, ""},   {Call::SetChildCreateType, spy, 2, ""},
        {Call::GetSharedObject, nullptr, 0, ""},  {Call::SetChannelName, child, 0, ""},
        {Call::GetChildFromLinkGuid, spy, 0, ""},
    };
    // Stops on a wrong length, because the loop and the fixed places 2, 4 and 6 below index both
    // lists.
    ASSERT_EQ(journal.size(), std::size(expected));
    for (size_t i = 0; i < journal.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared by name, so that a failure prints the calls in words.
        EXPECT_STREQ(corvane::CallName(journal[i].call), corvane::CallName(expected[i].call));
        EXPECT_EQ(journal[i].channel, expected[i].channel);
        EXPECT_EQ(journal[i].number, expected[i].number);
        EXPECT_EQ(journal[i].text, expected[i].text);
    }
    EXPECT_TRUE(SameGuid(journal[4].guid, kService));
    EXPECT_TRUE(SameGuid(journal[6].guid, kVector));
    // The record as passed by value, every byte of it.
    EXPECT_EQ(journal[2].bytes, BytesOf(ConstructionSpy::Record()));
    EXPECT_EQ(spy->service, &service);

    host.ClearJournal();
    EXPECT_TRUE(host.Journal().empty());
}

TEST_F(HostWithChannels, ChildCreationEntriesKeepTheirBytesAndIgnoreIndicesOutsideTheCount) {
    host.RegisterFactory(kProbeType, kProbeType, "Spy", [] { return new ConstructionSpy; });
    Kel_Channel* spy = host.Create(kProbeType);
    ASSERT_NE(spy, nullptr);
    // The accessors below dereference entries 0 and 1, which exist only if this count is right.
    ASSERT_EQ(corvane::ChildCreationCount(*spy), 2);
    const std::vector<std::uint8_t> zero(sizeof(ChildCreation), 0);
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*spy, 0)), zero);  // declared but never set
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*spy, 1)), BytesOf(ConstructionSpy::Record()));
    // With a count of 2, index 2 is the first one outside, and -1 lies outside at the other end.
    EXPECT_EQ(corvane::ChildCreateType(*spy, 2), nullptr);
    EXPECT_EQ(corvane::ChildCreateType(*spy, -1), nullptr);

    // A negative count is taken as zero. Entry 0, valid until now, is then out of range, so
    // setting it has no effect.
    spy->SetChildCreationCount(-3);
    EXPECT_EQ(corvane::ChildCreationCount(*spy), 0);
    spy->SetChildCreateType(ConstructionSpy::Record(), 0);
    EXPECT_EQ(corvane::ChildCreateType(*spy, 0), nullptr);
}

// Channels declaring the same entry share one copy of it in the host; each
// channel's entries are still its own to change.
TEST_F(HostWithChannels, ChildCreationEntriesOfManyChannelsStayApart) {
    ChildCreation other = ConstructionSpy::Record();
    std::strcpy(other.label, "other");
    Kel_Channel* a = Make(kInfo, kFloat, "a");
    Kel_Channel* b = Make(kInfo, kFloat, "b");
    a->SetChildCreationCount(2);
    b->SetChildCreationCount(1);
    a->SetChildCreateType(ConstructionSpy::Record(), 0);
    a->SetChildCreateType(other, 1);
    b->SetChildCreateType(ConstructionSpy::Record(), 0);

    a->SetChildCreateType(other, 0);
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*a, 0)), BytesOf(other));
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*a, 1)), BytesOf(other));
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*b, 0)), BytesOf(ConstructionSpy::Record()));
    b->SetChildCreationCount(3);  // grown: the new entries are zero, the old one kept
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*b, 0)), BytesOf(ConstructionSpy::Record()));
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(*b, 2)), std::vector<std::uint8_t>(sizeof(ChildCreation), 0));
}

// ---- Copies -----------------------------------------------------------------------

TEST_F(HostWithChannels, ACopyCarriesNameEntriesLinksAndTypesButIsNotOwned) {
    Kel_Channel* original = Make(kInfo, kFloat, "original");
    original->SetChildCreationCount(1);
    original->SetChildCreateType(ConstructionSpy::Record(), 0);
    Kel_Channel* child = Make(kVector, kVector);
    ASSERT_TRUE(host.Link(original, child));

    // Constructed directly and never adopted. Its links can be looked up all the same, and it
    // refers to the same child channel, not to a copy of it.
    Kel_Channel copy(*original);
    EXPECT_STREQ(corvane::ChannelName(copy), "original");
    EXPECT_EQ(BytesOf(*corvane::ChildCreateType(copy, 0)), BytesOf(ConstructionSpy::Record()));
    EXPECT_EQ(copy.GetChildFromLinkGuid(kVector, 0), child);
    EXPECT_TRUE(SameGuid(copy.GetChannelType().typeGuid, kInfo));
    EXPECT_TRUE(SameGuid(copy.GetChannelType().baseTypeGuid, kFloat));
    EXPECT_FALSE(host.Owns(&copy));

    // Deep: renaming the copy leaves the original alone.
    copy.SetChannelName("copy");
    EXPECT_STREQ(corvane::ChannelName(*original), "original");
}

// Parents keep their children's types beside the links; a copy assignment
// that changes a linked child's type must reach them.
TEST_F(HostWithChannels, LookupFollowsALinkedChildRetypedByCopyAssignment) {
    Kel_Channel* parent = Make(kPlainType, kPlainType, "parent");
    Kel_Channel* child = Make(kVector, kVector, "child");
    // Not linked to the parent: it serves only as the source of the new type, so the lookups below
    // can find nothing but `child`.
    Kel_Channel* info = Make(kInfo, kFloat, "info");
    ASSERT_TRUE(host.Link(parent, child));
    // Looks the child up once before the change, so the parent has already answered with the old
    // type.
    ASSERT_EQ(parent->GetChildFromLinkGuid(kVector, 0), child);

    *child = *info;
    // The link itself stays; only what it matches changes. The child no longer answers to kVector
    // and is found by its new type and its new base type.
    EXPECT_EQ(parent->GetChildFromLinkGuid(kVector, 0), nullptr);
    EXPECT_EQ(parent->GetChildFromLinkGuid(kFloat, 0), child);
    EXPECT_EQ(parent->GetChildFromLinkGuid(kInfo, 0), child);
}

TEST_F(HostWithChannels, CopyAssignmentOntoAnOwnedChannelDropsLinksThatWouldMakeACycle) {
    Kel_Channel* parent = Make(kPlainType, kPlainType, "parent");
    Kel_Channel* child = Make(kVector, kVector, "child");
    Kel_Channel* other = Make(kVector, kVector, "other");
    ASSERT_TRUE(host.Link(parent, child));
    ASSERT_TRUE(host.Link(parent, other));

    *child = *parent;  // would make the child its own child
    EXPECT_STREQ(corvane::ChannelName(*child), "parent");
    // The parent's links are {child, other}. Copied onto the child, the first would point to
    // itself and is dropped, while the second closes no cycle and stays.
    EXPECT_EQ(host.Children(child), (std::vector<Kel_Channel*>{other}));
    // Ownership belongs to the object, not to its contents, so assignment does not change it.
    EXPECT_TRUE(host.Owns(child));

    // An adopted copy keeps its links to channels of the host.
    Kel_Channel* adopted = host.Adopt(new Kel_Channel(*parent), kPlainType, kPlainType);
    ASSERT_NE(adopted, nullptr);
    // Nothing links to the new copy, so no cycle is possible and both links stay, unlike in the
    // assignment above.
    EXPECT_EQ(host.Children(adopted), (std::vector<Kel_Channel*>{child, other}));
    EXPECT_EQ(host.Adopt(adopted, kPlainType, kPlainType), nullptr);  // already owned
}

// ---- Virtual defaults ---------------------------------------------------------------

TEST_F(HostWithChannels, DefaultVirtualsAnswerTheRecordedTypeAndKeepATimeStamp) {
    Kel_Channel* channel = Make(kInfo, kFloat);
    const ChannelType type = channel->GetChannelType();
    EXPECT_TRUE(SameGuid(type.typeGuid, kInfo));
    EXPECT_TRUE(SameGuid(type.baseTypeGuid, kFloat));
    EXPECT_TRUE(SameGuid(host.TypeOf(channel).typeGuid, kInfo));
    // By default a channel gives no other channel, even when asked with itself.
    EXPECT_EQ(channel->GetChannelFromChannel(channel, nullptr), nullptr);
    const unsigned long before = channel->GetTimeStamp();
    channel->SetTimeStamp();
    // The stamp has to differ from the earlier one; the test does not ask that it be greater.
    EXPECT_NE(channel->GetTimeStamp(), before);
}

// ---- GUID text ------------------------------------------------------------------------

TEST(GuidText, WritesThePluginFileNameForm) {
    EXPECT_EQ(corvane::GuidToString(GUID_OdeCommand), "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18");
    EXPECT_EQ(corvane::GuidToString(GUID_Null), "00000000-0000-0000-0000-000000000000");
    GUID parsed{};
    ASSERT_TRUE(corvane::GuidFromString("3F8E2B61-C947-4A05-B6D3-81E4F2A07C95", &parsed));
    // Reads the text into its fields and compares with a constant defined elsewhere, so writing
    // and reading are not merely checked against each other.
    EXPECT_TRUE(SameGuid(parsed, GUID_OdeInfoValue));
}

TEST(GuidText, ReadsOnlyThirtySixCharactersInGroupsOfHexadecimalDigits) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The form is 8-4-4-4-12 digits with four hyphens, 36 characters, in either letter case. The
    // refused ones have braces around them, one digit too few, one too many, a hyphen one place
    // late though the length is right, a G among the digits, or spaces for hyphens; the last is
    // empty.
    const Case cases[] = {
        {"7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18", true},
        {"7a1c3e52-8b04-4d6f-9e21-3c5b7d9f0a18", true},
        {"{7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18}", false},
        {"7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A1", false},
        {"7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A188", false},
        {"7A1C3E528-B04-4D6F-9E21-3C5B7D9F0A18", false},
        {"7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0AG8", false},
        {"7A1C3E52 8B04 4D6F 9E21 3C5B7D9F0A18", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from a known value that differs from the expected result, so a refused text that
        // had already written some of its groups would show.
        GUID parsed = GUID_AnyType;
        EXPECT_EQ(corvane::GuidFromString(c.text, &parsed), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(SameGuid(parsed, GUID_OdeCommand));
        } else {
            EXPECT_TRUE(SameGuid(parsed, GUID_AnyType));  // left alone
        }
    }
}

}  // namespace
