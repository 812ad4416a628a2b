/*
 * Maps the camelCase JSON names of the render request to its members; workDir and path must be
 * sent, while without content the saved note is rendered.
 */
#include "vnkn_serve/render/forms.hpp"

namespace vnkn_serve::httpd {

const form::Record<RenderMarkdownForm>& form_record(std::type_identity<RenderMarkdownForm>) {
    static const form::Record<RenderMarkdownForm> r{"RenderMarkdownForm", {
        form::required<&RenderMarkdownForm::work_dir>("workDir"),
        form::required<&RenderMarkdownForm::path>("path"),
        form::defaulted<&RenderMarkdownForm::content>("content"),
        form::defaulted<&RenderMarkdownForm::reveal_private_zones>("revealPrivateZones"),
    }};
    return r;
}

}  // namespace vnkn_serve::httpd
