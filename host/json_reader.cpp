// The checked JSON reader: one streaming parse with the duplicate-key and
// nesting checks, the parser's messages rewritten as file:line:column, and
// near-miss keys.
#include "json_reader.h"

#include <algorithm>
#include <functional>
#include <set>
#include <streambuf>
#include <utility>

namespace chost {

// Keys come from the input, and may be long: a place quotes them in part.
std::string Child(const std::string& place, const std::string& key) {
    return place.empty() ? Excerpt(key) : place + "." + Excerpt(key);
}
std::string Index(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }

size_t EditDistance(const std::string& a, const std::string& b) {
    // Rows i - 2, i - 1 and i of the table: a swap of two neighbours looks
    // back two rows.
    std::vector<size_t> before(b.size() + 1), above(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        before.swap(above);
        above.swap(row);
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
    }
    return row[b.size()];
}

std::string Describe(const Json& j) {
    if (j.is_string()) return "the string \"" + Excerpt(j.get_ref<const std::string&>()) + "\"";
    if (j.is_number_integer() || j.is_number_unsigned()) return "the integer " + j.dump();
    if (j.is_number()) return "the number " + j.dump();
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    if (j.is_null()) return "null";
    return std::string("an ") + j.type_name();
}

namespace {

// The library's message reads "[json.exception.parse_error.101] parse error
// at line L, column C: what"; keep the place and the what. A number beyond a
// double's range is an out_of_range error, without a place: bad input all
// the same.
// The line and column of the text as read, from those of the text the parser
// saw; the same unless the text was squeezed.
using PlaceMap = std::function<std::pair<size_t, size_t>(size_t line, size_t column)>;

InputError SyntaxError(const std::string& file, const std::string& what, const PlaceMap& map = nullptr) {
    size_t at = what.find("at line ");
    size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
    std::string place, detail = what;
    if (at != std::string::npos && colon != std::string::npos) {
        std::string where = what.substr(at + 8, colon - at - 8);  // "L, column C"
        size_t comma = where.find(", column ");
        place = comma == std::string::npos ? where : where.substr(0, comma) + ":" + where.substr(comma + 9);
        if (map && comma != std::string::npos) {
            const auto [line, column] = map(std::stoul(where.substr(0, comma)), std::stoul(where.substr(comma + 9)));
            place = std::to_string(line) + ":" + std::to_string(column);
        }
        detail = what.substr(colon + 2);
    }
    // The parser quotes the token it read last, which may be the whole of a
    // long string: kept to its start.
    return InputError(file + (place.empty() ? "" : ":" + place) + ": " + Excerpt(detail, 200));
}

std::string NestedTooDeepMessage(const std::string& file, const std::string& place) {
    return file + ": " + place + ": values nested more than " + std::to_string(kMaxNesting) + " levels deep";
}

// The events of one pass over a top-level object: the nesting and
// duplicate-key checks, and the member or element at
// hand built as a value of its own and handed out when complete.
class MemberStream : public nlohmann::json_sax<Json> {
public:
    MemberStream(const std::string& file, const JsonMembers& on) : file_(file), on_(on) {}

    bool null() override { return Value(Json(nullptr)); }
    bool boolean(bool v) override { return Value(Json(v)); }
    bool number_integer(number_integer_t v) override { return Value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Value(Json(v)); }
    bool string(string_t& v) override { return Value(Json(std::move(v))); }
    bool binary(binary_t& v) override { return Value(Json(std::move(v))); }
    bool start_object(std::size_t) override { return Open(false); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& key) override {
        Frame& frame = frames_.back();
        frame.key = key;
        // An object being built holds its keys so far; the others (the top
        // object, one inside a refused array) keep a set of their own.
        const bool repeated = building_.empty() ? !frame.keys.insert(key).second : building_.back()->contains(key);
        if (repeated) throw InputError(file_ + ": " + Child(Place(), key) + ": key given twice");
        if (frames_.size() == 1 && !refusedArray_) {
            member_ = key;
            on_.key(member_);
        }
        if (!building_.empty()) pendingKey_ = key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }
    const std::string& Error() const { return error_; }

private:
    struct Frame {
        bool array;
        size_t next;
        std::string key;
        std::set<std::string> keys;
        JsonMembers::ArrayBound bound = {};
    };

