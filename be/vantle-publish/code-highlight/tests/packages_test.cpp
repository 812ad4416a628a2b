/*
 * Exercises the path from a language token to a usable grammar: an index and a gzip tar package
 * are fetched from a primary or fallback CDN, checked, unpacked into a cache under the work folder
 * and parsed. A test publishes files on two loopback servers, builds a loader over a temporary
 * folder, asks it for a language, and then judges the outcome by the result, the cache folder, the
 * request counts and the log. Archive and index come from separate helpers, so their language,
 * version and folder names must agree unless a test wants them to clash. Log checks need a scoped
 * subscriber that is entered before the loader runs.
 */
#include "vantle_publish_core/render/code_highlight/packages.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/hash/digest.hpp"
#include "base/http/test_server.hpp"
#include "base/log/subscriber.hpp"
#include "base/text/case.hpp"
#include "render/code_highlight/packages/network.hpp"
#include "render/code_highlight/packages/unpack.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace pk = vantle_publish_core::render::code_highlight::packages;
namespace fs = std::filesystem;
using base::http::TestReply;

// The smallest grammar the package tests need: the engine test highlights "a word" and expects
// just "word" to get the keyword scope.
constexpr const char* grammar_text = R"(name: Tiny
scope: source.tiny
file_extensions: [tiny]
contexts:
  main:
    - match: '\bword\b'
      scope: keyword.tiny
)";

// One tar entry. Entries are written in list order, and `body` is ignored when `folder` is set.
struct ArchiveFile {
    std::string path;
    std::string body;
    bool folder = false;
};

// Builds the archive in memory. The compressed output must fit the fixed 1 MiB buffer; even the 4
// MiB body used below does, because a run of one repeated byte shrinks to a few KiB.
std::string tar_gz(const std::vector<ArchiveFile>& files) {
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& f : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, f.path.c_str());
        archive_entry_set_filetype(e, f.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, f.folder ? 0755 : 0644);
        // The size has to be set before the header is written, because a tar header carries it and
        // the data that follows is bounded by it. A folder has no data, hence 0.
        archive_entry_set_size(e, f.folder ? 0 : static_cast<la_int64_t>(f.body.size()));
        archive_write_header(a, e);
        if (!f.folder) {
            archive_write_data(a, f.body.data(), f.body.size());
        }
        // The entry stays the caller's, so each one is freed here once its header and data are
        // written.
        archive_entry_free(e);
    }
    // Closing flushes the gzip stream and the end-of-archive blocks into the buffer. `used` is
    // final only after this, so the string must not be cut from the buffer earlier.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

// `top` sets only the folder name; the manifest says version 1.0.0 whatever is passed.
// "tiny-1.0.0" therefore gives a consistent package, while "tiny-2.0.0" gives one whose folder
// disagrees with an index entry for 1.0.0.
std::string package_archive(const std::string& top) {
    return tar_gz(
        {{top + "/manifest.json",
          R"({"name":"tiny","version":"1.0.0","abi":"vnkp-highlight-syntax-v1","syntax_file":"tiny.sublime-syntax"})"},
         {top + "/tiny.sublime-syntax", grammar_text}});
}

