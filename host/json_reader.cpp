// The checked JSON reader: parsing with the duplicate-key and nesting checks,
// the parser's messages rewritten as file:line:column, and near-miss keys.
#include "json_reader.h"

#include <algorithm>
#include <functional>
#include <set>

namespace chost {
namespace {

struct NestedTooDeep {
    std::string place;
};

// Finds keys that appear twice in one object: the parser itself keeps only
// the last of them without a word. Throws NestedTooDeep past kMaxNesting;
// each open level costs it a frame.
// Places are put together only when one is reported, so that memory grows
// with the nesting, not with its square.
class DuplicateKeyFinder {
public:
    bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start:
                if (frames_.size() >= size_t(kMaxNesting)) {
                    const Frame& parent = frames_.back();
                    throw NestedTooDeep{parent.array ? Index(Place(), parent.next) : Child(Place(), parent.key)};
                }
                frames_.push_back(Frame{event == E::array_start, 0, "", {}});
                break;
            case E::object_end:
            case E::array_end:
                frames_.pop_back();
                ElementDone();
                break;
            case E::key: {
                Frame& frame = frames_.back();
                frame.key = parsed.get<std::string>();
                if (!frame.keys.insert(frame.key).second && duplicate_.empty()) {
                    duplicate_ = Child(Place(), frame.key);
                }
                break;
            }
            case E::value:
                ElementDone();
                break;
        }
        return true;
    }
    const std::string& Duplicate() const { return duplicate_; }

private:
    struct Frame {
        bool array;
        size_t next;
        std::string key;
        std::set<std::string> keys;
    };
    // Where the innermost open object or array sits.
    std::string Place() const {
        std::string place;
        for (size_t i = 0; i + 1 < frames_.size(); ++i) {
            place = frames_[i].array ? Index(place, frames_[i].next) : Child(place, frames_[i].key);
        }
        return place;
    }
    void ElementDone() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().next;
    }
    std::vector<Frame> frames_;
    std::string duplicate_;
};

}  // namespace

std::string Child(const std::string& place, const std::string& key) { return place.empty() ? key : place + "." + key; }
std::string Index(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Describe(const Json& j) {
    if (j.is_string()) return "the string \"" + j.get<std::string>() + "\"";
    if (j.is_number_integer() || j.is_number_unsigned()) return "the integer " + j.dump();
    if (j.is_number()) return "the number " + j.dump();
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    if (j.is_null()) return "null";
    return std::string("an ") + j.type_name();
}

Json ParseJson(const std::string& text, const std::string& file) {
    DuplicateKeyFinder duplicates;
    Json root;
    try {
        root = Json::parse(text, std::ref(duplicates));
    } catch (const NestedTooDeep& e) {
        throw InputError(file + ": " + e.place + ": values nested more than " + std::to_string(kMaxNesting) +
                         " levels deep");
    } catch (const Json::exception& e) {
        // The library's message reads "[json.exception.parse_error.101] parse
        // error at line L, column C: what"; keep the place and the what. A
        // number beyond a double's range is an out_of_range error, without a
        // place: bad input all the same.
        std::string what = e.what();
        size_t at = what.find("at line ");
        size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
        std::string place, detail = what;
        if (at != std::string::npos && colon != std::string::npos) {
            std::string where = what.substr(at + 8, colon - at - 8);  // "L, column C"
            size_t comma = where.find(", column ");
            place = comma == std::string::npos ? where : where.substr(0, comma) + ":" + where.substr(comma + 9);
            detail = what.substr(colon + 2);
        }
        throw InputError(file + (place.empty() ? "" : ":" + place) + ": " + detail);
    }
    if (!duplicates.Duplicate().empty()) throw InputError(file + ": " + duplicates.Duplicate() + ": key given twice");
    return root;
}

}  // namespace chost
