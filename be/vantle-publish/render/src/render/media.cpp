/*
 * Publishes the file behind a media reference and reports its public URL, its published path and,
 * for images, a pixel size. The reference is split into path, query and fragment, the path is
 * resolved against a base folder and checked against a root, and the file is then copied to the
 * output folder. Everything after the copy works on the published file, not on the source. For an
 * image, a size taken from the query or the configuration leads either to a directive in the URL
 * or to a thumbnail file beside the copy.
 */
#include "vantle_publish_core/render/media.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "base/urlencode/urlencode.hpp"
#include "render/media_paths.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/render/render_site.hpp"
#include "vexa/vexa.hpp"

#include "media_ref.hpp"

namespace vantle_publish_core::render::media {

namespace {

namespace log = base::log;
using base::json::Object;
using base::json::Value;
using media_paths::file_stem;
using media_paths::path_join;
using media_paths::path_parent_str;

constexpr std::string_view kTarget = "vantle_publish_core::render::media";
constexpr std::string_view kDefaultPattern = "{{w}}x{{h}}";

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The result points into `cfg`, as does that of online_pattern, so the configuration object must
// outlive both.
const Object* thumbnail_cfg(const Object& cfg) {
    auto it = cfg.find("thumbnail");
    return it != cfg.end() && it->second.is_object() ? &it->second.as_object() : nullptr;
}

std::optional<std::string> default_dimension(const Object& cfg) {
    const Object* thumb = thumbnail_cfg(cfg);
    if (!thumb) return std::nullopt;
    auto it = thumb->find("default_dimension");
    if (it == thumb->end() || !it->second.is_string()) return std::nullopt;
    return it->second.as_string();
}

// The key is present: online thumbnails. Its text, when it is one, is the directive template.
std::optional<const Value*> online_pattern(const Object& cfg) {
    const Object* thumb = thumbnail_cfg(cfg);
    if (!thumb) return std::nullopt;
    auto it = thumb->find("online_pattern");
    if (it == thumb->end()) return std::nullopt;
    // A value that is not text still switches online mode on; append_thumbnail_qs then falls back
    // to the default pattern.
    return &it->second;
}

// Dot segments of a "/"-separated path resolved; ".." at the top of a relative path is kept so
// that the root check sees it.
std::string normalize_lexically(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        // A ".." removes the segment before it unless that is itself a kept "..". So "a/./b//../c"
        // gives "a/c", "a/../../b" gives "../b", and "/../x" gives "/x", since nothing lies above
        // an absolute root.
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back('/');
        out.append(parts[i]);
    }
    return out;
}

bool is_inside(std::string_view path, std::string_view root) {
    // Both texts must be normalised already. An empty root stands for the working folder, so
    // absolute paths and those that climb out with ".." are refused.
    if (root.empty()) return path.empty() || (path.front() != '/' && !path.starts_with(".."));
    if (!path.starts_with(root)) return false;
    // The character after the root must end a segment: with root "posts", "posts/a.png" is inside
    // and "posts2/a.png" is not. The last test covers the root "/", which carries its own
    // separator.
    return path.size() == root.size() || path[root.size()] == '/' || root.back() == '/';
}

// The source must stay inside the root, as written and, when it exists, with links resolved.
base::Result<void> check_inside(std::string_view source, std::string_view root, std::string_view media_src,
                                bool source_exists) {
    const std::string norm_root = normalize_lexically(root);
    if (!is_inside(source, norm_root))
        return base::err::fail("media reference outside its root folder: " + std::string(media_src));
    if (!source_exists) return {};
    std::error_code ec_source;
    std::error_code ec_root;
    // The comparison of texts above can't see symbolic links, so both sides are resolved on disk
    // and a relative path that starts with ".." means the real file lies elsewhere.
    const auto real_source = std::filesystem::canonical(std::filesystem::path(source), ec_source);
    const auto real_root =
        std::filesystem::canonical(std::filesystem::path(norm_root.empty() ? "." : norm_root), ec_root);
    if (ec_source || ec_root) return {};
    auto rel = real_source.lexically_relative(real_root);
    if (rel.empty() || *rel.begin() == "..") {
        return base::err::fail("media reference outside its root folder: " + std::string(media_src));
    }
    return {};
}

// The folder the reference path is joined to, and the root it must stay inside.
struct BaseDir {
    std::string dir;
    std::string root;
};

// Where relative references of a media call are taken from: the folder of a referring file, or
// a folder given as such.
struct MediaOrigin {
    std::optional<std::string_view> path;
    bool is_folder = false;
};

base::Result<BaseDir> media_base_dir(const engine::DistPaths& paths, std::string_view ref_path, MediaOrigin origin) {
    std::string_view root = paths.content_posts_dir;
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    // Without an origin even a reference with a leading "/" is taken from the output folder,
    // because this test comes before the one for "/".
    if (!origin.path) return BaseDir{paths.dist_dir, paths.dist_dir};
    if (ref_path.starts_with('/')) return BaseDir{std::string(root), std::string(root)};
    const std::string_view ref = *origin.path;
    auto parent = origin.is_folder ? std::optional<std::string>(ref) : path_parent_str(ref);
    if (!parent) return base::err::fail("get media base dir failed");
    // An origin that already starts with the posts folder is used as it is; any other is read as
    // relative to that folder. With root "content/posts", the origin "/blog/a.md" has the parent
    // "/blog" and gives "content/posts/blog".
    if (!root.empty() && ref.starts_with(root)) return BaseDir{std::move(*parent), std::string(root)};
    std::string_view rel = *parent;
    if (rel.starts_with('/')) rel.remove_prefix(1);
    return BaseDir{path_join(root, rel), std::string(root)};
}

// The public URL with its last path segment replaced by the thumbnail's name. A URL of its own
// scheme (an absolute CDN prefix) is resolved as itself.
base::Result<std::string> with_file_name(std::string_view public_url, std::string_view name) {
    auto parsed = media_ref::parse(public_url);
    if (!parsed) return std::unexpected(std::move(parsed.error()).context("parse thumbnail url failed"));
    // The leading "./" keeps a name that contains a colon from being read as a URL scheme when it
    // is joined.
    const std::string reference = "./" + base::url::percent_encode(name, base::url::path_set);
    if (!parsed->has_opaque_path()) {
        auto joined = parsed->join(reference);
        if (!joined) return std::unexpected(std::move(joined.error()).context("update file name failed"));
        return media_ref::to_reference(*joined);
    }
    auto absolute = base::url::Url::parse(public_url);
    if (!absolute) return std::unexpected(std::move(absolute.error()).context("update file name failed"));
    auto joined = absolute->join(reference);
    if (!joined) return std::unexpected(std::move(joined.error()).context("update file name failed"));
    return joined->href();
}

// `from` only ever views string literals, so it stays valid after the search has returned.
struct Found {
    std::optional<std::string> wxh;
    std::string_view from = "none";
};

// The size is looked for in the query keys, not the values: "a.png?800x600" has the key "800x600"
// with an empty value. The first key of that form wins over the configured default.
Found find_wxh(const std::vector<std::pair<std::string, std::string>>& pairs, const Object& cfg) {
    for (const auto& [key, value] : pairs) {
        if (is_wxh(key)) return {key, "url_query"};
    }
    if (auto configured = default_dimension(cfg)) return {std::move(*configured), "config_default"};
    return {};
}

std::optional<std::uint32_t> read_u32(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps `value` far below the 64-bit limit: "4294967295" is
        // accepted, "4294967296" gives none.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

void log_done(std::string_view media_src, std::string_view real_path, const MediaDist& out,
              const std::optional<std::string>& wxh, std::string_view wxh_from, std::string_view mode,
              std::optional<bool> cache_hit, std::uint64_t ms) {
    log::Metadata meta{log::Level::Debug, kTarget, std::source_location::current()};
    // Leaving early spares the work of building the field list when debug logging is off.
    if (!log::enabled(meta)) return;
    const bool image = mode != "non_image";
    std::vector<log::Field> fields{{"media_src", media_src}, {"real_path", real_path}};
    if (image) fields.push_back({"dist_file", out.dist_file});
    fields.push_back({"public_url", out.public_url});
    if (wxh) fields.push_back({"wxh", *wxh});
    if (image) fields.push_back({"wxh_from", wxh_from});
    fields.push_back({"thumb_mode", mode});
    if (cache_hit) fields.push_back({"thumb_cache_hit", *cache_hit});
    if (out.size) {
        fields.push_back({"width", out.size->width});
        fields.push_back({"height", out.size->height});
    }
    fields.push_back({"elapsed_ms", ms});
    log::dispatch(meta, "media_dist.done", fields);
}

}  // namespace

// Accepts exactly one "x" with digits on at least one side: "800x600", "800x" and "x600" pass,
// while "x", "800" and "800x600x2" do not. The range of the numbers is not tested here, so
// wxh_parse can still find a side empty.
bool is_wxh(std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos || text.find('x', x + 1) != std::string_view::npos) return false;
    auto digits = [](std::string_view s) {
        for (char c : s) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    const std::string_view w = text.substr(0, x);
    const std::string_view h = text.substr(x + 1);
    return (!w.empty() || !h.empty()) && digits(w) && digits(h);
}

// More lenient than is_wxh, because configured text arrives here unchecked. "800" gives only a
// width, "800x600x2" gives 800 and 600, and a side that is empty, not numeric or beyond 32 bits is
// none.
Wxh wxh_parse(std::string_view text) {
    const auto x = text.find('x');
    const std::string_view w = text.substr(0, x);
    std::string_view h;
    if (x != std::string_view::npos) {
        h = text.substr(x + 1);
        h = h.substr(0, h.find('x'));
    }
    return {read_u32(w), x == std::string_view::npos ? std::nullopt : read_u32(h)};
}

base::Result<std::string> append_thumbnail_qs(std::string_view url, std::optional<std::string_view> wxh,
                                              const Object& site_cfg) {
    std::string size_text;
    if (wxh) {
        size_text = *wxh;
    } else if (auto configured = default_dimension(site_cfg)) {
        size_text = std::move(*configured);
    }
    const Wxh parsed = wxh_parse(size_text);
    // One side is enough. With neither an argument nor a configured default the text is empty,
    // both sides are none and the call fails here.
    if (!parsed.width && !parsed.height) return base::err::fail("invalid thumbnail dimension: " + size_text);

    std::string_view pattern = kDefaultPattern;
    if (auto p = online_pattern(site_cfg); p && (*p)->is_string()) pattern = (*p)->as_string();

    ::vexa::Context ctx;
    // A missing side goes in as empty text, so with the default pattern "800x" renders as "800x"
    // again.
    ctx.insert("w", Value(parsed.width ? std::to_string(*parsed.width) : std::string()));
    ctx.insert("h", Value(parsed.height ? std::to_string(*parsed.height) : std::string()));
    auto directive = ::vexa::Vexa::one_off(pattern, ctx, false);
    if (!directive) {
        return std::unexpected(directive.error().to_base().context("generate thumbnail directive failed"));
    }
    std::string out(url);
    // "/a.png" continues with "?" and "/a.png?v=1" with "&", so an existing query is kept.
    out.push_back(url.find('?') == std::string_view::npos ? '?' : '&');
    out.append(*directive);
    return out;
}

namespace {

base::Result<MediaDist> publish_media(const render::RenderSite& engine, std::string_view media_src,
                                      MediaOrigin origin) {
    const auto start = std::chrono::steady_clock::now();
    auto backend = engine.media_backend();
    if (!backend) return std::unexpected(std::move(backend.error()));
    auto extensions = engine.extensions();
    if (!extensions) return std::unexpected(std::move(extensions.error()));
    auto paths = (*extensions)->dist_paths();
    if (!paths) return std::unexpected(std::move(paths.error()));

    auto src_url = media_ref::parse(media_src);
    if (!src_url) return std::unexpected(std::move(src_url.error()).context("parse media src failed"));
    // File names on disk are not percent-encoded, so "my%20pic.png" must become "my pic.png".
    // Decoding comes before normalisation, so that encoded dot segments are resolved and reach the
    // root check as well.
    const std::string ref_path = base::urlencode::urldecode(src_url->path());

    auto base_dir = media_base_dir(*paths, ref_path, origin);
    if (!base_dir) return std::unexpected(std::move(base_dir.error()));
    std::string_view rel = ref_path;
    while (rel.starts_with('/')) rel.remove_prefix(1);
    const std::string real_path = normalize_lexically(path_join(base_dir->dir, rel));

    // Existence is asked first because links can only be resolved for a file that is there. The
    // root check still comes before the not-found error, so a path that leaves the root as written
    // gets the same error whether or not the file exists.
    const bool exists = (*backend)->file_exists(real_path);
    if (auto inside = check_inside(real_path, base_dir->root, media_src, exists); !inside) {
        return std::unexpected(std::move(inside.error()));
    }
    if (!exists) {
        log::event(log::Level::Info, kTarget, "media_dist: source file not found",
                   {{"media_src", media_src},
                    {"real_path", real_path},
                    {"ref_file", origin.path.value_or("")},
                    {"content_posts_dir", paths->content_posts_dir}});
        return base::err::fail("not found media file: " + real_path);
    }

    auto copied = (*backend)->copy_to_dist_media(real_path, paths->assets_dist_dir, paths->cdn_prefix);
    if (!copied) return std::unexpected(std::move(copied.error()));
    MediaDist out{std::move(copied->public_url), std::move(copied->dist_file), std::nullopt};

    // `size` stays empty for anything but an image; the `thumbnail` filter and media_replacement
    // rely on that to tell the two apart.
    if (!(*backend)->is_image(out.dist_file)) {
        log_done(media_src, real_path, out, std::nullopt, "none", "non_image", std::nullopt, elapsed_ms(start));
        return out;
    }

    const Object cfg = config::get_cfg(engine.get_configs());
    const auto pairs = src_url->query_pairs();
    Found found = find_wxh(pairs, cfg);

    if (!found.wxh) {
        auto size = (*backend)->image_dimensions(out.dist_file);
        if (!size) return std::unexpected(std::move(size.error()));
        out.size = *size;
        log_done(media_src, real_path, out, std::nullopt, found.from, "dimensions_only", std::nullopt,
                 elapsed_ms(start));
        return out;
    }

    // In online mode no thumbnail is written: `dist_file` stays the full copy and the reported
    // size is that of the full image, not the requested one.
    if (online_pattern(cfg)) {
        auto size = (*backend)->image_dimensions(out.dist_file);
        if (!size) return std::unexpected(std::move(size.error()));
        out.size = *size;
        auto with_directive = append_thumbnail_qs(out.public_url, *found.wxh, cfg);
        if (!with_directive) return std::unexpected(std::move(with_directive.error()));
        auto url = media_ref::parse(*with_directive);
        if (!url) return std::unexpected(std::move(url.error()).context("parse thumbnail url failed"));
        if (auto fragment = src_url->fragment()) url->set_fragment(*fragment);
        std::string query(url->query().value_or(""));
        // The other query pairs and the fragment of the reference are carried over; the size key
        // is dropped since the directive already states it. With the default pattern,
        // "a.png?800x600&v=2#f" published as "/m/a.png" ends as "/m/a.png?800x600&v=2#f". A key
        // without a value comes out with "=", so "dark" becomes "dark=".
        for (const auto& [key, value] : pairs) {
            if (key == *found.wxh) continue;
            if (!query.empty()) query.push_back('&');
            query += base::url::form_urlencode(key) + "=" + base::url::form_urlencode(value);
        }
        url->set_query(query);
        out.public_url = media_ref::to_reference(*url);
        log_done(media_src, real_path, out, found.wxh, found.from, "online_pattern", std::nullopt, elapsed_ms(start));
        return out;
    }

    const Wxh sides = wxh_parse(*found.wxh);
    auto stem = file_stem(out.dist_file);
    if (!stem) return base::err::fail("parse image file name failed: " + out.dist_file);
    // The size text is part of the name, so each size gets its own file: "a.png" at "800x600"
    // gives "a-800x600.jpg". The result is named ".jpg" whatever the source's extension.
    const std::string thumb_name = *stem + "-" + *found.wxh + ".jpg";
    auto thumb_dir = path_parent_str(out.dist_file);
    if (!thumb_dir) return base::err::fail("get thumbnail directory failed");
    const std::string thumb_file = path_join(*thumb_dir, thumb_name);

    // An existing thumbnail of that name is reused without being written again. Its size is then
    // read from the file further down, while a miss takes the size that write_thumbnail returns.
    const bool hit = (*backend)->file_exists(thumb_file);
    std::optional<engine::ImageSize> size;
    if (!hit) {
        auto written = (*backend)->write_thumbnail(out.dist_file, thumb_file, sides.width, sides.height);
        if (!written) return std::unexpected(std::move(written.error()));
        size = *written;
    }
    // Replaced only now, because write_thumbnail above needs the path of the full image as its
    // input.
    out.dist_file = thumb_file;
    auto url = with_file_name(out.public_url, thumb_name);
    if (!url) return std::unexpected(std::move(url.error()));
    out.public_url = std::move(*url);
    if (hit) {
        auto read = (*backend)->image_dimensions(thumb_file);
        if (!read) return std::unexpected(std::move(read.error()));
        size = *read;
    }
    out.size = size;
    log_done(media_src, real_path, out, found.wxh, found.from, hit ? "file_thumb_hit" : "file_thumb_miss", hit,
             elapsed_ms(start));
    return out;
}

}  // namespace

base::Result<MediaDist> media_dist(const render::RenderSite& engine, std::string_view media_src,
                                   std::optional<std::string_view> ref_file) {
    return publish_media(engine, media_src, MediaOrigin{ref_file, false});
}

// Differs from media_dist only in how the origin is read: for "a.png" and the origin
// "content/posts/blog", this looks in "content/posts/blog", whereas media_dist takes "blog" for a
// file and looks in "content/posts".
base::Result<MediaDist> media_dist_in_folder(const render::RenderSite& engine, std::string_view media_src,
                                             std::optional<std::string_view> base_folder) {
    return publish_media(engine, media_src, MediaOrigin{base_folder, true});
}

}  // namespace vantle_publish_core::render::media
