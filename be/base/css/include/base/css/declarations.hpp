#pragma once
// CSS declaration lists as written in a style attribute ("color: red; width: 2em").

#include <string>
#include <string_view>
#include <vector>

namespace base::css {

struct Declaration {
    // Trimmed, in ASCII lower case.
    std::string property;
    // Trimmed, never empty; a view into the declaration text.
    std::string_view value;
};

// Splits at every ";" and each piece at its first ":". Pieces are trimmed of white space;
// empty pieces, pieces without ":" and declarations with an empty value are skipped.
// Declarations keep their order, so a caller applying them in turn lets later ones win.
std::vector<Declaration> split_declarations(std::string_view text);

}  // namespace base::css
