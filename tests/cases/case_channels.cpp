/* The shared cases' logged companions. */
#include "case_channels.h"

#include <string.h>

#include "minimal_host.h"

// World and log are held by reference, so both must outlive the service. Until a case sets
// m_CountGiven or m_AnswerGiven, the queries are answered by the world.
CaseService::CaseService(MhWorldService& world, CaseLog& log)
    : OdeService(), m_World(world), m_Log(log), m_Settings(0), m_CountGiven(false), m_Count(0),
      m_AnswerGiven(false), m_Answer(0) {}

// As in the other setters, the log entry comes before the world is called, so the log keeps the
// order of arrival. The float itself is not logged; a case reads it back from the world.
// m_Settings goes on counting when the log is cleared.
void CaseService::SetServiceFloatA(float value) {
    CaseLogAdd(m_Log, "service", "SetServiceFloatA");
    ++m_Settings;
    m_World.SetServiceFloatA(value);
}
void CaseService::SetServiceVector(Vector value) {
    CaseLogAdd(m_Log, "service", "SetServiceVector");
    ++m_Settings;
    m_World.SetServiceVector(value);
}
void CaseService::SetServiceInteger(int32_t value) {
    CaseLogAddNumber(m_Log, "service", "SetServiceInteger", value);
    ++m_Settings;
    m_World.SetServiceInteger(value);
}
void CaseService::SetServiceFloatB(float value) {
    CaseLogAdd(m_Log, "service", "SetServiceFloatB");
    ++m_Settings;
    m_World.SetServiceFloatB(value);
}
void CaseService::SetServiceFloatC(float value) {
    CaseLogAdd(m_Log, "service", "SetServiceFloatC");
    ++m_Settings;
    m_World.SetServiceFloatC(value);
}
void CaseService::SetServiceFloatD(float value) {
    CaseLogAdd(m_Log, "service", "SetServiceFloatD");
    ++m_Settings;
    m_World.SetServiceFloatD(value);
}
void CaseService::SetServiceFloatE(float value) {
    CaseLogAdd(m_Log, "service", "SetServiceFloatE");
    ++m_Settings;
    m_World.SetServiceFloatE(value);
}
float CaseService::QueryObjectFloatA(int32_t handle) {
    CaseLogAddNumber(m_Log, "service", "QueryObjectFloatA", handle);
    // A given answer serves any handle and all three queries, and the world is then not asked.
    return m_AnswerGiven ? m_Answer : m_World.QueryObjectFloatA(handle);
}
float CaseService::QueryObjectFloatB(int32_t handle) {
    CaseLogAddNumber(m_Log, "service", "QueryObjectFloatB", handle);
    return m_AnswerGiven ? m_Answer : m_World.QueryObjectFloatB(handle);
}
float CaseService::QueryObjectFloatC(int32_t handle) {
    CaseLogAddNumber(m_Log, "service", "QueryObjectFloatC", handle);
    return m_AnswerGiven ? m_Answer : m_World.QueryObjectFloatC(handle);
}
int32_t CaseService::QueryServiceCount() {
    CaseLogAdd(m_Log, "service", "QueryServiceCount");
    return m_CountGiven ? m_Count : m_World.QueryServiceCount();
}

CaseBodyChannel::CaseBodyChannel(MhWorldService& world, CaseLog& log, const double size[3], double mass,
                                 const double position[3])
    : MhBodyChannel(world, size[0], size[1], size[2], mass, position),
      m_Log(log),
      m_BodyAnswers(),
      m_BodyAnswerCount(0),
      m_BodyCalls(0),
      m_Elements(),
      m_ElementSlots(0),
      m_Counts(),
      m_CountCount(0),
      m_CountCalls(0),
      m_PointGiven(false),
      m_Point() {
    // Gives the host the GUIDs by which a plug-in's operand lookup can match this companion.
    MhSetChannelType(this, GUID_OdeBody, GUID_OdeBody);
}

// Setting m_BodyCalls back to 0 makes the next GetBody answer `first`, even if an earlier pair was
// used up. Two nulls stand for a channel that is linked but has no body; m_Body stays as it is.
void CaseBodyChannel::AnswerBodies(dBodyID first, dBodyID second) {
    m_BodyAnswers[0] = first;
    m_BodyAnswers[1] = second;
    m_BodyAnswerCount = 2;
    m_BodyCalls = 0;
}

