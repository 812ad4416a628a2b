/*
 * Builds the record with the program's version and build number, and the table that maps its
 * members to JSON keys.
 */
#include "app_meta/app_meta.hpp"

#include "vnkn_serve/build_meta.hpp"

namespace vnkn_serve::build_meta {

AppMetaOut app_meta_out() { return AppMetaOut{std::string(kVersion), build_number()}; }

const base::json::form::Record<AppMetaOut>& form_record(std::type_identity<AppMetaOut>) {
    namespace form = base::json::form;
    // Built once on the first call; the reference handed out stays valid until the program ends.
    static const form::Record<AppMetaOut> r{"AppMetaOut",
                                            {
                                                form::required<&AppMetaOut::version>("version"),
                                                form::required<&AppMetaOut::build_number>("buildNumber"),
                                            }};
    return r;
}

}  // namespace vnkn_serve::build_meta
