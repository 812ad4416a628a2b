/*
 * Describes the JSON body of the request that asks whether a theme is installed; both keys are
 * required, but a blank name still passes here and is dealt with by the route.
 */
#include "theme/forms.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;

const form::Record<ThemeExistsForm>& form_record(std::type_identity<ThemeExistsForm>) {
    static const form::Record<ThemeExistsForm> r{"ThemeExistsForm",
                                                 {
                                                     form::required<&ThemeExistsForm::work_dir>("workDir"),
                                                     form::required<&ThemeExistsForm::name>("name"),
                                                 }};
    return r;
}

}  // namespace vnkn_serve::httpd
