/*
 * Ties the field names of a DOCX render request to the members of DocxRenderForm; workDir and
 * markdown are required, the other two may be left out.
 */
#include "vnkn_serve/docx/forms.hpp"

namespace vnkn_serve::docx {

const form::Record<DocxRenderForm>& form_record(std::type_identity<DocxRenderForm>) {
    static const form::Record<DocxRenderForm> r{"DocxRenderForm", {
        form::required<&DocxRenderForm::work_dir>("workDir"),
        form::required<&DocxRenderForm::markdown>("markdown"),
        form::defaulted<&DocxRenderForm::source_path>("sourcePath"),
        form::defaulted<&DocxRenderForm::cache_root>("cacheRoot"),
    }};
    return r;
}

}  // namespace vnkn_serve::docx