// Log lines of the calling thread, "LEVEL message".
class Captured : public base::log::Layer {
public:
    // Accepts every level, because some tests look for DEBUG lines as well as WARN and INFO.
    bool enabled(const base::log::Metadata&) const override { return true; }
    // Keeps the level and the message text, for example "WARN highlight package: remote fetch
    // failed". The lock lets events arrive while another thread searches the list.
    void on_event(const base::log::Event& e) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(base::log::level_name(e.meta.level)) + " " + std::string(e.message));
    }
    // Compares the whole line, level included, so a reworded message fails the test.
    bool has(std::string_view line) const {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // For lines with a fixed start and a variable end, such as a URL followed by the reason a
    // fetch failed.
    bool has_prefix(std::string_view prefix) const {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    // Mutable so that the const lookups can lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// A loopback CDN: fixed replies by path, everything else 404; `down` answers 503.
class PackageCdn {
public:
    // The handler captures `this`, so the object has to stay where it was built. A second address
    // gives a test a server on another host than the CDN.
    explicit PackageCdn(std::string address = "127.0.0.1") {
        server = *base::http::TestServer::start_at(std::move(address), [this](const base::http::Request& r) {
            std::lock_guard lock(mutex);
            // Checked before the path lookup, so while `down` is set even a published file answers
            // 503.
            if (down) {
                return TestReply{.status = 503, .headers = {}, .body = "down"};
            }
            auto found = files.find(std::string(r.head.path()));
            return found == files.end() ? TestReply{.status = 404, .headers = {}, .body = "missing"}
                                        : TestReply{.status = 200, .headers = {}, .body = found->second};
        });
    }
    // Counts refused requests too: a server that is down still adds one for each attempt, which
    // the retry counts below rely on.
    std::size_t requests() const { return server->requests().size(); }
    // Publishing to a path that already has a body replaces it, which lets a loop serve a new
    // index for each case.
    void put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex);
        files[path] = std::move(body);
    }
    std::mutex mutex;
    std::map<std::string, std::string> files;
    // Atomic because tests flip it without taking the mutex while the handler may be reading it.
    std::atomic<bool> down{false};
    std::unique_ptr<base::http::TestServer> server;  // last: stops before the rest goes
};

// Writes an index with one package. An empty `sha` leaves the field out altogether instead of
// writing a blank one. The arguments are pasted in without JSON escaping, so they must hold no
// quotes or backslashes.
std::string index_json(const std::string& lang, const std::string& version, const std::vector<std::string>& urls,
                       const std::string& sha = "", const std::string& abi = "vnkp-highlight-syntax-v1") {
    std::string list;
    for (const auto& u : urls) {
        // The first URL gets just an opening quote and later ones a comma before it, so a and b
        // become "a","b".
        list += (list.empty() ? "\"" : ",\"") + u + "\"";
    }
    return R"({"abi":")" + abi + R"(","packages":[{"lang":")" + lang + R"(","version":")" + version +
           R"(","download_urls":[)" + list + "]" + (sha.empty() ? "" : R"(,"sha256":")" + sha + "\"") + "}]}";
}

// Each test gets its own work folder and its own pair of servers, so neither cached packages nor
// request counts carry over. The subscriber is set up here but not entered; a test that reads the
// log does that itself.
class Packages : public testing::Test {
protected:
    // Adds a trailing slash to the work folder, while the tests that loop over sites pass theirs
    // without adding one. Both forms must lead to the same cache layout.
    pk::HighlightPackageOptions options(const std::string& primary, const std::string& fallback) {
        return pk::HighlightPackageOptions::for_work_dir(work.str() + "/",
                                                         vantle_publish_core::AssetCdnSettings{primary, fallback});
    }
    // Spelled out instead of being asked from the options, so a moved cache folder makes the tests
    // fail.
    std::string cache() const { return work.str() + "/__vantle/cache/vnkp-packages/highlight"; }
    test_support::TempDir work;
    PackageCdn primary, fallback;
    base::log::Subscriber subscriber;
    // Borrowed: the subscriber owns the layer, and the pointer is good for as long as that
    // subscriber lives.
    Captured* log = nullptr;
    void SetUp() override {
        auto layer = std::make_unique<Captured>();
        // The pointer must be taken before the move, which leaves `layer` empty.
        log = layer.get();
        subscriber.with(std::move(layer));
    }
};

