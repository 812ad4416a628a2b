#pragma once
// Link resolution during the event pass, and the DOM passes that turn title markers into
// link data attributes or the broken-link look.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/html/dom.hpp"
#include "base/mem/chunked_store.hpp"
#include "md_parser/event.hpp"
#include "tag_bits.hpp"
#include "vantle_markdown/inner_link.hpp"
#include "vantle_markdown/options.hpp"

namespace vantle_markdown {

inline constexpr std::string_view link_meta_marker = "__vnk_link_meta__:";
inline constexpr std::string_view broken_link_marker = "__vnk_broken_inner_link__:";

// What resolving a link changes: its destination (none: unchanged), its title (only along with
// the destination) and the target path the handler gave, if any.
struct CommonLinkResolution {
    std::optional<std::string> destination;
    std::optional<std::string> title;
    std::optional<std::string> path;
};

// Braced parts percent-encoded, "#heading" slugified, then the handler asked (not for absolute
// or scheme links).
std::expected<CommonLinkResolution, inner_link::InnerLinkResolveError> common_link_resolve(
    std::string_view destination, const InnerLinkHandler* handler);

// A wiki target through the handler; the resolution's title defaults to the target's file name.
std::expected<std::optional<InnerLinkResolution>, inner_link::InnerLinkResolveError> inner_link_resolve(
    std::string_view target, const InnerLinkHandler* handler, bool strict);

void stamp_vnk_link_meta(std::string& title, std::string_view raw_target, const std::optional<std::string>& path);
bool is_skip_vnk_link_attrs(std::string_view raw_target);
bool is_absolute_or_scheme_link(std::string_view text);
void apply_soft_fail_link_mark(md_parser::LinkType& link_type, std::string& destination, std::string& title,
                               const inner_link::InnerLinkResolveError& error);

void mark_vnk_link_attrs(base::html::Dom& dom);
void mark_soft_failed_inner_links(base::html::Dom& dom);
// The same, for one `a` element's sorted attribute list before it is written.
void mark_vnk_link_attrs(std::vector<base::html::Attribute>& attrs);
void mark_soft_failed_inner_link(std::vector<base::html::Attribute>& attrs);

// The per-render link step: resolution or recording of links, the text of resolved wiki links.
// The text rewrites of the other text events follow later, on whole text runs.
class LinkStep {
public:
    explicit LinkStep(MdRenderOptions& options) : options_(options) {}
    // Inline, as most events concern no link: those pass with a compare or two.
    void handle(md_parser::Event& event) {
        using md_parser::EventKind;
        using md_parser::TagKind;
        switch (event.kind) {
            case EventKind::Start:
                if ((tag_bit(event.tag.kind) & start_tags) != 0) tag_start(event);
                return;
            case EventKind::End:
                if ((tag_bit(event.tag.kind) & end_tags) != 0) tag_end(event);
                return;
            case EventKind::Text:
                if (in_wiki_link_ && wiki_text_ && !in_code_block_) give_wiki_text(event);
                return;
            default: return;
        }
    }
    // Whether `handle` leaves `event` as it is and takes no note of it, whatever it has seen
    // before: a start or end of a tag it does not look at.
    static bool passes(const md_parser::Event& event) {
        using md_parser::EventKind;
        return (event.kind == EventKind::Start && (tag_bit(event.tag.kind) & start_tags) == 0) ||
               (event.kind == EventKind::End && (tag_bit(event.tag.kind) & end_tags) == 0);
    }
    // Source starts of the wiki links resolved so far, in document order.
    const std::vector<std::size_t>& resolved_wiki_links() const { return resolved_wiki_links_; }
    // The error of the last link that failed in hard mode.
    std::optional<inner_link::InnerLinkResolveError>& failed() { return failed_; }

private:
    // The tags whose start or end the step looks at.
    static constexpr std::uint32_t start_tags = tag_bit(md_parser::TagKind::CodeBlock) |
                                                tag_bit(md_parser::TagKind::FootnoteDefinition) |
                                                tag_bit(md_parser::TagKind::Image) | tag_bit(md_parser::TagKind::Link);
    static constexpr std::uint32_t end_tags =
        tag_bit(md_parser::TagKind::CodeBlock) | tag_bit(md_parser::TagKind::Link);

    // Out of line, as the steps of a few events: the check of every other event then needs no
    // stack frame.
    [[gnu::noinline]] void tag_start(md_parser::Event& event);
    [[gnu::noinline]] void tag_end(const md_parser::Event& event);
    [[gnu::noinline]] void link_start(md_parser::Event& event);
    // The few links the common step leaves: those stamped or failed, and wiki links.
    [[gnu::cold, gnu::noinline]] void marked_link_start(
        md_parser::Event& event, std::expected<CommonLinkResolution, inner_link::InnerLinkResolveError>&& resolved);
    [[gnu::cold, gnu::noinline]] void wiki_link_start(md_parser::Event& event);
    [[gnu::noinline]] void record_meta(const md_parser::Event& event);
    [[gnu::noinline]] void give_wiki_text(md_parser::Event& event);
    // The tag's new type, and its destination and title where they change.
    void set_link(md_parser::Tag& tag, md_parser::LinkType link_type, std::optional<std::string>&& destination,
                  std::optional<std::string>&& title);
    // `text`, kept for the rest of the render, as the events borrow it.
    md_parser::CowStr given(std::string&& text);

    MdRenderOptions& options_;
    bool in_code_block_ = false;
    bool in_wiki_link_ = false;
    std::optional<std::string> wiki_text_;
    std::vector<std::size_t> resolved_wiki_links_;
    std::optional<inner_link::InnerLinkResolveError> failed_;
    // The destinations and titles the step set, and the texts it gives wiki links, which the
    // events borrow instead of copying: the step outlives the events of its render, and the store
    // never moves what it holds.
    base::mem::ChunkedStore<std::string, 4> given_texts_;
};

}  // namespace vantle_markdown
