#pragma once
// Finding the values of a snapshot's JSON text by its brackets and strings alone, without
// decoding them: where a string, an object or a value ends, and the keys of a post with the
// content scans among its values. What lies between is left to the decodes that follow.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantle_publish/storage/snapshot_persist.hpp"

namespace vantle_publish::storage::snapshot_text {

using ScanSpan = snapshot_persist::SplitSnapshot::ScanSpan;
using PostScans = snapshot_persist::SplitSnapshot::PostScans;

// How a post as this writer writes it begins, after the comma that ends the one before.
inline constexpr std::string_view kNextPost = R"(,{"id":)";

// JSON's white space: space, tab, line feed, carriage return.
bool json_space(char c);
std::size_t skip_space(std::string_view text, std::size_t at);
// The quote that closes the string whose opening quote is at `open`; npos when the text ends first.
std::size_t string_end(std::string_view text, std::size_t open);
// Just past the object (or array) that opens at `begin`; npos when the text ends first.
std::size_t object_end(std::string_view text, std::size_t begin);
// Just past the value that begins at `begin`; npos when the text ends first.
std::size_t value_end(std::string_view text, std::size_t begin);
// Whether the array text holds an element.
bool holds_element(std::string_view array);
// Where the value of the snapshot object's key "posts" begins, when it is an array; npos when
// the text is no object whose keys up to "posts" can be read, or "posts" is no array.
std::size_t posts_array_begin(std::string_view text);
// The post text with its content scans `spans` (in order) emptied to "[]", built in `scratch`;
// `held` learns which of them held an element.
std::string_view without_scans(std::string_view post_text, std::span<const ScanSpan> spans,
                               snapshot_persist::StoredScans& held, std::string& scratch);

// Just past the outgoing links whose array opens at `open`, when each of them is an object of
// the keys and the layout this writer writes (so that fixed texts stand where the keys are and
// only its two strings are looked through); nothing otherwise. Where it ends, `object_end` does.
std::optional<std::size_t> links_end(std::string_view text, std::size_t open);

// Walks the object that opens at `begin` key by key, its values skipped by their brackets and
// strings alone, and hands `scan` each content scan that is an array (relative to `begin`), in
// the order met. Just past the object; npos when it is not an object of keys and values, or the
// text ends first. On JSON text this ends where `object_end` does. With `links_as_written`,
// outgoing links are passed over by `links_end` where it can.
template <class OnScan>
std::size_t walk_post(std::string_view text, std::size_t begin, OnScan&& scan, bool links_as_written = false) {
    constexpr auto npos = std::string_view::npos;
    std::size_t at = skip_space(text, begin);
    if (at >= text.size() || text[at] != '{') return npos;
    at = skip_space(text, at + 1);
    if (at < text.size() && text[at] == '}') return at + 1;
    for (;;) {
        if (at >= text.size() || text[at] != '"') return npos;
        const std::size_t close = string_end(text, at);
        if (close == npos) return npos;
        const std::string_view key = text.substr(at + 1, close - at - 1);
        at = skip_space(text, close + 1);
        if (at >= text.size() || text[at] != ':') return npos;
        at = skip_space(text, at + 1);
        if (at >= text.size()) return npos;
        const bool links = key == "outgoing_links";
        std::optional<std::size_t> written;
        if (links && links_as_written && text[at] == '[') written = links_end(text, at);
        const std::size_t end = written ? *written : value_end(text, at);
        if (end == npos) return npos;
        if ((links || key == "content_resources") && text[at] == '[') scan(ScanSpan{at - begin, end - at, links});
        at = skip_space(text, end);
        if (at >= text.size()) return npos;
        if (text[at] == '}') return at + 1;
        if (text[at] != ',') return npos;
        at = skip_space(text, at + 1);
    }
}

// `walk_post`, its content scans kept in `scans`: at most two, as a post holds them, else
// `scans` is not `known`.
inline std::size_t walk_post_scans(std::string_view text, std::size_t begin, PostScans& scans,
                                   bool links_as_written = false) {
    scans = {};
    scans.known = true;
    return walk_post(
        text, begin,
        [&scans](const ScanSpan& span) {
            if (scans.count < 2) {
                scans.at[scans.count++] = span;
            } else {
                scans.known = false;
            }
        },
        links_as_written);
}

}  // namespace vantle_publish::storage::snapshot_text
