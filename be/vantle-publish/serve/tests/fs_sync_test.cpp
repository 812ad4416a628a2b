/*
 * Tests the index that is built from a folder of notes and kept in step with it. A cold start
 * walks the folder, takes unchanged notes over from a stored snapshot, parses the others and
 * writes the snapshot again only when it would differ; later changes are applied one at a time and
 * written after a delay. Most tests drive this through one fixture: write files, open the site,
 * start it, then alter files or the snapshot and start again, comparing counts, paths, log lines
 * and snapshot bytes. Opening the same folder again stands for a restart, as only what is on disk
 * carries over. Further tests call the walk, parse and stat helpers directly.
 */
#include "vantle_publish/storage/fs_sync.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/json/value.hpp"
#include "serve/reload_content_index.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish/storage/fs_sync/parse.hpp"
#include "vantle_publish/storage/fs_sync/walk.hpp"
#include "vantle_publish/storage/snapshot_persist.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace {

using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;
using vantle_publish::storage::fs_sync::FilesystemIndexSync;
using vantle_publish::storage::fs_sync::SyncReport;
namespace idx = vantle_publish_core::index;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The title repeats the id, so a test can find a post in the snapshot by either. Two notes written
// with the same id are a duplicate for the cold start.
std::string note(const std::string& id, const std::string& body = "body\n") {
    return "---\nid: " + id + "\ntitle: " + id + "\n---\n" + body;
}

struct Site {
    Site() { vpc_test::log_lines(); }

    // Declared first and so destroyed last: the folder outlives the io threads, the runtime and
    // the sync that work in it.
    test_support::TempDir dir;
    base::async::Runtime io{{.io_threads = 2, .blocking_threads = 8, .name = "fs-sync-test"}};
    std::shared_ptr<PublishRuntime> runtime;
    std::shared_ptr<FilesystemIndexSync> sync;

    // May be called again in one test. It replaces the runtime and the sync with new ones over the
    // same folder, so the next cold start has nothing but the files and the stored snapshot to go
    // by. The sync exists only after install_fs_sync, which is why it is fetched last.
    void open(std::optional<std::string> lang = std::nullopt, std::string base_prefix = "", std::size_t permits = 0,
              vantle_publish::storage::fs_sync::IndexUse use = vantle_publish::storage::fs_sync::IndexUse::Site) {
        ServeArgs args;
        args.work_dir = dir.str();
        args.lang = std::move(lang);
        args.base_prefix = std::move(base_prefix);
        auto made = PublishRuntime::from_filesystem(args);
        ASSERT_TRUE(made) << made.error().display_chain();
        runtime = *made;
        vantle_publish::storage::fs_sync::install_fs_sync(runtime, io, permits, use);
        sync = runtime->fs_sync();
    }
    // Runs the task on the io threads and blocks the test thread until it ends, so it must not be
    // called from a task running on io itself.
    template <class T>
    T run(base::async::Task<T> task) {
        auto handle = io.spawn(std::move(task));
        auto done = handle.join();
        EXPECT_TRUE(done) << done.error().display_chain();
        return std::move(*done);
    }
    // For starts that should succeed: an error fails the test and an empty report is returned.
    // Tests that expect an error run sync->cold_start() themselves to get at it.
    SyncReport cold_start() {
        auto report = run(sync->cold_start());
        EXPECT_TRUE(report) << report.error().display_chain();
        return report.value_or(SyncReport{});
    }
    base::Result<void> change(idx::IndexChangeEvent event) { return run(sync->apply_change(std::move(event))); }
    // The paths come in the order of the index's own map, which the tests compare with lists
    // written in sorted order.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& [path, post] : runtime->index()->load_snapshot()->posts_by_path) out.push_back(path);
        return out;
    }
    fs::path snapshot_file() const { return dir.path() / "__vantle/cache/index-snapshot.json"; }
    // Notes n0 … n<count - 1>, spread over the folders f0 … f<folders - 1> in turn.
    void write_notes(int count, int folders, const std::string& body = "body\n") {
        // With 6 notes and 2 folders, n0, n2 and n4 go to f0 and n1, n3 and n5 to f1.
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            dir.write("f" + std::to_string(i % folders) + "/n" + n + ".md", note("n" + n, body));
        }
    }
};

// Makes a note look changed, or very old, without touching its bytes or its size.
void set_mtime(const fs::path& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ContentParsing, ClassifiesFiles) {
    Site site;
    site.open();
    namespace parse = vantle_publish::storage::fs_sync::parse;
    // The variant is the position in the parse result: 0 a parsed post, 1 an index.yaml, 2 a note
    // that could not be read, 3 a file of no interest. The md extension matches in either case,
    // while index.yaml must match exactly; a file named just "md" has no extension.
    struct Case {
        std::string rel;
        std::string content;
        std::size_t variant;
    } cases[] = {
        {"notes/A.MD", note("a"), 0},
        {"notes/b.mD", note("b"), 0},
        {"notes/a.markdown", note("c"), 3},
        {"notes/a.txt", "x", 3},
        {"notes/md", "x", 3},
        {"deep/index.yaml", "{", 1},
        {"deep/Index.yaml", "x", 3},
        {"notes/latin1.md", "caf\xe9\n", 2},
    };
    for (const auto& c : cases) {
        const fs::path path = site.dir.write(c.rel, c.content);
        // The logical path, 7 and 9 match nothing on disk, so finding them in the post shows that
        // the parser takes the caller's values and does not stat the file again.
        const auto parsed = parse::parse_file_to_parsed(path, *site.runtime, "/given.md", 7, 9);
        EXPECT_EQ(parsed.index(), c.variant) << c.rel;
        if (const auto* post = std::get_if<parse::ParsedPost>(&parsed)) {
            EXPECT_EQ(post->post.logical_path, "/given.md");
            EXPECT_EQ(post->post.content_mtime_ns, 7);
            EXPECT_EQ(post->post.content_size, 9);
            EXPECT_EQ(post->path, path);
        }
    }
    // Only the unreadable note is logged as an error; files that are passed over leave no line.
    EXPECT_EQ(vpc_test::log_lines()
                  .starting_with("vantle_publish::storage::fs_sync|ERROR|parse markdown failed: " +
                                 (site.dir.path() / "notes/latin1.md").string() + ": read file failed: ")
                  .size(),
              1u);

    // A time 100 seconds before 1970 is reported as 0, since the stamp is unsigned.
    const fs::path old = site.dir.write("old.md", note("o", "[r]: https://e.x/r\n"));
    set_mtime(old, -100);
    const auto stat = parse::file_stat(old);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->mtime_ns, 0u);
    EXPECT_EQ(stat->size, fs::file_size(old));
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the prefix.
    EXPECT_EQ(parse::file_stat(site.dir / "gone.md").error().display_chain().rfind("stat failed: " + site.dir.str(), 0),
              0u);
    const auto defs = parse::extract_ref_defs_from_path(old);
    ASSERT_TRUE(defs);
    EXPECT_EQ(*defs, (std::vector<std::pair<std::string, std::string>>{{"r", "https://e.x/r"}}));
    // The parse gives the same definitions, from the text it read.
    const auto parsed = parse::parse_file_to_parsed(old, *site.runtime, "/old.md", 0, 0);
    ASSERT_TRUE(std::holds_alternative<parse::ParsedPost>(parsed));
    EXPECT_EQ(std::get<parse::ParsedPost>(parsed).ref_defs, *defs);
    // A note without definitions gives an empty list, which is a different outcome from the error
    // for a file that cannot be read.
    EXPECT_TRUE(parse::extract_ref_defs_from_path(site.dir.write("plain.md", "x"))->empty());
    EXPECT_EQ(parse::extract_ref_defs_from_path(site.dir / "gone.md")
                  .error()
                  .display_chain()
                  .rfind("read markdown for ref_defs: " + site.dir.str(), 0),
              0u);
}

