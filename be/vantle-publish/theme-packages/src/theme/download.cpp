/*
 * Fetches a theme package over HTTP into a file and hands back its path. try_download_sources
 * walks the candidate URLs, takes a file name from each and lets download_package_from_url stream
 * the body into a PackageFile, while bytes are counted and fed to a SHA-256 digest. The file stays
 * only when PackageFile::finish succeeds, so giving up earlier for slowness, size or a wrong
 * digest removes it. ThemeHttpClient supplies the connection and the limits, and it must outlive
 * the coroutines because they hold it by reference.
 */
#include "vantle_publish_core/theme/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/async/timer.hpp"
#include "base/hash/digest.hpp"
#include "base/http/async_client.hpp"
#include "base/http/streamed_exchange.hpp"
#include "base/log/log.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "base/url/url.hpp"

namespace vantle_publish_core::theme::download {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view target = "vantle_publish_core::theme::download";

// "5s", "250ms", "1.5s".
std::string duration_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + "s";
    }
    if (ms < 1000) {
        return std::to_string(ms) + "ms";
    }
    // The remainder is padded to three digits before its trailing zeros go: 1050 ms leaves 50,
    // which becomes 050 and then 05, giving "1.05s"; without the padding it would read "1.5s". The
    // remainder is not zero here, so the loop cannot empty the text.
    std::string fraction = std::to_string(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    while (fraction.ends_with('0')) {
        fraction.pop_back();
    }
    return std::to_string(ms / 1000) + "." + fraction + "s";
}

// The file being written; removed unless kept.
class PackageFile {
public:
    // From here on the object owns the path: unless finish() succeeds, the destructor removes what
    // lies there, even when create() failed. Pass only a path that belongs to this download.
    explicit PackageFile(fs::path path) : path_(std::move(path)) {}
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile() {
        fd_.reset();
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }

    base::Result<void> create() {
        // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the
        // bytes cannot end up in a file the link points to.
        fd_ = base::os::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd_) {
            return std::unexpected(base::Error(std::strerror(errno)).context("create target theme file failed"));
        }
        return {};
    }

    base::Result<void> write(std::string_view bytes) {
        // write may take fewer bytes than offered, so the part written is dropped from the view
        // and the rest is tried again. A call interrupted by a signal is repeated with the same
        // bytes.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::unexpected(base::Error(std::strerror(errno)).context("write theme package failed"));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    base::Result<fs::path> finish() {
        // The order matters: fsync forces the data to storage, the checked close reports errors
        // that show only then, and kept_ is set last. If either step fails, the destructor still
        // removes the file.
        if (::fsync(fd_.get()) != 0) {
            return std::unexpected(base::Error(std::strerror(errno)).context("flush theme package failed"));
        }
        if (const int code = fd_.close_checked(); code != 0) {
            return std::unexpected(base::Error(std::strerror(code)).context("flush theme package failed"));
        }
        kept_ = true;
        return path_;
    }

private:
    fs::path path_;
    base::os::UniqueFd fd_;
    bool kept_ = false;
};

std::string too_slow(std::uint64_t received, const ThemePackageLimits& limits) {
    return "theme download too slow: received " + std::to_string(received) + " bytes in " +
           duration_text(limits.warmup_window) + ", need at least " + std::to_string(limits.warmup_min_bytes) +
           " within warmup";
}

}  // namespace

ThemeHttpClient::ThemeHttpClient(std::unique_ptr<base::http::AsyncClient> client, ThemePackageLimits limits,
                                 std::optional<fs::path> ca_file)
    : client_(std::move(client)), limits_(limits), ca_file_(std::move(ca_file)) {}
// The special members are defined here because the header only declares AsyncClient, and
// unique_ptr needs the complete type to delete it. A moved-from object holds no client, so
// client() must not be called on it.
ThemeHttpClient::ThemeHttpClient(ThemeHttpClient&&) noexcept = default;
ThemeHttpClient& ThemeHttpClient::operator=(ThemeHttpClient&&) noexcept = default;
ThemeHttpClient::~ThemeHttpClient() = default;

