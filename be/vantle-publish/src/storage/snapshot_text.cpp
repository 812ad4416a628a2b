/*
 * Finds where JSON values begin and end without decoding them, reporting a text that runs out as
 * npos. The bracket counting leans on string_end to jump over strings, so a bracket inside a
 * string never counts. posts_array_begin uses the JSON reader instead, and without_scans cuts
 * spans found earlier out of a post.
 */
#include "storage/snapshot_text.hpp"

#include "base/json/reader.hpp"

namespace vantle_publish::storage::snapshot_text {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && json_space(text[at])) ++at;
    return at;
}

// A quote closes the string when an even run of backslashes stands before it: \" is escaped, while
// in \\" the backslashes pair up and the quote closes. The backward count needs no bound, because
// it stops at the opening quote at the latest.
std::size_t string_end(std::string_view text, std::size_t open) {
    for (std::size_t i = open;;) {
        i = text.find('"', i + 1);
        if (i == std::string_view::npos) return i;
        std::size_t slashes = 0;
        while (text[i - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) return i;
    }
}

// `begin` must be at an opening bracket, or the first closing one would wrap `depth` below zero.
// Both bracket kinds share the count: {"a":[1]} goes 1, 2, 1, 0 and returns 9.
std::size_t object_end(std::string_view text, std::size_t begin) {
    std::size_t depth = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        switch (text[i]) {
            case '"':
                i = string_end(text, i);
                if (i == std::string_view::npos) return i;
                break;
            case '{':
            case '[': ++depth; break;
            case '}':
            case ']':
                if (--depth == 0) return i + 1;
                break;
            default: break;
        }
    }
    return std::string_view::npos;
}

std::size_t value_end(std::string_view text, std::size_t begin) {
    switch (text[begin]) {
        case '{':
        case '[': return object_end(text, begin);
        case '"': {
            const std::size_t close = string_end(text, begin);
            return close == std::string_view::npos ? close : close + 1;
        }
        // Numbers, true, false and null end at the next delimiter, which is not consumed; one that
        // runs to the end of the text gives npos.
        default: return text.find_first_of(",}] \t\n\r", begin);
    }
}

std::optional<std::size_t> links_end(std::string_view text, std::size_t open) {
    std::size_t at = open + 1;
    auto literal = [&](std::string_view word) {
        // `at` moves only over matched text, so it never passes the end, and a cut-off text
        // compares unequal instead of making substr throw.
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    };
    auto string = [&] {
        if (at >= text.size() || text[at] != '"') return false;
        const std::size_t close = string_end(text, at);
        if (close == std::string_view::npos) return false;
        at = close + 1;
        return true;
    };
    auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > from;
    };
    if (literal("]")) return at;
    for (;;) {
        if (!(literal(R"({"raw":)") && string() && literal(R"(,"line":)") && digits() && literal(R"(,"column":)") &&
              digits() && literal(R"(,"end_column":)") && digits() && literal(R"(,"snippet":)") && string() &&
              literal("}")))
            return std::nullopt;
        if (literal("]")) return at;
        // Another object must follow the comma. On nothing, walk_post falls back to value_end, so
        // a different layout costs time, not the result.
        if (!literal(",")) return std::nullopt;
    }
}

// Expects the text from bracket to bracket: "[ ]" skips to 2 and 3 < 3 fails, while "[1]" stays at
// 1 and 2 < 3 holds.
bool holds_element(std::string_view array) { return skip_space(array, 1) + 1 < array.size(); }

std::size_t posts_array_begin(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    base::json::Reader r(text);
    if (r.peek() != '{' || !r.enter()) return npos;
    bool first = true;
    std::string_view key;
    for (;;) {
        auto more = r.next_key(first, key);
        if (!more || !*more || !r.colon()) return npos;
        if (key == "posts") return r.peek() == '[' ? r.offset() : npos;
        // Skipping whole values keeps a nested "posts" key from matching.
        if (!r.skip_value()) return npos;
    }
}

// Spans must ascend without overlapping, or `span.begin - from` wraps. The result views `scratch`,
// so it lasts until that string next changes, and `post_text` must not lie in it.
std::string_view without_scans(std::string_view post_text, std::span<const ScanSpan> spans,
                               snapshot_persist::StoredScans& held, std::string& scratch) {
    scratch.clear();
    std::size_t from = 0;
    for (const ScanSpan& span : spans) {
        bool& stored = span.links ? held.links : held.resources;
        // Flags are only ever raised, so what the caller had already set in `held` survives.
        stored = stored || holds_element(post_text.substr(span.begin, span.size));
        scratch.append(post_text.substr(from, span.begin - from)).append("[]");
        from = span.begin + span.size;
    }
    scratch.append(post_text.substr(from));
    return scratch;
}

}  // namespace vantle_publish::storage::snapshot_text
