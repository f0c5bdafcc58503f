// A reader of JSON input that checks every key, type and value and reports
// the first problem with the file and the key path where it is ("world.step",
// "bodies[2].size[0]"), with a "did you mean" for a near-miss key.
#ifndef CHANNEL_HOST_JSON_READER_H
#define CHANNEL_HOST_JSON_READER_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "errors.h"
#include "float_rules.h"
#include "text_escape.h"

namespace chost {

using Json = nlohmann::json;

// Key paths: Child("world", "step") is "world.step", Index("bodies", 2) is
// "bodies[2]".
std::string Child(const std::string& place, const std::string& key);
std::string Index(const std::string& place, size_t i);

// Deeper values are refused while parsing: a scene nests six levels.
constexpr int kMaxNesting = 64;

// Parses the JSON object `text` through StreamJsonObject, with its checks:
// a key given twice in one object (the parser alone would keep the last
// without a word), values nested deeper than kMaxNesting, a value other than
// an object. Throws InputError naming `file` and, for a syntax error, the
// line and column.
Json ParseJson(const std::string& text, const std::string& file);

// The most values one member (or one element of a streamed array) of
// StreamJsonObject may hold: far beyond any body, channel or key list, and
// a bound on what a hostile member costs while it is checked.
constexpr size_t kMaxHeldValues = size_t(1) << 20;

// What StreamJsonObject hands out, in file order: every key of the object
// first to `key`; then a member whose key `streamed` accepts and whose value
// is an array element by element to `element`, and any other member whole to
// `member`.
struct JsonMembers {
    std::function<bool(const std::string& key)> streamed;
    std::function<void(const std::string& key)> key;
    // The value is the reader's to move from.
    std::function<void(const std::string& key, Json& value)> member;
    std::function<void(const std::string& key, size_t index, Json& element)> element;
    // Optional: the most elements an array may hold that is a member of a
    // streamed element, by the streamed key and the member's key, and what
    // a longer one is told. Refused as it is read, before the rest is held.
    struct ArrayBound {
        size_t most = 0;  // 0: no bound of its own
        std::string refusal;
    };
    std::function<ArrayBound(const std::string& key, const std::string& member)> bound;
};

// Reads the JSON object of [begin, end) in one pass, holding one member or
// one element at a time, with the checks and messages of the reader (keys
// given twice, nesting, syntax errors by line and column). A value other
// than an object is refused as "expected an object". Throws InputError
// naming `file`.
void StreamJsonObject(const char* begin, const char* end, const std::string& file, const JsonMembers& on);
// The same, reading `in` as it goes: the text itself is never held. Runs of
// whitespace outside strings reach the parser cut to their first 4 KiB (it
// would keep them for its messages); errors keep the line and column of the
// text as read.
void StreamJsonObject(std::istream& in, const std::string& file, const JsonMembers& on);

// "the string \"x\"", "the integer 3", "an array": a value as a message
// names it.
std::string Describe(const Json& j);
// Edits that turn a into b: insertions, deletions, substitutions and swaps
// of neighbouring characters (the typo "hsah" is one edit from "hash").
size_t EditDistance(const std::string& a, const std::string& b);

// Checks of one JSON value at a key path; each throws InputError naming the
// file and the path. `warnings` (may be null) collects what is taken but
// changed on the way, such as a number that a 32-bit float cannot hold.
class JsonReader {
public:
    JsonReader(const std::string& file, std::vector<std::string>* warnings) : file_(file), warnings_(warnings) {}

    [[noreturn]] void Fail(const std::string& place, const std::string& what) const {
        throw InputError(file_ + ": " + (place.empty() ? "" : place + ": ") + what);
    }
    void Warn(const std::string& place, const std::string& what) const {
        if (warnings_) warnings_->push_back(file_ + ": " + place + ": " + what);
    }

