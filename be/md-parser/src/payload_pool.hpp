#pragma once
// Tag payloads taken back from given events, cleared and kept for the next tags needing one; or,
// for events kept as long as the parser, lent from a store of the pool's own.

#include <memory>
#include <vector>

#include "base/mem/chunked_store.hpp"
#include "md_parser/event.hpp"

namespace md_parser::detail {

class PayloadPool {
public:
    // The tags made from now on borrow their payloads from the pool's store instead of owning
    // them, so that kept events cost no allocation each: for a caller whose events, and the
    // events they are moved into, end before the pool.
    void lend_from_store() { lends_ = true; }

    // The tag's payload; one from the pool when the tag has none.
    TagPayload& payload_of(Tag& tag) {
        if (!tag.has_payload()) {
            ++given_;
            give_payload(tag);
        }
        return tag.payload();
    }

    // How many payloads were given to tags so far: where it has not changed, no tag made since
    // has one.
    std::size_t given() const noexcept { return given_; }

    // Takes the tag's payload, if any, back into the pool. Most tags have none: only that test
    // is made in place.
    void recycle(Tag& tag) {
        if (tag.has_payload()) keep(tag);
    }

private:
    void give_payload(Tag& tag) {
        if (!spare_.empty()) {
            tag.adopt_payload(std::move(spare_.back()));
            spare_.pop_back();
        } else if (!spare_lent_.empty()) {
            tag.lend_payload(spare_lent_.back());
            spare_lent_.pop_back();
        } else if (lends_) {
            tag.lend_payload(&store_.emplace_back());
        }
    }

    [[gnu::noinline]] void keep(Tag& tag) {
        if (tag.owns_payload()) {
            std::unique_ptr<TagPayload> payload = tag.release_payload();
            clear(*payload);
            spare_.push_back(std::move(payload));
        } else {
            TagPayload* payload = tag.forget_payload();
            clear(*payload);
            spare_lent_.push_back(payload);
        }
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
    std::vector<TagPayload*> spare_lent_;  // of `store_`
    base::mem::ChunkedStore<TagPayload> store_;
    bool lends_ = false;
    std::size_t given_ = 0;
};

}  // namespace md_parser::detail