TEST(ColdStart, ReusesUnchangedNotesAndParsesChangedOnes) {
    Site site;
    // Six notes and readme.MD make the 7 posts expected below. The text file, the hidden and
    // node_modules folders and both links must add nothing; a followed folder link would list the
    // notes of f0 twice.
    site.write_notes(6, 2, "see [[n0]] {.cls}\n");
    site.dir.write("readme.MD", note("readme"));
    site.dir.write("notes.txt", "x");
    site.dir.write(".hidden/h.md", note("h"));
    site.dir.write("node_modules/m.md", note("m"));
    fs::create_symlink(site.dir / "readme.MD", site.dir / "link.md");
    fs::create_directory_symlink(site.dir / "f0", site.dir / "linked-folder");
    site.open();

    const SyncReport first = site.cold_start();
    EXPECT_EQ(first.parsed, 7u);
    EXPECT_EQ(first.skipped, 0u);
    EXPECT_EQ(first.snapshot_written, 1u);
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/f0/n0.md", "/f0/n2.md", "/f0/n4.md", "/f1/n1.md", "/f1/n3.md",
                                                      "/f1/n5.md", "/readme.MD"}));
    ASSERT_TRUE(fs::exists(site.snapshot_file()));

    const auto stored_at = fs::last_write_time(site.snapshot_file());
    const SyncReport second = site.cold_start();
    EXPECT_EQ(second.parsed, 0u);
    EXPECT_EQ(second.skipped, 7u);
    EXPECT_EQ(second.deleted, 0u);
    // Nothing changed, so the stored snapshot is left as it is.
    EXPECT_EQ(second.snapshot_written, 0u);
    EXPECT_EQ(fs::last_write_time(site.snapshot_file()), stored_at);
    // A post taken over from the snapshot still has its links, so they must have been stored with
    // it.
    const auto reused = site.runtime->index()->find_by_path("/f0/n2.md");
    ASSERT_TRUE(reused);
    EXPECT_FALSE(reused->outgoing_links.empty());

    // Of the 7 notes, n3 has a new time and n4 is gone: 1 parsed, 5 taken over, 1 deleted.
    set_mtime(site.dir / "f1/n3.md", 1'000'000'000);
    fs::remove(site.dir / "f0/n4.md");
    const SyncReport third = site.cold_start();
    EXPECT_EQ(third.parsed, 1u);
    EXPECT_EQ(third.skipped, 5u);
    EXPECT_EQ(third.deleted, 1u);
    EXPECT_EQ(third.snapshot_written, 1u);
    EXPECT_FALSE(site.runtime->index()->find_by_path("/f0/n4.md"));

    const auto done = vpc_test::log_lines().starting_with("vantle_publish::storage::fs_sync|INFO|cold_start done");
    ASSERT_FALSE(done.empty());
    EXPECT_NE(done.back().find("more http://127.0.0.1:9082/__vantle/posts (path → URL details) markdown_total=6"),
              std::string::npos)
        << done.back();

    // The snapshot of that start, which took posts over and parsed one, holds the same bytes as
    // one where every note is parsed (and each encoded on the permit that parsed it).
    const auto mixed = vantle_publish::storage::read_file_bytes(site.snapshot_file());
    ASSERT_TRUE(mixed);
    // The running index still holds these posts, yet without the file every note is parsed again:
    // what may be reused is decided by the stored snapshot and not by the index in memory.
    fs::remove(site.snapshot_file());
    EXPECT_EQ(site.cold_start().parsed, 6u);
    EXPECT_EQ(vantle_publish::storage::read_file_bytes(site.snapshot_file()).value_or(""), *mixed);
}

TEST(ColdStart, AStoredSnapshotThatDiffersOnlyBesideItsPostsIsWrittenAgain) {
    namespace persist = vantle_publish::storage::snapshot_persist;
    Site site;
    site.dir.write("a.md", note("a", "[one]: https://example.com/one\n"));
    site.dir.write("b.md", "---\nid: b\ntitle: b\naliases: [/old-b.html]\n---\nbody\n");
    site.open();
    site.cold_start();
    const std::string written = vantle_publish::storage::read_file_bytes(site.snapshot_file()).value_or("");
    const auto stored = site.sync->snapshot().load();
    ASSERT_TRUE(stored && *stored);
    ASSERT_EQ((*stored)->ref_defs.size(), 1u);
    // The map has an entry for both notes, including a.md, which has no alias. The third edit
    // below relies on this, as an empty list for an unknown path is already a difference.
    ASSERT_EQ((*stored)->aliases_by_path.size(), 2u);
    // Each a snapshot whose posts are as stored but which the scan would not write (the alias
    // lists of the posts taken over are the stored ones, so only a list of no post differs).
    const std::function<void(persist::PersistedIndexEnvelope&)> edits[] = {
        [](auto& e) { e.ref_defs.begin()->second = "https://example.com/other"; },
        [](auto& e) { e.ref_defs.emplace("two", "https://example.com/two"); },
        [](auto& e) { e.aliases_by_path.emplace("/gone.md", std::vector<std::string>{}); },
        [](auto& e) { e.meta_aliases.emplace("/a.md", std::vector<std::string>{"x"}); },
        [](auto& e) { e.default_theme_template = "post.html"; },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        // Each round starts from the envelope as first loaded, so the edits do not pile up and
        // each difference must be noticed on its own.
        persist::PersistedIndexEnvelope changed = **stored;
        edits[i](changed);
        ASSERT_TRUE(site.sync->snapshot().store(changed));
        const SyncReport report = site.cold_start();
        // Both notes are taken over, so the write can only come from comparing the rest of the
        // envelope. The bytes must then equal the first snapshot, which shows that the edit was
        // dropped and not merged.
        EXPECT_EQ(report.skipped, 2u) << i;
        EXPECT_EQ(report.snapshot_written, 1u) << i;
        EXPECT_EQ(vantle_publish::storage::read_file_bytes(site.snapshot_file()).value_or(""), written) << i;
    }
    // Once repaired, the snapshot equals what the scan would write, so a further start leaves it
    // alone.
    EXPECT_EQ(site.cold_start().snapshot_written, 0u);
}