// Only the connect time-out travels with the request; the limits on head, warm-up, stall and size
// are enforced by download_package_from_url while it reads.
base::http::ClientRequest ThemeHttpClient::get(std::string url) const {
    base::http::ClientRequest request;
    request.url = std::move(url);
    request.headers.set("User-Agent", "vantle publish");
    request.connect_timeout = limits_.connect_timeout;
    request.https_redirects_only = true;
    request.ca_file = ca_file_;
    return request;
}

base::Result<ThemeHttpClient> build_theme_http_client(ThemePackageLimits limits, std::optional<fs::path> ca_file) {
    // An exception thrown while the client is made becomes an error result, like the other
    // failures here.
    try {
        return ThemeHttpClient(std::make_unique<base::http::AsyncClient>(), limits, std::move(ca_file));
    } catch (const std::exception& e) {
        return std::unexpected(base::Error(e.what()).context("make theme request client failed"));
    }
}

base::Result<std::string> file_name_from_url(std::string_view url) {
    auto parsed = base::url::Url::parse(url);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()).context("parse download URL failed: " + std::string(url)));
    }
    const auto segments = parsed->path_segments();
    // An opaque path has no segments to choose from, and a path that ends in a slash has an empty
    // last one: /themes/a.zip gives a.zip, /themes/ fails.
    if (parsed->has_opaque_path() || segments.empty() || segments.back().empty()) {
        return base::err::fail("match file name from URL failed: " + std::string(url));
    }
    return segments.back();
}

boost::asio::awaitable<base::Result<fs::path>> download_package_from_url(ThemeHttpClient& client, std::string url,
                                                                         fs::path download_dir, std::string file_name,
                                                                         std::optional<std::string> sha256) {
    const ThemePackageLimits& limits = client.limits();
    const fs::path path = download_dir / file_name;
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow it, so even a dangling link is
    // found and removed; left in place, it would make create() fail on O_NOFOLLOW.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec) {
        fs::remove(path, ec);
        if (ec) {
            co_return std::unexpected(base::Error(ec.message()).context("remove old theme file failed"));
        }
    }
    // The file is made before the request starts, so an unwritable folder fails without any
    // traffic.
    PackageFile file(path);
    if (auto created = file.create(); !created) {
        co_return std::unexpected(std::move(created.error()));
    }
    auto exchange = base::http::StreamedExchange::start(client.client(), client.get(url));
    // The result has two layers: the outer one fails when the time-out runs out, the inner one
    // when the request itself fails. The outer must be checked before the inner is read.
    auto head = co_await base::async::timeout(limits.response_head, exchange->head());
    if (!head) {
        co_return std::unexpected(std::move(head.error()).context("request theme package timed out during warmup"));
    }
    if (!*head) {
        co_return std::unexpected(std::move(head->error()).context("request theme package failed"));
    }
    const unsigned status = (*head)->status;
    if (status < 200 || status > 299) {
        co_return base::err::fail("request theme package failed, server response: " + std::to_string(status) +
                                  ", url: " + url);
    }
    base::hash::Digest digest(base::hash::Algorithm::Sha256);
    // The window opens after the head has arrived, so a slow head does not eat into the warm-up
    // time.
    const Clock::time_point warmup_end = Clock::now() + limits.warmup_window;
    std::uint64_t received = 0;
    for (;;) {
        const bool warming = received < limits.warmup_min_bytes;
        const auto now = Clock::now();
        // Past the end of the window the remaining time would be zero or negative, so this check
        // must come before the wait is computed.
        if (warming && now >= warmup_end) {
            co_return base::err::fail(too_slow(received, limits));
        }
        // During warm-up the wait shrinks with the window: with the defaults, 1000 bytes after 2 s
        // leave at most 3 s for the next piece. Once 4096 bytes are in, each piece may take the
        // full stall limit of 5 s again.
        const auto wait = warming ? std::min<Clock::duration>(warmup_end - now, limits.stall_limit)
                                  : Clock::duration(limits.stall_limit);
        auto piece = co_await base::async::timeout(wait, exchange->next());
        if (!piece) {
            if (received < limits.warmup_min_bytes) {
                co_return base::err::fail(too_slow(received, limits));
            }
            co_return base::err::fail("theme download stalled: no data for " + duration_text(limits.stall_limit) +
                                      " after " + std::to_string(received) + " bytes");
        }
        if (!*piece) {
            co_return std::unexpected(std::move(piece->error()).context("receive theme package partial failed"));
        }
        // An empty optional marks the end of the body. The warm-up minimum is not applied to it,
        // so a complete package of 1000 bytes is accepted.
        if (!**piece) {
            break;
        }
        const std::string& bytes = ***piece;
        received += bytes.size();
        // Tested before the piece is hashed or written, so the file never grows beyond the limit.
        // A package of exactly max_download_bytes still passes.
        if (received > limits.max_download_bytes) {
            co_return base::err::fail("theme package larger than " + std::to_string(limits.max_download_bytes) +
                                      " bytes");
        }
        digest.update(bytes);
        if (auto written = file.write(bytes); !written) {
            co_return std::unexpected(std::move(written.error()));
        }
    }
    // A success status with no body at all would otherwise leave an empty file as the package.
    if (received == 0) {
        co_return base::err::fail("theme download empty");
    }
    // The digest covers the bytes as received. The comparison comes before finish(), so a mismatch
    // also removes the file; white space around the expected value is ignored.
    if (sha256) {
        const std::string actual = digest.finish_hex();
        if (!base::text::eq_ignore_ascii_case(actual, base::text::trim(*sha256))) {
            co_return base::err::fail("theme package sha256 mismatch: expected " + *sha256 + ", got " + actual);
        }
    }
    co_return file.finish();
}