// Pure path building, with no request made. The slash at the end of "/site/" must not be doubled,
// and the download list must keep the primary base before the fallback, since the order of the
// list is the order of the tries.
TEST_F(Packages, PathsOfTheWorkFolder) {
    auto o = pk::HighlightPackageOptions::for_work_dir("/site/", {"https://a", "https://b"});
    EXPECT_EQ(o.cache_dir, "/site/__vantle/cache/vnkp-packages/highlight");
    EXPECT_EQ(o.package_dir("typescript", "0.1.0"), "/site/__vantle/cache/vnkp-packages/highlight/typescript-0.1.0");
    EXPECT_EQ(o.index_cache_path(), "/site/__vantle/cache/vnkp-packages/highlight/index.json");
    EXPECT_EQ(pk::fallback_package_download_urls(o.cdn, "typescript", "0.1.0"),
              (std::vector<std::string>{"https://a/packages/highlight/typescript-0.1.0.tar.gz",
                                        "https://b/packages/highlight/typescript-0.1.0.tar.gz"}));
}

TEST_F(Packages, PrimaryDownFallbackServesIndexAndPackage) {
    base::log::ScopedSubscriber scope(subscriber);
    primary.down = true;
    const std::string archive = package_archive("tiny-1.0.0");
    // The sum is published in upper case, so the install also depends on a comparison that ignores
    // case. The package URL points at the fallback server, which must count as part of the CDN
    // just as the primary does.
    fallback.put("/packages/highlight/index.json",
                 index_json("tiny", "1.0.0", {fallback.server->url("/pkg/tiny.tar.gz")},
                            base::text::ascii_uppercase(base::hash::sha256_hex(archive))));
    fallback.put("/pkg/tiny.tar.gz", archive);
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    auto grammar = loader.provide("tiny");
    ASSERT_TRUE(grammar.has_value());
    EXPECT_EQ(grammar->scope, "source.tiny");
    EXPECT_TRUE(fs::exists(cache() + "/index.json"));
    EXPECT_TRUE(fs::exists(cache() + "/tiny-1.0.0/manifest.json"));
    EXPECT_TRUE(log->has("INFO highlight package: install ok"));
    // Matched by prefix because the text after "failed: " is the reason reported for that attempt.
    // The next check names the URL tried afterwards and is exact.
    EXPECT_TRUE(log->has_prefix("WARN fetch index.json from " + primary.server->url("") +
                                "/packages/highlight/index.json failed: "));
    EXPECT_TRUE(log->has("WARN index.json failed on prior URL, trying fallback: " + fallback.server->url("") +
                         "/packages/highlight/index.json"));
    // Installed: a new loader works offline.
    primary.down = fallback.down = true;
    // This loader shares no state with the first one, so with both servers answering 503 the
    // grammar can only come from the files left in the cache folder.
    pk::HighlightPackageLoader offline(options(primary.server->url(""), fallback.server->url("")));
    EXPECT_TRUE(offline.provide("tiny").has_value());
}

TEST_F(Packages, BothDownFailsOnceAndTheLoaderRemembers) {
    base::log::ScopedSubscriber scope(subscriber);
    primary.down = fallback.down = true;
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    EXPECT_FALSE(loader.provide("tiny").has_value());
    // The first call costs four requests: the index from primary and fallback, then the package
    // from its default path on primary and fallback.
    const std::size_t asked = primary.requests() + fallback.requests();
    EXPECT_EQ(asked, 4u) << "the index and the fallback package, each on both bases";
    EXPECT_TRUE(log->has("WARN highlight package: remote fetch failed"));
    // Asking for "tiny" again must cost nothing, since its failure is remembered. "other" is new,
    // so its package is tried on both bases, but the index is not asked for again: 4 + 0 + 2 = 6
    // requests in total.
    EXPECT_FALSE(loader.provide("tiny").has_value());
    EXPECT_FALSE(loader.provide("other").has_value());
    EXPECT_EQ(primary.requests() + fallback.requests(), asked + 2) << "no second index fetch, one package try";
    EXPECT_TRUE(log->has("DEBUG highlight package: skip highlight"));
}

