#pragma once
// The inline pass over one leaf block.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "block_tree.hpp"
#include "content.hpp"
#include "event_batch.hpp"
#include "md_parser/event.hpp"
#include "md_parser/options.hpp"
#include "payload_pool.hpp"

namespace md_parser::detail {

struct BrokenLinkRequest {
    Range range;
    LinkType link_type;
    std::string_view reference;
};

using BrokenLinkHandler = std::function<std::optional<std::pair<CowStr, CowStr>>(const BrokenLinkRequest&)>;

struct InlineContext {
    std::string_view source;
    const BlockTree* tree;
    Options options;
    const BrokenLinkHandler* broken_link;
    // Bytes of destinations and titles that reference links may still copy out of their
    // definitions; once spent, references stay text (a few definitions used very often must
    // not blow up the output).
    std::size_t* reference_budget;
    // Where link and image tags get their payloads.
    PayloadPool* payloads;
};

// Buffers of the inline pass, kept between leaf blocks so that their memory is reused.
class InlineWorkspace {
public:
    InlineWorkspace();
    ~InlineWorkspace();
    InlineWorkspace(InlineWorkspace&&) noexcept;
    InlineWorkspace& operator=(InlineWorkspace&&) noexcept;

    // Appends the inline events of `content` to `out`; `task_marker` allows a leading task-list box.
    void parse(const InlineContext& ctx, const Content& content, bool task_marker, EventBatch& out);
    // The same events one at a time: start() parses, next() writes each over `ev` (a default-made
    // event, or the one it wrote before) and answers `ev`, until it answers null; a tag payload
    // left on `ev` goes back to the context's pool. `ctx` and `content` must stay unchanged until then.
    void start(const InlineContext& ctx, const Content& content, bool task_marker);
    Event* next(Event& ev);
    // Whether `text` is plain under the context's options: its events are then one Text event
    // of the whole text (none when it is empty).
    bool plain(const InlineContext& ctx, std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace md_parser::detail
