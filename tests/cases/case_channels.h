/* Companions for the shared cases: the minimal host's world service and
 * body, vector and object channels over real ODE, with every call the
 * plug-ins make logged, and the few answers a case needs set by hand (a
 * body channel without a body, elements, counts). Without the C++ standard
 * library, like the minimal companions they extend. */
#ifndef CASE_CHANNELS_H
#define CASE_CHANNELS_H

#include "case_support.h"
#include "minimal_companions.h"

#define CASE_MAX_ELEMENTS 5
#define CASE_MAX_ANSWERS 4

/* The service the plug-ins are handed: logs each call ("service.SetServiceFloatA",
 * "service.SetServiceInteger(2)", "service.QueryObjectFloatA(1)") and passes
 * it to the world service; QueryServiceCount can be given a count, and the
 * three object queries one answer. */
class CaseService final : public OdeService {
public:
    CaseService(MhWorldService& world, CaseLog& log);

    void SetServiceFloatA(float value) override;
    void SetServiceVector(Vector value) override;
    void SetServiceInteger(int32_t value) override;
    void SetServiceFloatB(float value) override;
    void SetServiceFloatC(float value) override;
    void SetServiceFloatD(float value) override;
    void SetServiceFloatE(float value) override;
    float QueryObjectFloatA(int32_t handle) override;
    float QueryObjectFloatB(int32_t handle) override;
    float QueryObjectFloatC(int32_t handle) override;
    int32_t QueryServiceCount() override;

    MhWorldService& m_World;
    CaseLog& m_Log;
    int m_Settings;    /* setter calls received */
    bool m_CountGiven; /* QueryServiceCount answers m_Count */
    int32_t m_Count;
    bool m_AnswerGiven; /* QueryObjectFloatA..C answer m_Answer */
    float m_Answer;
};

/* A box body channel of the minimal companions (edge lengths `size`, m),
 * logged as "body".
 * GetBody answers m_BodyAnswers in turn, repeating the last (the channel's
 * own body until set). With m_ElementSlots > 0, GetElement(i) answers
 * m_Elements[i] (null outside), and GetElementCount answers m_Counts in
 * turn, repeating the last, or m_ElementSlots when none are given. With
 * m_PointGiven, GetPointVector answers m_Point. */
class CaseBodyChannel final : public MhBodyChannel {
public:
    CaseBodyChannel(MhWorldService& world, CaseLog& log, const double size[3], double mass, const double position[3]);

    int32_t GetElementCount() override;
    OdeBodyElement* GetElement(int32_t index) override;
    dBodyID GetBody() override;
    Vector GetBodyVectorA() override;
    Vector GetBodyVectorB() override;
    Vector GetBodyVectorC() override;
    Vector GetBodyVectorD() override;
    Vector GetPointVector(Vector point) override;

    /* GetBody answers these, in turn. */
    void AnswerBodies(dBodyID first, dBodyID second);

    CaseLog& m_Log;
    dBodyID m_BodyAnswers[CASE_MAX_ANSWERS];
    int m_BodyAnswerCount;
    int m_BodyCalls;
    OdeBodyElement* m_Elements[CASE_MAX_ELEMENTS];
    int m_ElementSlots;
    int32_t m_Counts[CASE_MAX_ANSWERS];
    int m_CountCount;
    int m_CountCalls;
    bool m_PointGiven;
    Vector m_Point;
};

/* A vector channel logged under its name ("v0", "v1", "point"). */
class CaseVectorChannel final : public MhVectorChannel {
public:
    CaseVectorChannel(CaseLog& log, const char* name, Vector value);
    Vector GetVector() override;
    CaseLog& m_Log;
    const char* m_Name;
};

/* An object channel logged as "object". */
class CaseObjectChannel final : public MhObjectChannel {
public:
    CaseObjectChannel(CaseLog& log, int32_t handle);
    int32_t GetObjectHandle() override;
    CaseLog& m_Log;
};

/* An element record with bytes of the body channel's own around the
 * value, and a tail past the record, none of which a command may touch. */
struct CaseGuardedElement {
    OdeBodyElement element;
    unsigned char tail[16];
};
/* Every byte 0xA5, the value -1. */
void CaseGuard(CaseGuardedElement& guarded);
bool CaseOnlyValueTouched(const CaseGuardedElement& guarded);

#endif
