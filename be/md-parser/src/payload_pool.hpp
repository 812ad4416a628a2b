#pragma once
// Tag payloads taken back from given events, cleared and kept for the next tags needing one.

#include <memory>
#include <vector>

#include "md_parser/event.hpp"

namespace md_parser::detail {

class PayloadPool {
public:
    // The tag's payload; one from the pool when the tag has none.
    TagPayload& payload_of(Tag& tag) {
        if (!tag.has_payload() && !spare_.empty()) {
            tag.adopt_payload(std::move(spare_.back()));
            spare_.pop_back();
        }
        return tag.payload();
    }

    // Takes the tag's payload, if any, back into the pool. Most tags have none: only that test
    // is made in place.
    void recycle(Tag& tag) {
        if (tag.has_payload()) keep(tag.release_payload());
    }

private:
    [[gnu::noinline]] void keep(std::unique_ptr<TagPayload> payload) {
        clear(*payload);
        spare_.push_back(std::move(payload));
    }

    // Back to default values; the vectors keep their memory.
    static void clear(TagPayload& p) noexcept {
        p.dest_url = CowStr();
        p.title = CowStr();
        p.id = CowStr();
        p.info = CowStr();
        p.label = CowStr();
        p.heading_id.reset();
        p.classes.clear();
        p.attributes.clear();
        p.alignments.clear();
    }

    std::vector<std::unique_ptr<TagPayload>> spare_;
};

}  // namespace md_parser::detail
