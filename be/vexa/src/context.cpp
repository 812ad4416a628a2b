/*
 * Holds named JSON values, finds members inside them by pointer, and turns them into text. Context
 * stores shared pointers to const values, so a value can be handed out without a copy. Lookup
 * inside a value takes two stages: get_json_pointer turns a dotted path into a JSON pointer, and
 * resolve_pointer walks it one token at a time through step. The writers append to a caller's
 * string, which lets render_value recurse through arrays into one buffer.
 */
#include "vexa/context.hpp"

#include <array>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json/writer.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/number.hpp"

namespace vexa {

using base::json::Kind;
using base::json::Value;

void Context::insert(std::string key, Value value) {
    data_.insert_or_assign(std::move(key), std::make_shared<const Value>(std::move(value)));
}

void Context::insert_shared(std::string key, std::shared_ptr<const Value> value) {
    // A null pointer is swapped for a default-constructed Value, because to_json, into_json and
    // debug dereference each stored pointer without a check.
    if (!value) value = std::make_shared<const Value>();
    data_.insert_or_assign(std::move(key), std::move(value));
}

// Null means the key is absent. The pointer is borrowed: replacing or clearing the entry can
// destroy the value, so use get_shared to hold it longer.
const Value* Context::get(std::string_view key) const {
    auto it = data_.find(key);
    return it == data_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Value> Context::get_shared(std::string_view key) const {
    auto it = data_.find(key);
    return it == data_.end() ? nullptr : it->second;
}

// On a key both contexts have, the value from `other` wins. With ours {a:1, b:2} and other {b:3},
// the merge moves a across and leaves b:2 behind, the swap makes {a:1, b:3} ours, and the clear
// drops b:2.
void Context::extend(Context&& other) {
    // Entries move as nodes: ours join `other` under the keys it lacks.
    other.data_.merge(data_);
    data_.swap(other.data_);
    other.data_.clear();
    if (other.read_log_) read_log_ = std::move(other.read_log_);
}

// Top-level members become entries, their values moved out of `value`. Any other kind, arrays and
// null included, gives an error.
Result<Context> Context::from_value(Value value) {
    if (!value.is_object())
        return fail(Error("Creating a Context from a Value/Serialize requires it being a JSON object"));
    Context ctx;
    for (auto& [key, member] : value.as_object())
        ctx.data_.emplace(key, std::make_shared<const Value>(std::move(member)));
    return ctx;
}

// Values are copied even though the context is consumed: they are const and may be shared with
// holders from get_shared. The map is left empty.
Value Context::into_json() && {
    base::json::Object out;
    for (auto& [key, value] : data_) out.emplace(key, *value);
    data_.clear();
    return Value(std::move(out));
}

Value Context::to_json() const {
    base::json::Object out;
    for (const auto& [key, value] : data_) out.emplace(key, *value);
    return Value(std::move(out));
}

std::string Context::debug() const {
    std::string out = "Context { data: {";
    bool first = true;
    for (const auto& [key, value] : data_) {
        if (!first) out += ", ";
        first = false;
        out += base::text::debug_quote(key) + ": " + value_debug(*value);
    }
    out += "} }";
    return out;
}

// Builds a JSON pointer from a dotted path: user.name becomes /user/name. Leading slashes are
// dropped so they don't add to the one written here, and an empty path gives a lone slash.
std::string get_json_pointer(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out = "/";
    if (path.find('"') == std::string_view::npos) {
        out.reserve(path.size() + 1);
        for (char c : path) out.push_back(c == '.' ? '/' : c);
        return out;
    }
    // Segments: a run from one double quote to the next, else a run without dots.
    bool first = true;
    // Dots inside quotes belong to the key. For "a.b".c the first segment runs from quote to
    // quote, the dot after it is skipped, and c follows, which gives /a.b/c.
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t start = i, end;
        if (path[i] == '"' && path.find('"', i + 1) != std::string_view::npos) {
            end = path.find('"', i + 1) + 1;
        } else if (path[i] == '.') {
            ++i;
            continue;
        } else {
            end = path.find('.', i);
            if (end == std::string_view::npos) end = path.size();
        }
        std::string_view seg = path.substr(start, end - start);
        while (!seg.empty() && seg.front() == '"') seg.remove_prefix(1);
        while (!seg.empty() && seg.back() == '"') seg.remove_suffix(1);
        if (!first) out.push_back('/');
        first = false;
        out.append(seg);
        i = end;
    }
    return out;
}

namespace {

// One reference token with "~1" and "~0" decoded.
std::string unescape_token(std::string_view token) {
    // A single left-to-right pass keeps a decoded tilde from being read again: ~01 becomes ~1, not
    // a slash. Other tildes are copied as they are.
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            out.push_back(token[i + 1] == '0' ? '~' : '/');
            ++i;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

const Value* step(const Value& at, std::string_view token) {
    if (at.is_object()) {
        if (token.find('~') == std::string_view::npos) return at.find(token);
        return at.find(unescape_token(token));
    }
    if (at.is_array()) {
        // An index has one spelling: 0 is accepted, 01 and the empty token are not.
        if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
        std::size_t index = 0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
        // The whole token must be consumed, so 1x fails; a minus sign or a number too large for
        // size_t fails too.
        if (ec != std::errc() || ptr != token.data() + token.size()) return nullptr;
        return at.at(index);
    }
    return nullptr;
}

}  // namespace

// Returns a pointer into `root`, valid no longer than that value, or null on a miss. An empty
// pointer means the root itself; any other must start with a slash. A lone slash looks up the
// empty key, and /a/ looks up the empty key inside a.
const Value* resolve_pointer(const Value& root, std::string_view pointer) {
    if (pointer.empty()) return &root;
    if (pointer.front() != '/') return nullptr;
    const Value* at = &root;
    std::size_t pos = 1;
    while (true) {
        std::size_t next = pointer.find('/', pos);
        std::string_view token =
            pointer.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        at = step(*at, token);
        if (at == nullptr || next == std::string_view::npos) return at;
        pos = next + 1;
    }
}

// Null adds nothing, strings go in without quotes and objects shrink to a fixed marker, while
// arrays recurse. An array of 1, null and x therefore gives [1, , x]. Nothing is HTML-escaped
// here.
void render_value(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return;
        case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
        case Kind::UInt: base::text::append_u64(out, value.as_u64()); return;
        case Kind::Int: base::text::append_i64(out, value.as_i64()); return;
        case Kind::Float: base::text::append_float_plain(out, value.as_f64()); return;
        case Kind::String: out += value.as_string(); return;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                render_value(out, item);
            }
            out.push_back(']');
            return;
        }
        case Kind::Object: out += "[object]"; return;
    }
}

