/*
 * Turns a language name into a parsed grammar, read from a disk cache that is filled from the
 * asset CDN when needed. The loader looks up version and URLs in the package index, tries the
 * cached folder, and otherwise downloads, checks and unpacks an archive and loads it from disk.
 * Without a usable index it builds URLs from the CDN settings and a fallback version. Threads
 * share an in-memory index, a set of failed languages and two gates, which stop them from
 * repeating the same fetch side by side. The calling thread blocks while such work runs.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/async/runtime.hpp"
#include "base/hash/digest.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "render/code_highlight/packages/network.hpp"
#include "render/code_highlight/packages/unpack.hpp"
#include "vantle_publish_core/render/code_highlight/packages.hpp"

namespace vantle_publish_core::render::code_highlight::packages {

namespace {

namespace fs = std::filesystem;
using base::log::Level;
using Clock = std::chrono::steady_clock;

constexpr std::string_view cdn_path = "packages/highlight";
// 8 * 1048576 = 8388608 bytes; a file of exactly this size still passes. The cap covers the index,
// manifest and syntax files read from disk, while downloads are bounded by options_.limits.
constexpr std::uint64_t max_local_file_bytes = 8u << 20;

// Strips the whole run of slashes, so "/srv/app//" gives "/srv/app" and "/" gives an empty string.
// Callers can then append "/..." without doubling the separator.
std::string without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// ".", "..", and texts with "/" or "\" cannot name one folder of the cache.
bool is_one_segment(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string_view::npos;
}

// The size is checked before the file is opened, so an oversized file is never pulled into memory.
// A missing file already fails at file_size and comes back as an error, which the cache readers
// take as a miss.
Result<std::string> read_small_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()));
    }
    if (size > max_local_file_bytes) {
        return base::err::fail("file too large");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return base::err::fail("cannot open");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Measured on the steady clock, so changes to the system time cannot skew it. The cast cuts off
// fractions: 1.9 ms is reported as 1.
long long elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string join(const std::vector<std::string>& items, std::string_view between) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : std::string(between)) + item;
    }
    return out;
}

}  // namespace

HighlightPackageOptions HighlightPackageOptions::for_work_dir(std::string_view work_dir, AssetCdnSettings cdn) {
    HighlightPackageOptions options;
    options.cache_dir = without_trailing_slashes(work_dir) + "/__vantle/cache/vnkp-packages/highlight";
    options.cdn = std::move(cdn);
    return options;
}

// The folder name must equal the top name that download_package hands to the unpacker, since
// load_from_cache looks for the result here. Language "rust" with version "1.2.0" gives
// "<cache_dir>/rust-1.2.0".
std::string HighlightPackageOptions::package_dir(std::string_view language, std::string_view version) const {
    return cache_dir + "/" + std::string(language) + "-" + std::string(version);
}

std::string HighlightPackageOptions::index_cache_path() const {
    return without_trailing_slashes(cache_dir) + "/index.json";
}

// Gives one URL per configured base, in the order of the bases, for example
// "<base>/packages/highlight/rust-1.2.0.tar.gz". If the bases cannot be determined the list is
// empty, and download_package later reports that as an error.
std::vector<std::string> fallback_package_download_urls(const AssetCdnSettings& cdn, std::string_view language,
                                                        std::string_view version) {
    const std::string path =
        std::string(cdn_path) + "/" + std::string(language) + "-" + std::string(version) + ".tar.gz";
    std::vector<std::string> urls;
    for (const std::string& base : configured_cdn_bases(cdn).value_or(std::vector<std::string>{})) {
        urls.push_back(base + "/" + path);
    }
    return urls;
}

HighlightPackageLoader::HighlightPackageLoader(HighlightPackageOptions options) : options_(std::move(options)) {}

// An empty optional means no highlighting for this language, whatever the cause; the reason goes
// to the log only. Surrounding white space is dropped, but case is kept, so "Rust" does not match
// an index entry "rust".
std::optional<Grammar> HighlightPackageLoader::provide(std::string_view requested) {
    const std::string language(base::text::trim(requested));
    if (!is_one_segment(language)) {
        return std::nullopt;
    }
    {
        // A language whose download failed is not tried again by this loader. The lock covers just
        // the lookup, so no thread holds it during file or network work.
        std::lock_guard lock(failed_mutex_);
        if (failed_.contains(language)) {
            base::log::event(Level::Debug, log_target, "highlight package: skip highlight",
                             {{"lang", language}, {"reason", "download_failed"}});
            return std::nullopt;
        }
    }
    // Any index that parses skips the fetch here, even one with another abi. resolve_package then
    // ignores that index, and the fetch is tried later, in download_and_install_inner. A failed
    // fetch is only logged, because the fallback URLs may still work.
    if (!read_index_cache()) {
        if (auto fetched = fetch_and_cache_index(); !fetched) {
            base::log::event(Level::Warn, log_target, "highlight package: index unavailable, may use fallback URLs",
                             {{"lang", language}, {"error", fetched.error().display_chain()}});
        }
    }
    auto package = resolve_package(language);
    if (!package) {
        base::log::event(Level::Debug, log_target, "highlight package: skip highlight (lang not listed in index.json)",
                         {{"lang", language}, {"reason", "not_in_index"}, {"index_path", options_.index_cache_path()}});
        return std::nullopt;
    }
    // The version is part of the folder name, so when the index moves from 1.0 to 1.1 the old
    // folder no longer matches and a download follows.
    if (auto grammar = load_from_cache(language, package->version)) {
        base::log::event(Level::Debug, log_target, "highlight package: disk cache hit",
                         {{"lang", language},
                          {"version", package->version},
                          {"cache_dir", options_.package_dir(language, package->version)}});
        return grammar;
    }
    return download_and_install(language, *package);
}

// Lets one thread per language do the download while others wait for its outcome. Languages do not
// block one another, because the mutex is held only to read or change the gate, not during the
// download.
std::optional<Grammar> HighlightPackageLoader::download_and_install(const std::string& language,
                                                                    const ResolvedPackage& package) {
    {
        std::unique_lock lock(download_gate_.mutex);
        for (;;) {
            // The finished outcome is looked up first, so late callers and woken waiters take the
            // same path. Nothing here removes an entry: after a success the grammar is read from
            // disk, after a failure the answer stays empty.
            if (auto done = download_gate_.finished.find(language); done != download_gate_.finished.end()) {
                const bool ok = done->second;
                lock.unlock();
                return ok ? load_from_cache(language, package.version) : std::nullopt;
            }
            if (download_gate_.in_flight.contains(language)) {
                const auto start = Clock::now();
                // The wait releases the mutex, and the predicate guards against spurious wakeups.
                // The loop then starts over, because the outcome has to be read from finished.
                download_gate_.changed.wait(lock, [&] {
                    return !download_gate_.in_flight.contains(language) || download_gate_.finished.contains(language);
                });
                base::log::event(Level::Debug, log_target, "highlight package: waited for in-flight package download",
                                 {{"lang", language}, {"wait_ms", elapsed_ms(start)}});
                continue;
            }
            // Marked under the same lock that found no entry, so two threads cannot both become
            // the downloader.
            download_gate_.in_flight.insert(language);
            break;
        }
    }
    auto installed = download_and_install_inner(language);
    {
        // Both changes happen under one lock. If the language left in_flight before its outcome
        // was recorded, a woken waiter would find neither and start a second download.
        std::lock_guard lock(download_gate_.mutex);
        download_gate_.in_flight.erase(language);
        download_gate_.finished[language] = installed.has_value();
    }
    download_gate_.changed.notify_all();
    if (!installed) {
        base::log::event(
            Level::Warn, log_target, "highlight package: remote fetch failed",
            {{"lang", language}, {"version", package.version}, {"error", installed.error().display_chain()}});
        // Makes later calls to provide stop at their first check, before they touch the index or
        // the disk.
        std::lock_guard lock(failed_mutex_);
        failed_.insert(language);
        return std::nullopt;
    }
    base::log::event(Level::Info, log_target, "highlight package: install ok",
                     {{"lang", language}, {"version", package.version}});
    // Uses the version that was really installed. It can differ from package.version when the
    // first lookup used the fallback version and the index became available afterwards.
    return load_from_cache(language, *installed);
}

// Returns the version it installed, or an error if the package cannot be loaded afterwards. It
// looks the language up again instead of taking the caller's package, since the index may have
// arrived in between.
Result<std::string> HighlightPackageLoader::download_and_install_inner(const std::string& language) {
    if (auto index = fetch_and_cache_index(); !index) {
        base::log::event(Level::Warn, log_target, "highlight package: index refresh failed before package download",
                         {{"lang", language}, {"error", index.error().display_chain()}});
    }
    auto package = resolve_package(language);
    if (!package) {
        return base::err::fail("lang " + language + " not listed in highlight index.json");
    }
    // resolve_package checks versions taken from the index, but passes options_.fallback_version
    // through as it is. This covers that route before the version becomes part of a folder name.
    if (!is_one_segment(package->version)) {
        return base::err::fail("lang " + language + " not listed in highlight index.json");
    }
    auto work = [&] { return download_package(language, *package); };
    // On an IO thread of the runtime the work moves to a thread of its own. This call still waits
    // for it to end, so the references captured by the lambda stay valid.
    const bool off_runtime = options_.runtime && options_.runtime->on_io_thread();
    if (auto done = off_runtime ? run_on_http_thread(work) : work(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // Unpacking without an error does not prove that the archive holds a usable manifest and
    // syntax file. A trial load decides, so success means that the grammar could be read back.
    if (!load_from_cache(language, package->version)) {
        return base::err::fail("highlight package extracted but manifest/syntax missing for " + language);
    }
    return package->version;
}

// The order matters: URLs are filtered before any request, and the digest is checked before
// anything is unpacked. An error at any step ends the install with that error.
Result<void> HighlightPackageLoader::download_package(const std::string& language, const ResolvedPackage& package) {
    const auto start = Clock::now();
    base::log::event(Level::Info, log_target, "highlight package: remote fetch start",
                     {{"kind", "package"},
                      {"lang", language},
                      {"version", package.version},
                      {"url_count", package.download_urls.size()},
                      {"timeout_secs", options_.limits.request_timeout.count() / 1000}});
    // The index is the CDN's own document; a package is fetched from the CDN only.
    std::vector<std::string> urls;
    // A refused URL is dropped and the rest keep their order, so one foreign entry does not spoil
    // a package that also has a CDN URL.
    for (const auto& url : package.download_urls) {
        if (is_on_cdn_origin(options_.cdn, url, {})) {
            urls.push_back(url);
            continue;
        }
        base::log::event(Level::Warn, log_target, "highlight package: download URL refused, not on the asset CDN",
                         {{"lang", language}, {"url", url}});
    }
    if (urls.empty()) {
        return base::err::fail("highlight package download URLs not on the asset CDN: " + language);
    }
    auto archive = download_bytes_with_fallback(urls, language, options_.limits.max_archive_bytes,
                                                options_.limits.request_timeout);
    if (!archive) {
        return std::unexpected(std::move(archive.error()));
    }
    // The digest is optional, and packages resolved through the fallback carry none. White space
    // and letter case are ignored, so " AB12 " matches "ab12". A mismatch ends the install without
    // trying the remaining URLs.
    if (package.sha256) {
        const std::string expected(base::text::trim(*package.sha256));
        const std::string actual = base::hash::sha256_hex(archive->body);
        if (!base::text::eq_ignore_ascii_case(expected, actual)) {
            return std::unexpected(base::Error("expected " + *package.sha256 + ", got " + actual)
                                       .context("highlight package sha256 mismatch for " + language));
        }
    }
    std::error_code ec;
    // A folder that already exists is not an error here, so repeated installs pass.
    fs::create_directories(options_.cache_dir, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("create highlight package cache root failed"));
    }
    const std::string top = language + "-" + package.version;
    if (auto unpacked = unpack_package(archive->body, options_.cache_dir, top,
                                       UnpackLimits{options_.limits.max_unpacked_bytes, options_.limits.max_entries});
        !unpacked) {
        return std::unexpected(std::move(unpacked.error()).context("unpack highlight package tar.gz failed"));
    }
    base::log::event(Level::Info, log_target, "highlight package: remote fetch ok",
                     {{"kind", "package"},
                      {"lang", language},
                      {"version", package.version},
                      {"url", archive->url},
                      {"elapsed_ms", elapsed_ms(start)},
                      {"bytes", archive->body.size()},
                      {"cache_dir", options_.package_dir(language, package.version)}});
    return {};
}

// Each failure gives an empty optional, which provide treats as a cache miss and answers with a
// download. A damaged folder is therefore handled like an absent one.
std::optional<Grammar> HighlightPackageLoader::load_from_cache(std::string_view language,
                                                               std::string_view version) const {
    // Both values go into a path, so neither may name a parent folder or a nested one.
    if (!is_one_segment(language) || !is_one_segment(version)) {
        return std::nullopt;
    }
    const fs::path folder = without_trailing_slashes(options_.package_dir(language, version));
    auto manifest_text = read_small_file(folder / "manifest.json");
    if (!manifest_text) {
        return std::nullopt;
    }
    auto manifest = parse_manifest(*manifest_text);
    if (!manifest) {
        return std::nullopt;
    }
    if (manifest->abi != abi_tag) {
        base::log::event(Level::Warn, log_target, "highlight package: unsupported manifest abi",
                         {{"lang", language}, {"abi", manifest->abi}});
        return std::nullopt;
    }
    const fs::path syntax_file(manifest->syntax_file);
    // Joining an absolute path with operator/ would replace the package folder altogether, so such
    // a path is refused before the join.
    if (manifest->syntax_file.empty() || syntax_file.is_absolute()) {
        return std::nullopt;
    }
    // Compares whole path parts: "../x" and "a/../b" are refused, while a name such as "a..b"
    // passes.
    for (const auto& part : syntax_file) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    auto text = read_small_file(folder / syntax_file);
    if (!text) {
        return std::nullopt;
    }
    auto grammar = parse_sublime_syntax(*text);
    if (!grammar) {
        return std::nullopt;
    }
    return std::move(*grammar);
}

// A usable index has the final word: a language it does not list yields nothing, and no fallback
// URL is tried. The fallback applies only when the index cannot be read or has another abi.
std::optional<ResolvedPackage> HighlightPackageLoader::resolve_package(std::string_view language) {
    auto index = read_index_cache();
    if (index && index->abi == abi_tag) {
        for (const auto& entry : index->packages) {
            // The first entry for the language decides, even if it turns out to be unusable; later
            // duplicates are not considered.
            if (entry.lang != language) {
                continue;
            }
            ResolvedPackage package;
            package.version = entry.version;
            package.sha256 = entry.sha256;
            // Blank URLs are dropped here, so an entry that holds only "" or spaces counts as
            // having none.
            for (const auto& url : entry.download_urls) {
                if (auto trimmed = base::text::trim(url); !trimmed.empty()) {
                    package.download_urls.emplace_back(trimmed);
                }
            }
            if (package.download_urls.empty()) {
                base::log::event(Level::Debug, log_target, "highlight package: index entry has no download URLs",
                                 {{"lang", language}, {"reason", "empty_download_urls"}});
                return std::nullopt;
            }
            // A version that is not one folder name cannot be installed: as if not listed.
            if (!is_one_segment(package.version)) {
                return std::nullopt;
            }
            return package;
        }
        return std::nullopt;
    }
    base::log::event(Level::Debug, log_target, "highlight package: resolve via fallback URLs",
                     {{"lang", language}, {"reason", "index_unavailable"}});
    return ResolvedPackage{options_.fallback_version,
                           fallback_package_download_urls(options_.cdn, language, options_.fallback_version),
                           std::nullopt};
}

// The in-memory copy wins over the file. The abi is not checked here, so callers that rely on the
// entries must compare it with abi_tag themselves. A copy read from disk is not kept, and the next
// call reads the file again while the slot is empty.
Result<HighlightPackageIndex> HighlightPackageLoader::read_index_cache() const {
    {
        // The lock ends before the file is read; the index is copied out while it is held, so a
        // later store cannot change what the caller got.
        std::lock_guard lock(index_slot_mutex_);
        if (index_slot_) {
            return *index_slot_;
        }
    }
    const std::string path = options_.index_cache_path();
    auto text = read_small_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()).context("read highlight index cache: " + path));
    }
    auto index = parse_index(*text);
    if (!index) {
        return std::unexpected(std::move(index.error()).context("parse highlight index cache failed"));
    }
    return index;
}

void HighlightPackageLoader::store_index_cache(HighlightPackageIndex index) {
    std::lock_guard lock(index_slot_mutex_);
    index_slot_ = std::move(index);
}

// Goes to the network only if no cached index with the right abi exists; a valid cached one is
// returned as it is, without asking for a newer one.
Result<HighlightPackageIndex> HighlightPackageLoader::fetch_and_cache_index() {
    if (auto index = read_index_cache(); index && index->abi == abi_tag) {
        base::log::event(Level::Debug, log_target, "highlight package: index cache hit",
                         {{"path", options_.index_cache_path()}});
        return index;
    }
    if (auto fetched = ensure_index_remote_fetched(); !fetched) {
        base::log::event(Level::Warn, log_target, "highlight package: remote index fetch failed, using fallback URLs",
                         {{"error", fetched.error().display_chain()}});
    }
    // The cache is read again whatever the fetch returned, and this second look alone decides the
    // result.
    if (auto index = read_index_cache(); index && index->abi == abi_tag) {
        return index;
    }
    return base::err::fail("highlight package index unavailable");
}

// Sends one index fetch through the gate. The state moves from NotStarted to InFlight and then to
// Done or Failed, and nothing here moves it back, so later callers get the stored outcome without
// a request.
Result<void> HighlightPackageLoader::ensure_index_remote_fetched() {
    std::unique_lock lock(index_gate_.mutex);
    for (;;) {
        switch (index_gate_.state) {
            case IndexGate::State::NotStarted: {
                index_gate_.state = IndexGate::State::InFlight;
                // The fetch runs unlocked, so other threads can enter, see InFlight and wait. The
                // state was set before this, which keeps them from starting their own fetch.
                lock.unlock();
                auto work = [&] { return fetch_index_from_network(); };
                const bool off_runtime = options_.runtime && options_.runtime->on_io_thread();
                Result<void> result = off_runtime ? run_on_http_thread(work) : work();
                lock.lock();
                index_gate_.state = result ? IndexGate::State::Done : IndexGate::State::Failed;
                if (!result) {
                    // Only the message is kept for later callers; the thread that ran the fetch
                    // returns the full error.
                    index_gate_.error = result.error().message();
                }
                lock.unlock();
                index_gate_.changed.notify_all();
                return result;
            }
            case IndexGate::State::InFlight: {
                const auto start = Clock::now();
                // The lock is held again after the wait, and the next round of the loop picks the
                // Done or Failed case.
                index_gate_.changed.wait(lock, [&] { return index_gate_.state != IndexGate::State::InFlight; });
                base::log::event(Level::Debug, log_target, "highlight package: waited for in-flight index fetch",
                                 {{"wait_ms", elapsed_ms(start)}});
                continue;
            }
            case IndexGate::State::Done: return {};
            case IndexGate::State::Failed: return base::err::fail(index_gate_.error);
        }
    }
}

// Parses the document and checks its abi before it touches the cache, so an unusable answer from
// the CDN does not replace an index file already on disk.
Result<void> HighlightPackageLoader::fetch_index_from_network() {
    const auto start = Clock::now();
    auto bases = configured_cdn_bases(options_.cdn);
    if (!bases) {
        return std::unexpected(std::move(bases.error()));
    }
    std::vector<std::string> urls;
    for (const std::string& base : *bases) {
        urls.push_back(base + "/" + std::string(cdn_path) + "/index.json");
    }
    base::log::event(Level::Info, log_target, "highlight package: remote fetch start",
                     {{"kind", "index"},
                      {"urls", join(urls, ", ")},
                      {"timeout_secs", options_.limits.request_timeout.count() / 1000}});
    auto fetched =
        fetch_text_with_fallback(urls, "index.json", options_.limits.max_index_bytes, options_.limits.request_timeout);
    if (!fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    auto index = parse_index(fetched->body);
    if (!index) {
        return std::unexpected(std::move(index.error()).context("parse highlight index.json failed"));
    }
    if (index->abi != abi_tag) {
        return base::err::fail("highlight package index abi mismatch: expected " + std::string(abi_tag) + ", got " +
                               index->abi);
    }
    std::error_code ec;
    fs::create_directories(options_.cache_dir, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("create highlight package cache root failed"));
    }
    // A set error code means failure, so the branch is taken when the write did not succeed.
    if (auto written = vnkn_serve::fs::replace_file(options_.index_cache_path(), fetched->body); written) {
        return std::unexpected(base::Error(written.message()).context("write highlight index cache failed"));
    }
    // Filled only after the file was written, so a failed write leaves the slot as it was.
    store_index_cache(std::move(*index));
    base::log::event(Level::Info, log_target, "highlight package: remote fetch ok",
                     {{"kind", "index"},
                      {"url", fetched->url},
                      {"elapsed_ms", elapsed_ms(start)},
                      {"bytes", fetched->body.size()},
                      {"cache_path", options_.index_cache_path()}});
    return {};
}

}  // namespace vantle_publish_core::render::code_highlight::packages
