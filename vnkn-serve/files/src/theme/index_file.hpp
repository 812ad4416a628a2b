#pragma once
// The theme catalogue document of the asset CDN (read, never written) and the answer made of it.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "theme/records.hpp"

namespace vnkn_serve::theme {

// One offered theme; also read from an array of three or four values in field order.
struct ThemeMetaRow {
    std::string name;
    std::string version;
    std::string owner;
    // Address of a demonstration site; absent and null both mean none.
    std::optional<std::string> demo;
};

// The whole document; also read from an array holding the rows array as its only element.
struct ThemeIndexFile {
    std::vector<ThemeMetaRow> themes;
};

const base::json::form::Record<ThemeMetaRow>& form_record(std::type_identity<ThemeMetaRow>);
const base::json::form::Record<ThemeIndexFile>& form_record(std::type_identity<ThemeIndexFile>);

// The document in `text`: keys beyond the declared ones are skipped; one faulty row refuses the
// whole document with the reader's message and position ("themes[1]: missing field `version` at
// line 1 column 52", "duplicate field `name`", "invalid type: …, expected struct ThemeMetaRow").
base::Result<ThemeIndexFile> read_theme_index(std::string_view text);

// One catalogue item per row, in the document's order, the values moved across unchanged.
ThemeCatalogOut catalog_of(ThemeIndexFile index);

}  // namespace vnkn_serve::theme
