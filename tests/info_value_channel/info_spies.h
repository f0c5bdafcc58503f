// Spy companions for the info value channel: a service and body, vector and
// object channels that record every call into one ordered log, merged with
// the host's journal so that a test reads a channel's whole conversation.
#ifndef INFO_SPIES_H
#define INFO_SPIES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "corvane_host.h"
#include "ode_companions.h"
#include "spy_channels.h"

namespace info_spies {

// Spy calls, each stamped with the journal length at the time of the call so
// that they can be put back between the host calls around them.
class CallLog {
public:
    // Keeps a reference to the host, so the host must outlive the log.
    explicit CallLog(const corvane::Host& host) : host_(host) {}

    // The stamp is the number of host calls already in the journal: a spy call made after two of
    // them gets 2 and belongs before journal[2]. Stamps rise in step with the journal, so clearing
    // the journal alone would leave old, higher stamps in front of new ones and stall the merge in
    // Conversation.
    void Record(std::string text) { entries_.push_back({host_.Journal().size(), std::move(text)}); }
    void Clear() { entries_.clear(); }
    // Gives the texts in the order recorded, from all spies that share this log, without the host
    // calls.
    std::vector<std::string> SpyCalls() const {
        std::vector<std::string> calls;
        for (const Entry& entry : entries_) calls.push_back(entry.text);
        return calls;
    }

    // The render-count checks and child lookups that `channel` made, with the
    // spy calls in between, in the order made. Clear both the journal and
    // this log before the call under test.
    std::vector<std::string> Conversation(const Kel_Channel* channel) const {
        std::vector<std::string> out;
        const std::vector<corvane::JournalEntry>& journal = host_.Journal();
        size_t next = 0;
        // Runs one position past the last journal entry, so that spy calls made after the final
        // host call are still put out. With two journal entries and stamps 0, 2, 2 the order is
        // spy, host, host, spy, spy.
        for (size_t position = 0; position <= journal.size(); ++position) {
            // Several spy calls can share a stamp when no host call came between them; the loop
            // takes them all, in recorded order, before the host call at that position.
            while (next < entries_.size() && entries_[next].journalPosition == position) {
                out.push_back(entries_[next++].text);
            }
            // The extra last round has no journal entry to read.
            if (position == journal.size()) break;
            const corvane::JournalEntry& entry = journal[position];
            // Filters host calls only. Spy calls carry no channel and are put out above, whichever
            // channel caused them.
            if (entry.channel != channel) continue;
            // Other kinds of host call by this channel leave no trace in the result.
            if (entry.call == corvane::JournalEntry::Call::CheckRenderCount) {
                out.push_back("CheckRenderCount");
            } else if (entry.call == corvane::JournalEntry::Call::GetChildFromLinkGuid) {
                out.push_back("Lookup(" + testing_support::OperandName(entry.guid) + "," +
                              std::to_string(entry.number) + ")");
            }
        }
        return out;
    }

private:
    struct Entry {
        size_t journalPosition;
        std::string text;
    };
    const corvane::Host& host_;
    std::vector<Entry> entries_;
};

// Brings its own brackets, so callers append it straight to the call name, as in
// "Body.GetPointVector(1,2,3)". %g keeps six significant digits, so closer values read the same in
// the log.
inline std::string Text(Vector v) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%g,%g,%g)", v.x, v.y, v.z);
    return buffer;
}

// Setters log their argument and store nothing; queries log and then return the public field that
// the test has preset. The handle is logged but does not affect the answer, so a wrong handle
// shows in the log alone.
class SpyService final : public OdeService {
public:
    explicit SpyService(CallLog& log) : log_(log) {}