    void Object(const Json& j, const std::string& place) const {
        if (!j.is_object()) Fail(place, "expected an object, got " + Describe(j));
    }
    void Array(const Json& j, const std::string& place) const {
        if (!j.is_array()) Fail(place, "expected an array, got " + Describe(j));
    }
    void Keys(const Json& j, const std::string& place, std::initializer_list<const char*> allowed) const {
        for (const auto& item : j.items()) Key(item.key(), place, allowed);
    }
    // One key of the object at `place`.
    void Key(const std::string& key, const std::string& place, std::initializer_list<const char*> allowed) const {
        if (std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) return;
        std::string what = "unknown key \"" + Excerpt(key) + "\"";
        const char* best = nullptr;
        size_t bestDistance = 3;  // suggest only near misses
        for (const char* a : allowed) {
            size_t d = EditDistance(key, a);
            if (d < bestDistance) best = a, bestDistance = d;
        }
        if (best) {
            what += " (did you mean \"" + std::string(best) + "\"?)";
        } else {
            what += "; known keys here:";
            for (const char* a : allowed) what += std::string(" ") + a;
        }
        Fail(Child(place, key), what);
    }
    const Json& Required(const Json& j, const std::string& place, const char* key) const {
        auto it = j.find(key);
        if (it == j.end()) Fail(place, "missing key \"" + std::string(key) + "\"");
        return *it;
    }

    // A finite number.
    double Number(const Json& j, const std::string& place) const {
        if (!j.is_number()) Fail(place, "expected a number, got " + Describe(j));
        double v = j.get<double>();
        if (!std::isfinite(v)) Fail(place, "number out of range");
        return v;
    }
    // A number that reaches the channels as a 32-bit float.
    double FloatNumber(const Json& j, const std::string& place) const {
        double v = Number(j, place);
        if (std::isinf(RoundToFloat(v))) Warn(place, j.dump() + " does not fit in a 32-bit float and becomes infinite");
        return v;
    }
    double Positive(const Json& j, const std::string& place) const {
        double v = Number(j, place);
        if (!(v > 0)) Fail(place, "must be positive, got " + j.dump());
        return v;
    }
    double NotNegative(const Json& j, const std::string& place) const {
        double v = Number(j, place);
        if (v < 0) Fail(place, "must not be negative, got " + j.dump());
        return v;
    }
    void Within(const Json& j, const std::string& place, double lo, double hi, const char* unit) const {
        double v = Number(j, place);
        if (v < lo || v > hi) {
            char range[96];
            snprintf(range, sizeof range, "must lie within [%g, %g] %s, got ", lo, hi, unit);
            Fail(place, range + j.dump());
        }
    }
    int64_t Integer(const Json& j, const std::string& place) const {
        if (!j.is_number_integer() && !j.is_number_unsigned()) Fail(place, "expected an integer, got " + Describe(j));
        if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX)) Fail(place, "integer out of range");
        return j.get<int64_t>();
    }
    int32_t Integer32(const Json& j, const std::string& place) const {
        int64_t v = Integer(j, place);
        if (v < INT32_MIN || v > INT32_MAX) Fail(place, "must fit in 32 bits, got " + j.dump());
        return int32_t(v);
    }
    bool Boolean(const Json& j, const std::string& place) const {
        if (!j.is_boolean()) Fail(place, "expected true or false, got " + Describe(j));
        return j.get<bool>();
    }
    std::string String(const Json& j, const std::string& place) const {
        if (!j.is_string()) Fail(place, "expected a string, got " + Describe(j));
        return j.get<std::string>();
    }
    std::string Name(const Json& j, const std::string& place) const {
        std::string name = String(Required(j, place, "name"), Child(place, "name"));
        if (name.empty()) Fail(Child(place, "name"), "a name must not be empty");
        PlainName(name, Child(place, "name"));
        return name;
    }
    // A name, or an operand naming one, is UTF-8 text without control
    // characters: a NUL would cut it short in the channel's name, and the
    // others would reach the CSV, the plot and the terminal.
    void PlainName(const std::string& name, const std::string& place) const {
        if (!IsPlainText(name))
            Fail(place,
                 "a name must be UTF-8 text without control characters, got \"" + ForTerminal(Excerpt(name)) + "\"");
    }
    void Numbers(const Json& j, const std::string& place, size_t count, double* out, bool toFloat) const {
        if (!j.is_array() || j.size() != count) {
            Fail(place, "expected an array of " + std::to_string(count) + " numbers, got " + Describe(j) +
                            (j.is_array() ? " of " + std::to_string(j.size()) : ""));
        }
        for (size_t i = 0; i < count; ++i)
            out[i] = toFloat ? FloatNumber(j[i], Index(place, i)) : Number(j[i], Index(place, i));
    }

private:
    std::string file_;
    std::vector<std::string>* warnings_;
};

}  // namespace chost

#endif
