// Companion channels saved to a channel file and loaded into a fresh host
// and service come back as they were; damaged blocks fail the load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "channel_file.h"
#include "damaged_blocks.h"
#include "companion_world.h"
#include "corvane_host.h"

namespace companions_test {
namespace {

using companions::ObjectHandleChannel;
using companions::VectorValueChannel;
using testing_support::ChannelFile;
using testing_support::FileBlock;

// Walks the host's channels and answers the first whose name matches, or nullptr when none does.
// The callers cast the result to a concrete channel type without a check, so each name looked up
// must belong to one channel of the expected kind.
Kel_Channel* Named(corvane::Host& host, const std::string& name) {
    for (Kel_Channel* channel : host.Channels()) {
        if (name == corvane::ChannelName(*channel)) return channel;
    }
    return nullptr;
}

// Serves both as the body that is saved and, built afresh, as the value the loaded one is compared
// with, so it must give the same bytes on every call. Restitution and bounce speed differ from the
// defaults, so a load that dropped them would show.
BodyDescription Crate() {
    BodyDescription d = WithFriction(Moving(At(BodyDescription::Box(1, 2, 0.5, 12), 1, 2, 3), 0.5, 0, -1), 0.7);
    TurnAboutZ(d, 0.3);
    d.angularVelocity[2] = 2;
    d.restitution = 0.4;
    d.bounceSpeed = 0.3;
    return d;
}

// One scene: a body, a vector, an object channel linked to the body and one
// holding a plain handle. Saved from its own host and service.
std::vector<uint8_t> SavedScene() {
    // This world ends with the function, so the returned bytes are all that carries over into the
    // world that loads them.
    CompanionWorld world;
    world.AddBody(Crate(), "crate");
    auto* vector = static_cast<VectorValueChannel*>(world.host.Create(GUID_VectorChannel));
    vector->SetChannelName("thrust");
    vector->SetVector(Vector{1.5f, -2.0f, 1e-3f});
    auto* linked = static_cast<ObjectHandleChannel*>(world.host.Create(GUID_OdeObject));
    linked->SetChannelName("linked");
    // The crate is the first body in its world, as "earlier" is in the loading test. Its saved
    // handle would therefore name the wrong body there, and only a restored link leads back to the
    // crate.
    EXPECT_TRUE(world.host.Link(linked, Named(world.host, "crate")));
    auto* plain = static_cast<ObjectHandleChannel*>(world.host.Create(GUID_OdeObject));
    plain->SetChannelName("plain");
    // No body has handle 42 here; a handle without a link is just a number and has to come back
    // unchanged.
    plain->SetObjectHandle(42);
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so work
    // only in void functions.
    EXPECT_TRUE(world.host.SaveToBytes(&bytes, &error)) << error;
    return bytes;
}

TEST(CompanionFilesTest, LoadingRemakesTheBodyAndKeepsTheValues) {
    const std::vector<uint8_t> bytes = SavedScene();
    CompanionWorld world;
    // A body made before the load takes handle 1; the loaded one gets another.
    world.AddBody(BodyDescription::Sphere(1, 1), "earlier");
    std::string error;
    ASSERT_TRUE(world.host.LoadFromBytes(bytes, &error)) << error;

    auto* crate = static_cast<BodyChannel*>(Named(world.host, "crate"));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->GetBody(), nullptr);
    const BodyDescription saved = Crate();
    // Compares every byte, so the doubles must survive the file exactly, with no rounding through
    // float.
    EXPECT_EQ(std::memcmp(&crate->Description(), &saved, sizeof saved), 0);
    // Asking the service by the new handle shows that the simulated body itself was remade, with
    // the mass of 12 and the height of 3 from Crate(), and not just the channel's description.
    EXPECT_FLOAT_EQ(world.service.QueryObjectFloatA(crate->GetHandle()), 12.0f);
    EXPECT_FLOAT_EQ(world.service.QueryObjectFloatC(crate->GetHandle()), 3.0f);
    EXPECT_FLOAT_EQ(crate->GetElement(0)->m_ElementValue, 0.7f);
    EXPECT_EQ(companions::MaterialOf(*crate->GetElement(0)).restitution, 0.4);
    EXPECT_EQ(companions::MaterialOf(*crate->GetElement(0)).bounceSpeed, 0.3);
    EXPECT_FLOAT_EQ(crate->GetBodyVectorB().z, 2.0f);

    auto* vector = static_cast<VectorValueChannel*>(Named(world.host, "thrust"));
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetVector().x, 1.5f);
    EXPECT_EQ(vector->GetVector().y, -2.0f);
    EXPECT_EQ(vector->GetVector().z, 1e-3f);