TEST(ColdStart, PostsStoredWithoutLinksOrAttributesAreCompletedFromTheNoteAndStoredAgain) {
    Site site;
    site.dir.write("a.md", note("a", "see [[b]] {.cls}\n"));
    site.dir.write("b.md", note("b"));
    site.open();
    site.cold_start();
    // A snapshot of a writer that kept neither links nor attributes.
    auto stored = base::json::parse(*vantle_publish::storage::read_file_bytes(site.snapshot_file()));
    ASSERT_TRUE(stored);
    // Emptied but still well formed, so the snapshot decodes and its posts still match their files
    // by time and size.
    for (auto& post : (*stored)["posts"].as_array()) {
        post["outgoing_links"] = base::json::Value::array();
        post["attrs_lex"] = base::json::Value::object({{"tags", base::json::Value::array()},
                                                       {"classes", base::json::Value::array()},
                                                       {"keys", base::json::Value::array()},
                                                       {"values", base::json::Value::object()}});
    }
    site.dir.write("__vantle/cache/index-snapshot.json", stored->dump());

    const SyncReport again = site.cold_start();
    // Both notes count as skipped although their missing parts are filled in from the text: a
    // completed post is not a parsed one.
    EXPECT_EQ(again.skipped, 2u);
    EXPECT_EQ(again.snapshot_written, 1u);
    const auto a = site.runtime->index()->find_by_path("/a.md");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->outgoing_links.size(), 1u);
    EXPECT_EQ(a->attrs_lex.classes, std::vector<std::string>{"cls"});
    EXPECT_NE(vantle_publish::storage::read_file_bytes(site.snapshot_file())->find("\"outgoing_links\":[{"),
              std::string::npos);
    // The completion happens once. b.md has neither links nor attributes, so its empty lists must
    // not keep asking for another write.
    EXPECT_EQ(site.cold_start().snapshot_written, 0u);
}

TEST(ColdStart, ASnapshotWithAPostThatDoesNotDecodeIsIgnoredWithOneWarning) {
    Site site;
    for (int i = 0; i < 200; ++i) site.dir.write("n" + std::to_string(i) + ".md", note("n" + std::to_string(i)));
    site.open();
    site.cold_start();
    std::string stored = *vantle_publish::storage::read_file_bytes(site.snapshot_file());
    // Both texts are 14 characters long: 7 for the quoted key, 1 for the colon and 6 for the
    // value. The file stays valid JSON of the same size, with a number where the title should be a
    // string.
    stored.replace(stored.find(R"("title":"n150")"), 14, R"("title":150150)");
    site.dir.write("__vantle/cache/index-snapshot.json", stored);

    vpc_test::log_lines().clear();
    const SyncReport again = site.cold_start();
    // One bad post spoils the whole snapshot: the 199 good ones are parsed again too, not taken
    // over in part.
    EXPECT_EQ(again.parsed, 200u);
    EXPECT_EQ(again.skipped, 0u);
    const auto warned = vpc_test::log_lines().starting_with(
        "vantle_publish::storage::snapshot_persist|WARN|index snapshot decode failed");
    // With many posts to decode there is still one warning, naming the value that failed.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("invalid type: integer `150150`, expected a string"), std::string::npos) << warned[0];
}

TEST(ColdStart, ALookupIndexTellsAChangedNoteWhereverItLies) {
    // Notes at the top, in small folders (one nested) and in a folder of more notes than are
    // looked at where their folder is walked: a changed note is parsed again wherever it lies,
    // and every other one is taken over.
    using vantle_publish::storage::fs_sync::IndexUse;
    Site site;
    // Four scattered notes and 300 in one folder, 304 in all; the large folder is there to take
    // the path that small ones do not.
    std::vector<std::string> notes{"top.md", "small/a.md", "small/deep/b.md", "other/c.md"};
    for (int i = 0; i < 300; ++i) notes.push_back("large/n" + std::to_string(i) + ".md");
    for (std::size_t i = 0; i < notes.size(); ++i) site.dir.write(notes[i], note("id" + std::to_string(i)));
    site.open();
    site.cold_start();
    // The snapshot was written by a full site index; an index for look-ups must accept it as it
    // stands.
    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    EXPECT_EQ(site.cold_start().skipped, notes.size());
    long seconds = 1'000'000'000;
    for (const std::string changed : {"top.md", "small/deep/b.md", "other/c.md", "large/n0.md", "large/n299.md"}) {
        // The time moves on by 1000 seconds before each use, so each round's stamp is new. Each
        // round also relies on the snapshot written by the one before: without that write the note
        // changed earlier would be parsed again, and the count would be 2.
        set_mtime(site.dir / changed, seconds += 1000);
        site.open(std::nullopt, "", 0, IndexUse::Lookups);
        const SyncReport report = site.cold_start();
        EXPECT_EQ(report.parsed, 1u) << changed;
        EXPECT_EQ(report.skipped, notes.size() - 1) << changed;
        EXPECT_EQ(report.snapshot_written, 1u) << changed;
    }
}

