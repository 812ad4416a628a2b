/*
 * Maps the DOCX export answer to JSON under the single key docxPath.
 */
#include "docx/records.hpp"

namespace vnkn_serve::docx {

namespace form = base::json::form;

const form::Record<DocxRenderOut>& form_record(std::type_identity<DocxRenderOut>) {
    // Static, because the caller gets a reference to it.
    static const form::Record<DocxRenderOut> r{
        "DocxRenderOut",
        {
            form::required<&DocxRenderOut::docx_path>("docxPath").describe("相对 work-dir（POSIX）"),
        }};
    return r;
}

}  // namespace vnkn_serve::docx
