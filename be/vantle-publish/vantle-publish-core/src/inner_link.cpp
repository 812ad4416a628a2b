/*
 * Resolves the raw target of an inner link to a URL. Web addresses and "~/" targets are answered
 * directly; the rest is split into path and fragment and looked up as a slug, then as a title,
 * then as a logical path, and last through the media callback. The first step that matches ends
 * the search, and so does an ambiguous one. Steps that find nothing add a line to `attempts`,
 * which becomes the "tried" list of the final error. Filesystem paths and logical paths (those
 * below the content root, beginning with "/") are kept apart, and logical_from_abs turns the first
 * into the second.
 */
#include "vantle_publish_core/inner_link.hpp"

#include <algorithm>
#include <filesystem>

#include "base/text/case.hpp"
#include "base/text/slug.hpp"
#include "base/text/utf8.hpp"
#include "base/url/encode.hpp"
#include "base/url/url.hpp"
#include "base/utils/utils.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"

namespace vantle_publish_core::inner_link {
namespace {

using vantle_markdown::inner_link::InnerLinkCandidate;
using vantle_markdown::inner_link::InnerLinkMatchKind;
using Attempts = std::vector<std::string>;

std::string slashes_forward(std::string_view p) {
    std::string out(p);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string_view without_trailing_slashes(std::string_view p) {
    while (p.ends_with('/')) p.remove_suffix(1);
    return p;
}

std::string_view without_leading_slashes(std::string_view p) {
    while (p.starts_with('/')) p.remove_prefix(1);
    return p;
}

// "/posts/go/a.md" gives "/posts/go", and "/posts/go/" gives "/posts". Both "a.md" and "/a.md"
// give the empty text, as does an empty path, which ref_context_label words as having no current
// document.
std::string parent_dir(std::string_view p) {
    const std::string forward = slashes_forward(p);
    const std::string_view trimmed = without_trailing_slashes(forward);
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return {};
    return std::string(trimmed.substr(0, slash));
}

// Empty and "." segments dropped, ".." taking back one kept segment (none at the top).
std::string normalize_components(std::string_view p) {
    const std::string forward = slashes_forward(p);
    // Noted now because the empty segment before the first "/" is dropped below.
    const bool absolute = forward.starts_with('/');
    // These views point into `forward`, which must stay unchanged until they are joined.
    std::vector<std::string_view> kept;
    std::string_view rest = forward;
    while (true) {
        const auto slash = rest.find('/');
        // At the last segment `slash` is npos and the whole rest is taken, so it is handled before
        // the loop ends.
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string joined;
    for (const auto segment : kept) {
        if (!joined.empty()) joined += '/';
        joined += segment;
    }
    // "/a/./b//../c" comes out as "/a/c". A closing "/" is lost as well ("/a/b/" gives "/a/b"),
    // which is why callers carry `trailing` separately.
    if (absolute) return "/" + joined;
    return joined;
}

// An absolute `p` ignores the base. Otherwise "/c/posts" with "../a" gives "/c/a", and an empty
// base makes the result begin at "/": "a.md" becomes "/a.md".
std::string join_path(std::string_view base, std::string_view p) {
    if (p.starts_with('/')) return normalize_components(p);
    return normalize_components(std::string(without_trailing_slashes(base)) + "/" + std::string(p));
}

std::string normalize_virtual_path(std::string_view p, bool trailing) {
    const std::string n = normalize_components(p);
    const std::string_view rest = without_leading_slashes(n);
    if (rest.empty()) return "/";
    if (trailing) return "/" + std::string(without_trailing_slashes(rest)) + "/";
    return "/" + std::string(rest);
}

bool has_md_extension(std::string_view p) {
    p = without_trailing_slashes(p);
    const auto dot = p.rfind('.');
    if (dot == std::string_view::npos) return false;
    return base::text::eq_ignore_ascii_case(p.substr(dot + 1), "md");
}

// "v1.2" becomes "v1.2.md", since only an "md" ending counts as the extension; folder targets stay
// as they are.
std::string with_md(std::string n, bool trailing) {
    if (!trailing && !has_md_extension(n)) n += ".md";
    return n;
}

// Used for the "not found" message, which adds ".md" itself; without the cut, "go/a.md" would be
// shown as "go/a.md.md".
std::string path_suffix_stem(std::string_view p) {
    p = without_trailing_slashes(p);
    if (p.ends_with(".md")) p.remove_suffix(3);
    return std::string(p);
}

std::string ref_context_label(std::string_view dir) {
    if (dir.empty()) return "(no current document)";
    return "`" + std::string(dir) + "`";
}

// The part of `n` under `root`, whole components only; nothing when `n` lies outside it.
std::optional<std::string_view> under_root(std::string_view n, std::string_view root) {
    if (!n.starts_with(root)) return std::nullopt;
    const std::string_view rest = n.substr(root.size());
    // Keeps "/w/content" from claiming "/w/contents/a.md", whose rest is "s/a.md". A root that
    // ends in "/", such as "/" itself, has already consumed the separator, so its rest may begin
    // with a name.
    if (!rest.empty() && !rest.starts_with('/') && !root.ends_with('/')) return std::nullopt;
    return without_leading_slashes(rest);
}

// An empty rest is the content root itself and gives "/" with or without `trailing`.
std::string logical_under_root(std::string_view rest, bool trailing) {
    if (rest.empty()) return "/";
    if (trailing) return "/" + std::string(without_trailing_slashes(rest)) + "/";
    return "/" + std::string(rest);
}

InnerLinkResolveError unresolved_with_attempts(std::string_view raw, std::string detail, const Attempts& attempts) {
    detail += "\ntried:";
    for (const auto& attempt : attempts) detail += "\n  - " + attempt;
    return InnerLinkResolveError::unresolved(raw, detail);
}

// Maps a filesystem path to a logical one by cutting off the content root: with root "/w/content",
// "/w/content/go/a" gains ".md" and gives "/go/a.md". A path outside the root adds its own attempt
// and fails with the whole list, so callers record theirs before calling.
std::expected<std::string, InnerLinkResolveError> logical_from_abs(const InnerLinkResolveContext& context,
                                                                   std::string_view raw, std::string_view joined,
                                                                   bool trailing, Attempts& attempts) {
    const std::string n = with_md(normalize_components(joined), trailing);
    const std::string root = normalize_components(context.content_root);
    if (const auto rest = under_root(n, root)) return logical_under_root(*rest, trailing);
    attempts.push_back("filesystem path `" + n + "`: outside content root `" + root +
                       "` (relative fallback needs current document context; use slug/title or `[[/path.md]]` on "
                       "virtual pages)");
    return std::unexpected(unresolved_with_attempts(raw, "path resolution failed", attempts));
}

// Only for the attempt list: follows the same steps as logical_from_abs, but shows a path outside
// the root in virtual form instead of failing.
std::string relative_fallback_display(const InnerLinkResolveContext& context, std::string_view base, std::string_view p,
                                      bool trailing) {
    const std::string j = join_path(base, p);
    const std::string n = with_md(normalize_components(j), trailing);
    if (const auto rest = under_root(n, normalize_components(context.content_root))) {
        return logical_under_root(*rest, trailing);
    }
    std::string shown = normalize_virtual_path(j, trailing);
    if (!trailing && !shown.ends_with('/') && !shown.ends_with(".md")) shown += ".md";
    return shown;
}

// Posts without a publish URL stay among the candidates, so the error shows each post that
// matched.
std::vector<InnerLinkCandidate> post_candidates(const index::PostIndex& index,
                                                const std::vector<domain::SharedPost>& posts) {
    std::vector<InnerLinkCandidate> out;
    out.reserve(posts.size());
    for (const auto& post : posts)
        out.push_back({post->logical_path, post->title, index.get_post_url(post->logical_path)});
    return out;
}

InnerLinkResolveError ambiguous(std::string_view raw, InnerLinkMatchKind kind,
                                std::vector<InnerLinkCandidate> candidates) {
    return InnerLinkResolveError::Ambiguous{std::string(raw), kind, std::move(candidates)};
}

// Borrows the index and the raw text, so both must outlive it; it is meant to live within one
// resolve_inner_link call.
class Resolver {
public:
    Resolver(const index::PostIndex& index, std::string_view raw, std::optional<std::string> fragment_slug)
        : index_(index), raw_(raw), fragment_slug_(std::move(fragment_slug)) {}

    // The post's URL with the fragment, or the no-URL error under `no_url_detail`.
    InnerLinkOutcome matched(const domain::PostItem& post, std::string no_url_detail) const {
        auto url = index_.get_post_url(post.logical_path);
        if (!url) return std::unexpected(InnerLinkResolveError::unresolved(raw_, no_url_detail));
        if (fragment_slug_) *url += "#" + *fragment_slug_;
        return InnerLinkTarget{std::move(*url), post.title, post.logical_path};
    }

private:
    const index::PostIndex& index_;
    std::string_view raw_;
    std::optional<std::string> fragment_slug_;
};

// Chooses by the form of `path`: a leading "/" counts from the content root, "./" and "../" from
// the current file's folder, and a bare path is first sought as the ending of a known path. The
// result is not yet checked against the index for a post.
std::expected<std::string, InnerLinkResolveError> logical_path_in(const index::PostIndex& index,
                                                                  const InnerLinkResolveContext& context,
                                                                  std::string_view raw, std::string_view path,
                                                                  bool trailing, Attempts& attempts) {
    const std::string base = parent_dir(context.current_file);
    std::string result;
    if (path.starts_with('/')) {
        const std::string relative = base::text::from_utf8_lossy(
            base::utils::make_relative_path(std::filesystem::path(std::string(path))).string());
        // Puts back exactly one leading "/", however many the relative form has.
        result = "/" + std::string(without_leading_slashes(relative));
        // A folder link keeps its slash, so it names the folder's index post.
        if (trailing && !result.ends_with('/')) result += '/';
        attempts.push_back("absolute path `" + result + "`");
    } else if (path.starts_with("./") || path.starts_with("../")) {
        const std::string joined = join_path(base, path);
        attempts.push_back("relative path `" + std::string(path) + "` from " + ref_context_label(base) + " → `" +
                           joined + "`");
        auto logical = logical_from_abs(context, raw, joined, trailing, attempts);
        if (!logical) return logical;
        result = std::move(*logical);
    } else {
        // Only "not found" goes on to the folder of the current file; several matches are an
        // error, so a bare path is not settled by where the link stands.
        auto suffix = index.lookup_path_by_suffix(path);
        switch (suffix.kind()) {
            case index::IndexLookup<std::string>::Kind::One:
                attempts.push_back("path suffix `*/" + std::string(path) + "` → `" + suffix.one() + "`");
                result = suffix.one();
                break;
            case index::IndexLookup<std::string>::Kind::Ambiguous: {
                std::vector<InnerLinkCandidate> candidates;
                // The lookup yields paths only, so these candidates carry no title.
                for (const auto& p : suffix.matches()) candidates.push_back({p, std::nullopt, index.get_post_url(p)});
                return std::unexpected(ambiguous(raw, InnerLinkMatchKind::PathSuffix, std::move(candidates)));
            }
            case index::IndexLookup<std::string>::Kind::NotFound: {
                attempts.push_back("path suffix `*/" + path_suffix_stem(path) + ".md`: not found");
                const std::string joined = join_path(base, path);
                attempts.push_back("relative fallback from " + ref_context_label(base) + " → `" +
                                   relative_fallback_display(context, base, path, trailing) + "`");
                auto logical = logical_from_abs(context, raw, joined, trailing, attempts);
                if (!logical) return logical;
                result = std::move(*logical);
                break;
            }
        }
    }
    // Matters for the absolute form, which has not been through with_md: "/go/a" becomes
    // "/go/a.md", the form a post lookup expects.
    if (!trailing && !result.ends_with('/') && !result.ends_with(".md")) result += ".md";
    return result;
}

}  // namespace

// The path step alone, without slug, title or media, on the engine's index as it stands at the
// call. `attempts` is added to, not cleared.
std::expected<std::string, InnerLinkResolveError> resolve_target_logical_path(const InnerLinkResolveContext& context,
                                                                              std::string_view raw,
                                                                              std::string_view path, bool trailing,
                                                                              Attempts& attempts) {
    return logical_path_in(*context.engine->index(), context, raw, path, trailing, attempts);
}

// Has three outcomes: a target, an error to report, or nothing, which means that the link is not
// resolved here.
InnerLinkOutcome resolve_inner_link(const InnerLinkResolveContext& context, std::string_view raw) {
    // Must come before the "//" test, which would turn these addresses away.
    if (raw.starts_with("http://") || raw.starts_with("https://")) return InnerLinkTarget{std::string(raw), {}, {}};
    if (raw.find("//") != std::string_view::npos) return std::nullopt;
    if (raw.starts_with("~/")) {
        // Dropping only the "~" keeps the slash: with base prefix "/docs", "~/a" gives "/docs/a".
        return InnerLinkTarget{context.engine->site()->base_prefix + std::string(raw.substr(1)), {}, {}};
    }
    // The scheme in front lets the URL parser split the text: "go/intro?x=1#Top" has the path
    // "go/intro" and the fragment "Top". Other query parameters than the two names tested below
    // are ignored and do not reach the result.
    const auto url = base::url::Url::parse("vantle:" + std::string(raw));
    if (!url) return std::unexpected(InnerLinkResolveError::unresolved(raw, "invalid inner link syntax"));
    for (const auto& [name, value] : url->query_pairs()) {
        if (name == "..." || name == "__not_follow") return std::nullopt;
    }
    const std::string path = base::url::percent_decode_lossy(url->path());
    std::optional<std::string> fragment_slug;
    if (const auto fragment = url->fragment()) {
        std::string slug = base::text::slugify(base::url::percent_decode_lossy(*fragment));
        // A fragment that slugifies to nothing is dropped, so no URL ends in a bare "#".
        if (!slug.empty()) fragment_slug = std::move(slug);
    }
    // Every lookup of this link reads one state of the index.
    const std::unique_ptr<index::PostIndex> pinned = context.engine->index()->pinned();
    const index::PostIndex& index = *pinned;
    const Resolver resolver(index, raw, std::move(fragment_slug));
    Attempts attempts;

    const auto by_slug = index.lookup_by_slug(path);
    // A single match is final even when the post has no publish URL: that is reported as an error,
    // and the title is not tried.
    if (by_slug.found_one())
        return resolver.matched(*by_slug.one(),
                                "slug matched `" + by_slug.one()->logical_path + "` but no publish URL");
    if (!by_slug.matches().empty()) {
        return std::unexpected(ambiguous(raw, InnerLinkMatchKind::Slug, post_candidates(index, by_slug.matches())));
    }
    attempts.push_back("slug `" + path + "`: not found");

    const auto by_title = index.lookup_by_title_ci(path);
    if (by_title.found_one()) {
        return resolver.matched(*by_title.one(),
                                "title matched `" + by_title.one()->logical_path + "` but no publish URL");
    }
    if (!by_title.matches().empty()) {
        return std::unexpected(ambiguous(raw, InnerLinkMatchKind::Title, post_candidates(index, by_title.matches())));
    }
    attempts.push_back("title `" + path + "` (case-insensitive): not found");

    // A closing "/" marks a folder link, so "go/" asks for the index post of that folder and "go"
    // for a post.
    auto logical = logical_path_in(index, context, raw, path, path.ends_with('/'), attempts);
    if (!logical) return std::unexpected(std::move(logical.error()));
    const domain::SharedPost post =
        logical->ends_with('/') ? index.find_dir_index_post(*logical) : index.find_by_path(*logical);
    if (post) return resolver.matched(*post, "post `" + post->logical_path + "` has no publish URL");
    attempts.push_back("logical path `" + *logical + "`: not found");
    // Media comes last, so a post wins over a media file of the same name.
    if (context.media) {
        std::optional<std::string> folder;
        // Stays unset without a current document, which the callback can tell from an empty
        // folder, the result for a file at the top.
        if (!context.current_file.empty()) folder = parent_dir(context.current_file);
        if (auto media_url = context.media(path, folder)) return InnerLinkTarget{std::move(*media_url), {}, {}};
    }
    return std::unexpected(unresolved_with_attempts(raw, "no matching post", attempts));
}

}  // namespace vantle_publish_core::inner_link