TEST(ColdStart, ALookupIndexLeavesStoredScansUnreadUntilTheSnapshotIsWrittenAgain) {
    using vantle_publish::storage::read_file_bytes;
    using vantle_publish::storage::fs_sync::IndexUse;
    Site site;
    // The links form a ring, n0 to n1 and so on until n149 links back to n0, and each note has a
    // picture, so none of the 150 has an empty link or resource list. With plain.md there are 151
    // posts.
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        site.dir.write("f" + std::to_string(i % 3) + "/n" + n + ".md",
                       note("n" + n, "see [[n" + std::to_string((i + 1) % 150) + "]] and ![pic](p" + n + ".png)\n"));
    }
    site.dir.write("plain.md", note("plain"));
    site.open();
    site.cold_start();
    const std::string first = *read_file_bytes(site.snapshot_file());
    const auto whole = site.runtime->index()->find_by_path("/f1/n7.md");
    ASSERT_TRUE(whole);
    ASSERT_FALSE(whole->outgoing_links.empty());
    ASSERT_FALSE(whole->content_resources.empty());
    const auto url = site.runtime->index()->get_post_url("/f1/n7.md");
    ASSERT_TRUE(url);

    // Nothing changed: the posts are taken over without their scans, and nothing is written.
    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    const SyncReport unchanged = site.cold_start();
    EXPECT_EQ(unchanged.skipped, 151u);
    EXPECT_EQ(unchanged.snapshot_written, 0u);
    const auto looked_up = site.runtime->index()->find_by_path("/f1/n7.md");
    ASSERT_TRUE(looked_up);
    // The expected post is the full one with just its links and resources emptied, so the
    // comparison also proves that every other field is filled in for look-ups.
    auto expected = *whole;
    expected.outgoing_links.clear();
    expected.content_resources.clear();
    EXPECT_EQ(*looked_up, expected);
    EXPECT_EQ(site.runtime->index()->get_post_url("/f1/n7.md"), url);
    EXPECT_EQ(*read_file_bytes(site.snapshot_file()), first);

    // One note changed: the snapshot written holds every post whole, byte for byte what the
    // site's own index writes.
    set_mtime(site.dir / "f2/n5.md", 1'000'000'000);
    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    EXPECT_EQ(site.cold_start().snapshot_written, 1u);
    const std::string from_lookups = *read_file_bytes(site.snapshot_file());
    // Puts the first snapshot back so that the site index starts from the same stored state. Left
    // in place, the newer file would already match the changed note and nothing would be written.
    site.dir.write("__vantle/cache/index-snapshot.json", first);
    site.open();
    EXPECT_EQ(site.cold_start().snapshot_written, 1u);
    EXPECT_EQ(from_lookups, *read_file_bytes(site.snapshot_file()));

    // A stored link that does not decode, met when the snapshot is written again: as for any
    // post that does not decode, one warning and every note parsed.
    std::string broken = first;
    // Finds the post n9 first and then the first link line after it, so that the damage lies in a
    // link and not in a field that a look-up start decodes.
    const std::size_t link = broken.find(R"("line":)", broken.find(R"("logical_path":"/f0/n9.md")"));
    ASSERT_NE(link, std::string::npos);
    // The quoted key and its colon take 7 characters, and the inserted text 4. If the number were
    // 5, the text would go from "line":5, to "line":"x",5, and the erase, which starts at link +
    // 11 and runs through the next comma, leaves "line":"x", as valid JSON.
    broken.insert(link + 7, R"("x",)");
    broken.erase(link + 7 + 4, broken.find(',', link + 7 + 4) - (link + 7 + 4) + 1);
    site.dir.write("__vantle/cache/index-snapshot.json", broken);
    // The touched note is what forces a write. Without it the start would not decode the stored
    // links and the damage would stay unseen.
    set_mtime(site.dir / "f2/n5.md", 2'000'000'000);
    vpc_test::log_lines().clear();
    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    const SyncReport reparsed = site.cold_start();
    // Nothing is taken over once the stored links prove bad, although the posts themselves had
    // already been accepted.
    EXPECT_EQ(reparsed.parsed, 151u);
    EXPECT_EQ(reparsed.skipped, 0u);
    EXPECT_EQ(reparsed.snapshot_written, 1u);
    const auto warned = vpc_test::log_lines().starting_with(
        "vantle_publish::storage::snapshot_persist|WARN|index snapshot decode failed");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(R"(invalid type: string "x", expected u32)"), std::string::npos) << warned[0];
    const auto relinked = site.runtime->index()->find_by_path("/f0/n9.md");
    ASSERT_TRUE(relinked);
    // This post was parsed in this start, so it has its links even in an index for look-ups; only
    // posts taken over go without them.
    EXPECT_FALSE(relinked->outgoing_links.empty());
}

TEST(ColdStart, ALookupIndexReadsUnchangedNotesOnlyWhenTheSnapshotIsWrittenAgain) {
    using vantle_publish::storage::read_file_bytes;
    using vantle_publish::storage::fs_sync::IndexUse;
    Site site;
    // Twenty plain notes, one with a link definition and one with an alias: 22 posts.
    site.write_notes(20, 2);
    const fs::path defining = site.dir.write("f0/defs.md", note("defs", "[r]: https://e.x/r\n"));
    site.dir.write("f1/aliased.md", "---\nid: aliased\ntitle: aliased\nurl_alias: [/old-a.html]\n---\nbody\n");
    site.open();
    site.cold_start();
    // Holds on to the site's index, since opening the site again replaces the runtime; the look-up
    // index is compared with it below.
    const auto site_index = site.runtime->index();
    vantle_publish_core::domain::FetchPostsArgs all;
    all.draft = true;
    all.recursive = true;

    // The note's definition changes while its modification time and size stay those stored.
    struct stat before{};
    ASSERT_EQ(::stat(defining.c_str(), &before), 0);
    // The new address differs in one letter and has the same length, so once the times are put
    // back the file looks unchanged by time and size. Only reading it can tell the difference.
    site.dir.write("f0/defs.md", note("defs", "[r]: https://e.x/s\n"));
    const timespec kept[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, defining.c_str(), kept, 0), 0);
    const std::string stored = *read_file_bytes(site.snapshot_file());

    // Nothing asks for a write: the note is not read, its definition is the snapshot's, and the
    // look-ups answer as the site's index does.
    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    const SyncReport unread = site.cold_start();
    EXPECT_EQ(unread.skipped, 22u);
    EXPECT_EQ(unread.snapshot_written, 0u);
    EXPECT_EQ(*read_file_bytes(site.snapshot_file()), stored);
    const auto lookups = site.runtime->index();
    EXPECT_EQ(lookups->find_ref_def("r"), "https://e.x/r");
    EXPECT_EQ(lookups->path_url_pairs(), site_index->path_url_pairs());
    EXPECT_EQ(lookups->url_count(), site_index->url_count());
    EXPECT_EQ(lookups->count_items(all), site_index->count_items(all));
    ASSERT_TRUE(site_index->find_by_url_path("/old-a.html"));
    // An alias must be found too, although the aliased note is not opened.
    ASSERT_TRUE(lookups->find_by_url_path("/old-a.html"));
    EXPECT_EQ(lookups->find_by_url_path("/old-a.html")->logical_path, "/f1/aliased.md");
    for (const auto& path : {"/f0/n4.md", "/f1/n7.md", "/f0/defs.md", "/f1/aliased.md"}) {
        ASSERT_TRUE(lookups->find_by_path(path)) << path;
        EXPECT_EQ(*lookups->find_by_path(path), *site_index->find_by_path(path)) << path;
        // Leads from a path to an id and back, so the two look-ups must agree on the same post.
        EXPECT_EQ(lookups->find_by_id(lookups->find_by_path(path)->id), lookups->find_by_path(path)) << path;
    }

    // Another note changed: the snapshot is written again, from every note read, as the site's
    // own index writes it.
    set_mtime(site.dir / "f1/n3.md", 1'000'000'000);
    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    EXPECT_EQ(site.cold_start().snapshot_written, 1u);
    // The write needs each note's text, so the altered definition is picked up here although that
    // note still looks unchanged.
    EXPECT_EQ(site.runtime->index()->find_ref_def("r"), "https://e.x/s");
    const std::string from_lookups = *read_file_bytes(site.snapshot_file());
    // Back to the stored snapshot, so that the site index sees the same single change and its
    // bytes can be compared.
    site.dir.write("__vantle/cache/index-snapshot.json", stored);
    site.open();
    EXPECT_EQ(site.cold_start().snapshot_written, 1u);
    EXPECT_EQ(from_lookups, *read_file_bytes(site.snapshot_file()));
}

