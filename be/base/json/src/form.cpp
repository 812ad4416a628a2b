/*
 * Reads JSON into records that are described at run time, and words the faults and HTTP rejections
 * that result. A reader first looks at c.value: when it is set the work is done on that built
 * value, otherwise tokens are pulled from c.reader. Container readers call enter, loop over
 * elements or members, call leave, and only then consume the closing bracket. A fault travels up
 * as the error of a Read while the callers add their segment to c.trail, innermost first.
 * make_failure turns that trail into a path, which failure_text and rejection put in front of the
 * message.
 */
#include "base/json/form.hpp"

#include <algorithm>
#include <bitset>

#include "base/text/number.hpp"
#include "form_faults.hpp"
#include "form_value.hpp"

namespace base::json::form {
namespace {

using detail::data_fault;
using detail::index_segment;
using detail::key_segment;

// Stands for a member whose key could not be read, so there is no name to report; it prints as
// "?".
Segment unknown_segment() { return Segment{Segment::Kind::Unknown, {}, 0}; }

// A data fault of a record, placed once the record's end has been looked at.

// Gives a record-level fault its place the way the record's end would: after the blanks
// that follow and the closing bracket when it comes next.
Fault place_at_record_end(Reader& r, Fault fault, bool object) {
    (void)(object ? r.end_object() : r.end_array());
    // The outcome of the closing step above is dropped on purpose: only the cursor movement
    // counts, and the caller's fault is the one reported.
    r.place(fault);
    return fault;
}

// Fills fields by position, element i going to field i. next_element leaves the closing bracket
// unread, so once the array has run out it keeps answering false for the fields that are left.
// Those may only be Defaulted ones: with three fields of which the last is not Defaulted, [1,2]
// gives "invalid length 2, expected struct X with 3 elements".
Read<void> read_array_form(Context& c, void* record, const RecordDesc& desc) {
    Reader& r = *c.reader;
    bool first = true;
    const auto& fields = desc.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) {
            if (auto v = fields[i].read(c, record); !v) {
                // Added while unwinding, after whatever the nested reader pushed, which is why the
                // trail runs from the inside out.
                c.trail.push_back(index_segment(i));
                return v;
            }
            continue;
        }
        if (fields[i].rule == Rule::Defaulted) continue;
        // Pairs with the enter made in read_record, as the record ends here.
        r.leave();
        return std::unexpected(place_at_record_end(r, detail::invalid_length(i, desc.count_expectation()), false));
    }
    // Surplus elements are not read. end_array then meets a comma instead of the bracket and
    // reports trailing characters.
    r.leave();
    return r.end_array();
}

// Fills fields by name in the order the text gives them, skips members that no field claims, and
// afterwards looks for Required fields that never came.
Read<void> read_object_form(Context& c, void* record, const RecordDesc& desc) {
    Reader& r = *c.reader;
    const auto& fields = desc.fields();
    // One bit per field index. The RecordDesc constructor cuts the field list to max_fields, so an
    // index always fits.
    std::bitset<RecordDesc::max_fields> seen;
    bool first = true;
    std::string_view key;
    for (;;) {
        auto more = r.next_key(first, key);
        if (!more) {
            // The failure happened before a key was known, so the path gets a placeholder.
            c.trail.push_back(unknown_segment());
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) break;
        auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldDesc& f) { return f.named(key); });
        if (field == fields.end()) {
            // An unknown member must still be well formed: its colon and value are scanned, and a
            // syntax error in it fails the whole record.
            auto skipped = r.colon();
            if (skipped) skipped = r.skip_value();
            if (!skipped) {
                c.trail.push_back(key_segment(key));
                return skipped;
            }
            continue;
        }
        auto index = static_cast<std::size_t>(field - fields.begin());
        // Tested by field, not by spelling, so two different keys that named() accepts for one
        // field also count as duplicates. The second one is refused before its value is read.
        if (seen[index]) {
            r.leave();
            return std::unexpected(
                place_at_record_end(r, data_fault("duplicate field `" + std::string(field->key) + "`"), true));
        }
        seen[index] = true;
        // The key as written names the place of a fault (the view lasts until the next read).
        std::string written = key == field->key ? std::string() : std::string(key);
        // The value is read only if the colon was there; either failure gets the same key segment
        // below.
        auto v = r.colon();
        if (v) v = field->read(c, record);
        if (!v) {
            // An empty copy means the key was spelled exactly like field->key, which saves a
            // string in the usual case.
            c.trail.push_back(key_segment(written.empty() ? field->key : std::string_view(written)));
            return v;
        }
    }
    // Closes the level before the check for missing fields, so success and failure leave the same
    // depth behind.
    r.leave();
    // Goes in declaration order and stops at the first gap, so one missing field is reported even
    // when several are absent.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && fields[i].rule == Rule::Required) {
            return std::unexpected(
                place_at_record_end(r, data_fault("missing field `" + std::string(fields[i].key) + "`"), true));
        }
    }
    // next_key saw the closing brace but left it in place; it is consumed here.
    return r.end_object();
}

}  // namespace

