// Builds the measured scene through the host's ordinary interface: plug-ins
// loaded by file name, channels created by the host, operands linked in the
// order a scene would link them.
#include "bench_world.h"

#include <cstdio>
#include <cstdlib>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "channel_library_names.h"
#include "path_loops.h"

namespace bench {
namespace {

// Exits with status 2 without unwinding, so ~BenchWorld does not run. Being noreturn, it lets
// callers use a pointer right after their null check.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

// Joined by literal concatenation, so PLUGIN_DIR and the file name macros must expand to string
// literals.
const char* const kCommandLibrary = PLUGIN_DIR "/" COMMAND_LIBRARY_FILE;
const char* const kInfoValueLibrary = PLUGIN_DIR "/" INFO_VALUE_LIBRARY_FILE;

}  // namespace

BenchWorld::BenchWorld() {
    // ODE has to be initialised before the world is created; the destructor undoes both in
    // reverse.
    dInitODE2(0);
    m_World = dWorldCreate();
    m_Host = std::make_unique<corvane::Host>();
    m_Host->SetJournalling(false);
    // Registered before the plug-ins load and before any channel exists. The host is given the
    // address of a member, so the service must outlive the host.
    m_Host->RegisterSharedObject(GUID_OdeService, static_cast<OdeService*>(&m_Service));
    for (const char* path : {kCommandLibrary, kInfoValueLibrary}) {
        std::string error;
        if (m_Host->LoadPlugin(path, &error) == nullptr) Fail(std::string("cannot load ") + path + ": " + error);
    }

    const Vector force = {1.0f, 0.5f, -0.25f};
    const Vector point = {0.1f, 0.2f, 0.3f};
    // Each call makes a new body, so no two command paths push the same one. Braced lists are
    // evaluated left to right, which fixes the creation order as well as the link order.
    auto bodyWithForce = [&](int32_t action) {
        return NewCommand(action, {NewBody(), NewVector(force)});
    };
    // Force must come before point: both are vector channels, and the direct functions tell them
    // apart only by index, 0 for the force and 1 for the point.
    auto bodyWithForceAtPoint = [&](int32_t action) {
        return NewCommand(action, {NewBody(), NewVector(force), NewVector(point)});
    };
    // Each action number must be paired with the direct function that does the same work, or the
    // ratio compares different things. Action 13 appears twice because its operands choose the
    // form: one float sets all elements, while two floats are an index followed by a value.
    m_Commands = {
        {"cmd00_add_force", bodyWithForce(0), &direct::AddForce},
        {"cmd04_add_force_at_pos", bodyWithForceAtPoint(4), &direct::AddForceAtPos},
        {"cmd07_add_rel_force_at_rel_pos", bodyWithForceAtPoint(7), &direct::AddRelForceAtRelPos},
        {"cmd08_service_vector", NewCommand(8, {NewVector(force)}), &direct::ServiceVector},
        {"cmd10_service_integer", NewCommand(10, {NewFloat(2.9f)}), &direct::ServiceInteger},
        {"cmd13_element_all_8", NewCommand(13, {NewFloat(0.7f), NewBody()}), &direct::ElementValueAll},
        {"cmd13_element_indexed", NewCommand(13, {NewFloat(3.0f), NewFloat(0.7f), NewBody()}),
         &direct::ElementValueIndexed},
    };

    m_Infos = {
        {"op00_object_float_a", NewInfo(0, {NewObject(7)}), &direct::ObjectFloatA, false, nullptr},
        {"op03_service_count", NewInfo(3, {}), &direct::ServiceCount, false, nullptr},
        {"op04_length_a", NewInfo(4, {NewBody()}), &direct::LengthA, false, nullptr},
        {"op08_point_length", NewInfo(8, {NewBody(), NewVector(point)}), &direct::PointLength, false, nullptr},
        {"op12_vector_a_x", NewInfo(12, {NewBody()}), &direct::VectorAX, false, nullptr},
    };
    // The gated channel computes once; with the render count left alone
    // every later call is stopped by the gate.
    Tev_FloatChannel* gated = NewInfo(4, {NewBody()});
    AdvanceRenderCount();
    gated->GetFloat();
    auto* reference = new BareFloat();
    m_Host->Adopt(reference, GUID_FloatChannel, GUID_FloatChannel);
    // A gated path has no direct function, so code walking m_Infos must test the gated flag and
    // use the reference instead of calling the null pointer.
    m_Infos.push_back({"op04_gated", gated, nullptr, true, reference});

    for (int count : {2, 8, 64}) {
        // The parent starts without operands; the loop links its children one at a time so that
        // the flat list records exactly the same order.
        LookupPath lookup{"lookup_" + std::to_string(count) + "_children", count, NewCommand(-1, {}), {}};
        for (int i = 0; i < count; ++i) {
            const bool last = i == count - 1;
            // Only the last child is a body. With 8 children, seven vectors come first, so a
            // search for GUID_OdeBody must pass all seven. The cast gives the two arms of the
            // conditional a common type.
            Kel_Channel* child = last ? static_cast<Kel_Channel*>(NewBody()) : NewVector(force);
            Link(lookup.parent, child);
            const GUID type = last ? GUID_OdeBody : GUID_VectorChannel;
            // Type and base type are equal here because NewBody and NewVector also adopt their
            // channels with the same GUID twice.
            lookup.flat.push_back({type, type, child});
        }
        m_Lookups.push_back(std::move(lookup));
    }

    // Splits m_Bodies into hot and cold, so it must stay after the last single-channel or lookup
    // body and before the first cold one. The code above creates 5 bodies for commands, 4 for info
    // values and 3 for lookups, so the cold ones start at index 12.
    m_HotBodies = m_Bodies.size();
    // A scene's worth: each command pushes a body of its own with the one
    // shared force, each info value reads a body of its own.
    ConstantVector* sharedForce = NewVector(force);
    ColdPath pushes{"cmd00_add_force_" + std::to_string(kColdChannels) + "_channels", {}, {}, &direct::AddForce,
                    nullptr};
    ColdPath speeds{"op04_length_a_" + std::to_string(kColdChannels) + "_channels", {}, {}, nullptr,
                    &direct::LengthA};
    for (int i = 0; i < kColdChannels; ++i) {
        // One body serves both the push and the speed channel of this round, giving 10,000 bodies
        // for 20,000 channels. A single element is enough because neither path touches elements.
        FixedBody* body = NewBody(1);
        pushes.commands.push_back(NewCommand(0, {body, sharedForce}));
        speeds.infos.push_back(NewInfo(4, {body}));
    }
    m_Colds = {std::move(pushes), std::move(speeds)};
}

BenchWorld::~BenchWorld() {
    // The host goes first, while the body ids held by its channels and the registered service
    // still exist. Left to member destruction, it would go only after the world and ODE were gone.
    m_Host.reset();
    dWorldDestroy(m_World);
    dCloseODE();
}

// ODE adds up forces and clears them only when the world is stepped, which this class never does.
// Torque is reset too, because a force applied away from the centre of mass also adds torque.
void BenchWorld::ResetForces() {
    for (size_t i = 0; i < m_HotBodies; ++i) {
        dBodySetForce(m_Bodies[i], 0, 0, 0);
        dBodySetTorque(m_Bodies[i], 0, 0, 0);
    }
}

void BenchWorld::ResetColdForces() {
    for (size_t i = m_HotBodies; i < m_Bodies.size(); ++i) {
        dBodySetForce(m_Bodies[i], 0, 0, 0);
        dBodySetTorque(m_Bodies[i], 0, 0, 0);
    }
}

void BenchWorld::EvictCaches() {
    // Twice the 32 MiB last-level cache of the machines measured here. Read
    // and written line by line: a memset of this size uses stores that
    // bypass the caches and so would evict nothing.
    if (m_Evictor.empty()) m_Evictor.resize(64u << 20);
    unsigned char* bytes = m_Evictor.data();
    // One byte per 64-byte line is enough to bring in the whole line and mark it modified: 64 MiB
    // makes 1,048,576 steps. The byte values do not matter and may wrap from 255 to 0.
    for (size_t i = 0; i < m_Evictor.size(); i += 64) bytes[i] = static_cast<unsigned char>(bytes[i] + 1);
    Keep(bytes[0]);
}

Kel_Channel* BenchWorld::NewCommand(int32_t action, const std::vector<Kel_Channel*>& operands) {
    Kel_Channel* channel = m_Host->Create(GUID_OdeCommand);
    if (channel == nullptr) Fail("the host cannot create a command channel");
    // The cast is unchecked and relies on GUID_OdeCommand creating a Tev_ODE_Action. NewInfo makes
    // the same assumption for GUID_OdeInfoValue.
    static_cast<Tev_ODE_Action*>(channel)->SetODEAction(action);
    // Operands are linked in list order, which decides the index each gets among children of its
    // type.
    for (Kel_Channel* operand : operands) Link(channel, operand);
    return channel;
}

Tev_FloatChannel* BenchWorld::NewInfo(int32_t operation, const std::vector<Kel_Channel*>& operands) {
    Kel_Channel* channel = m_Host->Create(GUID_OdeInfoValue);
    if (channel == nullptr) Fail("the host cannot create an info value channel");
    auto* info = static_cast<Tev_ODE_InfoValue*>(channel);
    info->SetOperationType(operation);
    for (Kel_Channel* operand : operands) Link(channel, operand);
    return info;
}

FixedBody* BenchWorld::NewBody(int32_t elementCount) {
    dBodyID id = dBodyCreate(m_World);
    dMass mass;
    dMassSetBoxTotal(&mass, 1.0, 1.0, 1.0, 1.0);
    dBodySetMass(id, &mass);
    // The order of creation matters: the two reset methods find their bodies by position in this
    // list.
    m_Bodies.push_back(id);
    auto* body = new FixedBody(id, elementCount);
    m_Host->Adopt(body, GUID_OdeBody, GUID_OdeBody);
    return body;
}

ConstantVector* BenchWorld::NewVector(Vector value) {
    auto* vector = new ConstantVector(value);
    m_Host->Adopt(vector, GUID_VectorChannel, GUID_VectorChannel);
    return vector;
}

ConstantFloat* BenchWorld::NewFloat(float value) {
    auto* channel = new ConstantFloat(value);
    m_Host->Adopt(channel, GUID_FloatChannel, GUID_FloatChannel);
    return channel;
}

ConstantObject* BenchWorld::NewObject(int32_t handle) {
    auto* object = new ConstantObject(handle);
    m_Host->Adopt(object, GUID_OdeObject, GUID_OdeObject);
    return object;
}

void BenchWorld::Link(Kel_Channel* parent, Kel_Channel* child) {
    // Stopping here keeps a path with a missing operand from being timed; its direct function
    // would return early and look fast.
    if (!m_Host->Link(parent, child)) Fail("the host refused a link");
}

}  // namespace bench
