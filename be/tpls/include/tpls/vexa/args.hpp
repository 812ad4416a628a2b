#pragma once
// Reading a template call's argument map into a typed record with the JSON form rules.

#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/form.hpp"
#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

// The text argument of that name; nullptr when it is absent or not a text.
const std::string* text_arg(const ::vexa::Args& args, std::string_view name);
// Every visible argument (hidden "__" entries included) as one object.
base::json::Value args_object(const ::vexa::Args& args);
// As above, holding only the arguments the record declares (by key or alias): all that a read of
// the record looks at, without copying the others (the page's "__" entries among them).
base::json::Value args_object(const ::vexa::Args& args, const base::json::form::RecordDesc& record);
// The arguments that a read of the described record `R` looks at.
template <class R>
base::json::Value record_args(const ::vexa::Args& args) {
    return args_object(args, form_record(std::type_identity<R>{}));
}
// The argument map as compact JSON with the value of a `bearer` entry redacted.
std::string redacted_args_json(const ::vexa::Args& args);
// Logs the failure once (target tpls::vexa) and gives the reader's complaint as the error.
::vexa::Error args_failure(const ::vexa::Args& args, const base::json::form::Failure& failure);

// Members the record does not declare are ignored; defaults are its initial values.
template <class R>
::vexa::Result<R> deserialize_vexa_args(const ::vexa::Args& args) {
    auto record = base::json::form::from_value<R>(record_args<R>(args));
    if (!record) return std::unexpected(args_failure(args, record.error()));
    return std::move(*record);
}

}  // namespace tpls::vexa