// Joins keys with dots and puts indexes in brackets without a dot before them: key items, index 2,
// key name gives items[2].name. An empty path is ".".
std::string FieldPath::to_string() const {
    if (segments.empty()) return ".";
    std::string out;
    bool first = true;
    for (const Segment& s : segments) {
        if (s.kind == Segment::Kind::Index) {
            out += '[';
            text::append_u64(out, s.index);
            out += ']';
        } else {
            if (!first) out += '.';
            out += s.kind == Segment::Kind::Key ? std::string_view(s.key) : std::string_view("?");
        }
        first = false;
    }
    return out;
}

// False for an empty path and for one made only of Unknown segments, which would print nothing but
// question marks.
bool FieldPath::shown() const {
    return std::any_of(segments.begin(), segments.end(),
                       [](const Segment& s) { return s.kind != Segment::Kind::Unknown; });
}

// Words the failure without a position, for callers that have no text to count lines in.
std::string failure_text(const Failure& failure) {
    std::string out;
    if (failure.path.shown()) {
        out = failure.path.to_string();
        out += ": ";
    }
    out += failure.fault.message;
    return out;
}

// The text must be the one that was read, because describe counts line and column in it from the
// fault's offset.
std::string failure_text(std::string_view text, const Failure& failure) {
    std::string out;
    if (failure.path.shown()) {
        out = failure.path.to_string();
        out += ": ";
    }
    out += describe(text, failure.fault);
    return out;
}

// Readers push segments on the way out, so name, 2, items arrives here and is reversed into items,
// 2, name.
Failure make_failure(Fault fault, std::vector<Segment> trail) {
    std::reverse(trail.begin(), trail.end());
    return Failure{std::move(fault), FieldPath{std::move(trail)}};
}

// Prepares the texts used in faults once: "struct X" for a wrong type and, for example, "struct X
// with 2 elements" for a wrong array length.
RecordDesc::RecordDesc(Named named, std::vector<FieldDesc> fields, Check check, Write own)
    : name_(named.name),
      description_(named.description),
      fields_(std::move(fields)),
      check_(check),
      own_(own),
      expectation_("struct " + std::string(named.name)) {
    // Keeps field indexes inside the bitsets of the readers. It has to come before the count
    // below, which must match the fields that remain.
    if (fields_.size() > RecordDesc::max_fields) fields_.resize(RecordDesc::max_fields);
    count_expectation_ = expectation_ + " with ";
    text::append_u64(count_expectation_, fields_.size());
    count_expectation_ += fields_.size() == 1 ? " element" : " elements";
}

// Builds the list of names for the unknown variant message. Two names are joined with "or"; from
// three on the form is "one of `a`, `b`, `c`".
VariantsDesc::VariantsDesc(std::vector<std::string_view> names, Named named) : names_(std::move(names)), named_(named) {
    auto quoted = [](std::string_view n) {
        std::string q(1, '`');
        q += n;
        q += '`';
        return q;
    };
    if (names_.empty()) {
        expectation_ = "there are no variants";
    } else if (names_.size() == 1) {
        expectation_ = quoted(names_[0]);
    } else if (names_.size() == 2) {
        expectation_ = quoted(names_[0]) + " or " + quoted(names_[1]);
    } else {
        expectation_ = "one of ";
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (i) expectation_ += ", ";
            expectation_ += quoted(names_[i]);
        }
    }
}

// Makes a Data fault for a value that was read but does not fit. Over a built value there is no
// reader, so it stays unplaced and describe puts it at the end of the text.
Fault mismatch(const Context& c, std::string message) {
    Fault f{FaultClass::Data, std::move(message), Fault::unplaced};
    if (c.reader) c.reader->place(f);
    return f;
}

// Answers false without consuming a value, so the caller can go on to read the real one. After an
// "n" there is no way back: a misspelled null is an error, not false.
Read<bool> take_null(Context& c) {
    if (c.value) return built::take_null(c);
    Reader& r = *c.reader;
    if (r.peek() != 'n') return false;
    r.eat();
    if (auto ok = r.ident("ull"); !ok) return std::unexpected(std::move(ok.error()));
    return true;
}

// Takes a whole value of whatever shape. From text, a fault inside it has an offset but no deeper
// path, since read_value does not touch the trail.
Read<void> read_any(Context& c, Value& out) {
    if (c.value) {
        out = *c.value;
        return {};
    }
    auto v = read_value(*c.reader);
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
}

