#pragma once
// The success envelopes of the theme routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "theme/records.hpp"

namespace vnkn_serve::httpd {

using OkThemeExists = Ok<"OkThemeExists", theme::ThemeExistsOut>;
using OkThemeCatalog = Ok<"OkThemeCatalog", theme::ThemeCatalogOut>;

}  // namespace vnkn_serve::httpd
