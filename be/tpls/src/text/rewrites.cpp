/*
 * Rewrites shorthand in HTML templates into calls the engine can evaluate, before the templates
 * are parsed. Each rewrite gives replace_all a pattern and a small writer; the text between
 * matches is copied unchanged.
 */
#include <re2/re2.h>

#include <vector>

#include "tpls/text/tpl_dir_source.hpp"

namespace tpls::text {
namespace {

// "{{ __T_Hello__ }}" becomes a call of t with "Hello". The lazy group ends at the first "__"
// followed by the closing braces, so "a__b" can be a key.
const RE2& re_translate() {
    static const RE2 re(R"(\{\{\s*__T_(?P<t>.+?)__\s*\}\})");
    return re;
}

// The dot does not match a line break, so the tag's start and its src must share a line.
const RE2& re_img() {
    static const RE2 re(R"(<img(?P<other> .*)src=("|')@/(?P<src>[^'"]+?\.(png|jpeg|jpg|gif|svg))("|'))");
    return re;
}

using Groups = std::vector<re2::StringPiece>;

// Every non-overlapping match from left to right, each replaced by what `write` appends.
template <class Write>
std::string replace_all(std::string_view text, const RE2& re, Write&& write) {
    const int n = re.NumberOfCapturingGroups() + 1;
    Groups groups(static_cast<std::size_t>(n));
    const re2::StringPiece subject(text.data(), text.size());
    std::string out;
    std::size_t copied = 0, search = 0;
    bool matched = false;
    while (search <= text.size() && re.Match(subject, search, text.size(), RE2::UNANCHORED, groups.data(), n)) {
        // The groups point into the searched text, so subtracting pointers gives the offset.
        std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
        std::size_t end = start + groups[0].size();
        out.append(text.substr(copied, start - copied));
        write(out, groups);
        matched = true;
        copied = end;
        // An empty match moves the search on by one; otherwise it would be found again forever.
        search = end > start ? end : end + 1;
    }
    if (!matched) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::string_view group(const Groups& g, int index) {
    const auto& p = g[static_cast<std::size_t>(index)];
    // A group that took no part in the match has a null pointer and reads as empty.
    return p.data() ? std::string_view(p.data(), p.size()) : std::string_view();
}

}  // namespace

std::string rewrite_translate_markers(std::string_view text) {
    // Looked up by name, so adding groups to the pattern does not shift it.
    static const int t = re_translate().NamedCapturingGroups().at("t");
    return replace_all(text, re_translate(), [](std::string& out, const Groups& g) {
        out += "{{ t(\"";
        out += group(g, t);
        out += "\") }}";
    });
}

std::string rewrite_image_references(std::string_view text) {
    static const int other = re_img().NamedCapturingGroups().at("other");
    static const int src = re_img().NamedCapturingGroups().at("src");
    return replace_all(text, re_img(), [](std::string& out, const Groups& g) {
        out += "<img";
        out += group(g, other);
        out += " src=\"{{ imgsrc(file=\"";
        out += group(g, src);
        out += "\") }}\"";
    });
}

}  // namespace tpls::text
