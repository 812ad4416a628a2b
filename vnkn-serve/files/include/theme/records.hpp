#pragma once
// The answers of the installed-theme lookup and of the remote theme catalogue. Members without
// a value are left out of the written object.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::theme {

struct ThemeExistsOut {
    bool exists = false;
    // Work-dir relative folder of the theme found, "/" separated; only when it exists.
    std::optional<std::string> rel_path;
};

// One row of the catalogue, as the catalogue document gives it.
struct ThemeCatalogItem {
    std::string name;
    std::string version;
    std::string owner;
    // Address of a demonstration site.
    std::optional<std::string> demo;
};

struct ThemeCatalogOut {
    std::vector<ThemeCatalogItem> themes;
};

const base::json::form::Record<ThemeExistsOut>& form_record(std::type_identity<ThemeExistsOut>);
const base::json::form::Record<ThemeCatalogItem>& form_record(std::type_identity<ThemeCatalogItem>);
const base::json::form::Record<ThemeCatalogOut>& form_record(std::type_identity<ThemeCatalogOut>);

}  // namespace vnkn_serve::theme
