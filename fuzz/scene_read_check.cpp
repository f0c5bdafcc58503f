// Reads one text three ways and compares what each gives.
#include "scene_read_check.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "errors.h"
#include "scene_reader.h"

namespace fuzzing {
namespace {

// The text as a stream that cannot seek, as a pipe is.
class OneWay : public std::streambuf {
public:
    // Only the get area is set. The base class's own seeking fails and its underflow reports the
    // end, so the text ends after its last byte. The text is not copied and must outlive the
    // buffer.
    explicit OneWay(const std::string& text) {
        // setg takes non-const pointers, though nothing here writes through them.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Hexadecimal keeps every bit, so two finite doubles print alike only when they are the same: 0
// and -0 differ, and 0.5 gives " 0x1p-1". Comparing text also lets a not-a-number match another,
// which == would not.
void Put(std::string* out, double v) {
    char text[40];
    std::snprintf(text, sizeof text, " %a", v);
    *out += text;
}
void Put(std::string* out, const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(out, v[i]);
}
void Put(std::string* out, const chost::Vec3& v) { Put(out, &v.x, 1), Put(out, v.y), Put(out, v.z); }
void Put(std::string* out, const std::string& text) { *out += " \"" + text + "\""; }
// The overloads for T must stand above this template: lookup by argument at instantiation does not
// search this namespace. A value of 1 with a key of 2 at frame 10 gives " 0x1p+0 @ 0x1.4p+3
// 0x1p+1".
template <class T>
void Put(std::string* out, const chost::Animated<T>& a) {
    Put(out, a.value);
    for (const auto& [frame, value] : a.keys) *out += " @", Put(out, frame), Put(out, value);
}

struct Reading {
    std::string scene;  // SceneText, or "refused: " and the message
    std::vector<std::string> warnings;
};

template <class Read>
Reading ReadWith(Read read) {
    Reading out;
    try {
        // The stream a reader opened is gone before SceneText runs, so a Scene must not point into
        // it. Warnings go straight into the result and survive a refusal.
        out.scene = SceneText(read(&out.warnings));
    } catch (const chost::InputError& e) {
        // Refusals are compared word for word. A scene's text starts with a space, so it can't
        // pass for one.
        out.scene = std::string("refused: ") + e.what();
    }
    return out;
}

// Where two readings part, with a little of each before and after.
std::string Compare(const char* what, const Reading& a, const Reading& b) {
    if (a.scene != b.scene) {
        // Stops at the end of the shorter text, so a text that is a prefix of the other parts at
        // its own length.
        const size_t at = size_t(std::mismatch(a.scene.begin(), a.scene.end(), b.scene.begin(), b.scene.end()).first -
                                 a.scene.begin());
        // Keeps the unsigned subtraction from wrapping: a difference at byte 250 shows from 150,
        // one at 40 from 0. The start never passes the end of either text, so substr does not
        // throw.
        const size_t from = at < 100 ? 0 : at - 100;
        return std::string(what) + ", from byte " + std::to_string(from) + ":\n" + a.scene.substr(from, 300) +
               "\nagainst\n" + b.scene.substr(from, 300);
    }
    if (a.warnings != b.warnings) return std::string(what) + ": the warnings differ";
    return "";
}

}  // namespace

// A field left out here is never compared, so a new scene field needs a line of its own.
std::string SceneText(const chost::Scene& s) {
    std::string out;
    Put(&out, s.description);
    const chost::WorldSettings& w = s.world;
    out += "\nworld";
    Put(&out, w.gravity), Put(&out, w.step), Put(&out, double(w.iterations)), Put(&out, double(w.ground));
    // The dash holds the place of an unset option. Without it, erp alone at 0.5 and cfm alone at
    // 0.5 would give the same text.
    for (const auto* o : {&w.erp, &w.cfm, &w.linearDamping, &w.angularDamping, &w.maxCorrectingSpeed})
        o->has_value() ? Put(&out, **o) : void(out += " -");
    out += " space " + std::to_string(int(w.space));
    if (w.autoDisable) {
        const companions::AutoDisable& a = *w.autoDisable;
        Put(&out, double(a.on)), Put(&out, a.linearSpeed), Put(&out, a.angularSpeed), Put(&out, double(a.steps)),
            Put(&out, a.time);
    }
    out += "\nframes " + std::to_string(s.frames);
    for (const chost::BodyEntry& b : s.bodies) {
        const companions::BodyDescription& d = b.description;
        out += "\nbody";
        Put(&out, b.name);
        out += " shape " + std::to_string(int(d.shape));
        Put(&out, d.size, 3), Put(&out, d.mass), Put(&out, d.position, 3), Put(&out, d.orientation, 4);
        Put(&out, d.linearVelocity, 3), Put(&out, d.angularVelocity, 3);
        Put(&out, d.friction), Put(&out, d.restitution), Put(&out, d.bounceSpeed);
    }
    for (const chost::VectorEntry& v : s.vectors) {
        out += "\nvector";
        Put(&out, v.name), Put(&out, v.value);
        if (v.from) {
            for (const chost::ComponentEntry& c : *v.from) Put(&out, c.number), Put(&out, c.operand);
        }
    }
    for (const chost::FloatEntry& f : s.floats) {
        out += "\nfloat";
        Put(&out, f.name), Put(&out, f.value);
        if (f.control) {
            const chost::ControlFloatEntry& c = *f.control;
            out += " control";
            Put(&out, c.bias), Put(&out, c.minimum), Put(&out, c.maximum);
            for (const chost::TermEntry& t : c.terms) Put(&out, t.gain), Put(&out, t.operand);
            // The labels keep integral and derivative apart, since both begin with a gain and an
            // operand.
            if (c.integral) {
                out += " integral";
                Put(&out, c.integral->gain), Put(&out, c.integral->operand);
                Put(&out, c.integral->minimum), Put(&out, c.integral->maximum);
            }
            if (c.derivative) out += " derivative", Put(&out, c.derivative->gain), Put(&out, c.derivative->operand);
        }
        if (f.sensor) out += " sensor " + std::to_string(int(f.sensor->quantity)), Put(&out, f.sensor->body);
    }
    for (const chost::ObjectEntry& o : s.objects) out += "\nobject", Put(&out, o.name), Put(&out, o.body);
    for (const chost::ChannelEntry& c : s.channels) {
        out += "\nchannel";
        Put(&out, c.name);
        out += (c.kind == chost::ChannelKind::Command ? " command " : " info ") + std::to_string(c.number);
        for (const std::string_view operand : c.operands) Put(&out, std::string(operand));
    }
    out += "\noperand places";
    for (const uint32_t place : s.operandPlaces) out += " " + std::to_string(place);
    return out;
}

std::string CheckSceneReadings(const std::string& text) {
    const Reading memory =
        ReadWith([&](std::vector<std::string>* warnings) { return chost::ParseScene(text, "s.json", warnings); });
    const Reading seekable = ReadWith([&](std::vector<std::string>* warnings) {
        std::istringstream in(text);
        return chost::ParseScene(in, "s.json", warnings);
    });
    const Reading checked = ReadWith([&](std::vector<std::string>* warnings) {
        OneWay buffer(text);
        std::istream in(&buffer);
        return chost::ParseScene(in, "s.json", warnings);
    });
    // Both other readings are held against the non-seekable one, so an empty result means all
    // three agree.
    std::string problem = Compare("from memory against the checked reader", memory, checked);
    if (problem.empty()) problem = Compare("from a stream against the checked reader", seekable, checked);
    return problem;
}

}  // namespace fuzzing
