/*
 * Exercises two caches of facts about files, SHA-256 digests and image sizes. An entry is found by
 * the caller's text or path and reused while the file's modification second and length stay the
 * same. Tests that depend on staleness therefore set the modification time themselves after
 * writing. The rest covers failures at each stage of reading, eviction, use from several threads
 * and the caches shared by the whole process.
 */
#include "vantle_publish_core/media_file_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/hash/digest.hpp"
#include "support/temp_dir.hpp"

using namespace vantle_publish_core::media_file_cache;
using test_support::TempDir;

namespace {

// Digest expected for a file without any bytes.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Sets the modification time to whole second `seconds`.
void set_mtime(const std::filesystem::path& path, time_t seconds) {
    // The call takes access time first and modification time second; both are set, with no
    // fraction of a second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Yields 24 bytes whatever the size, so rewriting a file with other dimensions leaves its length
// unchanged.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift));
    return b;
}

}  // namespace

TEST(MediaFileCache, KeyIsModificationSecondAndLength) {
    TempDir dir;
    const auto path = dir.write("a.bin", "12345");
    set_mtime(path, 1'700'000'000);
    EXPECT_EQ(file_cache_key(path).value(), (FileCacheKey{1'700'000'000, 5}));
    // Times before 1970 are clamped to second 0.
    set_mtime(path, -5);
    EXPECT_EQ(file_cache_key(path).value(), (FileCacheKey{0, 5}));

    const auto missing = file_cache_key(dir / "missing.bin");
    ASSERT_FALSE(missing);
    // The chain joins the message and its cause with a colon.
    EXPECT_EQ(missing.error().display_chain(), "read file metadata failed: " + (dir / "missing.bin").string() +
                                                   ": No such file or directory (os error 2)");
}

// The steps share one file and one cache and build on each other, so their order matters.
TEST(MediaFileCache, DigestIsCachedWhileSecondAndLengthHold) {
    TempDir dir;
    SourceShaCache cache;
    const auto path = dir.write("a.bin", "hello");
    set_mtime(path, 1'700'000'000);
    const std::string hello = base::hash::sha256_hex("hello");

    struct Step {
        const char* what;
        std::string content;  // written first unless empty
        time_t mtime;
        bool hit;
        std::string sha;
    };
    // Rewriting hello as HELLO keeps both second and length, so the lookup is a hit and returns
    // the digest of the old content. One more byte changes the length and forces a new read.
    const Step steps[] = {
        {"first read", "", 1'700'000'000, false, hello},
        {"unchanged", "", 1'700'000'000, true, hello},
        {"touched", "", 1'700'000'001, false, hello},
        {"same length rewritten within the second", "HELLO", 1'700'000'001, true, hello},
        {"longer", "hello!", 1'700'000'001, false, base::hash::sha256_hex("hello!")},
        {"hit after the change", "", 1'700'000'001, true, base::hash::sha256_hex("hello!")},
    };
    for (const auto& s : steps) {
        if (!s.content.empty()) dir.write("a.bin", s.content);
        // Must follow the write, which sets the time to the present.
        set_mtime(path, s.mtime);
        const auto result = cache.sha256_file(path.string(), path);
        ASSERT_TRUE(result) << s.what;
        EXPECT_EQ(result->cache_hit, s.hit) << s.what;
        EXPECT_EQ(result->sha256, s.sha) << s.what;
    }
    // A changed file replaces its entry and does not add another.
    EXPECT_EQ(cache.size(), 1u);
}

TEST(MediaFileCache, EmptyFilesAndLargeFiles) {
    TempDir dir;
    SourceShaCache cache;
    const auto empty = dir.write("empty");
    EXPECT_EQ(cache.sha256_file("e", empty).value().sha256, kEmptySha);
    // A file of length 0 is cached like any other.
    EXPECT_TRUE(cache.sha256_file("e", empty).value().cache_hit);

    // Longer than one read.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    // The quotient shifts the pattern every 4099 bytes, so it does not simply repeat every 256;
    // lost or swapped blocks would change the digest.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 4099);
    const auto path = dir.write("big.bin", big);
    EXPECT_EQ(cache.sha256_file("b", path).value().sha256, base::hash::sha256_hex(big));
}

TEST(MediaFileCache, KeysAreTheCallersTexts) {
    TempDir dir;
    SourceShaCache digests;
    ImageDimCache sizes;
    dir.write("sub/a.png", png_header(4, 2));
    const auto plain = dir / "sub/a.png";
    // Names the same file as `plain`, but joining paths does not remove the dot, so the texts
    // differ.
    const auto dotted = dir / "sub/./a.png";
    for (const auto& p : {plain, dotted}) {
        EXPECT_FALSE(digests.sha256_file(p.string(), p).value().cache_hit);
        EXPECT_FALSE(sizes.read_image_dimensions(p).value().cache_hit);
    }
    // One file, two entries in each cache: paths are not normalized before the lookup.
    EXPECT_EQ(digests.size(), 2u);
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_TRUE(sizes.read_image_dimensions(dotted).value().cache_hit);
}

TEST(MediaFileCache, FailuresLeaveNoEntry) {
    TempDir dir;
    SourceShaCache digests;
    ImageDimCache sizes;

    const auto missing = dir / "missing.png";
    // The first stage, reading metadata, fails here, so the error is the same for both caches.
    const auto no_file = digests.sha256_file("k", missing);
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error().message(), "read file metadata failed: " + missing.string());
    ASSERT_FALSE(sizes.read_image_dimensions(missing));
    // A second call fails the same way, since a failure is not remembered.
    EXPECT_EQ(sizes.read_image_dimensions(missing).error().message(), "read file metadata failed: " + missing.string());

    // A socket has metadata but cannot be opened, also by root.
    const auto socket_path = dir / "s.png";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The buffer was zeroed and one byte is held back, so the path stays terminated; `copy` adds
    // no terminator. A longer path would be cut short.
    socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding creates the socket file at that path.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto unopenable = digests.sha256_file("s", socket_path);
    ASSERT_FALSE(unopenable);
    EXPECT_EQ(unopenable.error().display_chain(),
              "open file for sha256 failed: " + socket_path.string() + ": No such device or address (os error 6)");
    const auto unopenable_image = sizes.read_image_dimensions(socket_path);
    ASSERT_FALSE(unopenable_image);
    EXPECT_EQ(unopenable_image.error().message(), "read image dimensions failed: " + socket_path.string());
    ::close(fd);

    // A directory gives metadata and can be opened, so the failure comes from the read itself and
    // carries just the system's text.
    const auto unreadable = digests.sha256_file("d", dir.path());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().display_chain(), "Is a directory (os error 21)");

    EXPECT_EQ(digests.size(), 0u);
    EXPECT_EQ(sizes.size(), 0u);
}

TEST(MediaFileCache, ImageSizesAreCachedLikeDigests) {
    TempDir dir;
    ImageDimCache cache;
    const auto path = dir.write("PHOTO.PNG", png_header(640, 480));
    set_mtime(path, 1'700'000'000);
    auto first = cache.read_image_dimensions(path).value();
    EXPECT_FALSE(first.cache_hit);
    auto second = cache.read_image_dimensions(path).value();
    EXPECT_TRUE(second.cache_hit);
    EXPECT_EQ(second.width, 640u);
    EXPECT_EQ(second.height, 480u);

    // Both headers are 24 bytes long, and restoring the second makes the file look unchanged to
    // the cache.
    dir.write("PHOTO.PNG", png_header(1, 2));
    set_mtime(path, 1'700'000'000);
    EXPECT_EQ(cache.read_image_dimensions(path).value().width, 640u);  // same second, same length
    // A new second alone makes the entry stale, and the sizes 1 x 2 are read.
    set_mtime(path, 1'700'000'002);
    const auto changed = cache.read_image_dimensions(path).value();
    EXPECT_FALSE(changed.cache_hit);
    EXPECT_EQ(changed.width, 1u);
    EXPECT_EQ(changed.height, 2u);
}

// With room for three, the order of use after the hit on f0 is f1, f2, f0, so loading f3 drops f1.
TEST(MediaFileCache, LeastRecentlyUsedEntryGoesAtTheLimit) {
    TempDir dir;
    SourceShaCache cache(3);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 4; ++i) files.push_back(dir.write("f" + std::to_string(i), std::to_string(i)));
    // A miss also loads the file, so each check changes the cache as well as asking about it.
    auto hit = [&](int i) { return cache.sha256_file(files[i].string(), files[i]).value().cache_hit; };
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(hit(i));
    EXPECT_TRUE(hit(0));  // f1 is now the least recently used
    EXPECT_FALSE(hit(3));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(hit(0));
    EXPECT_TRUE(hit(2));
    // Checked last because this miss stores f1 again and pushes out another entry.
    EXPECT_FALSE(hit(1));
}

TEST(MediaFileCache, ThreadsShareOneCache) {
    TempDir dir;
    SourceShaCache cache;
    std::vector<std::filesystem::path> files;
    // Lengths differ by one, so each file has its own digest and a mixed-up entry would be
    // noticed.
    for (int i = 0; i < 4; ++i) files.push_back(dir.write("f" + std::to_string(i), std::string(100000 + i, 'x')));
    std::vector<std::thread> threads;
    // Threads only count mismatches; the total is checked after all have been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < 4; ++i)
                    if (cache.sha256_file(files[i].string(), files[i]).value().sha256 !=
                        base::hash::sha256_hex(std::string(100000 + i, 'x')))
                        ++wrong;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Threads that miss on the same file at the same time still leave one entry for it.
    EXPECT_EQ(cache.size(), 4u);
}

TEST(MediaFileCache, ProcessWideCaches) {
    TempDir dir;
    // The explicit length 14 keeps the zero bytes of the literal.
    const auto path = dir.write("p.qoi", std::string("qoif\0\0\0\x07\0\0\0\x03\x04\0", 14));
    // These caches outlive the test, so a first miss depends on this path not having been looked
    // up before in the process.
    EXPECT_FALSE(sha256_file_cached(path.string(), path).value().cache_hit);
    EXPECT_TRUE(sha256_file_cached(path.string(), path).value().cache_hit);
    EXPECT_EQ(&source_sha_cache(), &source_sha_cache());
    const auto size = read_image_dimensions_fast(path).value();
    EXPECT_EQ(size.width, 7u);
    EXPECT_EQ(size.height, 3u);
    EXPECT_TRUE(read_image_dimensions_fast(path).value().cache_hit);
}
