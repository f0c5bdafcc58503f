// The vector channel and the object channel: a settable Vector and a
// handle that names one body to the service.
#include "corvane_host.h"
#include "ode_companions_standin.h"

namespace companions {

namespace {

// SaveChannel writes these tags and LoadChannel looks for them, so after a change to one, data
// saved earlier loads as if its block were absent.
char s_VectorTag[] = "VECV";
char s_HandleTag[] = "OBJH";

}  // namespace

VectorValueChannel::VectorValueChannel() : m_Vector{0.0f, 0.0f, 0.0f} {}
VectorValueChannel::VectorValueChannel(const VectorValueChannel& other) = default;
VectorValueChannel& VectorValueChannel::operator=(const VectorValueChannel& other) = default;
VectorValueChannel::~VectorValueChannel() = default;

bool VectorValueChannel::SaveChannel(KelFileSaver& saver) {
    // The base class data goes first, and LoadChannel reads in the same order.
    if (!Kel_Channel::SaveChannel(saver)) return false;
    saver.SaveTag(s_VectorTag);
    saver.SaveBlockSize(sizeof m_Vector);
    saver.SaveDataToFile(&m_Vector, sizeof m_Vector);
    return true;
}

bool VectorValueChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    // A missing block is no error: the channel keeps the value it already has.
    if (!loader.GetInfoIfTag(s_VectorTag)) return true;
    // The copy below is given no length, so a block of another size must be refused before it
    // reaches m_Vector.
    if (corvane::TagDataSize(loader) != sizeof m_Vector) return false;
    loader.CopyTagDataToPointer(&m_Vector);
    return true;
}

Vector VectorValueChannel::GetVector() { return m_Vector; }

void VectorValueChannel::SetVector(Vector value) { m_Vector = value; }

// 0 names no body: the service counts handles from 1 and returns 0 when registration fails.
ObjectHandleChannel::ObjectHandleChannel() : m_Handle(0) {}
ObjectHandleChannel::ObjectHandleChannel(const ObjectHandleChannel& other) = default;
ObjectHandleChannel& ObjectHandleChannel::operator=(const ObjectHandleChannel& other) = default;
ObjectHandleChannel::~ObjectHandleChannel() = default;

bool ObjectHandleChannel::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    saver.SaveTag(s_HandleTag);
    saver.SaveBlockSize(sizeof m_Handle);
    saver.SaveDataToFile(&m_Handle, sizeof m_Handle);
    return true;
}

bool ObjectHandleChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_HandleTag)) return true;
    if (corvane::TagDataSize(loader) != sizeof m_Handle) return false;
    loader.CopyTagDataToPointer(&m_Handle);
    return true;
}

// A linked BodyChannel wins over the stored number, whatever its handle is: with 7 stored and a
// linked body at 3, this returns 3. With no child, or one of another type, it returns 7.
int32_t ObjectHandleChannel::GetObjectHandle() {
    Kel_Channel* child = GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (child != nullptr) {
        // Another kind of body channel has no handle of this service.
        if (const BodyChannel* body = dynamic_cast<const BodyChannel*>(child)) return body->GetHandle();
    }
    return m_Handle;
}

// Stored unchecked, and without effect on GetObjectHandle while a BodyChannel is linked.
void ObjectHandleChannel::SetObjectHandle(int32_t handle) { m_Handle = handle; }

}  // namespace companions
