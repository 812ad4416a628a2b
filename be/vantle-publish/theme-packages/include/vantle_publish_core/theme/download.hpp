#pragma once
// Theme package downloads: candidate URLs tried in order, each held to limits on the response
// head, the warm-up throughput, silence between pieces and the package size; the body streams to
// a file in the downloads folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "base/http/client.hpp"

namespace base::http {
class AsyncClient;
}

namespace vantle_publish_core::theme::download {

struct ThemePackageLimits {
    std::chrono::milliseconds connect_timeout{5000};
    // From sending the request until status and headers have arrived.
    std::chrono::milliseconds response_head{5000};
    // After the head, `warmup_min_bytes` must arrive within this window.
    std::chrono::milliseconds warmup_window{5000};
    std::uint64_t warmup_min_bytes = 4096;
    // Longest wait for the next piece once the warm-up minimum has arrived.
    std::chrono::milliseconds stall_limit{5000};
    std::uint64_t max_download_bytes = 256ull << 20;
    std::uint64_t max_unpacked_bytes = 1ull << 30;
    std::size_t max_entries = 100'000;
};

// The client of one install: metadata and package requests ("vantle publish", the connect
// time-out of the limits, redirects from https to https only).
class ThemeHttpClient {
public:
    // With `ca_file`, https servers are trusted through the certificates of that PEM file only.
    ThemeHttpClient(std::unique_ptr<base::http::AsyncClient> client, ThemePackageLimits limits,
                    std::optional<std::filesystem::path> ca_file = std::nullopt);
    ThemeHttpClient(ThemeHttpClient&&) noexcept;
    ThemeHttpClient& operator=(ThemeHttpClient&&) noexcept;
    ~ThemeHttpClient();

    base::http::AsyncClient& client() { return *client_; }
    const ThemePackageLimits& limits() const { return limits_; }
    base::http::ClientRequest get(std::string url) const;

private:
    std::unique_ptr<base::http::AsyncClient> client_;
    ThemePackageLimits limits_;
    std::optional<std::filesystem::path> ca_file_;
};

base::Result<ThemeHttpClient> build_theme_http_client(ThemePackageLimits limits = {},
                                                      std::optional<std::filesystem::path> ca_file = std::nullopt);

// The last path segment of the URL as written (not decoded).
base::Result<std::string> file_name_from_url(std::string_view url);

// The first URL whose package arrives completes the run; blank entries are skipped but counted.
// With `sha256` (hexadecimal, any case) the package's digest must match it.
boost::asio::awaitable<base::Result<std::filesystem::path>> try_download_sources(
    ThemeHttpClient& client, std::vector<std::string> urls, std::filesystem::path download_dir,
    std::optional<std::string> sha256 = std::nullopt);

boost::asio::awaitable<base::Result<std::filesystem::path>> download_package_from_url(
    ThemeHttpClient& client, std::string url, std::filesystem::path download_dir, std::string file_name,
    std::optional<std::string> sha256);

}  // namespace vantle_publish_core::theme::download
