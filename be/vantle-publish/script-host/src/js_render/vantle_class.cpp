// The script class of `vantle`: its prototype of 25 native methods and their argument checks.

#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>

#include <fmt/format.h>

#include "host_work.hpp"
#include "js_render/vantle.hpp"
#include "tpls/js/engine.hpp"
#include "tpls/vexa/js_val.hpp"

namespace vantle_publish_core::js_render::vantle {

namespace {

using base::json::Value;

// Holds the pointer to the heap-allocated `VantleApi`, which the script object owns:
// `install_vantle` stores it, `read_call` reads it and `finalize` deletes it.
constexpr std::size_t api_slot = 0;

// An object collected before its slot was filled yields null here, and deleting null does nothing.
void finalize(JS::GCContext*, JSObject* obj) { delete JS::GetMaybePtrFromReservedSlot<VantleApi>(obj, api_slot); }

// The entries go by position, so `finalize` must stay seventh. No trace hook is needed, as
// `VantleApi` holds only a C++ string and no script values.
constexpr JSClassOps class_ops = {nullptr, nullptr,   nullptr, nullptr, nullptr,
                                  nullptr, &finalize, nullptr, nullptr, nullptr};
// The foreground flag makes the finalizer run on the VM's own thread, not on a background sweeping
// thread. The address of this constant also identifies the class in `read_call`.
constexpr JSClass vantle_class = {
    "VantleApi", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &class_ops, nullptr, nullptr, nullptr};

// The whole message goes in as the single parameter, so one format serves every type error.
const JSErrorFormatString type_error_format = {"VantleTypeError", "{0}", 1, JSEXN_TYPEERR};
// Ignores the error number, which is why `throw_type_error` can pass 0.
const JSErrorFormatString* type_error_of(void*, unsigned) { return &type_error_format; }

// Always returns false, the engine's sign for a pending exception, so a native method can return
// the call directly.
bool throw_type_error(JSContext* cx, const std::string& message) {
    JS_ReportErrorNumberUTF8(cx, &type_error_of, nullptr, 0, message.c_str());
    return false;
}

// An `Error` whose message is "IO Error: " and the error's outermost message.
bool throw_io_error(JSContext* cx, const base::Error& error) {
    // Passed as an argument and not as the format, so a percent sign in the message is printed as
    // it is.
    JS_ReportErrorUTF8(cx, "IO Error: %s", error.message().c_str());
    return false;
}

// What a method takes before its own work runs: the request id (or the text of
// `markdown_to_html`) and the argument value when given.
struct Call {
    // Borrowed from the script object's slot, so it is good only while that object lives; work
    // that outlasts the call must copy it.
    const VantleApi* api = nullptr;
    std::string text;
    // Empty when the script left out an optional value; after a successful `read_call` with
    // `IdObject` it is always set.
    std::optional<Value> value;
};

// What a method expects from the script; it decides both the argument count and which checks
// `read_call` makes.
enum class Takes { IdObject, IdOptionalObject, Text, Nothing };

std::size_t required_args(Takes takes) {
    switch (takes) {
        case Takes::IdObject: return 2;
        case Takes::IdOptionalObject:
        case Takes::Text: return 1;
        case Takes::Nothing: return 0;
    }
    // Not reached for the listed cases; it gives the function a return value on every path.
    return 0;
}

// The checks of every method, in order: argument count, `this`, the first argument a string,
// the second converted to JSON. False with the exception pending.
bool read_call(JSContext* cx, const JS::CallArgs& args, Takes takes, Call& call) {
    const std::size_t required = required_args(takes);
    // Only too few arguments are refused, and extra ones are ignored. For example, `assets("r1")`
    // has 1 argument while 2 are required, and `posts("r1")` passes with 1.
    if (args.length() < required)
        return throw_type_error(cx, fmt::format("Error calling function with {} argument(s) while {} where expected",
                                                args.length(), required));
    JSObject* self = args.thisv().isObject() ? &args.thisv().toObject() : nullptr;
    // A script can call a method on any `this`, so the class is compared before the slot is read;
    // another class may keep something else in its slot 0.
    if (!self || JS::GetClass(self) != &vantle_class) return throw_type_error(cx, "this is not a VantleApi object");
    call.api = JS::GetMaybePtrFromReservedSlot<VantleApi>(self, api_slot);
    if (!call.api) return throw_type_error(cx, "this is not a VantleApi object");
    // Must come before the first read of `args[0]`, since such a method may be called with no
    // arguments at all.
    if (takes == Takes::Nothing) return true;
    if (!args[0].isString())
        return throw_type_error(cx,
                                takes == Takes::Text ? "the text must be a string" : "the request id must be a string");
    // Rooted because the encoding below may trigger a garbage collection.
    JS::RootedString first(cx, args[0].toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, first);
    if (!chars) return false;
    call.text = chars.get();
    // For an optional value, one argument ends the reading here and leaves `call.value` empty.
    if (takes == Takes::Text || args.length() < 2) return true;
    auto converted = tpls::vexa::JsVal::from_js(cx, args[1], {.undefined = tpls::js::UndefinedRule::LeaveOut});
    if (!converted) return throw_io_error(cx, converted.error());
    call.value = std::move(*converted).json();
    return true;
}

// A host result as the call's return value.
bool give(JSContext* cx, const JS::CallArgs& args, VantleResult<Value> result) {
    if (!result) return throw_io_error(cx, result.error());
    // A result that cannot be turned into a script value is thrown just like a failed host call.
    if (auto converted = tpls::vexa::JsVal::to_js(cx, *result, args.rval()); !converted)
        return throw_io_error(cx, converted.error());
    return true;
}

bool give_text(JSContext* cx, const JS::CallArgs& args, const VantleResult<std::string>& text) {
    if (!text) return throw_io_error(cx, text.error());
    return give(cx, args, Value(*text));
}

using ObjectOp = VantleResult<Value> (VantleApi::*)(const std::string&, const Value&) const;
using OptionalOp = VantleResult<Value> (VantleApi::*)(const std::string&, const VantleApi::Optional&) const;

// The operation is a template parameter because the engine takes plain function pointers: each
// method gets its own function with the member call built in.
template <ObjectOp Op>
bool object_method(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Call call;
    if (!read_call(cx, args, Takes::IdObject, call)) return false;
    // The value can be dereferenced without a check, as `IdObject` demands two arguments and
    // `read_call` has converted the second.
    return give(cx, args, (call.api->*Op)(call.text, *call.value));
}

template <OptionalOp Op>
bool optional_method(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Call call;
    if (!read_call(cx, args, Takes::IdOptionalObject, call)) return false;
    // Hands on the optional itself, so that `VantleApi` can tell a missing value from a given one.
    return give(cx, args, (call.api->*Op)(call.text, call.value));
}

// Settles `promise` with the host operation, run on the worker's blocking pool inside the
// cancellation scope of the render that made the call, so that renders it starts are cancelled
// with that render.
void call_nest_sync(JSContext* cx, JS::HandleObject promise, const VantleApi& api, std::string id, Value value,
                    ObjectOp op) {
    // Everything is captured by value, since the work may outlive this call and the script object.
    // The cancel token is read here, on the render's own thread, and then put in force on the pool
    // thread around the operation.
    settle_with_host_work(cx, promise,
                          [api, id = std::move(id), value = std::move(value), token = current_render_cancel(), op] {
                              return scope_sync_render_cancel(token, [&] { return (api.*op)(id, value); });
                          });
}

// The call's promise, settled by the host work on the worker's blocking pool.
template <ObjectOp Op>
bool promise_method(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Call call;
    // Wrong arguments throw at the call itself; only failures of the host work reach the script
    // through the promise.
    if (!read_call(cx, args, Takes::IdObject, call)) return false;
    // Created without an executor function, because the host settles it later.
    JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
    if (!promise) return false;
    call_nest_sync(cx, promise, *call.api, std::move(call.text), std::move(*call.value), Op);
    args.rval().setObject(*promise);
    return true;
}

bool markdown_to_html(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Call call;
    // The `this` check applies here too, although the conversion itself does not use the object.
    if (!read_call(cx, args, Takes::Text, call)) return false;
    return give_text(cx, args, VantleApi::markdown_to_html(call.text));
}

bool lang(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Call call;
    if (!read_call(cx, args, Takes::Nothing, call)) return false;
    return give_text(cx, args, call.api->lang());
}

// In the order in which scripts list them.
const JSFunctionSpec methods[] = {
    JS_FN("assets", &object_method<&VantleApi::assets>, 2, 0),
    JS_FN("data", &object_method<&VantleApi::data>, 2, 0),
    JS_FN("markdown_to_html", &markdown_to_html, 1, 0),
    JS_FN("base_url", &optional_method<&VantleApi::base_url>, 1, 0),
    JS_FN("asset_base_url", &optional_method<&VantleApi::asset_base_url>, 1, 0),
    JS_FN("posts", &optional_method<&VantleApi::posts>, 1, 0),
    JS_FN("post_neighbors", &object_method<&VantleApi::post_neighbors>, 2, 0),
    JS_FN("post_resources", &object_method<&VantleApi::post_resources>, 2, 0),
    JS_FN("posts_resources", &optional_method<&VantleApi::posts_resources>, 1, 0),
    JS_FN("posts_tag_list", &optional_method<&VantleApi::posts_tag_list>, 1, 0),
    JS_FN("posts_directory_list", &optional_method<&VantleApi::posts_directory_list>, 1, 0),
    JS_FN("post_meta", &object_method<&VantleApi::post_meta>, 2, 0),
    JS_FN("post_detail", &promise_method<&VantleApi::post_detail>, 2, 0),
    JS_FN("has_post", &object_method<&VantleApi::has_post>, 2, 0),
    JS_FN("nav_indicator", &promise_method<&VantleApi::nav_indicator>, 2, 0),
    JS_FN("nav_path", &promise_method<&VantleApi::nav_path>, 2, 0),
    JS_FN("nav_tree", &promise_method<&VantleApi::nav_tree>, 2, 0),
    JS_FN("media_remote", &object_method<&VantleApi::media_remote>, 2, 0),
    JS_FN("media_dimension", &object_method<&VantleApi::media_dimension>, 2, 0),
    JS_FN("page_query", &object_method<&VantleApi::page_query>, 2, 0),
    JS_FN("config", &object_method<&VantleApi::config>, 2, 0),
    JS_FN("has_config", &object_method<&VantleApi::has_config>, 2, 0),
    JS_FN("media", &object_method<&VantleApi::media>, 2, 0),
    JS_FN("env", &object_method<&VantleApi::env>, 2, 0),
    JS_FN("lang", &lang, 0, 0),
    JS_FS_END,
};

}  // namespace

base::Result<void> install_vantle(JSContext* cx, JSObject* global_object, VantleApi api) {
    // Rooted at once, because the calls below allocate and may trigger a garbage collection.
    JS::RootedObject global(cx, global_object);
    JS::RootedObject proto(cx, JS_NewPlainObject(cx));
    if (!proto || !JS_DefineFunctions(cx, proto, methods))
        return base::err::fail("build VantleApi prototype failed: " + tpls::js::take_exception_summary(cx));
    // The methods sit on the prototype and the object has only its slot. The prototype is a plain
    // object, so calling a method on it directly fails the class check.
    JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, &vantle_class, proto));
    if (!object) return base::err::fail("create vantle failed: " + tpls::js::take_exception_summary(cx));
    // From here the script object owns the `VantleApi`, so the finalizer frees it even if the
    // definition below fails.
    JS::SetReservedSlot(object, api_slot, JS::PrivateValue(new VantleApi(std::move(api))));
    // The 0 sets no attribute flags: the property is writable and configurable but does not show
    // up when the global's members are enumerated.
    if (!JS_DefineProperty(cx, global, "vantle", object, 0))
        return base::err::fail("install vantle failed: " + tpls::js::take_exception_summary(cx));
    return {};
}

}  // namespace vantle_publish_core::js_render::vantle