// Calls the fetch functions directly, without a loader. The error must name every URL with its own
// reason, one per line, in the order they were tried.
TEST_F(Packages, AllUrlsDownListsEveryFailureInOrder) {
    primary.down = fallback.down = true;
    const std::vector<std::string> urls = {primary.server->url("/i.json"), fallback.server->url("/i.json")};
    auto fetched = pk::fetch_text_with_fallback(urls, "index.json", 1024, std::chrono::seconds(10));
    ASSERT_FALSE(fetched.has_value());
    const std::string text = fetched.error().message();
    const std::string head =
        "fetch index.json failed on all URLs:\n" + urls[0] + ": highlight package http status not success: " + urls[0];
    // Only the start is compared, since more text may follow the URL within each reason. The
    // second URL is looked up behind a line feed to prove that it begins its own line.
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_NE(text.find("\n" + urls[1] + ": highlight package http status not success: " + urls[1]), std::string::npos)
        << text;
    // Blank and empty URLs are dropped before any request. A list with nothing left has its own
    // message instead of an empty list of failures.
    auto none = pk::download_bytes_with_fallback({" ", ""}, "tiny", 1024, std::chrono::seconds(10));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "no valid download URLs for highlight package tiny");
}

TEST_F(Packages, OversizedIndexIsAnError) {
    // The body is 4098 bytes against a limit of 1024. The fallback has no index and answers 404,
    // so no second source can hide the refusal.
    primary.put("/packages/highlight/index.json", std::string(4096, ' ') + "{}");
    auto o = options(primary.server->url(""), fallback.server->url(""));
    // The limit is lowered before the loader is built from these options.
    o.limits.max_index_bytes = 1024;
    pk::HighlightPackageLoader loader(o);
    auto index = loader.fetch_and_cache_index();
    ASSERT_FALSE(index.has_value());
    EXPECT_FALSE(fs::exists(cache() + "/index.json"));
}

TEST_F(Packages, ChecksumCaseAndBlanksPassAnyOtherDifferenceRefuses) {
    const std::string archive = package_archive("tiny-1.0.0");
    const std::string sha = base::hash::sha256_hex(archive);
    primary.put("/pkg/tiny.tar.gz", archive);
    // The first sum differs from the true one only in case and surrounding blanks. The second is
    // well formed and of the right length but belongs to other content.
    struct Case {
        std::string sha;
        bool ok;
    } cases[] = {{" " + base::text::ascii_uppercase(sha) + " ", true}, {std::string(64, '0'), false}};
    for (const auto& c : cases) {
        // Every case needs a fresh site. With a shared one, the package installed by the first
        // case would satisfy the second without a download, and the refusal would never be
        // reached.
        test_support::TempDir site;
        primary.put("/packages/highlight/index.json",
                    index_json("tiny", "1.0.0", {primary.server->url("/pkg/tiny.tar.gz")}, c.sha));
        pk::HighlightPackageLoader loader(
            pk::HighlightPackageOptions::for_work_dir(site.str(), {primary.server->url(""), fallback.server->url("")}));
        EXPECT_EQ(loader.provide("tiny").has_value(), c.ok) << c.sha;
        // A refused package must leave no folder behind, because a later loader would take that
        // folder for an installed package.
        EXPECT_EQ(fs::exists(site.str() + "/__vantle/cache/vnkp-packages/highlight/tiny-1.0.0"), c.ok);
    }
}

// The first URL answers 404 and the second has the archive, so the loader has to walk the entry's
// list within one call. The entry carries no sha256, which must not block the install.
TEST_F(Packages, NotFoundThenGoodUrl) {
    primary.put("/pkg/tiny.tar.gz", package_archive("tiny-1.0.0"));
    primary.put("/packages/highlight/index.json",
                index_json("tiny", "1.0.0",
                           {primary.server->url("/pkg/missing.tar.gz"), primary.server->url("/pkg/tiny.tar.gz")}));
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    EXPECT_TRUE(loader.provide("tiny").has_value());
}

