#include "vexa/translate.hpp"

#include "i18n/text.hpp"

namespace tpls::vexa {

::vexa::Result<base::json::Value> FuncTranslate::call(const ::vexa::Args& args) const {
    const base::json::Value* key = args.get("text");
    if (!key) key = args.get("__");
    if (!key || !key->is_string()) return ::vexa::fail(::vexa::Error::msg("not given translate message"));
    const auto& bundle = context_->custom.lang_bundle;
    if (!bundle) return ::vexa::fail(::vexa::Error::msg("not setup i18n module"));
    const base::json::Value* lang = args.get("__lang");
    std::string_view language = lang && lang->is_string() ? std::string_view(lang->as_string()) : "default";
    return base::json::Value(::i18n::text(*bundle, key->as_string(), language));
}

}  // namespace tpls::vexa
