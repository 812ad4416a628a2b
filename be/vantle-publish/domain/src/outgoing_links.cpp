#include "vantle_publish_core/outgoing_links.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "vantle_publish_core/wikilink.hpp"

namespace vantle_publish_core::outgoing_links {
namespace {

constexpr std::size_t kSnippetChars = 120;

struct Fence {
    char ch;
    std::size_t length;
};

std::size_t run_length(std::string_view s, std::size_t pos, char ch) {
    std::size_t end = pos;
    while (end < s.size() && s[end] == ch) ++end;
    return end - pos;
}

// The fence run of a line after at most three spaces, as (start, character, length).
std::optional<std::pair<std::size_t, Fence>> fence_run(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && indent < 4 && line[indent] == ' ') ++indent;
    if (indent > 3 || indent >= line.size()) return std::nullopt;
    const char ch = line[indent];
    if (ch != '`' && ch != '~') return std::nullopt;
    const std::size_t n = run_length(line, indent, ch);
    if (n < 3) return std::nullopt;
    return std::pair{indent, Fence{ch, n}};
}

std::optional<Fence> opening_fence(std::string_view line) {
    auto run = fence_run(line);
    if (!run) return std::nullopt;
    auto [start, fence] = *run;
    if (fence.ch == '`' && line.substr(start + fence.length).find('`') != std::string_view::npos) return std::nullopt;
    return fence;
}

bool closes(std::string_view line, const Fence& open) {
    auto run = fence_run(line);
    if (!run || run->second.ch != open.ch || run->second.length < open.length) return false;
    for (char c : line.substr(run->first + run->second.length)) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

// Byte ranges of the line's code spans: a run of backticks opens one, closed by the next run
// of the same length. The runs are read once; each run learns the next run of its length from
// a walk back along the line, so unmatched runs cost no rescans.
std::vector<std::pair<std::size_t, std::size_t>> code_spans(std::string_view line) {
    struct Run {
        std::size_t start, length, next_same;
    };
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<Run> runs;
    std::size_t longest = 0;
    for (std::size_t pos = line.find('`'); pos != std::string_view::npos; pos = line.find('`', pos)) {
        const std::size_t n = run_length(line, pos, '`');
        runs.push_back({pos, n, none});
        longest = std::max(longest, n);
        pos += n;
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (runs.size() < 2) return spans;
    std::vector<std::size_t> later(longest + 1, none);  // by length: the nearest run after the one at hand
    for (std::size_t i = runs.size(); i-- > 0;) {
        runs[i].next_same = later[runs[i].length];
        later[runs[i].length] = i;
    }
    for (std::size_t i = 0; i < runs.size();) {
        const std::size_t close = runs[i].next_same;
        if (close == none) {
            ++i;
            continue;
        }
        spans.emplace_back(runs[i].start, runs[close].start + runs[close].length);
        i = close + 1;
    }
    return spans;
}

// The next "[[...]]" with at least one character inside and no "]" in it, from `from` on.
std::optional<std::pair<std::size_t, std::size_t>> next_link(std::string_view line, std::size_t from) {
    std::size_t pos = from;
    while ((pos = line.find("[[", pos)) != std::string_view::npos) {
        const std::size_t run_end = line.find(']', pos + 2);
        if (run_end == std::string_view::npos) return std::nullopt;  // no later start closes either
        if (run_end > pos + 2 && line.substr(run_end).starts_with("]]")) return std::pair{pos, run_end + 2};
        // Every start before run_end - 1 meets the same "]" and fails the same way.
        pos = std::max(pos + 1, run_end - 1);
    }
    return std::nullopt;
}

// Characters (code points, a stray byte counting as one) in `s`.
std::size_t chars_in(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) {
        pos += static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : base::text::decode_utf8(s, pos).length;
    }
    return n;
}

std::string snippet_of(std::string_view line) {
    const std::string_view trimmed = base::text::trim(line);
    std::size_t pos = 0;
    for (std::size_t n = 0; n < kSnippetChars && pos < trimmed.size(); ++n) {
        pos += static_cast<unsigned char>(trimmed[pos]) < 0x80 ? 1 : base::text::decode_utf8(trimmed, pos).length;
    }
    return std::string(trimmed.substr(0, pos));
}

// The links of one line; columns and code spans are followed along the line, so a line with
// many links is read once.
void scan_line(std::string_view line, std::uint32_t line_no, std::vector<OutgoingLinkRef>& out) {
    std::optional<std::vector<std::pair<std::size_t, std::size_t>>> spans;
    std::size_t next_span = 0;     // the first span that may end after the current link
    std::size_t counted = 0;       // bytes of the line whose characters are counted
    std::size_t chars_before = 0;  // characters in line[0, counted)
    const std::size_t first_of_line = out.size();
    std::size_t from = 0;
    while (auto link = next_link(line, from)) {
        auto [start, end] = *link;
        from = end;
        if (!spans) spans = code_spans(line);
        // Spans are ordered and apart, and links come in order.
        while (next_span < spans->size() && (*spans)[next_span].second <= start) ++next_span;
        bool in_code = false;
        for (std::size_t k = next_span; k < spans->size() && (*spans)[k].first < end; ++k) {
            in_code = in_code || (start < (*spans)[k].second && end > (*spans)[k].first);
        }
        if (in_code) continue;
        auto parts = wikilink::parse_wikilink(line.substr(start, end - start));
        if (!parts || parts->target.empty()) continue;
        chars_before += chars_in(line.substr(counted, start - counted));
        counted = start;
        const auto column = static_cast<std::uint32_t>(chars_before + 1);
        const auto length = static_cast<std::uint32_t>(chars_in(line.substr(start, end - start)));
        out.push_back({std::move(parts->target), line_no, column, column + length, {}});
    }
    // The line's links share its snippet; the last one takes it.
    if (out.size() == first_of_line) return;
    std::string snippet = snippet_of(line);
    for (std::size_t k = first_of_line; k + 1 < out.size(); ++k) out[k].snippet = snippet;
    out.back().snippet = std::move(snippet);
}

}  // namespace

std::vector<OutgoingLinkRef> extract_outgoing_links_from_markdown(std::string_view markdown) {
    std::vector<OutgoingLinkRef> out;
    std::optional<Fence> fence;
    std::uint32_t line_no = 0;
    std::size_t pos = 0;
    // The next "[[" of the text: lines are read for fences up to the last one, and only a line
    // holding one is scanned.
    std::size_t next_pair = markdown.find("[[");
    while (pos < markdown.size()) {
        if (next_pair < pos) next_pair = markdown.find("[[", pos);
        if (next_pair == std::string_view::npos) break;
        const std::size_t line_start = pos;
        const std::size_t nl = markdown.find('\n', pos);
        std::string_view line = markdown.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? markdown.size() : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++line_no;
        if (fence) {
            if (closes(line, *fence)) fence.reset();
            continue;
        }
        if ((fence = opening_fence(line))) continue;
        if (next_pair < line_start + line.size()) scan_line(line, line_no, out);
    }
    return out;
}

}  // namespace vantle_publish_core::outgoing_links
