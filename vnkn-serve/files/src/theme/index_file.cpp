/*
 * Reads the theme catalogue document and reshapes it for the answer. Reading goes through two
 * tables, one for the document and one for its rows, and `catalog_of` then moves the rows into the
 * outgoing type. As the two sides have separate types, a new field has to be added to both and to
 * the move between them.
 */
#include "theme/index_file.hpp"

namespace vnkn_serve::theme {

namespace form = base::json::form;

const form::Record<ThemeMetaRow>& form_record(std::type_identity<ThemeMetaRow>) {
    static const form::Record<ThemeMetaRow> r{"ThemeMetaRow",
                                              {
                                                  form::required<&ThemeMetaRow::name>("name"),
                                                  form::required<&ThemeMetaRow::version>("version"),
                                                  form::required<&ThemeMetaRow::owner>("owner"),
                                                  form::defaulted<&ThemeMetaRow::demo>("demo"),
                                              }};
    return r;
}

const form::Record<ThemeIndexFile>& form_record(std::type_identity<ThemeIndexFile>) {
    static const form::Record<ThemeIndexFile> r{"ThemeIndexFile", {form::required<&ThemeIndexFile::themes>("themes")}};
    return r;
}

base::Result<ThemeIndexFile> read_theme_index(std::string_view text) {
    auto read = form::read<ThemeIndexFile>(text);
    if (!read) return base::err::fail(form::failure_text(text, read.error()));
    return std::move(*read);
}

// Takes the index by value because its strings are moved out; a caller that no longer needs its
// index should pass it with `std::move` to avoid a copy.
ThemeCatalogOut catalog_of(ThemeIndexFile index) {
    ThemeCatalogOut out;
    out.themes.reserve(index.themes.size());
    for (ThemeMetaRow& row : index.themes)
        out.themes.push_back({std::move(row.name), std::move(row.version), std::move(row.owner), std::move(row.demo)});
    return out;
}

}  // namespace vnkn_serve::theme
