// Spy operand channels and a spy ODE service for the channels under test:
// each records its calls into one shared log, merged in order with the host
// calls (operand lookups above all) that the host's journal saw meanwhile.
#ifndef SPY_CHANNELS_H
#define SPY_CHANNELS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "corvane.h"
#include "corvane_host.h"
#include "guid.h"
#include "ode_companions.h"

namespace testing_support {

// How a lookup's operand type reads in a log of calls.
inline std::string OperandName(const GUID& type) {
    if (GuidEqual(type, GUID_OdeBody)) return "Body";
    if (GuidEqual(type, GUID_VectorChannel)) return "Vector";
    if (GuidEqual(type, GUID_FloatChannel)) return "Float";
    if (GuidEqual(type, GUID_OdeObject)) return "Object";
    return "OtherType";
}

// Shortest text that reads back as the same float.
inline std::string FloatText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

inline std::string VectorText(Vector v) {
    return "(" + FloatText(v.x) + ", " + FloatText(v.y) + ", " + FloatText(v.z) + ")";
}

// The one ordered log of spy calls and journalled host calls: each spy
// call is put after the host calls journalled before it. The host must
// journal for its calls to appear.
class CallLog {
public:
    explicit CallLog(const corvane::Host& host) : host_(host) {}

    void Record(const std::string& call) {
        MergeJournal();
        entries_.push_back(Entry{call, nullptr, true});
    }
    // Every call since Clear, host calls as their names (lookups as
    // "Lookup(Type, index)").
    const std::vector<std::string>& Calls() {
        MergeJournal();
        calls_.clear();
        for (const Entry& entry : entries_) calls_.push_back(entry.text);
        return calls_;
    }
    // The spy calls alone.
    std::vector<std::string> SpyCalls() {
        MergeJournal();
        std::vector<std::string> calls;
        for (const Entry& entry : entries_) {
            if (entry.spy) calls.push_back(entry.text);
        }
        return calls;
    }
    // What `channel` asked the host on an evaluation (render-count checks
    // and operand lookups), with the spy calls in between, in order.
    std::vector<std::string> Conversation(const Kel_Channel* channel) {
        MergeJournal();
        std::vector<std::string> calls;
        for (const Entry& entry : entries_) {
            if (entry.spy || entry.channel == channel) calls.push_back(entry.text);
        }
        return calls;
    }
    // Forgets everything so far, host calls included (set-up and linking).
    void Clear() {
        journalSeen_ = host_.Journal().size();
        entries_.clear();
    }

private:
    struct Entry {
        std::string text;
        const Kel_Channel* channel;  // of an evaluation's host call; null for the others
        bool spy;
    };
    void MergeJournal() {
        using Call = corvane::JournalEntry::Call;
        const std::vector<corvane::JournalEntry>& journal = host_.Journal();
        if (journalSeen_ > journal.size()) journalSeen_ = 0;  // the journal was cleared
        for (; journalSeen_ < journal.size(); ++journalSeen_) {
            const corvane::JournalEntry& entry = journal[journalSeen_];
            const bool evaluation = entry.call == Call::GetChildFromLinkGuid || entry.call == Call::CheckRenderCount;
            entries_.push_back(Entry{entry.call == Call::GetChildFromLinkGuid
                                         ? "Lookup(" + OperandName(entry.guid) + ", " + std::to_string(entry.number) + ")"
                                         : std::string(corvane::CallName(entry.call)),
                                     evaluation ? entry.channel : nullptr, false});
        }
    }

    const corvane::Host& host_;
    size_t journalSeen_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::string> calls_;
};

// The log an operand spy records into and the name its calls go under: a
// second base, after the channel class, so that the spy's address stays its
// channel's.
class NamedSpy {
protected:
    NamedSpy(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void Record(const std::string& call) { log_.Record(name_ + "." + call); }

private:
    CallLog& log_;
    std::string name_;
};

class SpyVector : public VectorChannel, private NamedSpy {
public:
    SpyVector(CallLog& log, std::string name, Vector value = {}) : NamedSpy(log, std::move(name)), value(value) {}
    Vector GetVector() override {
        Record("GetVector");
        return value;
    }

    Vector value;
};

// GetBody answers `bodies` in turn, repeating the last one (null when
// empty). GetElementCount answers `counts` in turn, repeating the last one,
// or the number of `elements` when no counts are given. GetElement answers
// the element at that index, or null outside `elements`. The vector queries
// answer the fields of their names.
class SpyBody : public OdeBodyChannel, private NamedSpy {
public:
    SpyBody(CallLog& log, std::string name) : NamedSpy(log, std::move(name)) {}

