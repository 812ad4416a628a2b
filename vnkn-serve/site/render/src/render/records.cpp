/*
 * Ties the fields of the render answer to their JSON keys, in a record built on the first call and
 * shared by reference afterwards.
 */
#include "render/records.hpp"

namespace vnkn_serve::md::render {

namespace form = base::json::form;

const form::Record<RenderMarkdownOut>& form_record(std::type_identity<RenderMarkdownOut>) {
    static const form::Record<RenderMarkdownOut> r{
        "RenderMarkdownOut",
        {
            form::required<&RenderMarkdownOut::html>("html"),
            form::required<&RenderMarkdownOut::span_encoding>("spanEncoding"),
            form::required<&RenderMarkdownOut::contents_hash>("contentsHash"),
        }};
    return r;
}

}  // namespace vnkn_serve::md::render
