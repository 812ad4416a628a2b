#pragma once
// Content cards after rendering: the markers that name a card's manifest, turned into the data
// blocks that announce the cards' scripts and styles to the page.

#include <string>
#include <string_view>

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::render::dcard {

// The HTML without its "<!-- dcard:{manifest} -->" markers, followed by one data block per card
// with assets. Any failure is logged and the HTML comes back as it came in.
std::string dcard_assets_process(const engine::PublishEngine& engine, std::string html);

}  // namespace vantle_publish_core::render::dcard
