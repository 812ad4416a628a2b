/*
 * Converts script values to JSON values and back, and turns pending script exceptions into text.
 * ToJson and FromJson are recursive walks of the same shape: `convert` handles scalars itself and
 * hands arrays and objects to helpers, which call `convert` again one level deeper. An engine call
 * that fails can leave its exception pending on the context, so the failure paths take it off and
 * put its text into the returned error. Script values that must survive further engine calls sit
 * in rooted variables, since such calls may collect garbage.
 */
#include <js/Array.h>
#include <js/BigInt.h>
#include <js/CallAndConstruct.h>
#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/String.h>
#include <jsfriendapi.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tpls/js/engine.hpp"
#include "tpls/vexa/js_val.hpp"

namespace tpls::js {

namespace {

using base::json::Value;

std::unexpected<base::Error> unsupported(std::string_view kind) {
    return base::err::fail(fmt::format("unsupport value type: {}", kind));
}

std::unexpected<base::Error> too_deep(std::size_t limit) {
    return base::err::fail(fmt::format("value nested deeper than {} levels", limit));
}

// Takes the pending exception off the context and makes its summary the cause, with `message` as
// the context around it. Call it right after the failing engine call, before another call can
// replace the exception.
std::unexpected<base::Error> with_exception(JSContext* cx, std::string message) {
    return std::unexpected(base::Error(take_exception_summary(cx)).context(std::move(message)));
}

class ToJson {
public:
    // Keeps a reference to `options`, which must outlive the converter.
    ToJson(JSContext* cx, const ToJsonOptions& options) : cx_(cx), options_(options) {}

    // An empty optional stands for undefined, which JSON cannot express; the caller decides what
    // becomes of it. `array` and `object` follow the undefined rule of the options, and
    // JsVal::from_js turns it into null.
    base::Result<std::optional<Value>> convert(JS::HandleValue v, std::size_t depth) {
        if (v.isUndefined()) return std::optional<Value>{};
        if (v.isNull()) return Value(nullptr);
        if (v.isBoolean()) return Value(v.toBoolean());
        if (v.isInt32()) return Value(v.toInt32());
        if (v.isDouble()) return Value(v.toDouble());
        if (v.isString()) {
            auto text = utf8(cx_, v.toString());
            if (!text) return with_exception(cx_, "string has no text");
            return Value(std::move(*text));
        }
        // Only the low 64 bits are kept, read as a signed number: 5n gives 5, and 2n**64n gives 0.
        if (v.isBigInt()) return Value(static_cast<long long>(JS::ToBigInt64(v.toBigInt())));
        if (v.isSymbol()) return unsupported("Symbol");
        if (v.isMagic()) return unsupported("Uninitialized");
        if (!v.isObject()) return unsupported("Unknown");
        // Only arrays and objects count as levels. With a limit of 1, [1] passes at depth 0, while
        // the inner array of [[1]] arrives at depth 1 and is refused. The limit also ends the walk
        // of an object that contains itself.
        if (depth >= options_.max_depth) return too_deep(options_.max_depth);

        JS::RootedObject obj(cx_, &v.toObject());
        bool is_array = false;
        if (!JS::IsArrayObject(cx_, obj, &is_array)) return with_exception(cx_, "unsupport value type: Proxy");
        if (is_array) return array(obj, depth);
        // Constructors are callable as well, so this test must come before the next one. A class
        // or a plain `function` is reported as "Constructor", an arrow function as "Function".
        if (JS::IsConstructor(obj)) return unsupported("Constructor");
        if (JS::IsCallable(obj)) return unsupported("Function");
        if (JS::IsPromiseObject(obj)) return unsupported("Promise");
        ::js::ESClass cls = ::js::ESClass::Other;
        if (!::js::IsProxy(obj)) {
            if (!JS::GetBuiltinClass(cx_, obj, &cls)) return with_exception(cx_, "unsupport value type: Unknown");
            if (cls == ::js::ESClass::Error) return unsupported("Exception");
        } else {
            return unsupported("Proxy");
        }
        return object(obj, depth);
    }

