/*
 * Derives the names and places of a note's export by working on path text, without touching the
 * disk. `export_cache_root` and `answer_base` both settle on `given_cache_root`, so they agree on
 * whether a root was given. Without one, exports go below the work-dir and answer paths are
 * relative to it.
 */
#include "doc_export/output.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::doc_export {

namespace {

constexpr std::size_t kMaxStem = 80;

bool stem_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// Example: "notes/Über uns.md" is cut to "Über uns", becomes "_ber_uns" and ends as "ber_uns".
std::string export_stem(const std::optional<std::string>& source_path) {
    if (!source_path) return "untitled";
    auto rel = rel_path::normalize_rel_path(*source_path);
    std::string_view name = base::text::trim(rel);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // One ending is removed at most, and case counts: "a.md.markdown" gives "a_md" and "A.MD"
    // gives "A_MD".
    if (name.ends_with(".md"))
        name.remove_suffix(3);
    else if (name.ends_with(".markdown"))
        name.remove_suffix(9);

    // One "_" per character, however many bytes it takes.
    std::string stem;
    for (std::size_t i = 0; i < name.size();) {
        auto c = name[i];
        if (stem_char(c)) {
            stem += c;
            ++i;
        } else {
            stem += '_';
            i += base::text::decode_utf8(name, i).length;
        }
    }
    auto first = stem.find_first_not_of('_');
    // Reached by an empty name and by one without a single kept character, such as "日本", which
    // became "__".
    if (first == std::string::npos) return "untitled";
    stem = stem.substr(first, stem.find_last_not_of('_') - first + 1);
    // The stem is pure ASCII by now, so cutting at a byte cannot split a character.
    if (stem.size() > kMaxStem) stem.resize(kMaxStem);
    return stem;
}

// A root of nothing but white space counts as not given, so callers fall back to the work-dir.
std::optional<std::string> given_cache_root(const std::optional<std::string>& cache_root) {
    if (!cache_root) return std::nullopt;
    auto trimmed = base::text::trim(*cache_root);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::filesystem::path export_cache_root(const std::string& work_dir, const std::optional<std::string>& cache_root) {
    if (auto given = given_cache_root(cache_root)) return *given;
    return std::filesystem::path(work_dir) / "__vantle" / "cache";
}

std::filesystem::path answer_base(const std::string& work_dir, const std::optional<std::string>& cache_root) {
    if (auto given = given_cache_root(cache_root)) return *given;
    return work_dir;
}

std::optional<std::string> answer_path(const std::filesystem::path& base, const std::filesystem::path& written) {
    auto b = base.lexically_normal();
    auto w = written.lexically_normal();
    auto bi = b.begin();
    auto wi = w.begin();
    for (; bi != b.end(); ++bi, ++wi) {
        if (bi->empty()) continue;  // the trailing separator of a folder
        // Compared by whole components, so "/w/ab" is not taken to be inside "/w/a" as a plain
        // text prefix would be.
        if (wi == w.end() || *bi != *wi) return std::nullopt;
    }
    std::filesystem::path rest;
    for (; wi != w.end(); ++wi) rest /= *wi;
    // The answer is text, so bytes that are not valid UTF-8 are replaced and such a path may
    // differ from the name on disk.
    auto text = base::text::from_utf8_lossy(rest.native());
    for (auto& c : text)
        if (c == '\\') c = '/';
    return rel_path::normalize_rel_path(text);
}

}  // namespace vnkn_serve::doc_export