TEST(ColdStart, ALookupIndexTakesOverParsesAndDropsTheNotesASiteIndexDoes) {
    using vantle_publish::storage::read_file_bytes;
    using vantle_publish::storage::fs_sync::IndexUse;
    Site site;
    site.write_notes(30, 3);
    site.open();
    site.cold_start();

    // One note touched, one grown, one removed, one added, and a link to a note beside them.
    set_mtime(site.dir / "f0/n3.md", 1'000'000'000);
    // The longer body changes the size, so this note is seen as changed even if its time were the
    // same.
    site.dir.write("f1/n4.md", note("n4", "a longer body\n"));
    fs::remove(site.dir / "f2/n5.md");
    site.dir.write("f2/new.md", note("new"));
    fs::create_symlink(site.dir / "f0/n6.md", site.dir / "f1/linked.md");
    const std::string stored = *read_file_bytes(site.snapshot_file());

    site.open(std::nullopt, "", 0, IndexUse::Lookups);
    const SyncReport lookups = site.cold_start();
    // Taken now because opening the site again below replaces the index that these paths come
    // from.
    const std::vector<std::string> lookup_paths = site.paths();
    site.dir.write("__vantle/cache/index-snapshot.json", stored);
    site.open();
    const SyncReport whole = site.cold_start();
    // Of the 30 notes, the touched, the grown and the removed one drop out, leaving 27. Parsed are
    // the touched, the grown and the new one. The link is not listed by the walk and shows up in
    // no count.
    EXPECT_EQ(lookups.skipped, 27u);
    EXPECT_EQ(lookups.parsed, 3u);
    EXPECT_EQ(lookups.deleted, 1u);
    EXPECT_EQ(lookups.skipped, whole.skipped);
    EXPECT_EQ(lookups.parsed, whole.parsed);
    EXPECT_EQ(lookups.deleted, whole.deleted);
    EXPECT_EQ(lookup_paths, site.paths());
}

// The first case is the control: the same settings take everything over. An empty language is not
// the same as no language, so the last case parses all 3 notes, as the changed prefix does.
TEST(ColdStart, AChangedLanguageOrPrefixParsesEverything) {
    struct Case {
        std::optional<std::string> lang;
        std::string prefix;
        std::uint64_t parsed;
    } cases[] = {{std::nullopt, "", 0}, {std::nullopt, "blog", 3}, {"", "", 3}};
    for (const auto& c : cases) {
        Site site;
        site.dir.write("a.md", note("a"));
        site.dir.write("b/b.md", note("b"));
        site.dir.write("b/c/c.md", note("c"));
        site.open();
        site.cold_start();
        site.open(c.lang, c.prefix);
        EXPECT_EQ(site.cold_start().parsed, c.parsed) << c.prefix;
    }
}

TEST(ColdStart, DuplicateIdsAreNamedInWalkOrderAndChangeNothing) {
    // One permit and several must give the same message, so the order in which parses finish may
    // not show through.
    for (std::size_t permits : {1u, 8u}) {
        Site site;
        for (int i = 0; i < 40; ++i) site.dir.write("n" + std::to_string(i) + ".md", note("u" + std::to_string(i)));
        site.open(std::nullopt, "", permits);
        site.cold_start();
        const auto bytes_before = fs::file_size(site.snapshot_file());

        site.dir.write("z/dup1.md", note("same"));
        site.dir.write("z/dup2.md", note("same"));
        site.dir.write("z/dup3.md", note("same"));
        std::vector<std::string> order;  // the walk's order of the three
        // The raw listing of the folder is taken as the walk's order; the names are not sorted, so
        // which of the three comes first depends on the file system.
        for (const auto& e : fs::directory_iterator(site.dir / "z"))
            order.push_back("/z/" + e.path().filename().string());
        const auto report = site.run(site.sync->cold_start());
        ASSERT_FALSE(report);
        const std::string message = report.error().display_chain();
        EXPECT_TRUE(message.starts_with("duplicate content id `")) << message;
        // The note met second is named first, then the one that already held the id. The third is
        // never named, because the start ends at the second.
        EXPECT_TRUE(message.ends_with("`: both `" + order[1] + "` and `" + order[0] + "` exist on disk"))
            << message << " " << permits;
        // The failed start leaves both the index in memory and the stored snapshot with the 40
        // notes from before.
        EXPECT_EQ(site.paths().size(), 40u);
        EXPECT_EQ(fs::file_size(site.snapshot_file()), bytes_before);
    }
}

TEST(ColdStart, FoldersListedSideBySideKeepTheWalksOrder) {
    // Two notes of one id, one at the top and one deep in a folder, named in the order of the
    // one-by-one walk whichever of them the file system lists first.
    for (int dup = 0; dup < 6; ++dup) {
        Site site;
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            // The pair moves with each round: for dup 0 it is top0.md and f5/deep/b.md, for dup 5
            // top5.md and f0/deep/b.md. All other ids are distinct.
            site.dir.write("top" + n + ".md", note(i == dup ? "same" : "top" + n));
            site.dir.write("f" + n + "/a.md", note("a" + n));
            site.dir.write("f" + n + "/deep/b.md", note(i == 5 - dup ? "same" : "b" + n));
        }
        std::vector<std::string> order;
        // Picks the two notes of the pair out of the walk, which is the reference for the order
        // that the message must follow. The deep one is told apart by the name of the folder two
        // levels up.
        for (const auto& path : vantle_publish::storage::fs_sync::walk_content_files(site.dir.path(), site.dir.path()))
            if (path.filename() == "top" + std::to_string(dup) + ".md" || path.filename() == "b.md")
                if (path.filename() != "b.md" ||
                    path.parent_path().parent_path().filename() == "f" + std::to_string(5 - dup))
                    order.push_back("/" + path.lexically_relative(site.dir.path()).string());
        ASSERT_EQ(order.size(), 2u);
        site.open(std::nullopt, "", 8);
        const auto report = site.run(site.sync->cold_start());
        ASSERT_FALSE(report);
        const std::string message = report.error().display_chain();
        EXPECT_TRUE(message.ends_with("`: both `" + order[1] + "` and `" + order[0] + "` exist on disk")) << message;
    }
}

