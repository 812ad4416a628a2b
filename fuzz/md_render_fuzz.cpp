// Fuzzes the whole note render. The first two bytes (the seeds' layout) choose the render
// options by the bits of the first; the rest is the note. Both entry points run; where markdown_to_html writes its text straight from the events
// (no title, no link marks), that text must equal the serialised DOM of markdown_to_dom_ext.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/render.hpp"

namespace {

using vantle_markdown::MdRenderOptions;

// Both bytes are cut off the note, but only the first is read, so changing the second alone
// changes nothing.
constexpr std::size_t kOptionBytes = 2;
constexpr std::size_t kMaxText = 64 * 1024;

// Maps each range to itself and never answers nullopt, so both renders get the same marks for the
// same place in the note.
class RangeMapper : public vantle_markdown::span_mapper::SpanMapper {
public:
    std::optional<std::pair<std::uint64_t, std::uint64_t>> data_sp_range(std::uint64_t start,
                                                                         std::uint64_t end) const override {
        return std::pair{start, end};
    }
    std::optional<std::uint64_t> line_pos(std::uint64_t start) const override { return start; }
    std::optional<std::uint64_t> hash_code(std::uint64_t start, std::uint64_t end) const override {
        return start ^ end;
    }
};

// Builds a fresh set on each call. For example, 0x09 (1 + 8) excludes tags, sets the mapper with
// its three sync flags and, as bit 32 is clear, the broken-link callback too.
MdRenderOptions options_of(std::uint8_t bits) {
    MdRenderOptions o;
    o.inner_link_handler =
        [](std::string_view target) -> std::expected<std::optional<vantle_markdown::InnerLinkResolution>,
                                                     vantle_markdown::inner_link::InnerLinkResolveError> {
        // Gives both outcomes without an error: "xyz" stays unresolved, while "abc" becomes
        // "/n/abc".
        if (target.starts_with("x")) return std::nullopt;
        return vantle_markdown::InnerLinkResolution{"/n/" + std::string(target), std::nullopt, std::nullopt};
    };
    if (bits & 1) o.exclude_tags = std::vector<std::string>{"private", ""};
    if (bits & 2) o.private_zone_tags = std::vector<std::string>{"private"};
    if (bits & 4) o.show_front_matter = true;
    if (bits & 8) {
        o.span_mapper = std::make_unique<RangeMapper>();
        o.sync_span = o.sync_line = o.sync_hash = true;
    }
    if (bits & 16) o.collect_meta = true;
    if (bits & 32) o.soft_fail_inner_links = true;
    if (bits & 64) o.stamp_link_meta = true;
    if (bits & 128) o.title = "Title";
    // Needs bit 1 set and bit 32 clear: 0x01 installs the callback, 0x21 does not.
    if (!(bits & 32) && (bits & 1)) {
        o.broken_link_callback = [](md_parser::LinkType,
                                    std::string_view label) -> std::optional<std::pair<std::string, std::string>> {
            return std::pair{"/ref/" + std::string(label), "t"};
        };
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first test keeps the subtraction from wrapping and ensures data[0] exists. Two bytes
    // alone give an empty note.
    if (size < kOptionBytes || size - kOptionBytes > kMaxText) return 0;
    const std::uint8_t bits = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + kOptionBytes), size - kOptionBytes);

    // Each render has its own options and mapper, so nothing one call does to them reaches the
    // other.
    MdRenderOptions text_options = options_of(bits);
    MdRenderOptions dom_options = options_of(bits);
    auto html = vantle_markdown::markdown_to_html(text, text_options);
    auto dom = vantle_markdown::markdown_to_dom_ext(text, dom_options);
    // Only success or failure is compared, not the errors themselves.
    if (html.has_value() != dom.has_value()) {
        std::fprintf(stderr, "the entry points disagree on failing (options 0x%02x)\n", bits);
        std::abort();
    }
    // Past the check above, dom has failed too, so below this line both hold values.
    if (!html) return 0;
    // Runs before the comparison is decided, so the serialiser is exercised for every option byte
    // that renders.
    const std::string serialised = vantle_markdown::serialize_md_dom(std::move(*dom));
    // The mask is 0xE0, so the texts are compared for option bytes 0x00 to 0x1F only.
    const bool direct_text = !(bits & (32 | 64 | 128));
    if (direct_text && *html != serialised) {
        std::fprintf(stderr, "text output differs from the serialised DOM (options 0x%02x)\n", bits);
        std::abort();
    }
    return 0;
}
