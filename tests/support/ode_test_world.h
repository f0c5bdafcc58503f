// A small ODE world for tests: ODE initialised for the world's lifetime,
// gravity off, and bodies with a known position, turn and mass.
#ifndef ODE_TEST_WORLD_H
#define ODE_TEST_WORLD_H

#include <ode/ode.h>

#include <array>

namespace testing_support {

using Vec3 = std::array<double, 3>;

class OdeTestWorld {
public:
    OdeTestWorld() {
        dInitODE2(0);
        world_ = dWorldCreate();
        dWorldSetGravity(world_, 0, 0, 0);
    }
    ~OdeTestWorld() {
        dWorldDestroy(world_);
        dCloseODE();
    }
    OdeTestWorld(const OdeTestWorld&) = delete;
    OdeTestWorld& operator=(const OdeTestWorld&) = delete;

    dWorldID World() const { return world_; }

    // A sphere of `mass` kg and radius 0.5 m, its centre at `position`,
    // turned by `turnAboutZ` radians about the world's z axis.
    dBodyID AddBody(const Vec3& position = {0, 0, 0}, double turnAboutZ = 0.0, double mass = 2.0) {
        dBodyID body = dBodyCreate(world_);
        dMass m;
        dMassSetSphereTotal(&m, mass, 0.5);
        dBodySetMass(body, &m);
        dBodySetPosition(body, position[0], position[1], position[2]);
        dMatrix3 rotation;
        dRFromAxisAndAngle(rotation, 0, 0, 1, turnAboutZ);
        dBodySetRotation(body, rotation);
        return body;
    }

private:
    dWorldID world_;
};

inline Vec3 ForceOn(dBodyID body) {
    const dReal* f = dBodyGetForce(body);
    return {f[0], f[1], f[2]};
}
inline Vec3 TorqueOn(dBodyID body) {
    const dReal* t = dBodyGetTorque(body);
    return {t[0], t[1], t[2]};
}
inline Vec3 LinearVelocityOf(dBodyID body) {
    const dReal* v = dBodyGetLinearVel(body);
    return {v[0], v[1], v[2]};
}

}  // namespace testing_support

#endif
