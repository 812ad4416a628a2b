// The engine's syntax check of a whole Typst source.

#include "vantle_typst/typst_ast.hpp"

namespace vantle_typst::typst_ast {

base::Result<void> ensure_valid_typst_source(engine::Engine& engine, std::string_view source) {
    engine::FormatConfig config;
    auto checked = engine.format(source, config);
    if (!checked) return std::unexpected(checked.error());
    if (checked->errors.empty()) return {};
    std::string joined;
    for (const auto& e : checked->errors) {
        if (!joined.empty()) joined += "; ";
        joined += e;
    }
    return base::err::fail("Typst source error: " + joined);
}

}  // namespace vantle_typst::typst_ast