    int32_t GetElementCount() override {
        Record("GetElementCount");
        if (counts.empty()) return static_cast<int32_t>(elements.size());
        const int32_t count = counts[countsAnswered_ < counts.size() ? countsAnswered_ : counts.size() - 1];
        ++countsAnswered_;
        return count;
    }
    OdeBodyElement* GetElement(int32_t index) override {
        Record("GetElement(" + std::to_string(index) + ")");
        if (index < 0 || static_cast<size_t>(index) >= elements.size()) return nullptr;
        return elements[static_cast<size_t>(index)];
    }
    dBodyID GetBody() override {
        Record("GetBody");
        if (bodies.empty()) return nullptr;
        const dBodyID body = bodies[bodiesAnswered_ < bodies.size() ? bodiesAnswered_ : bodies.size() - 1];
        ++bodiesAnswered_;
        return body;
    }
    Vector GetBodyVectorA() override { return Answer("GetBodyVectorA", vectorA); }
    Vector GetBodyVectorB() override { return Answer("GetBodyVectorB", vectorB); }
    Vector GetBodyVectorC() override { return Answer("GetBodyVectorC", vectorC); }
    Vector GetBodyVectorD() override { return Answer("GetBodyVectorD", vectorD); }
    Vector GetPointVector(Vector point) override { return Answer("GetPointVector" + VectorText(point), pointVector); }

    std::vector<dBodyID> bodies;
    std::vector<OdeBodyElement*> elements;
    std::vector<int32_t> counts;
    Vector vectorA{}, vectorB{}, vectorC{}, vectorD{}, pointVector{};

private:
    Vector Answer(const std::string& call, Vector answer) {
        Record(call);
        return answer;
    }

    size_t bodiesAnswered_ = 0;
    size_t countsAnswered_ = 0;
};

class SpyObject : public OdeObjectChannel, private NamedSpy {
public:
    SpyObject(CallLog& log, std::string name) : NamedSpy(log, std::move(name)) {}
    int32_t GetObjectHandle() override {
        Record("GetObjectHandle");
        return handle;
    }

    int32_t handle = 0;
};

// Logs every setting and query as text and keeps the last value of each
// kind, for checks that text cannot make (not-a-number, exact bits). The
// queries answer the fields of their names.
class SpyService : public OdeService {
public:
    explicit SpyService(CallLog* log = nullptr) : log_(log) {}
    void SetLog(CallLog* log) { log_ = log; }

    void SetServiceFloatA(float value) override { Float("SetServiceFloatA", value); }
    void SetServiceVector(Vector value) override {
        lastVector = value;
        ++settings;
        Record("SetServiceVector" + VectorText(value));
    }
    void SetServiceInteger(int32_t value) override {
        lastInteger = value;
        ++settings;
        Record("SetServiceInteger(" + std::to_string(value) + ")");
    }
    void SetServiceFloatB(float value) override { Float("SetServiceFloatB", value); }
    void SetServiceFloatC(float value) override { Float("SetServiceFloatC", value); }
    void SetServiceFloatD(float value) override { Float("SetServiceFloatD", value); }
    void SetServiceFloatE(float value) override { Float("SetServiceFloatE", value); }
    float QueryObjectFloatA(int32_t handle) override { return Query("QueryObjectFloatA", handle, floatA); }
    float QueryObjectFloatB(int32_t handle) override { return Query("QueryObjectFloatB", handle, floatB); }
    float QueryObjectFloatC(int32_t handle) override { return Query("QueryObjectFloatC", handle, floatC); }
    int32_t QueryServiceCount() override {
        Record("QueryServiceCount");
        return serviceCount;
    }

    float floatA = 0.0f, floatB = 0.0f, floatC = 0.0f;
    int settings = 0;
    float lastFloat = 0.0f;
    int32_t lastInteger = 0;
    Vector lastVector{0.0f, 0.0f, 0.0f};
    int32_t serviceCount = 0;

private:
    float Query(const char* call, int32_t handle, float answer) {
        Record(std::string(call) + "(" + std::to_string(handle) + ")");
        return answer;
    }
    void Float(const char* call, float value) {
        lastFloat = value;
        ++settings;
        Record(std::string(call) + "(" + FloatText(value) + ")");
    }
    void Record(const std::string& call) {
        if (log_ != nullptr) log_->Record("service." + call);
    }

    CallLog* log_;
};

}  // namespace testing_support

#endif