TEST(ContentWalk, LeavesOutWhatTheIgnoreRuleKeepsOutAtEveryDepth) {
    // Each file with whether the walk lists it: a hidden, "__", "dist" or "node_modules" name keeps
    // the file out wherever it stands in the path, the file's own name included; links are not listed.
    const std::vector<std::pair<std::string, bool>> files = {
        {"a.md", true},           {".a.md", false},          {"notes.txt", true},        {"x/_h.md", true},
        {"x/__draft.md", false},  {"x/y/c.md", true},        {"x/y/.z/b.md", false},     {"x/y/.z/w/b.md", false},
        {"dist/d.md", false},     {"x/dist/e.md", false},    {"__v/f.md", false},        {"x/node_modules/g.md", false},
        {"x/a/i.md", true},       {"x/y/distant.md", true},  {"x/.md", false},           {"x/y/z/deep.md", true}};
    test_support::TempDir dir;
    for (const auto& [path, listed] : files) dir.write(path, "text");
    fs::create_symlink(dir.path() / "a.md", dir.path() / "x/link.md");
    std::vector<std::string> want, got;
    for (const auto& [path, listed] : files)
        if (listed) want.push_back(path);
    for (const auto& path : vantle_publish::storage::fs_sync::walk_content_files(dir.path(), dir.path()))
        got.push_back(path.lexically_relative(dir.path()).string());
    // The walk follows the file system's order, so both lists are sorted and only the set of files
    // is compared.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // A folder walked on its own gives the same files below it.
    got.clear();
    // The first argument stays the content root and only the folder to walk changes.
    for (const auto& path : vantle_publish::storage::fs_sync::walk_content_files(dir.path(), dir.path() / "x"))
        got.push_back(path.lexically_relative(dir.path()).string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"x/_h.md", "x/a/i.md", "x/y/c.md", "x/y/distant.md", "x/y/z/deep.md"}));
}

TEST(ContentParsing, NotesLookedUpInTheirOpenFoldersStatAsTheirWholePathsDo) {
    // Neighbours in one folder, a folder met again after another, a note gone, a folder gone, a
    // folder that is a file, a link followed, a name without a folder: each result (value or
    // error text) is the one a look-up by the whole path gives.
    test_support::TempDir dir;
    // Each file has its own size, from 1 to 4 bytes, so a result given to the wrong note shows up.
    dir.write("a/one.md", "1");
    dir.write("a/two.md", "22");
    dir.write("b/three.md", "333");
    dir.write("plain.md", "4444");
    fs::create_symlink(dir.path() / "b/three.md", dir.path() / "a/link.md");
    const std::vector<std::string> names = {"a/one.md", "a/two.md", "a/gone.md", "b/three.md", "a/link.md",
                                            "gone/x.md", "plain.md/x.md", "a/one.md", "plain.md"};
    std::vector<fs::path> paths;
    for (const auto& name : names) paths.push_back(dir.path() / name);
    // A bare name has no folder part to open. It is not created by this test, so its error text is
    // compared here.
    paths.emplace_back("no-folder-here.md");
    namespace parse = vantle_publish::storage::fs_sync::parse;
    // Ranges are half open. Besides the whole list, one starts at a/gone.md in the middle of a
    // folder and one holds only the note whose folder is gone, so a range may not count on a
    // folder opened by an earlier one.
    for (const auto& [begin, end] : {std::pair<std::size_t, std::size_t>{0, paths.size()}, {2, 5}, {5, 6}}) {
        // Sized for all paths, as results go to the index of their path; only those from begin up
        // to end are looked at.
        std::vector<base::Result<parse::FileStat>> stats(paths.size(), parse::FileStat{});
        parse::file_stats(paths, begin, end, stats);
        for (std::size_t i = begin; i < end; ++i) {
            SCOPED_TRACE(paths[i].string());
            const auto whole = parse::file_stat(paths[i]);
            // Checked before any value or error is read, so the two sides are known to agree on
            // which of them is there.
            ASSERT_EQ(stats[i].has_value(), whole.has_value());
            if (whole) {
                EXPECT_EQ(stats[i]->mtime_ns, whole->mtime_ns);
                EXPECT_EQ(stats[i]->size, whole->size);
            } else {
                EXPECT_EQ(stats[i].error().display_chain(), whole.error().display_chain());
            }
        }
    }
}

