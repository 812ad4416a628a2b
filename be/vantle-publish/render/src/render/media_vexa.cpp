/*
 * Makes media publishing available to templates and to rendered posts. Template functions and
 * filters hold a weak link to the engine, lock it for each call and hand the work to the free
 * functions below or to the media module, whose errors are flattened into template errors. Remote
 * media takes a path of its own: the URL is checked first and then cached through the media
 * backend. For images in posts, media_replacement works out new attributes and reports failures
 * only to the log.
 */
#include "vantle_publish_core/render/media_vexa.hpp"

#include "base/http/client.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "base/urlencode/urlencode.hpp"
#include "vantle_markdown/extend/img.hpp"
#include "vantle_publish_core/render/media.hpp"
#include "vantle_publish_core/render/render_site.hpp"
#include "vexa/builtins/filters/common.hpp"

#include "media_ref.hpp"

namespace vantle_publish_core::render::media_vexa {

namespace {

using base::json::Object;
using base::json::Value;
using render::RenderSite;

constexpr std::string_view kTarget = "vantle_publish_core::render::media_vexa";

// A missing argument and one of another type both give null, so callers report them with the same
// message. The pointer is into `args` and lasts no longer than they do.
const std::string* string_arg(const ::vexa::Args& args, std::string_view name) {
    const Value* v = args.get(name);
    return v && v->is_string() ? &v->as_string() : nullptr;
}

Value size_value(const engine::ImageSize& size) {
    return Value::object({{"width", Value(size.width)}, {"height", Value(size.height)}});
}

// Remote media is fetched only from public http(s) hosts; the fetch itself checks every
// address it connects to.
base::Result<void> check_remote(const base::url::Url& url) {
    if (url.scheme() != "http" && url.scheme() != "https") {
        return base::err::fail("media source url must be http or https: " + url.href());
    }
    const auto host = url.host();
    if (!host || host->empty()) return base::err::fail("media source url has no host: " + url.href());
    // Refuses loopback hosts and the name "localhost" with its subdomains, such as
    // "app.localhost". Literal IP addresses are tested for being public in the next two steps.
    bool refused = url.is_loopback() || *host == "localhost" || host->ends_with(".localhost");
    if (url.host_kind() == base::url::HostKind::Ipv4) refused = refused || !base::http::is_public_address(*host);
    if (url.host_kind() == base::url::HostKind::Ipv6) {
        // The host text of an IPv6 URL carries brackets, which the address test must not see:
        // "[::1]" becomes "::1".
        refused = refused || !base::http::is_public_address(host->substr(1, host->size() - 2));
    }
    if (refused) return base::err::fail("media source address not allowed: " + std::string(*host));
    return {};
}

// The engine behind a template object; the objects live in the engine's own template set.
class EngineBound {
public:
    explicit EngineBound(std::weak_ptr<RenderSite> engine) : engine_(std::move(engine)) {}

protected:
    ::vexa::Result<std::shared_ptr<RenderSite>> engine() const {
        // The shared pointer handed back keeps the engine alive for the whole template call, so
        // callers must hold on to it while they use the reference.
        auto engine = engine_.lock();
        if (!engine) return std::unexpected(::vexa::Error::msg("publish engine released"));
        return engine;
    }

private:
    // Weak because the engine owns the template set that owns this object; a shared pointer here
    // would close a cycle and the engine would never be freed.
    std::weak_ptr<RenderSite> engine_;
};

class FuncMediaSrc final : public ::vexa::Function, EngineBound {
public:
    using EngineBound::EngineBound;
    ::vexa::Result<Value> call(const ::vexa::Args& args) const override {
        auto e = engine();
        if (!e) return std::unexpected(std::move(e.error()));
        return media(**e, args);
    }
};

class FuncMediaRemote final : public ::vexa::Function, EngineBound {
public:
    using EngineBound::EngineBound;
    ::vexa::Result<Value> call(const ::vexa::Args& args) const override {
        auto e = engine();
        if (!e) return std::unexpected(std::move(e.error()));
        return media_remote(**e, args);
    }
};

class FuncImageDimension final : public ::vexa::Function, EngineBound {
public:
    using EngineBound::EngineBound;
    ::vexa::Result<Value> call(const ::vexa::Args& args) const override {
        auto e = engine();
        if (!e) return std::unexpected(std::move(e.error()));
        return media_dimension(**e, args);
    }
};

class FuncLang final : public ::vexa::Function, EngineBound {
public:
    using EngineBound::EngineBound;
    ::vexa::Result<Value> call(const ::vexa::Args&) const override {
        auto e = engine();
        if (!e) return std::unexpected(std::move(e.error()));
        // A template call has no request language to offer, so none is passed and the engine
        // decides.
        return Value((*e)->get_effective_lang_for_request(std::nullopt));
    }
};

// Formats dates in the engine's time zone unless the template names one. An explicit `timezone`
// argument goes straight to the built-in filter, without needing the engine.
class FilterDate final : public ::vexa::Filter, EngineBound {
public:
    using EngineBound::EngineBound;
    ::vexa::Result<Value> filter(const Value& value, const ::vexa::Args& args) const override {
        if (args.contains("timezone")) return ::vexa::builtins::filters::common::date(value, args);
        auto e = engine();
        if (!e) return std::unexpected(std::move(e.error()));
        auto zone = util::engine_timezone(**e);
        if (!zone) return std::unexpected(vexa_err_chain("get timezone failed", zone.error()));
        ::vexa::Args with_zone = args;
        // The arguments are const and belong to the caller, so the zone is added to a copy.
        with_zone.set("timezone", Value(zone->name()));
        return ::vexa::builtins::filters::common::date(value, with_zone);
    }
};

// Publishes an image at a given size and returns its URL with width and height. Without the `wxh`
// argument the size comes from the reference's own query or from the configured default, as
// media_dist finds it.
class FilterThumbnail final : public ::vexa::Filter, EngineBound {
public:
    using EngineBound::EngineBound;
    ::vexa::Result<Value> filter(const Value& value, const ::vexa::Args& args) const override {
        if (!value.is_string()) {
            return std::unexpected(::vexa::Error::msg("Filter `thumbnail` was called on an incorrect value: got `" +
                                                      value.dump() + "` but expected a String"));
        }
        std::string reference = value.as_string();
        if (const Value* wxh = args.get("wxh")) {
            if (!wxh->is_string()) {
                return std::unexpected(
                    ::vexa::Error::msg("Filter `thumbnail` received an incorrect type for arg `wxh`: got `" +
                                       wxh->dump() + "` but expected a String"));
            }
            auto url = media_ref::parse(reference);
            if (!url) return std::unexpected(vexa_err_chain("parse img src failed", url.error()));
            std::string query(url->query().value_or(""));
            if (!query.empty()) query.push_back('&');
            // The size is added as a bare key, the form in which media_dist looks for it:
            // "a.png?v=1" with "300x" becomes "a.png?v=1&300x".
            query += base::url::form_urlencode(wxh->as_string());
            url->set_query(query);
            reference = media_ref::to_reference(*url);
        }
        auto e = engine();
        if (!e) return std::unexpected(std::move(e.error()));
        // No origin is given, so the reference is resolved against the output folder and not
        // against a post.
        auto dist = media::media_dist(**e, reference, std::nullopt);
        if (!dist) return std::unexpected(vexa_err_chain("generate thumbnail failed", dist.error()));
        // media_dist succeeds for other files too but leaves the size empty, which would make
        // width and height meaningless here.
        if (!dist->size) return std::unexpected(::vexa::Error::msg("target is not valid image file"));
        return Value::object({{"url", Value(dist->public_url)},
                              {"width", Value(dist->size->width)},
                              {"height", Value(dist->size->height)}});
    }
};

}  // namespace

::vexa::Error vexa_err_chain(std::string_view message, const base::Error& error) {
    // A template error is built from a single text, so the whole chain of causes is written into
    // it to keep the root cause visible.
    std::string text(message);
    text += ": ";
    text += error.display_chain();
    return ::vexa::Error::msg(std::move(text));
}

// "//host/a.png" counts as external as well, since it borrows only the scheme from the page.
bool is_external_src(std::string_view src) {
    return src.starts_with("//") || src.starts_with("http://") || src.starts_with("https://");
}

::vexa::Result<Value> media(const RenderSite& engine, const ::vexa::Args& args) {
    const std::string* file = string_arg(args, "file");
    if (!file) return std::unexpected(::vexa::Error::msg("required file parameter"));
    std::optional<std::string_view> origin;
    // The origin is optional: with it, a relative `file` is looked up in the folder of that origin
    // path, and without it in the output folder.
    if (const std::string* o = string_arg(args, "__origin_path")) origin = *o;
    auto dist = media::media_dist(engine, *file, origin);
    if (!dist) return std::unexpected(vexa_err_chain("failed to reference source", dist.error()));
    return Value(std::move(dist->public_url));
}

::vexa::Result<Value> media_remote(const RenderSite& engine, const ::vexa::Args& args) {
    const std::string* src = string_arg(args, "url");
    if (!src) return std::unexpected(::vexa::Error::msg("required url parameter"));
    auto url = base::url::Url::parse(*src);
    if (!url) return std::unexpected(vexa_err_chain("invalid media source url", url.error()));
    // The check comes before any backend call, so a refused URL causes no fetch.
    if (auto allowed = check_remote(*url); !allowed) {
        return std::unexpected(vexa_err_chain("invalid media source url", allowed.error()));
    }
    auto extensions = engine.extensions();
    if (!extensions) return std::unexpected(vexa_err_chain("get media dir error", extensions.error()));
    auto dir = (*extensions)->assets_external_dir();
    if (!dir) return std::unexpected(vexa_err_chain("get media dir error", dir.error()));
    const std::string cdn_prefix = engine.site()->cdn_prefix;
    auto backend = engine.media_backend();
    if (!backend) return std::unexpected(vexa_err_chain("media backend error", backend.error()));
    // Passes on the parsed URL's own text rather than the argument, so the backend gets the same
    // form that was checked.
    auto info = (*backend)->cache_remote_url(url->href(), *dir, cdn_prefix);
    if (!info) return std::unexpected(vexa_err_chain("cache remote media failed", info.error()));
    Object out{{"url", Value(std::move(info->url))}};
    // Width and height are added only when the backend reports them, so a template must be ready
    // for either key to be absent.
    if (info->width) out.emplace("width", Value(*info->width));
    if (info->height) out.emplace("height", Value(*info->height));
    return Value(std::move(out));
}

::vexa::Result<Value> media_dimension(const RenderSite& engine, const ::vexa::Args& args) {
    const std::string* file = string_arg(args, "file");
    if (!file) return std::unexpected(::vexa::Error::msg("required file parameter"));
    auto backend = engine.media_backend();
    if (!backend) return std::unexpected(vexa_err_chain("media backend error", backend.error()));
    auto size = (*backend)->image_dimensions(*file);
    if (!size) return std::unexpected(vexa_err_chain("read file failed", size.error()));
    return size_value(*size);
}

// Binds the template names to their objects. The set may outlive the engine: a call made after
// that returns the "publish engine released" error instead of reaching a dead object.
void register_host_media_vexa(const std::shared_ptr<RenderSite>& engine, ::vexa::Vexa& te) {
    const std::weak_ptr<RenderSite> weak = engine;
    te.register_function("media_remote", std::make_shared<const FuncMediaRemote>(weak));
    te.register_function("media_dimension", std::make_shared<const FuncImageDimension>(weak));
    te.register_filter("date", std::make_shared<const FilterDate>(weak));
    te.register_filter("thumbnail", std::make_shared<const FilterThumbnail>(weak));
    te.register_function("media", std::make_shared<const FuncMediaSrc>(weak));
    te.register_function("lang", std::make_shared<const FuncLang>(weak));
}

// Gives the attributes for a local image, or none when there is nothing to replace: an external
// source, a file that could not be published, or one that is not an image.
std::optional<ImageAttrs> media_replacement(const RenderSite& engine, std::string_view src, std::string_view post_path,
                                            const util::ContentOptions& options) {
    // Decoded before the external test, so that a source with an encoded "//" or scheme is
    // recognised too.
    const std::string decoded = base::urlencode::urldecode(src);
    if (is_external_src(decoded)) return std::nullopt;
    auto dist = media::media_dist(engine, decoded, post_path);
    if (!dist) {
        // The failure ends here as a log entry, so one broken image does not surface as an error
        // to the caller.
        base::log::error(kTarget, "process media file failed: {}", dist.error().display_chain());
        return std::nullopt;
    }
    if (!dist->size) return std::nullopt;
    ImageAttrs attrs{{"width", std::to_string(dist->size->width) + "px"},
                     {"height", std::to_string(dist->size->height) + "px"}};
    // With lazy loading the helper receives the public URL and sets the attributes itself, so
    // `src` is written directly only in the other branch.
    if (options.lazy_img) {
        vantle_markdown::extend::img::update_image_lazy_load_attrs(attrs, dist->size->width, dist->size->height,
                                                                   std::move(dist->public_url));
    } else {
        attrs["src"] = std::move(dist->public_url);
    }
    return attrs;
}

}  // namespace vantle_publish_core::render::media_vexa