    // UTF-8 of a string; lone surrogates become U+FFFD.
    static std::optional<std::string> utf8(JSContext* cx, JSString* s) {
        // A string built by concatenation may be held in pieces; it has to be made contiguous
        // before its characters can be encoded. Null means that the engine could not do so.
        JSLinearString* linear = JS_EnsureLinearString(cx, s);
        if (linear == nullptr) return std::nullopt;
        std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
        const std::size_t written = JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out.data(), out.size()));
        out.resize(written);
        return out;
    }

private:
    base::Result<std::optional<Value>> array(JS::HandleObject obj, std::size_t depth) {
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx_, obj, &length)) return with_exception(cx_, "array item is null");
        base::json::Array items;
        items.reserve(length);
        // One rooted slot serves all elements: each is fully converted into a JSON value before
        // the next read overwrites it.
        JS::RootedValue element(cx_);
        for (uint32_t i = 0; i < length; ++i) {
            if (!JS_GetElement(cx_, obj, i, &element)) return with_exception(cx_, "array item is null");
            auto item = convert(element, depth + 1);
            if (!item) return std::unexpected(std::move(item.error()));
            // Under the Null rule [1, undefined, 2] becomes [1, null, 2]. Otherwise the item is
            // dropped and the later ones move up, giving [1, 2]. A hole normally reads as
            // undefined and is treated alike.
            if (*item)
                items.push_back(std::move(**item));
            else if (options_.undefined == UndefinedRule::Null)
                items.emplace_back(nullptr);
        }
        return Value(std::move(items));
    }

    base::Result<std::optional<Value>> object(JS::HandleObject obj, std::size_t depth) {
        JS::RootedIdVector ids(cx_);
        // Lists own properties, the non-enumerable ones included; inherited ones are left out, and
        // so are symbol keys, as JSITER_SYMBOLS is not asked for.
        if (!::js::GetPropertyKeys(cx_, obj, JSITER_OWNONLY | JSITER_HIDDEN, &ids))
            return std::unexpected(base::Error(take_exception_summary(cx_)));
        base::json::Object members;
        JS::RootedValue member(cx_);
        JS::RootedId id(cx_);
        for (std::size_t i = 0; i < ids.length(); ++i) {
            id = ids[i];
            // An ordinary property read: it may run a getter of the script, and what that throws
            // ends the conversion.
            if (!JS_GetPropertyById(cx_, obj, id, &member)) return with_exception(cx_, "invalid object item");
            auto item = convert(member, depth + 1);
            if (!item) return std::unexpected(std::move(item.error()));
            if (!*item && options_.undefined == UndefinedRule::LeaveOut) continue;
            std::string key;
            // The engine keeps index-like names such as "7" as integer ids, so they have to be
            // spelled out again.
            if (id.isInt()) {
                key = std::to_string(id.toInt());
            } else if (id.isString()) {
                auto text = utf8(cx_, id.toString());
                if (!text) return with_exception(cx_, "object key is string");
                key = std::move(*text);
            } else {
                return base::err::fail("object key is string");
            }
            // Two different script keys can give the same UTF-8 text, since every lone surrogate
            // turns into U+FFFD; the later one then replaces the earlier.
            members.insert_or_assign(std::move(key), *item ? std::move(**item) : Value(nullptr));
        }
        return Value(std::move(members));
    }

    JSContext* cx_;
    const ToJsonOptions& options_;
};

class FromJson {
public:
    FromJson(JSContext* cx, std::size_t max_depth) : cx_(cx), max_depth_(max_depth) {}

    // `out` is written only once the value is complete, so a failure leaves the caller's slot as
    // it was.
    base::Result<void> convert(const Value& v, JS::MutableHandleValue out, std::size_t depth) {
        using base::json::Kind;
        switch (v.kind()) {
            case Kind::Null: out.setNull(); return {};
            case Kind::Bool: out.setBoolean(v.as_bool()); return {};
            case Kind::UInt: {
                const std::uint64_t n = v.as_u64();
                // 2147483647 becomes an int32 and 2147483648 a double. Doubles are exact up to
                // 2^53, so larger integers may be rounded; those above the int64 range are
                // refused.
                if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return base::err::fail("invalid f64 number format");
                if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                    out.setInt32(static_cast<std::int32_t>(n));
                else
                    out.setDouble(static_cast<double>(n));
                return {};
            }
            case Kind::Int: {
                const std::int64_t n = v.as_i64();
                if (n >= std::numeric_limits<std::int32_t>::min())
                    out.setInt32(static_cast<std::int32_t>(n));
                else
                    out.setDouble(static_cast<double>(n));
                return {};
            }
            case Kind::Float: {
                const double d = v.as_f64();
                // A whole number in the int32 range is stored as an integer: 2.0 becomes 2, while
                // 2.5 stays a double. NaN is unequal to itself and so takes the second branch.
                if (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0)
                    out.setInt32(static_cast<std::int32_t>(d));
                else
                    out.setDouble(d);
                return {};
            }
            case Kind::String: {
                const std::string& s = v.as_string();
                JSString* str = JS_NewStringCopyUTF8N(cx_, JS::UTF8Chars(s.data(), s.size()));
                if (str == nullptr) return with_exception(cx_, "cannot make a script string");
                out.setString(str);
                return {};
            }
            case Kind::Array: return array(v.as_array(), out, depth);
            case Kind::Object: return object(v.as_object(), out, depth);
        }
        return base::err::fail("invalid value");
    }

private:
    base::Result<void> array(const base::json::Array& items, JS::MutableHandleValue out, std::size_t depth) {
        if (depth >= max_depth_) return too_deep(max_depth_);
        JS::RootedObject array(cx_, JS::NewArrayObject(cx_, items.size()));
        if (!array) return with_exception(cx_, "cannot make a script array");
        JS::RootedValue element(cx_);
        // Elements are built depth first, each one complete before it is stored in its parent.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (auto ok = convert(items[i], &element, depth + 1); !ok) return ok;
            if (!JS_SetElement(cx_, array, static_cast<uint32_t>(i), element))
                return with_exception(cx_, "cannot store an array element");
        }
        out.setObject(*array);
        return {};
    }

    base::Result<void> object(const base::json::Object& members, JS::MutableHandleValue out, std::size_t depth) {
        if (depth >= max_depth_) return too_deep(max_depth_);
        JS::RootedObject object(cx_, JS_NewPlainObject(cx_));
        if (!object) return with_exception(cx_, "cannot make a script object");
        JS::RootedValue member(cx_);
        JS::RootedId id(cx_);
        for (const auto& [key, value] : members) {
            if (auto ok = convert(value, &member, depth + 1); !ok) return ok;
            JS::RootedString name(cx_, JS_NewStringCopyUTF8N(cx_, JS::UTF8Chars(key.data(), key.size())));
            if (!name || !JS_StringToId(cx_, name, &id)) return with_exception(cx_, "cannot make a property key");
            // Ordinary assignment: "__proto__" sets the prototype to an object or null.
            if (!JS_SetPropertyById(cx_, object, id, member)) return with_exception(cx_, "cannot set a property");
        }
        out.setObject(*object);
        return {};
    }

    JSContext* cx_;
    std::size_t max_depth_;
};

}  // namespace