TEST(ColdStart, ManyNotesAreTakenInWalkOrderUpToTheFirstFailure) {
    // Notes that fail to load are logged in walk order, and a duplicate id late in the walk ends
    // the start there, naming its two notes in walk order and logging nothing past it.
    for (std::size_t permits : {1u, 4u}) {
        Site site;
        for (int i = 0; i < 400; ++i) {
            const std::string n = std::to_string(i);
            // Notes 5, 42, 79 and so on, 11 of the 400, hold two bytes that are not UTF-8 and so
            // fail to load.
            site.dir.write("f" + std::to_string(i % 8) + "/n" + n + ".md", i % 37 == 5 ? "\xff\xfe" : note("u" + n));
        }
        std::vector<std::string> walk;
        for (const auto& path : vantle_publish::storage::fs_sync::walk_content_files(site.dir.path(), site.dir.path()))
            walk.push_back("/" + path.lexically_relative(site.dir.path()).string());
        ASSERT_EQ(walk.size(), 400u);
        const std::size_t first = 300, second = 350;
        // Written at positions of the walk and not by number, since the file system decides the
        // order. Files that exist are rewritten, so the order recorded above still holds; either
        // of the two may have been a failing note and now loads.
        for (const std::size_t at : {first, second}) site.dir.write(walk[at].substr(1), note("same"));
        std::vector<std::string> failing;  // the notes that fail to load before the second of the pair
        // Reads the files back because the rewrite above may have mended one of them.
        for (std::size_t at = 0; at < second; ++at)
            if (site.dir.read(walk[at].substr(1)) == "\xff\xfe") failing.push_back(walk[at]);
        // Guards against a walk that leaves too few failures before the duplicate for the order of
        // the log lines to mean anything.
        ASSERT_GT(failing.size(), 5u);

        vpc_test::log_lines().clear();
        site.open(std::nullopt, "", permits);
        const auto report = site.run(site.sync->cold_start());
        ASSERT_FALSE(report);
        EXPECT_TRUE(report.error().display_chain().ends_with("`: both `" + walk[second] + "` and `" + walk[first] +
                                                             "` exist on disk"))
            << report.error().display_chain();
        const auto logged =
            vpc_test::log_lines().starting_with("vantle_publish::storage::fs_sync|ERROR|parse markdown failed: ");
        // Equal counts mean that each earlier failure is logged once and none that lies past the
        // duplicate, even if other permits had already read that far.
        ASSERT_EQ(logged.size(), failing.size()) << permits;
        for (std::size_t k = 0; k < failing.size(); ++k)
            EXPECT_NE(logged[k].find(failing[k].substr(1) + ": "), std::string::npos) << logged[k] << " " << permits;
    }
}

TEST(ColdStart, TheFirstOfSeveralDuplicateIdsInWalkOrderEndsTheStart) {
    // Two ids each claimed twice: the start ends at the note that claims an id a second time
    // first in walk order, whichever pair's first note comes earlier.
    struct Case {
        std::size_t a_first, a_second, b_first, b_second;
    };
    // In the first case b ends the start at 200 although a's first note, at 10, comes earlier. The
    // second swaps the roles. In the third the pairs are nested at the very ends, and b ends it at
    // 598, one note before a would.
    for (const Case& c : {Case{10, 590, 100, 200}, Case{100, 200, 10, 590}, Case{0, 599, 1, 598}}) {
        for (std::size_t permits : {1u, 4u}) {
            Site site;
            for (int i = 0; i < 600; ++i) {
                const std::string n = std::to_string(i);
                site.dir.write("f" + std::to_string(i % 9) + "/n" + n + ".md", note("u" + n));
            }
            std::vector<std::string> walk;
            const fs::path root = site.dir.path();
            for (const auto& path : vantle_publish::storage::fs_sync::walk_content_files(root, root))
                walk.push_back("/" + path.lexically_relative(site.dir.path()).string());
            ASSERT_EQ(walk.size(), 600u);
            for (const std::size_t at : {c.a_first, c.a_second}) site.dir.write(walk[at].substr(1), note("same-a"));
            for (const std::size_t at : {c.b_first, c.b_second}) site.dir.write(walk[at].substr(1), note("same-b"));
            // The earlier of the two second notes decides, and the message names the first note of
            // that same pair.
            const std::size_t second = std::min(c.a_second, c.b_second);
            const std::size_t first = c.a_second < c.b_second ? c.a_first : c.b_first;

            site.open(std::nullopt, "", permits);
            const auto report = site.run(site.sync->cold_start());
            ASSERT_FALSE(report);
            const std::string message = report.error().display_chain();
            EXPECT_TRUE(message.ends_with("`: both `" + walk[second] + "` and `" + walk[first] + "` exist on disk"))
                << message << " " << permits;
        }
    }
}

TEST(IncrementalChanges, NotesAndFoldersFollowTheirChanges) {
    Site site;
    site.dir.write("a.md", note("a"));
    site.dir.write("box/one.md", note("one"));
    site.dir.write("box/sub/two.md", note("two"));
    site.open();
    site.cold_start();

    site.dir.write("b.md", note("b", "[r]: https://e.x/b\n"));
    // A path may be given relative to the content root, as here, or in full, as in the changes
    // below.
    ASSERT_TRUE(site.change(idx::Upsert{"b.md"}));
    EXPECT_EQ(site.runtime->index()->find_ref_def("r"), "https://e.x/b");
    fs::rename(site.dir / "box", site.dir / "crate");
    // One event for a folder moves each note beneath it, at any depth; no event is sent for the
    // notes themselves.
    ASSERT_TRUE(site.change(idx::Rename{(site.dir / "box").string(), (site.dir / "crate").string()}));
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/a.md", "/b.md", "/crate/one.md", "/crate/sub/two.md"}));

    fs::remove_all(site.dir / "crate");
    // The folder is already gone from disk, so which notes to drop can only be told from the
    // index.
    ASSERT_TRUE(site.change(idx::Delete{(site.dir / "crate").string()}));
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/a.md", "/b.md"}));

    fs::create_symlink(site.dir / "a.md", site.dir / "link.md");
    site.dir.write(".draft/c.md", note("c"));
    // Links and hidden files are left out of changes as they are out of the walk. Such a change
    // still succeeds, it just adds nothing.
    ASSERT_TRUE(site.change(idx::Upsert{(site.dir / "link.md").string()}));
    ASSERT_TRUE(site.change(idx::Upsert{(site.dir / ".draft/c.md").string()}));
    // Front matter that does not parse does not remove the note: the change succeeds and the post
    // last indexed stays, which the title below shows.
    site.dir.write("a.md", "---\nid: [unclosed\n---\n");
    ASSERT_TRUE(site.change(idx::Upsert{(site.dir / "a.md").string()}));
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/a.md", "/b.md"}));
    EXPECT_EQ(site.runtime->index()->find_by_path("/a.md")->title, "a");

    const auto outside = site.change(idx::Upsert{"/elsewhere/x.md"});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().display_chain(), "path not in content root: /elsewhere/x.md");
    // Exactly one failure is logged in this test: the path outside the root is an error, whereas
    // the ignored files and the broken note above are not.
    EXPECT_EQ(vpc_test::log_lines()
                  .starting_with("vantle_publish::storage::fs_sync|ERROR|index_sync hot_apply failed: elapsed_ms=")
                  .size(),
              1u);
}

// Waits until `count` delayed writes have ended, written or left to a later change; how many
// were written and how many left.
std::pair<std::size_t, std::size_t> persist_outcomes(std::size_t count) {
    // The prefix stops inside a word on purpose: "writ" begins both "written after changes" and
    // "write left to", so one wait counts both endings and the two are told apart afterwards.
    const std::string ended = "vantle_publish::storage::fs_sync|DEBUG|index snapshot writ";
    auto& lines = vpc_test::log_lines();
    EXPECT_TRUE(lines.wait_for_count(ended, count, 20s));
    return {lines.starting_with(ended + "ten after changes").size(), lines.starting_with(ended + "e left to").size()};
}

