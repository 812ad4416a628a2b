/*
 * Routes a link completion request to the wiki link, Markdown link or Markdown image search and
 * wraps the items found.
 */
#include "vantle_publish_core/engine.hpp"
#include "workspace/completion.hpp"

namespace vnkn_serve::workspace::completion {

WorkspaceResult<CompletionLinkOut> completion_link(const WorkspaceSession& session, const CompletionLinkForm& form) {
    // Required for wiki links too, although that search does not use it.
    if (!form.from_file) return std::unexpected(WorkspaceError{"from_file", "from_file is required"});
    const std::string_view from_file = *form.from_file;
    const auto& index = *session.host->runtime()->engine()->index();
    // A kind given in the form wins. The inferred one is Wiki or MdLink, so image completion needs
    // an explicit kind.
    switch (form.kind.value_or(infer_kind_legacy(form.keyword))) {
        case CompletionLinkKind::Wiki: return CompletionLinkOut{completion_inner_links(index, form.keyword)};
        case CompletionLinkKind::MdLink: return CompletionLinkOut{completion_md_links(index, from_file, form.keyword)};
        case CompletionLinkKind::MdImage:
            return CompletionLinkOut{completion_md_images(session.work_dir, from_file, form.keyword)};
    }
    return CompletionLinkOut{};
}

}  // namespace vnkn_serve::workspace::completion
