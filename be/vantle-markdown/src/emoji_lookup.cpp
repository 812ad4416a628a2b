#include "emoji_table.hpp"

namespace vantle_markdown::emoji {

std::optional<std::string_view> lookup(std::string_view name) {
    // The probe ends at the name or at the first empty slot after its hash's.
    for (std::size_t at = shortcode_hash(name) % shortcode_slot_count;; at = (at + 1) % shortcode_slot_count) {
        const std::uint16_t slot = shortcode_slots[at];
        if (slot == 0) return std::nullopt;
        const Shortcode& code = shortcodes[slot - 1];
        if (code.name == name) return code.emoji;
    }
}

}  // namespace vantle_markdown::emoji
