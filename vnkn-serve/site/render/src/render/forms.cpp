/*
 * Ties the keys of the preview render request to the fields of its form, in a record held as a
 * function-local static: it is built on the first call, and the returned reference stays valid for
 * later callers.
 */
#include "render/forms.hpp"

namespace vnkn_serve::httpd {

const form::Record<RenderMarkdownForm>& form_record(std::type_identity<RenderMarkdownForm>) {
    static const form::Record<RenderMarkdownForm> r{
        "RenderMarkdownForm",
        {
            form::required<&RenderMarkdownForm::work_dir>("workDir"),
            form::required<&RenderMarkdownForm::path>("path"),
            form::defaulted<&RenderMarkdownForm::content>("content").describe(
                "可选：客户端 session 内未落盘的正文（优先于磁盘读）。"),
            form::defaulted<&RenderMarkdownForm::reveal_private_zones>("revealPrivateZones")
                .describe("为 true 时输出默认 exclude tag（含 `private`）块并打 `vnkn-private-zone`；\n"
                          "为 false 时按 publish 规则剪枝剔除（读者所见）。"),
        }};
    return r;
}

}  // namespace vnkn_serve::httpd
