/*
 * Turns manifest text into a DcardYamlPartial in two steps: the YAML is converted to a JSON value,
 * then the form record maps its keys onto the struct. A failure in either step gives an empty
 * optional without a reason.
 */
#include "assets_resolver/dcard_yaml.hpp"

#include "base/json/form.hpp"
#include "base/yaml/yaml.hpp"

namespace vantle_publish::assets_resolver {

namespace form = base::json::form;

// Both keys are optional, so a mapping with neither still parses, with both lists unset.
const form::Record<DcardYamlPartial>& form_record(std::type_identity<DcardYamlPartial>) {
    static const form::Record<DcardYamlPartial> record{"DcardYamlPartial",
                                                       {
                                                           form::optional<&DcardYamlPartial::js>("js"),
                                                           form::optional<&DcardYamlPartial::css>("css"),
                                                       }};
    return record;
}

std::optional<DcardYamlPartial> parse_dcard_yaml(std::string_view text) {
    auto value = base::yaml::parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto manifest = form::from_value<DcardYamlPartial>(*value);
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

}  // namespace vantle_publish::assets_resolver
