/*
 * Fetches a package of the "preview" namespace into the cache folder unless it is already there.
 * The public function checks the spec and runs fetch_and_place on a worker thread, waiting for its
 * result. The archive is downloaded, unpacked into a temporary folder and only then renamed to its
 * final place, so a half-unpacked package does not appear under the final name. Failures after the
 * temporary folder is made remove it again.
 */
#include "vantle_typst/packages.hpp"

#include "base/http/client.hpp"
#include "base/http/status.hpp"
#include "unpack.hpp"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <thread>

namespace vantle_typst::packages {

namespace {

namespace fs = std::filesystem;

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool non_empty_folder(const fs::path& dir) {
    std::error_code ec;
    // A missing or unreadable folder counts as empty: is_directory gives false, or the iterator
    // starts out equal to the end.
    return fs::is_directory(dir, ec) && fs::directory_iterator(dir, ec) != fs::directory_iterator();
}

base::Result<void> fetch_and_place(const fs::path& cache_dir, const std::string& ns, const std::string& name,
                                   const std::string& version, const RegistrySettings& settings) {
    const fs::path target = package_dir(cache_dir, ns, name, version);
    std::error_code ec;
    // Existence alone is enough, with no look at the contents, because this function creates the
    // target only by renaming a finished folder.
    if (fs::exists(target, ec)) return {};
    const fs::path base_dir = target.parent_path();
    fs::create_directories(base_dir, ec);
    if (ec)
        return base::err::fail(
            fmt::format("failed to create typst package base dir {}: {}", base_dir.string(), ec.message()));
    // The temporary folder sits beside the target, so the rename is a move within one parent
    // folder and needs no copying.
    const fs::path temp = base_dir / fmt::format(".tmp-{}-{}", version, now_ms());
    fs::create_directory(temp, ec);
    if (ec)
        return base::err::fail(
            fmt::format("failed to create temporary typst package dir {}: {}", temp.string(), ec.message()));
    auto drop_temp = [&] {
        // A separate error code keeps ec intact, since the message for a failed rename is built
        // after the cleanup.
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    };

    // Version 1.2.3 of package "a" is requested as preview/a-1.2.3.tar.gz under the registry base.
    const std::string url = fmt::format("{}/{}/{}-{}.tar.gz", settings.base, ns, name, version);
    base::http::ClientRequest request;
    request.url = url;
    request.timeout = settings.timeout;
    request.max_body_size = settings.max_archive_bytes;
    auto response = base::http::fetch(request);
    if (!response) {
        drop_temp();
        return base::err::fail(
            fmt::format("failed to download typst package from {}: {}", url, response.error().display_chain()));
    }
    // A fetch that succeeds only means a response arrived; an error page must not reach the
    // unpacker.
    if (response->status < 200 || response->status > 299) {
        drop_temp();
        return base::err::fail(fmt::format("failed to download typst package from {}: http status {}", url,
                                           base::http::status_text(response->status)));
    }
    const detail::UnpackLimits limits{settings.max_entries, settings.max_unpacked_bytes};
    if (auto unpacked = detail::unpack_tar_gz(response->body, temp, limits); !unpacked) {
        drop_temp();
        return base::err::fail(
            fmt::format("failed to unpack typst package archive from {}: {}", url, unpacked.error().message()));
    }
    // A rename onto a folder that already has contents fails, which is how a download that lost
    // the race shows up here.
    fs::rename(temp, target, ec);
    if (!ec) return {};
    drop_temp();
    // Another download that finished first counts as ours.
    if (non_empty_folder(target)) return {};
    return base::err::fail(fmt::format("failed to move downloaded typst package dir {} -> {}: {}", temp.string(),
                                       target.string(), ec.message()));
}

}  // namespace

fs::path package_dir(const fs::path& cache_dir, std::string_view ns, std::string_view name, std::string_view version) {
    return cache_dir / "typst-packages" / std::string(ns) / fmt::format("{}-{}", name, version);
}

base::Result<void> download_typst_package_if_missing(const fs::path& cache_dir, std::string_view ns,
                                                     std::string_view name, std::string_view version,
                                                     const RegistrySettings& settings) {
    // Packages of other namespaces are not fetched, and this counts as success.
    if (ns != "preview") return {};
    // Name and version become part of a folder name and of the URL, so empty parts, dot names and
    // separators are refused before either is built.
    for (std::string_view part : {name, version})
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos)
            return base::err::fail(fmt::format("invalid typst package spec: @{}/{}:{}", ns, name, version));
    base::Result<void> result = base::err::fail("failed to join typst package download thread");
    try {
        // The strings are copied into the worker, while cache_dir, settings and result are used by
        // reference; that holds because join comes before this function returns.
        std::thread worker([&, ns = std::string(ns), name = std::string(name), version = std::string(version)] {
            result = fetch_and_place(cache_dir, ns, name, version, settings);
        });
        worker.join();
    } catch (const std::exception& e) {
        return base::err::fail(std::string("failed to start typst package download thread: ") + e.what());
    }
    return result;
}

}  // namespace vantle_typst::packages