    // At the top: anything but an object is refused.
    void RefuseTop(const Json& value) { throw InputError(file_ + ": expected an object, got " + Describe(value)); }
    // Depth 1 is the top object's members; depth 2 a streamed array's
    // elements.
    bool Streaming() const { return frames_.size() >= 2 && streaming_; }

    bool Open(bool array) {
        // A top-level array is refused once it is read, so that its syntax
        // and nesting are reported first, as the whole-value parse did.
        if (frames_.empty() && array) refusedArray_ = true;
        if (frames_.size() >= size_t(kMaxNesting)) {
            const Frame& parent = frames_.back();
            throw InputError(
                NestedTooDeepMessage(file_, parent.array ? Index(Place(), parent.next) : Child(Place(), parent.key)));
        }
        const bool topMember = frames_.size() == 1;
        // An array member of a streamed element: top, section, element.
        JsonMembers::ArrayBound bound;
        if (array && on_.bound && streaming_ && frames_.size() == 3 && !frames_.back().array)
            bound = on_.bound(member_, frames_.back().key);
        frames_.push_back(Frame{array, 0, "", {}, std::move(bound)});
        if (frames_.size() == 1 || refusedArray_) return true;  // the top value itself, or inside a refused one
        if (topMember && array && on_.streamed(member_)) {
            streaming_ = true;
            index_ = 0;
            return true;
        }
        Json value = array ? Json::array() : Json::object();
        building_.push_back(Put(std::move(value)));
        return true;
    }

    bool Close() {
        frames_.pop_back();
        if (refusedArray_) {
            if (frames_.empty()) RefuseTop(Json::array());
        } else if (frames_.size() == 1 && streaming_) {
            streaming_ = false;  // the streamed array ends
        } else if (!building_.empty()) {
            building_.pop_back();
            if (building_.empty()) Deliver();
        }
        ElementDone();
        return true;
    }

    bool Value(Json value) {
        if (frames_.empty()) RefuseTop(value);
        if (refusedArray_) {
            ElementDone();
            return true;
        }
        Put(std::move(value));
        if (building_.empty()) Deliver();
        ElementDone();
        return true;
    }

    // Puts a value where it belongs: as the held member or element, or into
    // the value being built. Answers where it now lives.
    Json* Put(Json value) {
        if (++heldValues_ > kMaxHeldValues) {
            throw InputError(file_ + ": " + Place() + ": more than " + std::to_string(kMaxHeldValues) +
                             " values in one " + (Streaming() ? "element" : "member"));
        }
        if (building_.empty()) {
            held_ = std::move(value);
            return &held_;
        }
        Json& parent = *building_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[pendingKey_];
        slot = std::move(value);
        return &slot;
    }

    void Deliver() {
        heldValues_ = 0;
        if (streaming_) {
            on_.element(member_, index_++, held_);
        } else {
            on_.member(member_, held_);
        }
        held_ = Json();
    }

    // Where the innermost open object or array sits.
    std::string Place() const {
        std::string place;
        for (size_t i = 0; i + 1 < frames_.size(); ++i) {
            place = frames_[i].array ? Index(place, frames_[i].next) : Child(place, frames_[i].key);
        }
        return place;
    }
    void ElementDone() {
        if (frames_.empty() || !frames_.back().array) return;
        Frame& frame = frames_.back();
        if (++frame.next > frame.bound.most && frame.bound.most != 0)
            throw InputError(file_ + ": " + Place() + ": " + frame.bound.refusal);
    }

