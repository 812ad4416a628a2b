#pragma once
// The named values a caller hands to a render, dotted paths as JSON pointers, the text form
// of values in rendered output, and the default HTML escape.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "vexa/errors.hpp"

namespace vexa {

// Told by a render of every call it made to a filter, tester or function that does not keep to
// what the render can see (its value, arguments and context) nor tells the log what else it read
// (`logs_reads`): a caller that keeps the render's output learns from it that the output may rest
// on data it did not see. A log may be told from any thread.
class ReadLog {
public:
    virtual ~ReadLog() = default;
    virtual void unlogged(std::string_view call) = 0;
};

// Keys in byte order; each value is shared and immutable, so a render (and the hidden "__"
// values it hands to every call) never copies it.
class Context {
public:
    using Entries = std::map<std::string, std::shared_ptr<const base::json::Value>, std::less<>>;

    Context() = default;

    // Replaces a value already stored under `key`.
    void insert(std::string key, base::json::Value value);
    // Stores a value shared with the caller (a large post or page record, say).
    void insert_shared(std::string key, std::shared_ptr<const base::json::Value> value);
    // The value stored directly under `key`; no path resolution.
    const base::json::Value* get(std::string_view key) const;
    std::shared_ptr<const base::json::Value> get_shared(std::string_view key) const;
    // Moves every entry of `other` in; `other`'s values win, and its read log when it has one.
    // `other` is left empty.
    void extend(Context&& other);

    // The log the renders of this context tell of their calls; none by default.
    void set_read_log(std::shared_ptr<ReadLog> log) { read_log_ = std::move(log); }
    const std::shared_ptr<ReadLog>& read_log() const { return read_log_; }

    // Fails unless `value` is an object: "Creating a Context from a Value/Serialize requires it
    // being a JSON object".
    static Result<Context> from_value(base::json::Value value);
    // All entries as one object.
    base::json::Value into_json() &&;
    base::json::Value to_json() const;

    const Entries& entries() const { return data_; }
    // The entries whose keys begin with "__" (a contiguous range of the byte order).
    template <class F>
    void for_each_hidden(F&& f) const {
        for (auto it = data_.lower_bound(std::string_view("__")); it != data_.end(); ++it) {
            if (it->first.size() < 2 || it->first[0] != '_' || it->first[1] != '_') break;
            f(it->first, *it->second);
        }
    }
    // `Context { data: {...} }`
    std::string debug() const;

private:
    Entries data_;
    std::shared_ptr<ReadLog> read_log_;
};

// A dotted path (a.b.0, a."b.c".d) as a JSON pointer (/a/b/0, /a/b.c/d); leading "/" dropped.
std::string get_json_pointer(std::string_view path);

// Resolves an RFC 6901 pointer inside `root` (object members by name, array elements by
// decimal index without leading zeros); nullptr when nothing is there.
const base::json::Value* resolve_pointer(const base::json::Value& root, std::string_view pointer);

// Appends the output text of a value: null as nothing, integers in decimal, floats in the
// plain shortest layout (3, 0.5, -0), texts raw, arrays as [a, 1], objects as [object].
void render_value(std::string& out, const base::json::Value& value);
std::string value_text(const base::json::Value& value);

// & < > " ' / as entities.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);

// The structural form of a value in messages: Null, Bool(true), Number(1.5), String("x"),
// Array [..], Object {"k": ..}.
std::string value_debug(const base::json::Value& value);

// Null, false, zero numbers and empty texts, arrays and objects are false.
bool is_truthy(const base::json::Value& value);

}  // namespace vexa
