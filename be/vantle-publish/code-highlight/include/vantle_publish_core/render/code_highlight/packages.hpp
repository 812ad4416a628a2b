#pragma once
// Syntax packages: grammars for languages the built-in set lacks, listed in an index on the asset
// CDN, downloaded once, verified, unpacked into a disk cache under the work folder and loaded from
// there. Failures are remembered for the loader's life; one index fetch and one download per
// language are shared by all callers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish_core/asset_cdn.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"

namespace base::async {
class Runtime;
}

namespace vantle_publish_core::render::code_highlight::packages {

inline constexpr std::string_view abi_tag = "vnkp-highlight-syntax-v1";

// Caps on what the network may hand over.
struct PackageLimits {
    std::uint64_t max_index_bytes = 1u << 20;
    std::uint64_t max_archive_bytes = 16u << 20;
    std::uint64_t max_unpacked_bytes = 64u << 20;
    std::size_t max_entries = 10'000;
    std::chrono::milliseconds request_timeout{10'000};
};

struct HighlightPackageOptions {
    std::string cache_dir;
    std::string fallback_version = "0.1.0";
    AssetCdnSettings cdn;
    PackageLimits limits;
    // When set, network work started on one of its I/O threads runs on a thread of its own.
    const base::async::Runtime* runtime = nullptr;

    static HighlightPackageOptions for_work_dir(std::string_view work_dir, AssetCdnSettings cdn);
    std::string package_dir(std::string_view language, std::string_view version) const;
    std::string index_cache_path() const;
};

struct HighlightPackageIndexEntry {
    std::string lang;
    std::string version;
    std::vector<std::string> download_urls;
    std::optional<std::string> sha256;
};

struct HighlightPackageIndex {
    std::string abi;
    std::vector<HighlightPackageIndexEntry> packages;
};

struct HighlightPackageManifest {
    std::string name;
    std::string version;
    std::string abi;
    std::string syntax_file;
    std::optional<std::string> scope;
};

Result<HighlightPackageIndex> parse_index(std::string_view text);
Result<HighlightPackageManifest> parse_manifest(std::string_view text);

struct ResolvedPackage {
    std::string version;
    std::vector<std::string> download_urls;
    std::optional<std::string> sha256;
};

std::vector<std::string> fallback_package_download_urls(const AssetCdnSettings& cdn, std::string_view language,
                                                        std::string_view version);

class HighlightPackageLoader : public SyntaxProvider {
public:
    explicit HighlightPackageLoader(HighlightPackageOptions options);

    // The grammar of the language from the disk cache or a download; none when it cannot be had
    // (blank or not one path segment, not listed, failed before in this loader, any error).
    std::optional<Grammar> provide(std::string_view language) override;

    std::optional<Grammar> load_from_cache(std::string_view language, std::string_view version) const;
    std::optional<ResolvedPackage> resolve_package(std::string_view language);
    Result<HighlightPackageIndex> read_index_cache() const;
    Result<HighlightPackageIndex> fetch_and_cache_index();
    const HighlightPackageOptions& options() const { return options_; }

private:
    std::optional<Grammar> download_and_install(const std::string& language, const ResolvedPackage& package);
    Result<std::string> download_and_install_inner(const std::string& language);
    Result<void> ensure_index_remote_fetched();
    Result<void> fetch_index_from_network();
    Result<void> download_package(const std::string& language, const ResolvedPackage& package);
    void store_index_cache(HighlightPackageIndex index);

    HighlightPackageOptions options_;

    mutable std::mutex index_slot_mutex_;
    std::optional<HighlightPackageIndex> index_slot_;

    std::mutex failed_mutex_;
    std::set<std::string, std::less<>> failed_;

    struct DownloadGate {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string, std::less<>> in_flight;
        std::map<std::string, bool, std::less<>> finished;
    } download_gate_;

    struct IndexGate {
        enum class State { NotStarted, InFlight, Done, Failed };
        std::mutex mutex;
        std::condition_variable changed;
        State state = State::NotStarted;
        std::string error;
    } index_gate_;
};

}  // namespace vantle_publish_core::render::code_highlight::packages
