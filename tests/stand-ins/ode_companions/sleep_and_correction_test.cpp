// Sleep (ODE's auto-disable) as a setting of the service, the wake-up of a
// sleeping body that is pushed, and the contacts' correcting speed.
#include <gtest/gtest.h>

#include <cmath>

#include "companion_world.h"

namespace companions_test {
namespace {

using companions::AutoDisable;

AutoDisable Sleep() {
    AutoDisable a;
    a.on = true;
    return a;
}

// A box resting on the ground at the origin.
BodyDescription Resting(double mass = 1.0) { return At(BodyDescription::Box(0.5, 0.5, 0.5, mass), 0, 0, 0.25); }

class SleepTest : public CompanionWorldTest {
protected:
    SleepTest() { service.SetServiceFloatA(0.01f); }
    bool Asleep(BodyChannel* b) const { return service.IsDisabled(b->GetHandle()); }
};

// ODE copies the world's settings into a body when it makes it: the
// service hands them to the bodies made before too.
TEST_F(SleepTest, SettingsReachBodiesMadeBeforeAndAfter) {
    BodyChannel* before = AddBody(Resting(), "before");
    ASSERT_TRUE(service.SetAutoDisable(Sleep()));
    BodyChannel* after = AddBody(At(Resting(), 3, 0, 0.25), "after");
    Steps(30);
    EXPECT_TRUE(Asleep(before));
    EXPECT_TRUE(Asleep(after));
    // Off again: both wake, and stay awake.
    AutoDisable off;
    ASSERT_TRUE(service.SetAutoDisable(off));
    EXPECT_FALSE(Asleep(before));
    EXPECT_FALSE(Asleep(after));
    Steps(30);
    EXPECT_FALSE(Asleep(before));
}

TEST_F(SleepTest, OffByDefaultAndBadSettingsRefused) {
    BodyChannel* box = AddBody(Resting());
    Steps(100);
    EXPECT_FALSE(Asleep(box));
    EXPECT_FALSE(service.GetAutoDisable().on);
    for (auto spoil : {+[](AutoDisable& a) { a.linearSpeed = -1; }, +[](AutoDisable& a) { a.angularSpeed = NAN; },
                       +[](AutoDisable& a) { a.time = INFINITY; }, +[](AutoDisable& a) { a.steps = -1; }}) {
        AutoDisable a = Sleep();
        spoil(a);
        EXPECT_FALSE(service.SetAutoDisable(a));
    }
    EXPECT_FALSE(service.GetAutoDisable().on);
}

// ODE's dBodyAddForce does not wake a body, and only stepped bodies have
// their accumulators cleared: the service wakes a pushed sleeper before the
// step, so it moves with this frame's push alone, F h / m.
TEST_F(SleepTest, PushedSleeperWakesAndMovesWithThisFramesForceAlone) {
    service.SetServiceVector(Vector{0, 0, -9.81f});
    BodyChannel* box = AddBody(WithFriction(Resting(2.0), 0.0));
    ASSERT_TRUE(service.SetAutoDisable(Sleep()));
    Steps(30);
    ASSERT_TRUE(Asleep(box));
    const double h = service.StepSize();
    dBodyAddForce(box->GetBody(), 3.0, 0.0, 0.0);
    service.Step();
    EXPECT_FALSE(Asleep(box));
    EXPECT_NEAR(dBodyGetLinearVel(box->GetBody())[0], 3.0 * h / 2.0, 1e-12);
    dBodyAddForce(box->GetBody(), 3.0, 0.0, 0.0);
    service.Step();
    EXPECT_NEAR(dBodyGetLinearVel(box->GetBody())[0], 2 * 3.0 * h / 2.0, 1e-12);
}

// A body the service stopped for a fault stays stopped: sleep settings do
// not wake it, and pushes on it do not pile up.
TEST_F(SleepTest, StoppedBodyStaysStoppedAndGathersNoPushes) {
    EmptySpace();
    BodyChannel* box = AddBody(BodyDescription::Box(1, 1, 1, 1));
    dBodySetLinearVel(box->GetBody(), NAN, 0, 0);
    service.Step();
    ASSERT_TRUE(service.HasFaulted(box->GetHandle()));
    ASSERT_TRUE(service.SetAutoDisable(Sleep()));
    EXPECT_TRUE(Asleep(box));
    ASSERT_TRUE(service.SetAutoDisable(AutoDisable{}));
    EXPECT_TRUE(Asleep(box));
    for (int i = 0; i < 10; ++i) {
        dBodyAddForce(box->GetBody(), 1.0, 0.0, 0.0);
        service.Step();
    }
    EXPECT_EQ(dBodyGetForce(box->GetBody())[0], 0.0);
    EXPECT_TRUE(Asleep(box));
}

// A unit box whose centre starts on the ground, half of it inside: pushed
// out no faster than the setting, it does not fly.
TEST_F(SleepTest, CorrectingSpeedBoundsThePushOutOfTheGround) {
    struct Case {
        double speed, highest;
    };
    for (const Case c : {Case{1.0, 0.6}, Case{0.01, 0.5}}) {
        SCOPED_TRACE(c.speed);
        WorldService world;
        world.SetServiceFloatA(0.01f);
        ASSERT_TRUE(world.SetMaxCorrectingSpeed(c.speed));
        dBodyID body = dBodyCreate(world.World());
        dMass mass;
        dMassSetBoxTotal(&mass, 1.0, 1, 1, 1);
        dBodySetMass(body, &mass);
        dGeomID geom = dCreateBox(world.Space(), 1, 1, 1);
        dGeomSetBody(geom, body);
        ASSERT_NE(world.RegisterBody(body, geom, nullptr), 0);
        double highest = 0.0, fastest = 0.0;
        for (int i = 0; i < 500; ++i) {
            world.Step();
            highest = std::fmax(highest, dBodyGetPosition(body)[2]);
            fastest = std::fmax(fastest, dBodyGetLinearVel(body)[2]);
        }
        EXPECT_LE(highest, c.highest);
        EXPECT_LE(fastest, c.speed * 1.01);
        if (c.speed >= 1.0) {
            EXPECT_GT(dBodyGetPosition(body)[2], 0.49);  // out in the end
        }
    }
    WorldService world;
    EXPECT_FALSE(world.SetMaxCorrectingSpeed(0.0));
    EXPECT_FALSE(world.SetMaxCorrectingSpeed(INFINITY));
    EXPECT_EQ(world.MaxCorrectingSpeed(), companions::kMaxCorrectingSpeed);
}

}  // namespace
}  // namespace companions_test