int32_t CaseBodyChannel::GetElementCount() {
    CaseLogAdd(m_Log, "body", "GetElementCount");
    if (m_ElementSlots == 0) return MhBodyChannel::GetElementCount();
    if (m_CountCount == 0) return m_ElementSlots;
    // The index stops at the last count: with counts {3, 1} the calls answer 3, 1, 1 and so on.
    const int at = m_CountCalls < m_CountCount ? m_CountCalls : m_CountCount - 1;
    ++m_CountCalls;
    return m_Counts[at];
}

OdeBodyElement* CaseBodyChannel::GetElement(int32_t index) {
    CaseLogAddNumber(m_Log, "body", "GetElement", index);
    if (m_ElementSlots == 0) return MhBodyChannel::GetElement(index);
    // The index was logged above, so a request outside the slots still shows in the log. Only
    // m_ElementSlots bounds the access, so it must not exceed CASE_MAX_ELEMENTS.
    return index >= 0 && index < m_ElementSlots ? m_Elements[index] : NULL;
}

dBodyID CaseBodyChannel::GetBody() {
    CaseLogAdd(m_Log, "body", "GetBody");
    if (m_BodyAnswerCount == 0) return m_Body;
    const int at = m_BodyCalls < m_BodyAnswerCount ? m_BodyCalls : m_BodyAnswerCount - 1;
    ++m_BodyCalls;
    return m_BodyAnswers[at];
}

Vector CaseBodyChannel::GetBodyVectorA() {
    CaseLogAdd(m_Log, "body", "GetBodyVectorA");
    return MhBodyChannel::GetBodyVectorA();
}
Vector CaseBodyChannel::GetBodyVectorB() {
    CaseLogAdd(m_Log, "body", "GetBodyVectorB");
    return MhBodyChannel::GetBodyVectorB();
}
Vector CaseBodyChannel::GetBodyVectorC() {
    CaseLogAdd(m_Log, "body", "GetBodyVectorC");
    return MhBodyChannel::GetBodyVectorC();
}
Vector CaseBodyChannel::GetBodyVectorD() {
    CaseLogAdd(m_Log, "body", "GetBodyVectorD");
    return MhBodyChannel::GetBodyVectorD();
}
Vector CaseBodyChannel::GetPointVector(Vector point) {
    CaseLogAdd(m_Log, "body", "GetPointVector");
    // The given answer ignores `point`, so a case can choose a velocity that no real motion of the
    // body would produce.
    return m_PointGiven ? m_Point : MhBodyChannel::GetPointVector(point);
}

// Only the pointer to the name is kept, so the text must outlive the channel; the cases pass
// literals.
CaseVectorChannel::CaseVectorChannel(CaseLog& log, const char* name, Vector value)
    : MhVectorChannel(value), m_Log(log), m_Name(name) {
    MhSetChannelType(this, GUID_VectorChannel, GUID_VectorChannel);
}
Vector CaseVectorChannel::GetVector() {
    CaseLogAdd(m_Log, m_Name, "GetVector");
    return MhVectorChannel::GetVector();
}

CaseObjectChannel::CaseObjectChannel(CaseLog& log, int32_t handle) : MhObjectChannel(handle), m_Log(log) {
    MhSetChannelType(this, GUID_OdeObject, GUID_OdeObject);
}
int32_t CaseObjectChannel::GetObjectHandle() {
    CaseLogAdd(m_Log, "object", "GetObjectHandle");
    return MhObjectChannel::GetObjectHandle();
}

void CaseGuard(CaseGuardedElement& guarded) {
    // The fill covers the value as well, so the value has to be written after it.
    memset(&guarded, 0xA5, sizeof guarded);
    guarded.element.m_ElementValue = -1.0f;
}

// Compares with a freshly guarded record, so the fill pattern is written down in CaseGuard alone.
// The value is left out because a command may change it; the caller checks it separately.
bool CaseOnlyValueTouched(const CaseGuardedElement& guarded) {
    CaseGuardedElement fresh;
    CaseGuard(fresh);
    return memcmp(guarded.element.m_BodyChannelData, fresh.element.m_BodyChannelData,
                  sizeof fresh.element.m_BodyChannelData) == 0 &&
           memcmp(guarded.tail, fresh.tail, sizeof fresh.tail) == 0;
}