// A change is written 400 ms after it unless another comes meanwhile. Ten changes 100 ms apart are
// written once, by the last; a change made after the write of the one before is written again. A
// stall of the machine may hold a change back until the write of the one before has begun: a
// burst whose pace did not hold is made again.
TEST(SnapshotWrites, ABurstOfChangesIsWrittenOnce) {
    constexpr std::size_t changes = 10;
    // Each attempt uses a new site, so a burst that lost its pace leaves nothing behind for the
    // next.
    for (int attempt = 0;; ++attempt) {
        Site site;
        site.dir.write("a.md", note("a"));
        site.open();
        site.cold_start();
        // Cleared after the start so that the outcomes counted below belong to the changes alone.
        vpc_test::log_lines().clear();
        bool paced = true;
        auto next = std::chrono::steady_clock::now();
        auto previous_began = next;
        for (std::size_t i = 0; i < changes; ++i) {
            std::this_thread::sleep_until(next);  // the pace of the changes, not a wait for an outcome
            next += 100ms;
            // Taken before the note is written, while the pace is checked after the change has
            // been applied. The span measured is therefore at least as long as the real gap
            // between the two changes, and a burst near the limit is thrown out, not trusted.
            const auto began = std::chrono::steady_clock::now();
            site.dir.write("n" + std::to_string(i) + ".md", note("n" + std::to_string(i)));
            ASSERT_TRUE(site.change(idx::Upsert{"n" + std::to_string(i) + ".md"}));
            // Made before the write of the change before could look at it.
            paced = paced && (i == 0 || std::chrono::steady_clock::now() - previous_began < 400ms);
            previous_began = began;
        }
        const auto [written, skipped] = persist_outcomes(changes);
        EXPECT_EQ(written + skipped, changes);
        // A badly paced burst is repeated up to four times; the fifth attempt is judged whatever
        // its pace.
        if (!paced && attempt < 4) continue;
        EXPECT_TRUE(paced) << "the machine held every burst back";
        EXPECT_EQ(written, 1u);
        site.open();
        // The ten notes and a.md are all taken over, so the single write held the whole burst and
        // not just the first changes.
        EXPECT_EQ(site.cold_start().skipped, changes + 1);
        break;
    }

    Site site;
    site.dir.write("a.md", note("a"));
    site.open();
    site.cold_start();
    vpc_test::log_lines().clear();
    std::pair<std::size_t, std::size_t> outcomes;
    for (std::size_t i = 0; i < 2; ++i) {
        site.dir.write("n" + std::to_string(i) + ".md", note("n" + std::to_string(i)));
        ASSERT_TRUE(site.change(idx::Upsert{"n" + std::to_string(i) + ".md"}));
        // Waiting for the total so far, 1 and then 2, makes sure that the earlier write has ended
        // before the next change is made.
        outcomes = persist_outcomes(i + 1);  // the next change comes after this one's write
    }
    EXPECT_EQ(outcomes, (std::pair<std::size_t, std::size_t>{2, 0}));
    site.open();
    // Both notes and a.md were in the second write.
    EXPECT_EQ(site.cold_start().skipped, 3u);
}

TEST(SnapshotWrites, AStoreKilledMidwayLeavesALoadableFile) {
    namespace persist = vantle_publish::storage::snapshot_persist;
    Site site;
    for (int i = 0; i < 300; ++i) site.dir.write("n" + std::to_string(i) + ".md", note("n" + std::to_string(i)));
    site.open();
    site.cold_start();
    const auto envelope = site.sync->snapshot().load();
    ASSERT_TRUE(envelope && *envelope);
    // The head is the envelope without its posts; they are handed to store_with_posts as text
    // encoded one by one.
    persist::PersistedIndexEnvelope head = **envelope;
    head.posts.clear();
    std::vector<std::string> pieces;
    for (const auto& post : (*envelope)->posts) pieces.push_back(persist::encode_posts(std::span(&post, 1)));
    // The whole envelope encoded at once, and its posts written from pieces encoded apart.
    const std::function<void()> stores[] = {[&] { (void)site.sync->snapshot().store(**envelope); },
                                            [&] { (void)site.sync->snapshot().store_with_posts(head, pieces); }};
    for (const auto& store : stores) {
        for (int round = 0; round < 5; ++round) {
            // The child does nothing but store, over and over, until it is killed, so it never
            // returns into the test. The kill therefore lands in a store or just between two of
            // them.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;) store();
            }
            // Waits of 20, 27, 34, 41 and 48 ms move the kill to a different point each round.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));  // somewhere inside a store
            ::kill(child, SIGKILL);
            // The child is waited for before the load, so no store is still running when the file
            // is read.
            int status = 0;
            ::waitpid(child, &status, 0);
            const auto loaded = site.sync->snapshot().load();
            // A load must find a complete snapshot, the old or the new one; both hold the same 300
            // posts, so the count is the same for either.
            ASSERT_TRUE(loaded && *loaded) << round;
            EXPECT_EQ((*loaded)->posts.size(), 300u);
        }
        // Nothing a killed store left blocks the next start, which takes every post over.
        site.open();
        EXPECT_EQ(site.cold_start().skipped, 300u);
    }
}

TEST(ReloadContentIndex, ColdStartFailuresReachTheCaller) {
    Site site;
    site.dir.write("a.md", note("same"));
    site.dir.write("b.md", note("same"));
    site.open();
    // Without a notice the whole index is started anew, and two notes of one id make that fail.
    // The error is both logged and returned.
    const auto failed = site.run(vantle_publish::serve::reload_content_index(site.runtime, nullptr));
    ASSERT_FALSE(failed);
    EXPECT_EQ(vpc_test::log_lines()
                  .starting_with("vantle_publish::serve|ERROR|index cold_start failed: duplicate content id `")
                  .size(),
              1u);
    auto notice = std::make_shared<const vantle_publish::watcher::FileNotify>(
        vantle_publish::watcher::FileNotify::of(vantle_publish::watcher::FileNotify::Kind::Update, "/outside/x.md"));
    // With a notice only that change is applied. Here a failure is logged but the call still
    // succeeds, unlike the failed start above.
    EXPECT_TRUE(site.run(vantle_publish::serve::reload_content_index(site.runtime, notice)));
    EXPECT_EQ(vpc_test::log_lines()
                  .starting_with("vantle_publish::serve|ERROR|index apply_change failed: path not in content root")
                  .size(),
              1u);
}

}  // namespace