    // The link, not the handle saved with it, names the body in the new world.
    auto* linked = static_cast<ObjectHandleChannel*>(Named(world.host, "linked"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->GetObjectHandle(), crate->GetHandle());
    auto* plain = static_cast<ObjectHandleChannel*>(Named(world.host, "plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetObjectHandle(), 42);
}

TEST(CompanionFilesTest, ABodylessChannelLoadsWithoutABody) {
    std::vector<uint8_t> bytes;
    std::string error;
    {
        // The inner scope ends the saving world before the loading one is built; only bytes and
        // error outlive it.
        CompanionWorld world;
        // The channel is created but MakeBody is never called, so it is saved with no body behind
        // it.
        world.host.Create(GUID_OdeBody)->SetChannelName("empty");
        ASSERT_TRUE(world.host.SaveToBytes(&bytes, &error)) << error;
    }
    CompanionWorld world;
    ASSERT_TRUE(world.host.LoadFromBytes(bytes, &error)) << error;
    auto* empty = static_cast<BodyChannel*>(Named(world.host, "empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetBody(), nullptr);
    EXPECT_EQ(world.service.QueryServiceCount(), 0);
}

// A "BODY" block of the size written before bodies had a restitution and
// a bounce speed: the body loads with the rest as saved, and those two at
// their defaults (no bounce); saving it again writes the full block.
TEST(CompanionFilesTest, AShortBodyBlockLoadsWithoutBounce) {
    ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(SavedScene(), &file));
    int shortened = 0;
    for (auto& record : file.records) {
        for (FileBlock& block : record.blocks) {
            if (block.tag != "BODY") continue;
            // Checked before the cut: the block must start at full size, or the resize could pad
            // it instead of dropping its tail.
            ASSERT_EQ(block.data.size(), sizeof(BodyDescription));
            block.data.resize(companions::kShortBodyBlockSize);
            ++shortened;
        }
    }
    // Guards the test itself: with no block shortened, the load below would prove nothing about
    // short blocks.
    ASSERT_EQ(shortened, 1);

    CompanionWorld world;
    std::string error;
    ASSERT_TRUE(world.host.LoadFromBytes(testing_support::WriteChannelFile(file), &error)) << error;
    auto* crate = static_cast<BodyChannel*>(Named(world.host, "crate"));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->GetBody(), nullptr);
    // Everything but the two fields missing from the short block must still match Crate() byte for
    // byte.
    BodyDescription expected = Crate();
    expected.restitution = 0.0;
    expected.bounceSpeed = companions::kDefaultBounceSpeed;
    EXPECT_EQ(std::memcmp(&crate->Description(), &expected, sizeof expected), 0);
    EXPECT_EQ(companions::MaterialOf(*crate->GetElement(0)).restitution, 0.0);

    std::vector<uint8_t> again;
    ASSERT_TRUE(world.host.SaveToBytes(&again, &error)) << error;
    ASSERT_TRUE(testing_support::ParseChannelFile(again, &file));
    for (const auto& record : file.records) {
        for (const FileBlock& block : record.blocks) {
            if (block.tag == "BODY") {
                EXPECT_EQ(block.data.size(), sizeof(BodyDescription));
            }
        }
    }
}

// Each case spoils one block in one way. One byte off the full size matches neither that size nor
// the short one accepted above. The other BODY cases keep the size right and overwrite a single
// field, so it is the value that must be refused; Put writes as many bytes as its argument has,
// hence int32_t for the shape and double for the rest.
const DamageCase kDamageCases[] = {
    {"BodyBlockTooShort", "BODY", [](std::vector<uint8_t>& d) { d.pop_back(); }},
    {"BodyBlockTooLong", "BODY", [](std::vector<uint8_t>& d) { d.push_back(0); }},
    {"UnknownShape", "BODY", [](std::vector<uint8_t>& d) { Put(d, offsetof(BodyDescription, shape), int32_t{9}); }},
    {"NegativeMass", "BODY", [](std::vector<uint8_t>& d) { Put(d, offsetof(BodyDescription, mass), -12.0); }},
    {"NaNPosition", "BODY",
     [](std::vector<uint8_t>& d) {
         // Eight bytes past the start skips one double, so the second coordinate, y, becomes NaN
         // while x and z stay valid.
         Put(d, offsetof(BodyDescription, position) + 8, std::numeric_limits<double>::quiet_NaN());
     }},
    {"ZeroEdge", "BODY", [](std::vector<uint8_t>& d) { Put(d, offsetof(BodyDescription, size), 0.0); }},
    {"RestitutionAboveOne", "BODY",
     [](std::vector<uint8_t>& d) { Put(d, offsetof(BodyDescription, restitution), 1.5); }},
    {"NegativeBounceSpeed", "BODY",
     [](std::vector<uint8_t>& d) { Put(d, offsetof(BodyDescription, bounceSpeed), -1.0); }},
    {"VectorBlockTooShort", "VECV", [](std::vector<uint8_t>& d) { d.pop_back(); }},
    {"HandleBlockTooLong", "OBJH", [](std::vector<uint8_t>& d) { d.push_back(0); }},
};

class DamagedFileTest : public ::testing::TestWithParam<DamageCase> {};

// Runs once per damage case: a sound scene is saved, taken apart into blocks, damaged, written
// back and loaded into an empty world.
TEST_P(DamagedFileTest, FailsTheLoad) {
    const DamageCase& c = GetParam();
    ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(SavedScene(), &file));
    // Without a block of that tag nothing would be damaged, and the load would be tried on a sound
    // file.
    ASSERT_GE(DamageFirstBlock(file, c), 1) << "no " << c.tag << " block";

    CompanionWorld world;
    std::string error;
    EXPECT_FALSE(world.host.LoadFromBytes(testing_support::WriteChannelFile(file), &error));
    // In the VECV and OBJH cases the crate's own block is intact, yet the failed load must still
    // leave no body in the service.
    EXPECT_EQ(world.service.QueryServiceCount(), 0);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, DamagedFileTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace companions_test
