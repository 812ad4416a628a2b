#pragma once
// The bridge between JSON values and script values that the script function, the render
// scripts and content cards share: `JsVal` carries one JSON value into a script (arguments,
// host answers) and out of one (completion values, host call arguments), and
// `wrapper_quickjs_error` turns a failed run into one line of text. Needs the engine's headers,
// like tpls/js/engine.hpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "tpls/js/engine.hpp"

namespace tpls::vexa {

// A script value as JSON. None only for a top-level undefined with `UndefinedRule::LeaveOut`.
// Failures: "unsupport value type: {kind}", "array item is null" and "invalid object item" (the
// thrown value as cause, the exception cleared), "object key is string", the depth limit.
// Lone surrogates in strings become U+FFFD.
base::Result<std::optional<base::json::Value>> convert_js_val_to_json(JSContext* cx, JS::HandleValue value,
                                                                      const js::ToJsonOptions& options = {});

class JsVal {
public:
    explicit JsVal(base::json::Value value) : value_(std::move(value)) {}

    // `convert_js_val_to_json`, with a left-out top-level undefined as null.
    static base::Result<JsVal> from_js(JSContext* cx, JS::HandleValue value, const js::ToJsonOptions& options = {});
    // A new script value of the current realm. Failures: "invalid f64 number format" (an
    // integer of 2^63 or more), the depth limit, an engine failure (its exception cleared and
    // named as cause).
    base::Result<void> to_js(JSContext* cx, JS::MutableHandleValue out, std::size_t max_depth = 200) const {
        return to_js(cx, value_, out, max_depth);
    }
    // The same for a value the caller keeps.
    static base::Result<void> to_js(JSContext* cx, const base::json::Value& value, JS::MutableHandleValue out,
                                    std::size_t max_depth = 200);

    const base::json::Value& json() const& { return value_; }
    base::json::Value json() && { return std::move(value_); }

private:
    base::json::Value value_;
};

// The text of a failed run: "Error: {description}, Exception: {detail}" where the detail is the
// pending exception (taken, which clears it): for an error object "{message}, Stack: \n{stack}",
// for any other value its compact JSON form, "null" when nothing is pending or the value has
// no JSON form.
std::string wrapper_quickjs_error(JSContext* cx, std::string_view description);

}  // namespace tpls::vexa