    void SetServiceFloatA(float value) override { log_.Record("Service.SetServiceFloatA(" + Number(value) + ")"); }
    void SetServiceVector(Vector value) override { log_.Record("Service.SetServiceVector" + Text(value)); }
    void SetServiceInteger(int32_t value) override {
        log_.Record("Service.SetServiceInteger(" + std::to_string(value) + ")");
    }
    void SetServiceFloatB(float value) override { log_.Record("Service.SetServiceFloatB(" + Number(value) + ")"); }
    void SetServiceFloatC(float value) override { log_.Record("Service.SetServiceFloatC(" + Number(value) + ")"); }
    void SetServiceFloatD(float value) override { log_.Record("Service.SetServiceFloatD(" + Number(value) + ")"); }
    void SetServiceFloatE(float value) override { log_.Record("Service.SetServiceFloatE(" + Number(value) + ")"); }
    float QueryObjectFloatA(int32_t handle) override {
        log_.Record("Service.QueryObjectFloatA(" + std::to_string(handle) + ")");
        return floatA;
    }
    float QueryObjectFloatB(int32_t handle) override {
        log_.Record("Service.QueryObjectFloatB(" + std::to_string(handle) + ")");
        return floatB;
    }
    float QueryObjectFloatC(int32_t handle) override {
        log_.Record("Service.QueryObjectFloatC(" + std::to_string(handle) + ")");
        return floatC;
    }
    int32_t QueryServiceCount() override {
        log_.Record("Service.QueryServiceCount");
        return count;
    }

    float floatA = 0.0f;
    float floatB = 0.0f;
    float floatC = 0.0f;
    int32_t count = 0;

private:
    // %g drops trailing zeros, where std::to_string would pad to six decimals: 0.5 logs as "0.5",
    // not "0.500000". Expected texts in tests must follow this form.
    static std::string Number(float value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }
    CallLog& log_;
};

// Answers from public fields that a test can change between calls. Each method logs before it
// answers, so requests that end in null are recorded too.
class SpyBodyChannel final : public OdeBodyChannel {
public:
    explicit SpyBodyChannel(CallLog& log) : log_(log) {}

    int32_t GetElementCount() override {
        log_.Record("Body.GetElementCount");
        return static_cast<int32_t>(elements.size());
    }
    OdeBodyElement* GetElement(int32_t index) override {
        log_.Record("Body.GetElement(" + std::to_string(index) + ")");
        // An index outside the list, or any index while the list is empty, gives null after being
        // logged.
        if (index < 0 || static_cast<size_t>(index) >= elements.size()) return nullptr;
        // Points into the vector itself: adding elements later may move them and leave this
        // pointer dangling.
        return &elements[static_cast<size_t>(index)];
    }
    dBodyID GetBody() override {
        log_.Record("Body.GetBody");
        return body;
    }
    Vector GetBodyVectorA() override {
        log_.Record("Body.GetBodyVectorA");
        return vectorA;
    }
    Vector GetBodyVectorB() override {
        log_.Record("Body.GetBodyVectorB");
        return vectorB;
    }
    Vector GetBodyVectorC() override {
        log_.Record("Body.GetBodyVectorC");
        return vectorC;
    }
    Vector GetBodyVectorD() override {
        log_.Record("Body.GetBodyVectorD");
        return vectorD;
    }
    Vector GetPointVector(Vector point) override {
        log_.Record("Body.GetPointVector" + Text(point));
        return pointVector;
    }

    // Never dereferenced: the info value channel only tests it for null.
    dBodyID body = reinterpret_cast<dBodyID>(static_cast<uintptr_t>(0x1000));
    Vector vectorA{};
    Vector vectorB{};
    Vector vectorC{};
    Vector vectorD{};
    Vector pointVector{};
    // Its size is what GetElementCount reports, so count and elements cannot disagree.
    std::vector<OdeBodyElement> elements;

private:
    CallLog& log_;
};

class SpyVectorChannel final : public VectorChannel {
public:
    explicit SpyVectorChannel(CallLog& log) : log_(log) {}
    Vector GetVector() override {
        log_.Record("Vector.GetVector");
        return vector;
    }
    Vector vector{};

private:
    CallLog& log_;
};

// Hands out the preset handle, which a test can then look for in the log text of the service's
// object queries.
class SpyObjectChannel final : public OdeObjectChannel {
public:
    explicit SpyObjectChannel(CallLog& log) : log_(log) {}
    int32_t GetObjectHandle() override {
        log_.Record("Object.GetObjectHandle");
        return handle;
    }
    int32_t handle = 0;

private:
    CallLog& log_;
};

}  // namespace info_spies

#endif
