/*
 * Gives the JSON form of the two preview results: a function per type, picked by its
 * `std::type_identity` tag, names the type's members and their keys. The static record is built on
 * the first call, and later calls return a reference to the same one.
 */
#include "preview/records.hpp"

namespace vnkn_serve::preview {

namespace form = base::json::form;

const form::Record<PreviewStartOut>& form_record(std::type_identity<PreviewStartOut>) {
    static const form::Record<PreviewStartOut> r{"PreviewStartOut",
                                                 {
                                                     form::required<&PreviewStartOut::url>("url"),
                                                     form::required<&PreviewStartOut::listen>("listen"),
                                                 }};
    return r;
}

// The key is `distDir` while the member is `dist_dir`, so renaming the member leaves the JSON
// unchanged.
const form::Record<PreviewExportOut>& form_record(std::type_identity<PreviewExportOut>) {
    static const form::Record<PreviewExportOut> r{"PreviewExportOut",
                                                  {
                                                      form::required<&PreviewExportOut::ok>("ok"),
                                                      form::required<&PreviewExportOut::dist_dir>("distDir"),
                                                  }};
    return r;
}

}  // namespace vnkn_serve::preview