TEST_F(Packages, TheIndexCannotSendAPackageDownloadOffTheCdn) {
    base::log::ScopedSubscriber scope(subscriber);
    PackageCdn foreign("127.0.0.2");
    const std::string archive = package_archive("tiny-1.0.0");
    // The foreign server holds a perfectly valid archive, so nothing but the check of the URL's
    // host can stop the install.
    foreign.put("/pkg/tiny.tar.gz", archive);
    primary.put("/pkg/tiny.tar.gz", archive);
    const std::string through =
        "http://" + primary.server->url("").substr(7) + "@" + foreign.server->url("/pkg/tiny.tar.gz").substr(7);
    // The first list has no acceptable URL and must fail. The second adds a CDN URL at the end,
    // which shows that a refused URL is skipped and does not end the search.
    struct Case {
        std::vector<std::string> urls;
        bool installed;
    } cases[] = {
        {{foreign.server->url("/pkg/tiny.tar.gz"), through}, false},
        {{foreign.server->url("/pkg/tiny.tar.gz"), through, primary.server->url("/pkg/tiny.tar.gz")}, true},
    };
    for (const auto& c : cases) {
        test_support::TempDir site;
        primary.put("/packages/highlight/index.json", index_json("tiny", "1.0.0", c.urls));
        pk::HighlightPackageLoader loader(
            pk::HighlightPackageOptions::for_work_dir(site.str(), {primary.server->url(""), fallback.server->url("")}));
        EXPECT_EQ(loader.provide("tiny").has_value(), c.installed) << c.urls.size();
        EXPECT_TRUE(log->has("WARN highlight package: download URL refused, not on the asset CDN"));
    }
    // Covers both cases together: refusal must come before any connection, not after a download.
    EXPECT_EQ(foreign.requests(), 0u);
}

TEST_F(Packages, UnpackTakesOnlyThePackageFolder) {
    const std::string top = "tiny-1.0.0";
    // Entries outside the package folder are skipped without failing the install: a parent path,
    // an absolute path, another package's folder and a file aimed at the cached index. The entry
    // with a leading slash in front of the package folder must still be unpacked inside it, since
    // the manifest names that file as its syntax file and `provide` would fail without it.
    primary.put(
        "/pkg/tiny.tar.gz",
        tar_gz(
            {{"../evil", "x"},
             {"/etc/x", "x"},
             {"other-1.0.0/manifest.json", "{}"},
             {"index.json", "overwritten"},
             {top, "", true},
             {top + "/manifest.json",
              R"({"name":"tiny","version":"1.0.0","abi":"vnkp-highlight-syntax-v1","syntax_file":"g/tiny.sublime-syntax"})"},
             {"/" + top + "/g/tiny.sublime-syntax", grammar_text},
             {top + "/../../escape", "x"}}));
    primary.put("/packages/highlight/index.json",
                index_json("tiny", "1.0.0", {primary.server->url("/pkg/tiny.tar.gz")}));
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    EXPECT_TRUE(loader.provide("tiny").has_value());
    // Listing the whole cache folder also catches leftovers of unpacking, which checks on single
    // paths would miss.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cache())) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"index.json", "tiny-1.0.0"}));
    // "../evil" taken from the cache folder would land one level up, which is the path checked
    // here.
    EXPECT_FALSE(fs::exists(work.path() / "__vantle/cache/vnkp-packages/evil"));
    EXPECT_FALSE(fs::exists(work.path() / "escape"));
}