std::string value_text(const Value& value) {
    std::string out;
    render_value(out, value);
    return out;
}

namespace {

// The entity of each byte that is escaped; empty for the others.
struct EscapeTable {
    // Indexed by the byte as unsigned char. The bytes of multi-byte UTF-8 characters are 0x80 or
    // above and have no entity, so they pass unchanged.
    std::array<std::string_view, 256> entity{};
    constexpr EscapeTable() {
        entity['&'] = "&amp;";
        entity['<'] = "&lt;";
        entity['>'] = "&gt;";
        entity['"'] = "&quot;";
        entity['\''] = "&#x27;";
        entity['/'] = "&#x2F;";
    }
};
constexpr EscapeTable escape_table;

}  // namespace

namespace {

// The position of the first byte at or after `from` that has an entity, or the text's size.
// Sixteen bytes are tested at a time where the processor can.
std::size_t next_escaped(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
    // These six bytes must match the entries in EscapeTable. One added there alone would be missed
    // in blocks of sixteen but caught in the tail.
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    const __m128i quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\''), slash = _mm_set1_epi8('/');
    for (; from + 16 <= text.size(); from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, lt)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, gt), _mm_cmpeq_epi8(bytes, quot))),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, apos), _mm_cmpeq_epi8(bytes, slash)));
        // Bit n of the mask stands for byte n, so the lowest set bit is the first hit.
        if (const int mask = _mm_movemask_epi8(hits); mask != 0)
            return from + static_cast<unsigned>(__builtin_ctz(mask));
    }
#endif
    while (from < text.size() && escape_table.entity[static_cast<unsigned char>(text[from])].empty()) ++from;
    return from;
}

}  // namespace

// Copies whole runs between escaped bytes. For a<b it appends a, then the entity, moves `run` to
// 2, finds no more hits and appends b after the loop.
void append_escaped_html(std::string& out, std::string_view text) {
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = next_escaped(text, 0); i < text.size(); i = next_escaped(text, run)) {
        out.append(text.data() + run, i - run);
        out.append(escape_table.entity[static_cast<unsigned char>(text[i])]);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    append_escaped_html(out, text);
    return out;
}

// Unlike render_value, this keeps types apart: the string 1 and the number 1 print differently,
// null is named, and objects show their members.
std::string value_debug(const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return "Null";
        case Kind::Bool: return value.as_bool() ? "Bool(true)" : "Bool(false)";
        case Kind::UInt:
        case Kind::Int:
        case Kind::Float: return "Number(" + value.dump() + ")";
        case Kind::String: return "String(" + base::text::debug_quote(value.as_string()) + ")";
        case Kind::Array: {
            std::string out = "Array [";
            bool first = true;
            for (const auto& item : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                out += value_debug(item);
            }
            return out + "]";
        }
        case Kind::Object: {
            std::string out = "Object {";
            bool first = true;
            for (const auto& [key, member] : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                out += base::text::debug_quote(key) + ": " + value_debug(member);
            }
            return out + "}";
        }
    }
    return "Null";
}

// Emptiness decides for strings and containers, not their content: the string 0 and an array
// holding false are both true.
bool is_truthy(const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return false;
        case Kind::Bool: return value.as_bool();
        case Kind::UInt: return value.as_u64() != 0;
        case Kind::Int: return value.as_i64() != 0;
        // NaN differs from 0.0 and so counts as true; -0.0 equals it and counts as false.
        case Kind::Float: return value.as_f64() != 0.0;
        case Kind::String: return !value.as_string().empty();
        case Kind::Array: return !value.as_array().empty();
        case Kind::Object: return !value.as_object().empty();
    }
    return false;
}

}  // namespace vexa
