/*
 * Turns a JavaScript value into console text by appending to one output string. Primitives are
 * written directly, while arrays and objects recurse through `format_console_value` with a depth
 * one higher for their members. Reading members can run script getters, so a failure may leave
 * partial text in the output along with the pending exception.
 */
#include "console_format.hpp"

#include <js/Array.h>
#include <js/BigInt.h>
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/Symbol.h>
#include <jsfriendapi.h>

#include "base/text/number.hpp"

namespace vantle_publish_core::js_render {

namespace {

// Compared with `>`, so a call starting at depth 0 expands containers at depths 0 to 3:
// `{a:{b:{c:{d:{}}}}}` gives "{ a: { b: { c: { d: [Object] } } } }". The limit also ends the
// recursion on an object that contains itself.
constexpr int max_depth = 3;

bool append_string(JSContext* cx, JSString* s, std::string& out) {
    JS::RootedString str(cx, s);
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    if (!chars) return false;
    out += chars.get();
    return true;
}

}  // namespace

bool format_console_value(JSContext* cx, JS::HandleValue v, int depth, std::string& out) {
    if (v.isUndefined()) return out += "undefined", true;
    if (v.isNull()) return out += "null", true;
    if (v.isBoolean()) return out += v.toBoolean() ? "true" : "false", true;
    if (v.isInt32()) return out += std::to_string(v.toInt32()), true;
    if (v.isDouble()) return base::text::append_float_plain(out, v.toDouble()), true;
    if (v.isBigInt()) return out += std::to_string(JS::ToBigInt64(v.toBigInt())) + "n", true;
    if (v.isString()) return append_string(cx, v.toString(), out);
    if (v.isSymbol()) {
        out += "Symbol(";
        JSString* description = JS::GetSymbolDescription(JS::RootedSymbol(cx, v.toSymbol()));
        if (description && !append_string(cx, description, out)) return false;
        out += ")";
        return true;
    }
    if (!v.isObject()) return true;
    JS::RootedObject obj(cx, &v.toObject());
    bool is_array = false;
    if (!JS::IsArrayObject(cx, obj, &is_array)) return false;
    // Only callables that cannot be constructed, such as arrow functions and methods, get the
    // "[Function" form. Classes and ordinary functions fall through to the object listing, where
    // one without enumerable properties gives "{  }".
    if (!is_array && JS::IsCallable(obj) && !JS::IsConstructor(obj)) {
        JS::RootedValue name(cx);
        if (!JS_GetProperty(cx, obj, "name", &name)) {
            // A throwing `name` getter is forgiven here, whereas a throwing member getter below
            // fails the whole call.
            JS_ClearPendingException(cx);
            return out += "[Function (anonymous)]", true;
        }
        std::string text;
        if (name.isString() && append_string(cx, name.toString(), text) && text != "[object Object]")
            return out += "[Function: " + text + "]", true;
        return out += "[Function (anonymous)]", true;
    }
    if (is_array) {
        if (depth > max_depth) return out += "[Array]", true;
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, obj, &length)) return false;
        out += "[ ";
        JS::RootedValue element(cx);
        for (uint32_t i = 0; i < length; ++i) {
            if (i > 0) out += ", ";
            // Holes are read like any other index, so `[1,,2]` normally gives "[ 1, undefined, 2
            // ]".
            if (!JS_GetElement(cx, obj, i, &element) || !format_console_value(cx, element, depth + 1, out))
                return false;
        }
        out += " ]";
        return true;
    }
    if (depth > max_depth) return out += "[Object]", true;
    JS::RootedIdVector ids(cx);
    // With this flag alone the listing holds own enumerable keys and leaves out symbols and
    // inherited members.
    if (!js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids)) return false;
    out += "{ ";
    JS::RootedValue member(cx);
    JS::RootedId id(cx);
    for (std::size_t i = 0; i < ids.length(); ++i) {
        id = ids[i];
        if (i > 0) out += ", ";
        // The engine keeps index-like keys such as "0" as integer ids, so both forms need
        // handling.
        if (id.isInt())
            out += std::to_string(id.toInt());
        else if (id.isString() && !append_string(cx, id.toString(), out))
            return false;
        out += ": ";
        if (!JS_GetPropertyById(cx, obj, id, &member) || !format_console_value(cx, member, depth + 1, out))
            return false;
    }
    out += " }";
    return true;
}

}  // namespace vantle_publish_core::js_render