boost::asio::awaitable<base::Result<fs::path>> try_download_sources(ThemeHttpClient& client,
                                                                    std::vector<std::string> urls,
                                                                    fs::path download_dir,
                                                                    std::optional<std::string> sha256) {
    if (urls.empty()) {
        co_return base::err::fail("no download URLs provided");
    }
    const std::size_t count = urls.size();
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < count; ++i) {
        // Blank entries keep their place in the numbering: for a blank followed by one URL,
        // messages say [2/2].
        const std::string url(base::text::trim(urls[i]));
        if (url.empty()) {
            continue;
        }
        const std::string position = "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "]";
        base::log::info(target, "download theme package from {} {}", position, url);
        auto file_name = file_name_from_url(url);
        // A URL that yields no file name ends the whole run, whereas a failed download only moves
        // on to the next URL.
        if (!file_name) {
            co_return std::unexpected(std::move(file_name.error()));
        }
        // sha256 is passed as a copy, because the next source must be held to the same digest if
        // this one fails.
        auto downloaded = co_await download_package_from_url(client, url, download_dir, *file_name, sha256);
        if (downloaded) {
            co_return std::move(*downloaded);
        }
        const std::string detail = downloaded.error().display_chain();
        base::log::warn(target, "theme download failed from {} ({}): {}", position, url, detail);
        failures.push_back(position + " " + url + ": " + detail);
    }
    // A success would have returned already, so an empty list means that every entry was blank.
    if (failures.empty()) {
        co_return base::err::fail("no valid download URLs");
    }
    std::string lines;
    for (const auto& line : failures) {
        lines += (lines.empty() ? "" : "\n") + line;
    }
    co_return base::err::fail("all theme download sources failed:\n" + lines);
}

}  // namespace vantle_publish_core::theme::download
