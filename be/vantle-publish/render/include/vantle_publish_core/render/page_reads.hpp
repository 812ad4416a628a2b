#pragma once
// What one render of a preview page read of the post index beyond its layout: the posts whose own
// items it read (their summaries, update times and content), or that it read something it could
// not tell (a call that does not log its reads, a render script, a folder's fallback, an
// extension's page). A page whose reads are told is as good as a new render while the index's
// layout generation and each of its posts are what they were when the render began. The render
// carries it in its context (`vexa::Context::set_read_log`), so every call of the render, on any
// thread, finds it; it lives as long as the render's context or its keeper.

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "vantle_publish_core/domain.hpp"
#include "vexa/context.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {

class PageReads final : public ::vexa::ReadLog {
public:
    // The render read something it cannot tell.
    void unlogged(std::string_view call) override;
    // The render read the item `post` (taken from the index) beyond its layout.
    void read_post(domain::SharedPost post);
    // Whether every read so far was told.
    bool all_told() const;
    // The posts read, each once; none when the render read something it could not tell.
    std::optional<std::vector<domain::SharedPost>> told() const;

private:
    mutable std::mutex mutex_;
    bool untold_ = false;
    std::vector<domain::SharedPost> posts_;
};

// The page reads that the context of a render carries, else null.
PageReads* page_reads(const ::vexa::Context& context);
// The page reads of the render making the call `args` come from, else null.
PageReads* page_reads(const ::vexa::Args& args);

}  // namespace vantle_publish_core::render
