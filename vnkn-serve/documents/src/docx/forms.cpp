/*
 * Maps the JSON keys of the DOCX export request to the members of DocxRenderForm, with the work
 * folder and text required and both optional paths defaulted.
 */
#include "docx/forms.hpp"

namespace vnkn_serve::docx {

const form::Record<DocxRenderForm>& form_record(std::type_identity<DocxRenderForm>) {
    // Built on the first call and shared by later ones.
    static const form::Record<DocxRenderForm> r{
        "DocxRenderForm",
        {
            form::required<&DocxRenderForm::work_dir>("workDir"),
            form::required<&DocxRenderForm::markdown>("markdown").describe("编辑器 buffer 全文（含未保存）"),
            form::defaulted<&DocxRenderForm::source_path>("sourcePath")
                .describe("相对 work-dir；用于 stem / 相对图解析上下文"),
            form::defaulted<&DocxRenderForm::cache_root>("cacheRoot"),
        }};
    return r;
}

}  // namespace vnkn_serve::docx