    const std::string& file_;
    const JsonMembers& on_;
    std::vector<Frame> frames_;
    std::string member_;         // the top-level key at hand
    bool streaming_ = false;     // its array is handed out element by element
    bool refusedArray_ = false;  // the top value is an array
    size_t index_ = 0;           // of the next streamed element
    Json held_;                  // the member or element being built
    std::vector<Json*> building_;
    std::string pendingKey_;  // of the next value in the object being built
    size_t heldValues_ = 0;
    std::string error_;
};

}  // namespace

Json ParseJson(const std::string& text, const std::string& file) {
    // The object is put together from the stream's members; arrays at the
    // top are taken element by element, so that each element, not the whole
    // array, falls under kMaxHeldValues.
    Json root = Json::object();
    JsonMembers on;
    on.streamed = [&](const std::string& key) {
        root[key] = Json::array();
        return true;
    };
    on.key = [](const std::string&) {};
    on.member = [&](const std::string& key, Json& value) { root[key] = std::move(value); };
    on.element = [&](const std::string& key, size_t, Json& element) { root[key].push_back(std::move(element)); };
    StreamJsonObject(text.data(), text.data() + text.size(), file, on);
    return root;
}

void StreamJsonObject(const char* begin, const char* end, const std::string& file, const JsonMembers& on) {
    MemberStream stream(file, on);
    if (!Json::sax_parse(begin, end, &stream)) throw SyntaxError(file, stream.Error());
}

namespace {

// The text of a stream on its way to the parser, with every run of
// whitespace outside strings cut to its first kKeptWhitespace bytes: the
// parser keeps what it reads since its last string or number for its
// messages, and would otherwise hold a file of whitespace whole. Where runs
// were cut is noted, so that a syntax error keeps the line and column of
// the text as read.
class WhitespaceSqueeze : public std::streambuf {
public:
    static constexpr size_t kKeptWhitespace = 4096;

    explicit WhitespaceSqueeze(std::streambuf* source) : source_(source) {}

    std::pair<size_t, size_t> Original(size_t line, size_t column) const {
        // The last cut at or before (line, column) of the squeezed text;
        // lines are counted from 0 here, from 1 in messages.
        if (line == 0) return {line, column};
        const Cut* last = nullptr;
        for (const Cut& cut : cuts_) {
            if (cut.line > line - 1 || (cut.line == line - 1 && cut.column > column)) break;
            last = &cut;
        }
        if (last == nullptr) return {line, column};
        return {line + last->linesDropped,
                last->line == line - 1 ? column - last->column + last->originalColumn : column};
    }

private:
    // Where a cut run ended: in the squeezed text, the lines dropped so far,
    // and the column there in the text as read.
    struct Cut {
        size_t line, column, linesDropped, originalColumn;
    };

    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        size_t out = 0;
        while (out == 0) {
            const std::streamsize got = source_->sgetn(in_, sizeof in_);
            if (got <= 0) {
                EndRun();
                return traits_type::eof();
            }
            for (std::streamsize i = 0; i < got; ++i) {
                if (Take(in_[i])) out_[out++] = in_[i];
            }
        }
        setg(out_, out_, out_ + out);
        return traits_type::to_int_type(*gptr());
    }

    // Counts `c` as read, and answers whether it goes on.
    bool Take(char c) {
        const bool space = !inString_ && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
        if (space && ++run_ > kKeptWhitespace) {
            cutting_ = true;
            Count(c, &originalLine_, &originalColumn_);
            return false;
        }
        if (!space) {
            EndRun();
            if (escaped_) {
                escaped_ = false;
            } else if (inString_ && c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                inString_ = !inString_;
            }
        }
        Count(c, &originalLine_, &originalColumn_);
        Count(c, &line_, &column_);
        return true;
    }

    // A cut run's end is noted before the character after it counts.
    void EndRun() {
        if (cutting_) cuts_.push_back(Cut{line_, column_, originalLine_ - line_, originalColumn_});
        cutting_ = false;
        run_ = 0;
    }

    static void Count(char c, size_t* line, size_t* column) {
        if (c == '\n') {
            ++*line;
            *column = 0;
        } else {
            ++*column;
        }
    }

    std::streambuf* source_;
    char in_[1 << 16];
    char out_[1 << 16];
    bool inString_ = false, escaped_ = false, cutting_ = false;
    size_t run_ = 0;
    size_t line_ = 0, column_ = 0, originalLine_ = 0, originalColumn_ = 0;
    std::vector<Cut> cuts_;
};

}  // namespace

void StreamJsonObject(std::istream& in, const std::string& file, const JsonMembers& on) {
    MemberStream stream(file, on);
    WhitespaceSqueeze squeeze(in.rdbuf());
    std::istream squeezed(&squeeze);
    if (!Json::sax_parse(squeezed, &stream)) {
        throw SyntaxError(file, stream.Error(),
                          [&](size_t line, size_t column) { return squeeze.Original(line, column); });
    }
}

}  // namespace chost
