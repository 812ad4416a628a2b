/*
 * Searches the text a reader sees and reports each hit in two coordinate systems.
 * load_visible_document picks that text by file extension; find_in_str_readable searches it, keeps
 * the visible offsets and adds the source ones. Its `source` must be the text `doc` was made from,
 * since the mapped offsets index into it.
 */
#include "find/readable.hpp"

#include "base/text/case.hpp"
#include "find/hits.hpp"

namespace vnkn_serve::find {

namespace vt = vantle_markdown::visible_text;

vt::VisibleDocument load_visible_document(const std::filesystem::path& path, std::string_view text) {
    const auto extension = base::text::ascii_lowercase(path.extension().native());
    if (extension == ".md" || extension == ".markdown") return vt::extract_visible_document(text);
    return vt::visible_document_identity(text);
}

fs::FsResult<std::vector<MatchedItem>> find_in_str_readable(std::string_view source, const vt::VisibleDocument& doc,
                                                            const base::regex::UserPattern& pattern,
                                                            std::size_t limit) {
    auto hits = find_in_str(doc.text, pattern, limit);
    if (!hits) return hits;
    LineCounter lines(source);
    for (auto& hit : *hits) {
        hit.text_start = hit.start;
        hit.text_end = hit.end;
        if (auto mapped = vt::map_text_hit(doc, hit.start, hit.end)) {
            hit.source_start = mapped->source_start;
            hit.source_end = mapped->source_end;
            hit.role = std::string(vt::kind_name(mapped->kind));
            // Recorded only with both ends present and in order, so host_range never ends before
            // it starts.
            if (mapped->link_start && mapped->link_end && *mapped->link_end >= *mapped->link_start)
                hit.host_range = std::array<std::uint64_t, 2>{*mapped->link_start, *mapped->link_end};
        } else {
            hit.source_start = hit.start;
            hit.source_end = hit.end;
            hit.role = "text";
        }
        // Both branches above set source_start, so it has a value here; hit.start would count
        // within the visible text.
        const auto at = lines.at(*hit.source_start);
        hit.line = at.line;
        hit.column = at.column;
    }
    return hits;
}

}  // namespace vnkn_serve::find
