/*
 * Holds the tables for the two answers about themes: whether one is installed, and the list of
 * those on offer. The member names are those of C++ while the key strings are what clients see, so
 * `rel_path` goes out as `relPath`, and renaming a key changes the interface.
 */
#include "theme/records.hpp"

namespace vnkn_serve::theme {

namespace form = base::json::form;

const form::Record<ThemeExistsOut>& form_record(std::type_identity<ThemeExistsOut>) {
    // `exists` is always present, but `relPath` is left out when there is no path, so a client
    // should test `exists` first and not expect a null.
    static const form::Record<ThemeExistsOut> r{"ThemeExistsOut",
                                                {
                                                    form::required<&ThemeExistsOut::exists>("exists"),
                                                    form::optional<&ThemeExistsOut::rel_path>("relPath").omit_empty(),
                                                }};
    return r;
}

const form::Record<ThemeCatalogItem>& form_record(std::type_identity<ThemeCatalogItem>) {
    // Has the same keys as a row of the fetched document but is a table of its own, so a change to
    // one does not reach the other. A theme without a demonstration site has no `demo` key.
    static const form::Record<ThemeCatalogItem> r{"ThemeCatalogItem",
                                                  {
                                                      form::required<&ThemeCatalogItem::name>("name"),
                                                      form::required<&ThemeCatalogItem::version>("version"),
                                                      form::required<&ThemeCatalogItem::owner>("owner"),
                                                      form::optional<&ThemeCatalogItem::demo>("demo").omit_empty(),
                                                  }};
    return r;
}

const form::Record<ThemeCatalogOut>& form_record(std::type_identity<ThemeCatalogOut>) {
    static const form::Record<ThemeCatalogOut> r{"ThemeCatalogOut",
                                                 {
                                                     form::required<&ThemeCatalogOut::themes>("themes"),
                                                 }};
    return r;
}

}  // namespace vnkn_serve::theme