// Leaves no exception pending. For an Error object with a text `message` the result is that
// message; anything else goes through the script's own string conversion. That conversion can run
// script code and throw in turn, hence the second clearing.
std::string take_exception_summary(JSContext* cx) {
    if (!JS_IsExceptionPending(cx)) return "unknown engine failure";
    JS::RootedValue exception(cx);
    if (!JS_GetPendingException(cx, &exception)) return "unknown engine failure";
    JS_ClearPendingException(cx);
    JS::RootedString text(cx);
    if (exception.isObject()) {
        JS::RootedObject obj(cx, &exception.toObject());
        ::js::ESClass cls = ::js::ESClass::Other;
        JS::RootedValue message(cx);
        if (!::js::IsProxy(obj) && JS::GetBuiltinClass(cx, obj, &cls) && cls == ::js::ESClass::Error &&
            JS_GetProperty(cx, obj, "message", &message) && message.isString())
            text = message.toString();
    }
    if (!text) text = JS::ToString(cx, exception);
    JS_ClearPendingException(cx);
    if (!text) return "unknown engine failure";
    return ToJson::utf8(cx, text).value_or("unknown engine failure");
}

}  // namespace tpls::js

namespace tpls::vexa {

base::Result<std::optional<base::json::Value>> convert_js_val_to_json(JSContext* cx, JS::HandleValue value,
                                                                      const js::ToJsonOptions& options) {
    return js::ToJson(cx, options).convert(value, 0);
}

// A top-level undefined becomes null here whatever the undefined rule says, because a JsVal always
// holds a value.
base::Result<JsVal> JsVal::from_js(JSContext* cx, JS::HandleValue value, const js::ToJsonOptions& options) {
    auto json = convert_js_val_to_json(cx, value, options);
    if (!json) return std::unexpected(std::move(json.error()));
    return JsVal(*json ? std::move(**json) : base::json::Value(nullptr));
}

base::Result<void> JsVal::to_js(JSContext* cx, const base::json::Value& value, JS::MutableHandleValue out,
                                std::size_t max_depth) {
    return js::FromJson(cx, max_depth).convert(value, out, 0);
}

// Consumes the pending exception. An Error gives its message and stack, another thrown value its
// JSON text: `throw {code: 1}` ends in `Exception: {"code":1}`. The detail stays "null" when
// nothing is pending, or when the thrown value is undefined or cannot be converted.
std::string wrapper_quickjs_error(JSContext* cx, std::string_view description) {
    std::string detail = "null";
    JS::RootedValue exception(cx);
    if (JS_IsExceptionPending(cx) && JS_GetPendingException(cx, &exception)) {
        JS_ClearPendingException(cx);
        ::js::ESClass cls = ::js::ESClass::Other;
        JS::RootedObject obj(cx, exception.isObject() ? &exception.toObject() : nullptr);
        if (obj && !::js::IsProxy(obj) && JS::GetBuiltinClass(cx, obj, &cls) && cls == ::js::ESClass::Error) {
            // Falls back when the property is missing, its getter throws or its value has no
            // string form. Each failure is cleared at once, so that reading "stack" does not start
            // with an exception left over from "message".
            auto property = [&](const char* name, std::string fallback) {
                JS::RootedValue v(cx);
                if (!JS_GetProperty(cx, obj, name, &v) || v.isUndefined()) {
                    JS_ClearPendingException(cx);
                    return fallback;
                }
                JS::RootedString s(cx, JS::ToString(cx, v));
                if (!s) {
                    JS_ClearPendingException(cx);
                    return fallback;
                }
                return js::ToJson::utf8(cx, s).value_or(fallback);
            };
            detail = fmt::format("{}, Stack: \n{}", property("message", "Unknown error"), property("stack", ""));
        } else {
            auto json = convert_js_val_to_json(cx, exception);
            JS_ClearPendingException(cx);
            if (json && *json) detail = (*json)->dump();
        }
    }
    std::string text = fmt::format("Error: {}, Exception: {}", description, detail);
    return text;
}

}  // namespace tpls::vexa
