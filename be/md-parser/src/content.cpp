/*
 * Presents the lines of a leaf block as one string, maps offsets in it back to the source, and
 * reads link reference definitions off the front of such a string. Assigning picks one of two
 * forms: a slice of the source at a fixed shift, or a joined copy with a table of line starts. The
 * header answers queries on a slice itself, so mapped_start() and its kin serve the copy alone.
 * Views into the copy last only until the content is assigned again or destroyed.
 */
#include "content.hpp"

#include <algorithm>

#include "scan.hpp"
#include "unicode_class.hpp"

namespace md_parser::detail {

void Content::assign_lines(std::string_view source, std::span<const Segment> lines, bool keep_trailing_space,
                           bool join_lines) {
    source_ = source;
    owned_.clear();
    vstarts_.clear();
    identity_ = true;
    base_ = 0;
    segs_ = lines.data();
    count_ = lines.size();
    // With no lines, identity_ stays true, so later queries never reach the line table.
    if (count_ == 0) {
        text_ = {};
        return;
    }
    const Segment& last = segs_[count_ - 1];
    last_end_ = last.end();
    if (!keep_trailing_space) {
        while (last_end_ > last.start() && is_space_or_tab(source[last_end_ - 1])) --last_end_;
    }
    // A slice works only if each line but the last ends in a lone "\n" and the next begins right
    // after it. With "\r\n" or stripped indentation the joined text differs from the source bytes,
    // so it has to be copied.
    bool contiguous = join_lines;
    for (std::size_t i = 0; contiguous && i + 1 < count_; ++i) {
        contiguous = segs_[i].eol() == segs_[i].end() + 1 && source[segs_[i].end()] == '\n' &&
                     segs_[i + 1].start() == segs_[i].eol();
    }
    if (contiguous) {
        // The segments lie within the source: no bounds to check.
        base_ = segs_[0].start();
        text_ = std::string_view(source.data() + base_, last_end_ - base_);
        return;
    }
    identity_ = false;
    // A hint left from a longer block could index past the new vstarts_.
    line_hint_ = 0;
    vstarts_.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        vstarts_.push_back(owned_.size());
        owned_.append(source.substr(segs_[i].start(), line_end(i) - segs_[i].start()));
        if (i + 1 < count_ && join_lines) owned_.push_back('\n');
    }
    text_ = owned_;
}

std::size_t Content::segment_at(std::size_t v) const {
    // The last line beginning at or before `v`. The inline pass asks in rising order, mostly
    // within the line it asked about last or the next one: those are tried before the search.
    const auto starts_line = [&](std::size_t i) {
        return vstarts_[i] <= v && (i + 1 == count_ || v < vstarts_[i + 1]);
    };
    if (starts_line(line_hint_)) return line_hint_;
    if (line_hint_ + 1 < count_ && starts_line(line_hint_ + 1)) return ++line_hint_;
    auto it = std::upper_bound(vstarts_.begin(), vstarts_.end(), v);
    line_hint_ = it == vstarts_.begin() ? 0 : static_cast<std::size_t>(it - vstarts_.begin()) - 1;
    return line_hint_;
}

std::size_t Content::mapped_start(std::size_t v) const {
    std::size_t i = segment_at(v);
    return segs_[i].start() + (v - vstarts_[i]);
}

// At the very start of a later line, an end position belongs to the line before. For source "ab\n
// cd" with the indentation stripped, the text is "ab\ncd": offset 3 gives 3 here, just past the
// "\n", while mapped_start(3) gives 5, where "cd" begins.
std::size_t Content::mapped_end(std::size_t v) const {
    if (count_ == 0) return 0;
    std::size_t i = segment_at(v);
    if (i > 0 && v == vstarts_[i]) return segs_[i - 1].eol();
    return segs_[i].start() + (v - vstarts_[i]);
}

// The joined "\n" counts as outside its line, so a range that takes it in is not borrowable.
bool Content::within_line(std::size_t a, std::size_t b) const {
    std::size_t i = segment_at(a);
    return b <= vstarts_[i] + (line_end(i) - segs_[i].start());
}

std::string_view Content::mapped_view(std::size_t a, std::size_t b) const {
    if (within_line(a, b)) return source_.substr(source_start(a), b - a);
    return text_.substr(a, b - a);
}