// The first character decides between a type fault and reading on; invalid_type then consumes a
// wrong scalar so that it can quote it in the message.
Read<void> read_string(Context& c, std::string& out) {
    if (c.value) return built::read_string(c, out);
    Reader& r = *c.reader;
    int ch = r.peek();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (ch != '"') return std::unexpected(r.invalid_type("a string"));
    // string() expects the opening quote to be behind the cursor.
    r.eat();
    auto s = r.string();
    if (!s) return std::unexpected(std::move(s.error()));
    // The view may point into the reader's scratch buffer, which a later string overwrites, so the
    // characters are copied now.
    out.assign(*s);
    return {};
}

Read<void> read_bool(Context& c, bool& out) {
    if (c.value) return built::read_bool(c, out);
    Reader& r = *c.reader;
    int ch = r.peek();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (ch != 't' && ch != 'f') return std::unexpected(r.invalid_type("a boolean"));
    r.eat();
    if (auto ok = r.ident(ch == 't' ? "rue" : "alse"); !ok) return ok;
    // Written only after the whole word has matched, so a failed read leaves the caller's value
    // alone.
    out = ch == 't';
    return {};
}

// The expected text is used only to word a type fault. The kind of the returned Number depends on
// the literal: 5 is UInt, -5 is Int, 5.0 is Float.
Read<Number> read_number(Context& c, std::string_view expected) {
    if (c.value) return built::read_number(c, expected);
    Reader& r = *c.reader;
    int ch = r.peek();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (ch != '-' && (ch < '0' || ch > '9')) return std::unexpected(r.invalid_type(expected));
    return r.number();
}

// The list is passed untyped, and the callback, which knows its type, reads and stores one
// element. The index goes to the callback and, on failure, into the trail.
Read<void> read_list(Context& c, void* list, Read<void> (*element)(Context&, void*, std::size_t)) {
    if (c.value) return built::read_list(c, list, element);
    Reader& r = *c.reader;
    int ch = r.peek();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (ch != '[') return std::unexpected(r.invalid_type("a sequence"));
    // Consumes the bracket and uses up one level of nesting; leave below gives it back.
    if (auto ok = r.enter(); !ok) return ok;
    bool first = true;
    for (std::size_t i = 0;; ++i) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto v = element(c, list, i); !v) {
            c.trail.push_back(index_segment(i));
            return v;
        }
    }
    r.leave();
    return r.end_array();
}

// Hands the entries to the callback in text order. A repeated key is passed on again, so how
// repeats are settled is up to the callback.
Read<void> read_map(Context& c, void* map, Read<void> (*entry)(Context&, void*, std::string)) {
    if (c.value) return built::read_map(c, map, entry);
    Reader& r = *c.reader;
    int ch = r.peek();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (ch != '{') return std::unexpected(r.invalid_type("a map"));
    if (auto ok = r.enter(); !ok) return ok;
    bool first = true;
    std::string_view key;
    for (;;) {
        auto more = r.next_key(first, key);
        if (!more) {
            c.trail.push_back(unknown_segment());
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) break;
        // Copied because reading the value can overwrite the buffer behind the view, and the name
        // is needed again for the trail.
        std::string name(key);
        auto v = r.colon();
        if (v) v = entry(c, map, name);
        if (!v) {
            c.trail.push_back(key_segment(name));
            return v;
        }
    }
    r.leave();
    return r.end_object();
}

// Accepts an object or an array for the same record. enter is called here for both forms, and they
// call leave themselves.
Read<void> read_record(Context& c, void* record, const RecordDesc& desc) {
    if (c.value) return built::read_record(c, record, desc);
    Reader& r = *c.reader;
    int ch = r.peek();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (ch != '{' && ch != '[') return std::unexpected(r.invalid_type(desc.expectation()));
    if (auto ok = r.enter(); !ok) return ok;
    return ch == '{' ? read_object_form(c, record, desc) : read_array_form(c, record, desc);
}

