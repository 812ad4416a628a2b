#include "typst_ast/string_literal.hpp"

namespace vantle_typst::typst_ast {

std::string string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace vantle_typst::typst_ast
