/*
 * Fills a record from a URL query string and returns an error message, or nullopt on success.
 */
#include <bitset>

#include "base/json/form.hpp"
#include "base/url/encode.hpp"

namespace base::json::form {

std::optional<std::string> read_query_fields(std::string_view query, void* record, const RecordDesc& desc) {
    const auto& fields = desc.fields();
    std::bitset<RecordDesc::max_fields> seen;
    for (auto& [name, value] : url::form_urldecode(query)) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // A pair goes to the first field that accepts both its name and plain text; pairs that
            // no field takes are ignored.
            if (!fields[i].named(name) || !fields[i].assign_text) continue;
            if (seen[i]) return "duplicate field `" + std::string(fields[i].key) + "`";
            seen[i] = true;
            fields[i].assign_text(record, std::move(value));
            break;
        }
    }
    // Runs last, since pairs may come in any order.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && fields[i].rule == Rule::Required) return "missing field `" + std::string(fields[i].key) + "`";
    }
    return std::nullopt;
}

}  // namespace base::json::form