// Returns the index of the name in desc.names(). Both "name" and {"name": null} are accepted.
Read<std::size_t> read_variant(Context& c, const VariantsDesc& desc) {
    if (c.value) return built::read_variant(c, desc);
    Reader& r = *c.reader;
    // Shared by both spellings: it checks for the opening quote itself, so {5: null} is refused as
    // an invalid variant identifier.
    auto name = [&]() -> Read<std::size_t> {
        int ch = r.peek();
        if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
        if (ch != '"') return std::unexpected(r.invalid_type("variant identifier"));
        r.eat();
        auto s = r.string();
        if (!s) return std::unexpected(std::move(s.error()));
        const auto& names = desc.names();
        // Names are compared exactly, case included.
        auto it = std::find(names.begin(), names.end(), *s);
        if (it == names.end()) {
            return std::unexpected(
                mismatch(c, "unknown variant `" + std::string(*s) + "`, expected " + desc.expectation()));
        }
        return static_cast<std::size_t>(it - names.begin());
    };
    int ch = r.peek();
    if (ch == '"') return name();
    if (ch < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
    // A number, array or literal here is a Syntax fault, which rejection answers with 400; the
    // built-value reader reports a Data fault for the same input.
    if (ch != '{') return std::unexpected(r.peek_error("expected value"));
    // A variant without content may also come as {"name": null}.
    if (auto ok = r.enter(); !ok) return std::unexpected(std::move(ok.error()));
    auto index = name();
    if (!index) return index;
    if (auto ok = r.colon(); !ok) return std::unexpected(std::move(ok.error()));
    // Only null may follow the name. Anything else that can be read is named in the fault as not
    // being a unit.
    int v = r.peek();
    if (v != 'n') {
        if (v < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
        return std::unexpected(r.invalid_type("unit"));
    }
    r.eat();
    if (auto ok = r.ident("ull"); !ok) return std::unexpected(std::move(ok.error()));
    r.leave();
    // Exactly one member is allowed, so a comma here is refused as well.
    int close = r.peek();
    if (close == '}') {
        r.eat();
        return index;
    }
    if (close < 0) return std::unexpected(r.error("EOF while parsing an object"));
    return std::unexpected(r.error("expected value"));
}

// ---- Refusals -------------------------------------------------------------------------

namespace {

// The characters that HTTP allows in a token, used for types, subtypes and parameter names.
bool is_token_char(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
               return lower(x) == lower(y);
           });
}

// Parses "type/subtype *(; name=value)"; false when the text is no media type.
bool parse_media_type(std::string_view s, std::string_view& type, std::string_view& subtype) {
    // One position shared by the lambdas below; each moves it past what it accepts, and an empty
    // token means nothing matched.
    std::size_t i = 0;
    auto token = [&]() {
        std::size_t start = i;
        while (i < s.size() && is_token_char(s[i])) ++i;
        return s.substr(start, i - start);
    };
    auto blanks = [&]() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    type = token();
    if (type.empty() || i >= s.size() || s[i] != '/') return false;
    ++i;
    subtype = token();
    if (subtype.empty()) return false;
    // Each round takes one parameter. A semicolon must be followed by a name and "=", so a
    // trailing semicolon makes the text invalid.
    for (;;) {
        blanks();
        if (i == s.size()) return true;
        if (s[i] != ';') return false;
        ++i;
        blanks();
        if (token().empty() || i >= s.size() || s[i] != '=') return false;
        ++i;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
            // A backslash takes the next character along, so a text ending in a lone backslash
            // leaves i one past the size; hence >= and not ==.
            if (i >= s.size()) return false;
            ++i;
        } else if (token().empty()) {
            return false;
        }
    }
}

}  // namespace

// Accepts application/json and subtypes ending in +json, in either case and with parameters:
// application/problem+json passes, text/json does not. A missing header counts as not JSON.
bool is_json_content_type(std::optional<std::string_view> header_value) {
    if (!header_value) return false;
    std::string_view v = *header_value;
    // Allows tabs and printable ASCII; bytes from 0x80 up fail whether char is signed or not.
    bool visible = std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
    std::string_view type, subtype;
    if (!visible || !parse_media_type(v, type, subtype)) return false;
    if (!iequals(type, "application")) return false;
    if (iequals(subtype, "json")) return true;
    std::size_t plus = subtype.rfind('+');
    return plus != std::string_view::npos && iequals(subtype.substr(plus + 1), "json");
}

// An empty result means the request may go on.
std::optional<FormRejection> check_content_type(std::optional<std::string_view> header_value) {
    if (is_json_content_type(header_value)) return std::nullopt;
    return FormRejection{415, "Expected request with `Content-Type: application/json`"};
}

FormRejection body_too_large() {
    return FormRejection{413, "Failed to buffer the request body: length limit exceeded"};
}

FormRejection body_failed(std::string_view reason) {
    return FormRejection{400, "Failed to buffer the request body: " + std::string(reason)};
}

// Well-formed JSON that does not fit the type gives 422, malformed JSON gives 400. The body must
// be the text that was read, as the position is counted in it.
FormRejection rejection(std::string_view body, const Failure& failure) {
    if (failure.fault.cls == FaultClass::Data) {
        return FormRejection{
            422, "Failed to deserialize the JSON body into the target type: " + failure_text(body, failure)};
    }
    return FormRejection{400, "Failed to parse the request body as JSON: " + failure_text(body, failure)};
}

}  // namespace base::json::form
