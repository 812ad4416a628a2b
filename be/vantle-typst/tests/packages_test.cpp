/*
 * Tests downloading a Typst package into a cache folder, using a local HTTP server in place of the
 * public registry. Archives are built in memory with libarchive and served by a request handler;
 * the settings' base points at that server, and the test then inspects the returned result and the
 * cache folder. The contract under test is all or nothing: a package appears complete under its
 * namespace, or that folder gains no entry. The handlers capture locals of the test by reference,
 * so those locals are declared before the server and outlive it.
 */
#include "vantle_typst/packages.hpp"

#include "base/http/test_server.hpp"
#include "support/temp_dir.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace vantle_typst::packages;
namespace fs = std::filesystem;

namespace {

// One archive member, a regular file by default. Content is written for AE_IFREG alone; link, when
// not empty, becomes the symlink target.
struct Entry {
    std::string name;
    std::string content;
    mode_t type = AE_IFREG;
    std::string link{};
};

// A gzip-compressed tar archive of the entries, written as given (unsafe names included).
std::string tar_gz(const std::vector<Entry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // libarchive delivers the compressed bytes in blocks, and the callback appends them to out
    // through the client data pointer. out therefore has to stay alive until the archive is
    // closed.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t size) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
            // Reports the whole block as taken; a smaller count would mean a partial write and a
            // negative one a failure.
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
        // The tar header carries the size ahead of the data, so it has to match the bytes written
        // below. Members that are not regular files get 0 because no body follows them.
        archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the end of the tar and the gzip stream into out, which is not a complete
    // archive before this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Counts direct children, not nested files. A missing folder sets ec and gives 0, so 0 stands for
// both absent and empty.
std::size_t entries_in(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

TEST(TypstPackages, DownloadsUnpacksAndRenamesIntoPlace) {
    // The folder is spelled "./src/" and the file "src/lib.typ", so unpacking has to cope with a
    // leading dot and a trailing slash.
    const std::string archive =
        tar_gz({{"typst.toml", "[package]\n"}, {"./src/", "", AE_IFDIR}, {"src/lib.typ", "#let x = 1\n"}});
    auto server = base::http::TestServer::start([&](const base::http::Request& request) {
        base::http::TestReply reply;
        if (request.head.path() == "/preview/mitex-0.2.7.tar.gz")
            reply.body = archive;
        else
            reply.status = 404;
        return reply;
    });
    ASSERT_TRUE(server.has_value());
    test_support::TempDir cache;
    RegistrySettings settings;
    settings.base = (*server)->url("");

    ASSERT_TRUE(download_typst_package_if_missing(cache.path(), "preview", "mitex", "0.2.7", settings).has_value());
    const fs::path dir = cache / "typst-packages/preview/mitex-0.2.7";
    EXPECT_EQ(test_support::TempDir::slurp(dir / "typst.toml"), "[package]\n");
    EXPECT_EQ(test_support::TempDir::slurp(dir / "src/lib.typ"), "#let x = 1\n");
    // A count of one also shows that no temporary folder or archive stays next to the finished
    // package.
    EXPECT_EQ(entries_in(cache / "typst-packages/preview"), 1u);

    // Present: no request at all. Another namespace: never fetched.
    const auto asked = (*server)->requests().size();
    EXPECT_TRUE(download_typst_package_if_missing(cache.path(), "preview", "mitex", "0.2.7", settings).has_value());
    // Success here means there was nothing to do: the request count stays the same and no folder
    // for this namespace is created.
    EXPECT_TRUE(download_typst_package_if_missing(cache.path(), "local", "other", "1.0.0", settings).has_value());
    EXPECT_EQ((*server)->requests().size(), asked);
    EXPECT_FALSE(fs::exists(cache / "typst-packages/local"));

    // The handler answers 404 for this name. The error has to carry the full URL and the status,
    // and the count below stays at the one package already installed.
    auto missing = download_typst_package_if_missing(cache.path(), "preview", "nothing", "1.0.0", settings);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "failed to download typst package from " + settings.base +
                                             "/preview/nothing-1.0.0.tar.gz: http status 404 Not Found");
    EXPECT_FALSE(fs::exists(cache / "typst-packages/preview/nothing-1.0.0"));
    EXPECT_EQ(entries_in(cache / "typst-packages/preview"), 1u);
}

TEST(TypstPackages, UnsafeArchivesAreRefusedAndLeaveNothing) {
    // Each archive is meant to fail for one reason. In "a/../../evil.typ" the first ".." cancels
    // "a" and the second leaves the package folder. "many" has 4 entries against a limit of 3, and
    // "big" has 100 bytes against a limit of 50; the other archives stay within both limits.
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"climb", tar_gz({{"../evil.typ", "x"}})},
        {"absolute", tar_gz({{"/etc/evil.typ", "x"}})},
        {"inner", tar_gz({{"a/../../evil.typ", "x"}})},
        {"link", tar_gz({{"lib.typ", "", AE_IFLNK, "/etc/passwd"}})},
        {"device", tar_gz({{"dev", "", AE_IFCHR}})},
        {"many", tar_gz({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}})},
        {"big", tar_gz({{"big.typ", std::string(100, 'x')}})},
        {"garbage", "not an archive at all"},
    };
    auto server = base::http::TestServer::start([&](const base::http::Request& request) {
        base::http::TestReply reply;
        const std::string path(request.head.path());
        // The label doubles as the package name, so the request path selects the matching archive.
        for (const auto& [name, bytes] : archives)
            if (path == "/preview/" + name + "-1.0.0.tar.gz") reply.body = bytes;
        return reply;
    });
    ASSERT_TRUE(server.has_value());
    test_support::TempDir cache;
    RegistrySettings settings;
    settings.base = (*server)->url("");
    settings.max_entries = 3;
    settings.max_unpacked_bytes = 50;
    for (const auto& [name, bytes] : archives) {
        auto out = download_typst_package_if_missing(cache.path(), "preview", name, "1.0.0", settings);
        ASSERT_FALSE(out.has_value()) << name;
        // The fixed prefix shows that the download went through and unpacking refused the bytes.
        // The reason after it differs by archive and is not pinned.
        const std::string prefix =
            "failed to unpack typst package archive from " + settings.base + "/preview/" + name + "-1.0.0.tar.gz: ";
        EXPECT_EQ(out.error().message().substr(0, prefix.size()), prefix) << name << ": " << out.error().message();
        EXPECT_EQ(entries_in(cache / "typst-packages/preview"), 0u) << name;
    }
    // Looks outside the cache, which the count of the namespace folder cannot see.
    EXPECT_FALSE(fs::exists(cache.path().parent_path() / "evil.typ"));
}

TEST(TypstPackages, ADownloadThatLosesTheRaceCountsAsDone) {
    test_support::TempDir cache;
    const fs::path dir = cache / "typst-packages/preview/mitex-0.2.7";
    const std::string archive = tar_gz({{"lib.typ", "ours"}});
    // The handler runs inside the download call, after the check for an existing package, so the
    // target folder appears between that check and the final move.
    auto server = base::http::TestServer::start([&](const base::http::Request&) {
        // The other download finishes while ours is still on the wire.
        fs::create_directories(dir);
        std::ofstream(dir / "lib.typ") << "theirs";
        return base::http::TestReply{200, {}, archive};
    });
    ASSERT_TRUE(server.has_value());
    RegistrySettings settings;
    settings.base = (*server)->url("");
    EXPECT_TRUE(download_typst_package_if_missing(cache.path(), "preview", "mitex", "0.2.7", settings).has_value());
    // The folder that was there first keeps its content, and the single entry below shows that our
    // unpacked copy was cleared away.
    EXPECT_EQ(test_support::TempDir::slurp(dir / "lib.typ"), "theirs");
    EXPECT_EQ(entries_in(cache / "typst-packages/preview"), 1u);
}
