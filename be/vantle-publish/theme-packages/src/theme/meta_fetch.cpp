// The registry's metadata documents: their URLs, reading, fetching with fallback and checks.

#include "base/async/timer.hpp"
#include "base/http/streamed_exchange.hpp"
#include "base/json/form.hpp"
#include "base/log/log.hpp"
#include "base/text/charset.hpp"
#include "base/text/white_space.hpp"
#include "theme/meta.hpp"
#include "vantle_publish_core/theme/download.hpp"

namespace vantle_publish_core::theme::meta {

namespace form = base::json::form;

namespace {

// Log target shared by the warnings below.
constexpr std::string_view target = "vantle_publish_core::theme::meta";

// Joins the path to every configured base in the order configured_cdn_bases returns them, so
// callers can treat the result as a fallback order. Nothing is put between base and path, so the
// path brings its own leading slash. When no base can be had, that error passes through unchanged.
base::Result<std::vector<std::string>> urls_on_bases(const AssetCdnSettings& cdn, const std::string& path) {
    auto bases = configured_cdn_bases(cdn);
    if (!bases) {
        return std::unexpected(std::move(bases.error()));
    }
    std::vector<std::string> urls;
    for (const std::string& base : *bases) {
        urls.push_back(base + path);
    }
    return urls;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        // The separator depends on what has been gathered so far, so the first line gets none and
        // the text has no trailing newline.
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

// One document: the head within the limit, then the whole body as text.
boost::asio::awaitable<base::Result<FetchedMeta>> fetch_one(download::ThemeHttpClient& client, const std::string& url) {
    auto exchange = base::http::StreamedExchange::start(client.client(), client.get(url));
    // The deadline covers only the wait for the head. Two results are nested here: the outer one
    // fails when time runs out, the inner one when the request itself fails, and each gets its own
    // context text.
    auto head = co_await base::async::timeout(client.limits().response_head, exchange->head());
    if (!head) {
        co_return std::unexpected(std::move(head.error()).context("meta fetch timed out"));
    }
    if (!*head) {
        co_return std::unexpected(std::move(head->error()).context("meta fetch request failed"));
    }
    const unsigned status = (*head)->status;
    if (status < 200 || status > 299) {
        co_return base::err::fail("meta fetch failed: status " + std::to_string(status) + ", url: " + url);
    }
    std::string body;
    for (;;) {
        // Three outcomes: an error, an empty optional at the end of the body, or another piece to
        // append.
        auto piece = co_await exchange->next();
        if (!piece) {
            co_return std::unexpected(std::move(piece.error()).context("read meta response failed"));
        }
        if (!*piece) {
            break;
        }
        body += **piece;
        // Checked after each append, so an endless body is stopped within one piece of the limit.
        // A body of exactly the limit still passes.
        if (body.size() > client.limits().max_download_bytes) {
            co_return base::err::fail("read meta response failed: more than " +
                                      std::to_string(client.limits().max_download_bytes) + " bytes");
        }
    }
    std::optional<std::string> charset;
    if (auto content_type = (*head)->headers.get("Content-Type")) {
        charset = base::http::content_type_charset(*content_type);
    }
    // Decoding comes before parsing because the error text and the reader both work on the decoded
    // form. With charset ISO-8859-1, the byte E9 becomes C3 A9.
    const std::string text = base::text::decode_to_utf8(body, charset);
    auto meta = parse_theme_meta(text);
    if (!meta) {
        // The whole decoded document goes into the context, so it also shows up in the warning and
        // in the final error of fetch_json_with_fallback.
        co_return std::unexpected(
            std::move(meta.error()).context("deserialize meta JSON failed from " + url + ": " + text));
    }
    co_return FetchedMeta{std::move(*meta), url};
}

}  // namespace

// The tag argument carries only a type. Because ThemeMeta is its template argument,
// argument-dependent lookup reaches this namespace and can find the overload. The record is a
// local static, built once on the first call and shared afterwards.
const form::Record<ThemeMeta>& form_record(std::type_identity<ThemeMeta>) {
    static const form::Record<ThemeMeta> record{"ThemeMeta",
                                                {
                                                    form::required<&ThemeMeta::name>("name"),
                                                    form::required<&ThemeMeta::owner>("owner"),
                                                    form::required<&ThemeMeta::version>("version"),
                                                    form::optional<&ThemeMeta::description>("description"),
                                                    form::optional<&ThemeMeta::demo>("demo"),
                                                    form::optional<&ThemeMeta::cover>("cover"),
                                                    form::defaulted<&ThemeMeta::screenshots>("screenshots"),
                                                    form::required<&ThemeMeta::download_urls>("download_urls"),
                                                    form::optional<&ThemeMeta::sha256>("sha256"),
                                                }};
    return record;
}

// Turns a read error into text with the input at hand. Whether download_urls holds anything usable
// is left to validate_download_urls.
base::Result<ThemeMeta> parse_theme_meta(std::string_view text) {
    auto read = form::read<ThemeMeta>(text);
    if (!read) {
        return base::err::fail(form::failure_text(text, read.error()));
    }
    return std::move(*read);
}

// Takes off every leading lower-case v, so "vv1.2.0" gives "1.2.0", while "V1.2.0" stays as it is.
// The result is not checked to be a version.
std::string normalize_version(std::string_view version) {
    while (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    return std::string(version);
}

// The owner segment is fixed, whatever owner a ThemeRef names. The name enters the path unescaped;
// names accepted by parse_theme_ref hold only letters, digits and hyphens.
base::Result<std::vector<std::string>> latest_meta_urls(const AssetCdnSettings& cdn, std::string_view name) {
    return urls_on_bases(cdn, "/themes/vantle/" + std::string(name) + "/latest.json");
}

// The version is used as given: "1.2.0" leads to ".../1.2.0/meta.json", and a leading v would
// become part of the path unless normalize_version removed it first.
base::Result<std::vector<std::string>> version_meta_urls(const AssetCdnSettings& cdn, std::string_view name,
                                                         std::string_view version) {
    return urls_on_bases(cdn, "/themes/vantle/" + std::string(name) + "/" + std::string(version) + "/meta.json");
}

// Tries the URLs one at a time; a bad status, a timeout and an unreadable document all lead to the
// next one. The list and label are taken by value so that they live in the coroutine frame across
// suspensions, while the client must outlive the call. An empty list fails with no entries after
// the heading.
boost::asio::awaitable<base::Result<FetchedMeta>> fetch_json_with_fallback(download::ThemeHttpClient& client,
                                                                           std::vector<std::string> urls,
                                                                           std::string label) {
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string& url = urls[i];
        if (i > 0) {
            base::log::warn(target, "{} failed on prior URL, trying fallback: {}", label, url);
        }
        auto fetched = co_await fetch_one(client, url);
        if (fetched) {
            co_return std::move(*fetched);
        }
        // The full chain is kept for both uses: the warning now and the combined error if no later
        // URL succeeds.
        const std::string chain = fetched.error().display_chain();
        base::log::warn(target, "fetch {} from {} failed: {}", label, url, chain);
        failures.push_back(url + ": " + chain);
    }
    co_return base::err::fail("fetch " + label + " failed on all URLs:\n" + join_lines(failures));
}

// One non-blank entry is enough; its form is not looked at, and blank entries beside it are
// tolerated. An empty list and a list of blanks fail alike.
base::Result<void> validate_download_urls(const ThemeMeta& meta, std::string_view source_url) {
    for (const auto& url : meta.download_urls) {
        if (!base::text::trim(url).empty()) {
            return {};
        }
    }
    return base::err::fail("theme meta has no download_urls: " + std::string(source_url));
}

// A mismatch is only logged and never stops the install. The comparison is case-sensitive and
// leaves the version out.
void warn_meta_theme_ref_mismatch(const ThemeMeta& meta, const ThemeRef& ref) {
    if (meta.owner != ref.owner) {
        base::log::warn(target, "theme meta owner mismatch: meta={} ref={}", meta.owner, ref.owner);
    }
    if (meta.name != ref.name) {
        base::log::warn(target, "theme meta name mismatch: meta={} ref={}", meta.name, ref.name);
    }
}

}  // namespace vantle_publish_core::theme::meta