// Bounds the unpacked size in two ways: by a fixed cap and by 200 times the size of the archive.
TEST_F(Packages, AnArchiveUnpackingToFarMoreThanItsSizeIsRefused) {
    const std::string top = "tiny-1.0.0";
    const std::string dense = tar_gz({{top + "/a.txt", std::string(4 << 20, '\0')}});
    // 64 KiB of letters with little repetition compress far less than a run of one byte, so this
    // archive stays under the ratio.
    std::string varied(64 << 10, ' ');
    std::uint32_t seed = 1;
    for (char& c : varied) {
        // A fixed seed gives the same bytes on every run, and unsigned overflow simply wraps. The
        // letter is taken from the top byte, as the low bits of such a generator repeat quickly:
        // the first step gives 1015568748, whose top byte is 60, and 60 % 26 = 8 makes an 'i'.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (seed >> 24) % 26);
    }
    const std::string plain = tar_gz({{top + "/a.txt", varied}});
    // Guards the premises, which depend on how well gzip does: the dense archive must be under
    // 20972 bytes for 4 MiB to break the ratio, and the plain one over 327 bytes for 64 KiB to
    // keep it.
    ASSERT_LT(dense.size() * 200, std::size_t{4} << 20);
    ASSERT_GT(plain.size() * 200, std::size_t{64} << 10);
    // The 64 MiB cap lies far above both bodies, so the first refusal can only come from the
    // ratio.
    const pk::UnpackLimits limits{64 << 20, 100};
    auto refused = pk::unpack_package(dense, cache(), top, limits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "archive unpacks to more than " + std::to_string(dense.size() * 200) +
                                             " bytes, 200 times its " + std::to_string(dense.size()) + " bytes");
    // Has to be checked before the next call, which unpacks the plain archive into the same
    // folder.
    EXPECT_FALSE(fs::exists(fs::path(cache()) / top));
    EXPECT_TRUE(pk::unpack_package(plain, cache(), top, limits).has_value());
    // The absolute cap still holds below the ratio.
    EXPECT_EQ(pk::unpack_package(plain, cache(), top, {1000, 100}).error().message(),
              "archive unpacks to more than 1000 bytes");
}

TEST_F(Packages, UnusableEntriesAndLanguages) {
    base::log::ScopedSubscriber scope(subscriber);
    // The folder inside says 2.0.0 while the index will list 1.0.0, so the download succeeds and
    // the unpacked result is unusable.
    primary.put("/pkg/tiny.tar.gz", package_archive("tiny-2.0.0"));
    // Written by hand because the helper makes an index with one entry. The three entries have, in
    // turn, only blank URLs, a version that is a path, and a version the archive does not match.
    primary.put("/packages/highlight/index.json", R"({"abi":"vnkp-highlight-syntax-v1","packages":[)"
                                                  R"({"lang":"blank","version":"1.0.0","download_urls":["  ",""]},)"
                                                  R"({"lang":"evil","version":"../x","download_urls":[")" +
                                                      primary.server->url("/pkg/tiny.tar.gz") +
                                                      R"("]},)"
                                                      R"({"lang":"tiny","version":"1.0.0","download_urls":[")" +
                                                      primary.server->url("/pkg/tiny.tar.gz") + R"("]}]})");
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    EXPECT_FALSE(loader.provide("unlisted").has_value());
    EXPECT_FALSE(loader.provide("blank").has_value());
    EXPECT_TRUE(log->has("DEBUG highlight package: index entry has no download URLs"));
    EXPECT_FALSE(loader.provide("evil").has_value());
    // Counting around the call proves that "tiny" was really downloaded, so its failure comes from
    // the archive and not from the index entry.
    const std::size_t before = primary.requests();
    EXPECT_FALSE(loader.provide("tiny").has_value()) << "the archive holds another version's folder";
    EXPECT_GT(primary.requests(), before);
    // Names that hold a separator, are a parent reference or are blank must be refused before any
    // request goes out. The count is read anew for each name, so a failure points at the name that
    // caused it.
    for (const char* bad : {"../x", "a/b", "..", " ", "a\\b"}) {
        const std::size_t n = primary.requests();
        EXPECT_FALSE(loader.provide(bad).has_value()) << bad;
        EXPECT_EQ(primary.requests(), n) << bad;
    }
    EXPECT_FALSE(fs::exists(work.path() / "__vantle/cache/vnkp-packages/x"));
}

