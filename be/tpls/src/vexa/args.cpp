/*
 * Reads the arguments of template function calls, singly as text or together as a JSON object for
 * typed parsing, and turns a failed parse into an engine error.
 */
#include "tpls/vexa/args.hpp"

#include "base/log/log.hpp"

namespace tpls::vexa {

// A missing argument and one that is not a string both give null. The pointer leads into the
// arguments and must not outlive them.
const std::string* text_arg(const ::vexa::Args& args, std::string_view name) {
    const base::json::Value* v = args.get(name);
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

base::json::Value args_object(const ::vexa::Args& args) {
    base::json::Object object;
    args.for_each([&](std::string_view name, const base::json::Value& value) { object.emplace(name, value); });
    return base::json::Value(std::move(object));
}

base::json::Value args_object(const ::vexa::Args& args, const base::json::form::RecordDesc& record) {
    base::json::Object object;
    args.for_each([&](std::string_view name, const base::json::Value& value) {
        for (const auto& field : record.fields()) {
            // Arguments that match no field of the record are dropped; the others keep the name
            // the template used.
            if (field.named(name)) {
                object.emplace(name, value);
                return;
            }
        }
    });
    return base::json::Value(std::move(object));
}

std::string redacted_args_json(const ::vexa::Args& args) {
    base::json::Value object = args_object(args);
    // The object is a copy, so masking the token leaves the call's arguments intact.
    if (base::json::Value* bearer = object.find("bearer")) *bearer = "[redacted]";
    return object.dump();
}

::vexa::Error args_failure(const ::vexa::Args& args, const base::json::form::Failure& failure) {
    base::log::error("tpls::vexa", "deserialize vexa args failed: {}", redacted_args_json(args));
    return ::vexa::Error::msg(base::json::form::failure_text(failure));
}

}  // namespace tpls::vexa
