// Markdown packs: sections cut from the source by level-1 headings.

#include <algorithm>

#include <fmt/format.h>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "i18n/lang.hpp"
#include "md_parser/parser.hpp"

namespace i18n::lang {
namespace {

using base::text::trim;

// An ATX heading ("# Title") gives its source after the first character. An underlined heading
// (its source spans the text lines and the "=" line) gives the text lines without the underline.
std::string_view heading_key(std::string_view heading) {
    std::string_view lines = base::text::trim_end(heading);
    if (auto underline = lines.rfind('\n'); underline != std::string_view::npos)
        return trim(lines.substr(0, underline));
    if (heading.empty()) return heading;
    return trim(heading.substr(base::text::decode_utf8(heading, 0).length));
}

struct Section {
    std::string_view key;
    std::size_t begin = 0;  // end of the heading
    std::size_t end = 0;    // end of the last element inside the section
    bool has_content = false;
};

}  // namespace

LangMessage load_pack(std::string_view markdown, std::optional<std::string_view> namespace_) {
    LangMessage out;
    std::optional<Section> open;
    auto close = [&] {
        if (!open || !open->has_content || open->key.empty()) return;
        std::string key =
            namespace_ ? std::string(trim(fmt::format("{}: {}", *namespace_, open->key))) : std::string(open->key);
        out.insert_or_assign(std::move(key), std::string(trim(markdown.substr(open->begin, open->end - open->begin))));
    };
    md_parser::Parser parser(markdown, md_parser::Options::none());
    while (const md_parser::Event* e = parser.next_event()) {
        if (e->is_start(md_parser::TagKind::Heading) && e->tag.level == 1) {
            close();
            const auto& r = e->range;
            open = Section{heading_key(markdown.substr(r.start, r.end - r.start)), r.end, r.end, false};
            continue;
        }
        // An element belongs to the section when it lies wholly after the heading; a container
        // that holds the heading, or that holds the next level-1 heading, does not.
        if (!open || e->kind == md_parser::EventKind::Start || e->range.start < open->begin) continue;
        open->end = std::max(open->end, e->range.end);
        open->has_content = true;
    }
    close();
    return out;
}

}  // namespace i18n::lang