TEST_F(Packages, IndexWithAnotherAbiIsNotWrittenAndAnOldCopyIsReplaced) {
    // Well formed apart from its abi. Only the index is fetched in this block, so the package URL
    // is never contacted.
    primary.put("/packages/highlight/index.json",
                index_json("tiny", "1.0.0", {"http://127.0.0.1:1/x"}, "", "other-abi"));
    {
        pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
        EXPECT_FALSE(loader.fetch_and_cache_index().has_value());
        EXPECT_FALSE(fs::exists(cache() + "/index.json"));
    }
    // Plants a copy with an outdated abi where the loader keeps its index. The loader must neither
    // use it nor stop at it, but fetch the published index and write that over it.
    work.write("__vantle/cache/vnkp-packages/highlight/index.json", index_json("tiny", "1.0.0", {"x"}, "", "old-abi"));
    primary.put("/pkg/tiny.tar.gz", package_archive("tiny-1.0.0"));
    primary.put("/packages/highlight/index.json",
                index_json("tiny", "1.0.0", {primary.server->url("/pkg/tiny.tar.gz")}));
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    EXPECT_TRUE(loader.provide("tiny").has_value());
    // Reads the copy on disk, which shows that the file itself was replaced and not just the index
    // in memory.
    auto copy = loader.read_index_cache();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->abi, "vnkp-highlight-syntax-v1");
}

TEST_F(Packages, EngineHighlightsAPackagedLanguage) {
    primary.put("/pkg/tiny.tar.gz", package_archive("tiny-1.0.0"));
    primary.put("/packages/highlight/index.json",
                index_json("tiny", "1.0.0", {primary.server->url("/pkg/tiny.tar.gz")}));
    // The engine takes ownership of the loader and consults it for a token its own syntaxes do not
    // cover.
    vantle_publish_core::render::code_highlight::CodeHighlightEngine engine(
        {}, std::make_unique<pk::HighlightPackageLoader>(options(primary.server->url(""), fallback.server->url(""))));
    EXPECT_EQ(engine.highlight_for_html_with("tiny", "a word"),
              "<span class=\"syn-source syn-tiny\">a <span class=\"syn-keyword syn-tiny\">word</span></span>");
    // Taken after the packaged language has been loaded, so the comparison below measures the
    // "javascript" call alone.
    const std::size_t asked = primary.requests();
    EXPECT_TRUE(engine.highlight_for_html_with("javascript", "let a").has_value());
    EXPECT_EQ(primary.requests(), asked) << "built-in languages need no network";
}

// A repeated key is refused instead of letting one of the two values win silently. An unknown key
// such as "extra" is ignored, so an index may gain fields.
TEST_F(Packages, RepeatedKeyMakesTheIndexInvalid) {
    EXPECT_FALSE(pk::parse_index(R"({"abi":"a","abi":"b","packages":[]})").has_value());
    EXPECT_TRUE(pk::parse_index(R"({"abi":"a","packages":[],"extra":1})").has_value());
}

// Four threads ask one shared loader for the same language. All of them must get the grammar, and
// those that come while the package is being fetched must not fetch it again.
TEST_F(Packages, TwoThreadsOneDownload) {
    primary.put("/pkg/tiny.tar.gz", package_archive("tiny-1.0.0"));
    primary.put("/packages/highlight/index.json",
                index_json("tiny", "1.0.0", {primary.server->url("/pkg/tiny.tar.gz")}));
    pk::HighlightPackageLoader loader(options(primary.server->url(""), fallback.server->url("")));
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Adds 0 or 1 atomically, so the outcome is judged on the main thread after the joins.
        threads.emplace_back([&] { ok += loader.provide("tiny").has_value(); });
    }
    // The threads hold references to locals, so they must all end before those are read or
    // destroyed.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(ok.load(), 4);
    std::size_t downloads = 0;
    for (const auto& r : primary.server->requests()) {
        // Filters by path because the request list also holds the index fetch.
        downloads += r.head.path() == "/pkg/tiny.tar.gz";
    }
    EXPECT_EQ(downloads, 1u);
}

}  // namespace
