// Fuzzes the Markdown event parser. The first two bytes of an input choose the options (bit 0,
// which no option uses, answers broken links with a made-up destination); the rest is the text.
// A broken invariant is reported and aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "md_parser/parser.hpp"
#include "md_parser/testing/event_invariants.hpp"

namespace {

using md_parser::CowStr;
using md_parser::Event;

constexpr std::size_t kOptionBytes = 2;
constexpr std::size_t kMaxText = 64 * 1024;
constexpr std::uint32_t kAnswerBrokenLinks = 1;

std::size_t byte_sum(std::string_view text) {
    std::size_t sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    return sum;
}

// Reads every byte of the texts an event carries, so that one pointing at freed memory is reported.
std::size_t read_texts(const Event& ev) {
    const md_parser::Tag& tag = ev.tag;
    std::size_t sum = byte_sum(ev.text) + byte_sum(tag.dest_url()) + byte_sum(tag.title()) + byte_sum(tag.id()) +
                      byte_sum(tag.info()) + byte_sum(tag.label());
    if (tag.heading_id()) sum += byte_sum(*tag.heading_id());
    for (const CowStr& c : tag.classes()) sum += byte_sum(c);
    for (const auto& attribute : tag.attributes()) {
        sum += byte_sum(attribute.key);
        if (attribute.value) sum += byte_sum(*attribute.value);
    }
    return sum + tag.alignments().size();
}

std::optional<std::pair<CowStr, CowStr>> answer_broken_link(const md_parser::BrokenLink& link) {
    return std::pair{CowStr::owned("/missing/" + std::string(link.reference)), CowStr("made up")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kOptionBytes || size - kOptionBytes > kMaxText) return 0;
    const std::uint32_t bits = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const md_parser::Options options(bits & md_parser::Options::all().bits());
    const std::string_view text(reinterpret_cast<const char*>(data + kOptionBytes), size - kOptionBytes);

    md_parser::BrokenLinkCallback broken_link;
    if (bits & kAnswerBrokenLinks) broken_link = answer_broken_link;
    md_parser::Parser parser(text, options, std::move(broken_link));
    std::size_t sum = 0;
    auto violation =
        md_parser::testing::find_invariant_violation(parser, text, [&sum](const Event& ev) { sum += read_texts(ev); });
    if (violation) {
        std::fprintf(stderr, "invariant broken (options 0x%04x): %s\n", static_cast<unsigned>(bits),
                     violation->c_str());
        std::abort();
    }
    volatile std::size_t keep = sum;
    (void)keep;
    return 0;
}