std::string_view Content::mapped_span(std::size_t a, std::size_t b, Range& range) const {
    const std::size_t i = segment_at(a);
    const std::size_t start = segs_[i].start() + (a - vstarts_[i]);
    range = Range{start, mapped_end(b)};
    if (b <= vstarts_[i] + (line_end(i) - segs_[i].start())) return source_.substr(start, b - a);
    return text_.substr(a, b - a);
}

// Binary search for the first line starting at or after `v`. With starts 0 and 3, offset 3 gives 1
// and offset 4 gives 2.
std::uint32_t Content::lines_before(std::size_t v) const {
    std::size_t lo = 0, hi = count_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (line_start(mid) < v) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return static_cast<std::uint32_t>(lo);
}

namespace {

// Borrows from the source only when unescaping changed nothing and the range stays in one line.
// Otherwise the string is owned, since text() may point into a buffer that the next assign
// overwrites.
CowStr make_cow(const Content& c, std::size_t a, std::size_t b) {
    std::string_view raw = c.text().substr(a, b - a);
    bool changed = false;
    std::string un = unescape(raw, changed);
    if (changed) return CowStr::owned(un);
    if (c.borrowable(a, b)) return CowStr(c.source_view(a, b));
    return CowStr::owned(raw);
}

// Position after trailing spaces and one line end, or npos when other text follows.
std::size_t line_rest_blank(std::string_view s, std::size_t p) {
    while (p < s.size() && is_space_or_tab(s[p])) ++p;
    if (p >= s.size()) return p;
    if (s[p] == '\n') return p + 1;
    return std::string_view::npos;
}

}  // namespace

std::size_t parse_reference_definitions(const Content& content, BlockTree& tree) {
    std::string_view v = content.text();
    std::size_t pos = 0;
    while (pos < v.size() && v[pos] == '[') {
        std::size_t label_end = scan_link_label(v, pos);
        if (label_end == std::string_view::npos || label_end >= v.size() || v[label_end] != ':') break;
        std::size_t p = skip_space_one_newline(v, label_end + 1);
        bool angle = false;
        std::size_t dest_end = scan_link_destination(v, p, angle);
        if (dest_end == std::string_view::npos) break;
        std::size_t dest_a = angle ? p + 1 : p;
        std::size_t dest_b = angle ? dest_end - 1 : dest_end;
        bool saw_newline = false;
        std::size_t t = skip_space_one_newline(v, dest_end, &saw_newline);
        std::size_t end = std::string_view::npos;
        std::size_t title_a = 0, title_b = 0;
        bool has_title = false;
        // A title needs white space between it and the destination.
        if (t > dest_end && t < v.size()) {
            std::size_t title_end = scan_link_title(v, t);
            if (title_end != std::string_view::npos) {
                std::size_t rest = line_rest_blank(v, title_end);
                if (rest != std::string_view::npos) {
                    end = rest;
                    has_title = true;
                    title_a = t + 1;
                    title_b = title_end - 1;
                }
            }
        }
        // Without a usable title the definition may still end after its destination. In "[a]:
        // /u\n"t" x" the text after the title rules it out, so the definition ends at 8 and the
        // second line is left as content.
        if (end == std::string_view::npos) {
            std::size_t rest = line_rest_blank(v, dest_end);
            if (rest == std::string_view::npos) break;
            end = rest;
        }
        // label_end lies just past the "]": for "[a]: /u" it is 3, and the label is the one byte
        // at 1.
        std::string_view label = v.substr(pos + 1, label_end - pos - 2);
        std::string key = normalize_label(label);
        if (!key.empty()) {
            // Looked up and entered in one step; a label defined before keeps its first definition.
            const auto index = static_cast<std::uint32_t>(tree.references.size());
            // The index is taken before the push below, so map and vector stay in step. A repeated
            // label adds nothing, but its bytes are still consumed.
            if (tree.reference_index.try_emplace(std::move(key), index).second) {
                ReferenceDefinition def;
                def.label = make_cow(content, pos + 1, label_end - 1);
                def.dest = make_cow(content, dest_a, dest_b);
                if (has_title) def.title = make_cow(content, title_a, title_b);
                // The range leaves out the line end that `end` has already passed.
                std::size_t range_end = end;
                while (range_end > pos && (v[range_end - 1] == '\n')) --range_end;
                def.range = Range{content.source_start(pos), content.source_end(range_end)};
                tree.references.push_back(std::move(def));
            }
        } else {
            break;
        }
        pos = end;
    }
    return pos;
}

}  // namespace md_parser::detail
