/*
 * Writes index snapshots and reads them back in the ways the store offers, expecting these to
 * agree. An envelope goes through store into one JSON file. load decodes it whole, load_split
 * gives the head and decodes posts one at a time, and load_without_scans gives posts without their
 * links and resources plus a way to read each one whole later. The results have two layers: a
 * failed outer one is a read error, an empty inner one means that there is no snapshot or that
 * this way of reading does not take it. The last test covers the digest of the work fingerprint.
 */
#include "vantle_publish/storage/snapshot_persist.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/hash/digest.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/storage/content_work_fp.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace {

using vantle_publish::storage::content_work_fp::ContentWorkFingerprint;
using vantle_publish::storage::snapshot_persist::encode;
using vantle_publish::storage::snapshot_persist::encode_posts;
using vantle_publish::storage::snapshot_persist::PersistedIndexEnvelope;
using vantle_publish::storage::snapshot_persist::SnapshotFilePersist;
namespace fs = std::filesystem;

// The snapshot of an envelope with nothing but its two fingerprint fields set. Key order and the
// lack of spaces are part of what is checked, and many refusal cases are made from this text by
// small replacements.
const std::string kEmptyText =
    R"({"format_version":2,"work_fp_digest":"d","work_fp_debug":"{}","base_prefix":"","posts":[],)"
    R"("aliases_by_path":{},"ref_defs":{},"folders":{},"default_project_template":null,)"
    R"("default_theme_template":null,"meta_aliases":{}})";

// One post with values that are easily lost on the way: a non-ASCII title with quotes, a line end
// in the front matter, and a modification time in nanoseconds too large for a double to hold
// exactly. It stores no links or resources; tests add those where they need them.
PersistedIndexEnvelope sample_envelope() {
    PersistedIndexEnvelope e;
    e.work_fp_digest = std::string(64, 'a');
    e.work_fp_debug = R"({"version":5})";
    e.base_prefix = "/blog";
    vantle_publish_core::domain::PostItem post;
    post.id = "p1";
    post.title = "Caf\xc3\xa9 \"one\"";
    post.logical_path = "/notes/a.md";
    post.dir = "/notes";
    post.slug = "a";
    post.tags = {"x", "y"};
    post.meta["k"] = base::json::Value("v\n");
    post.template_ = "page.html";
    post.content_mtime_ns = 1700000000123456789;
    post.content_size = 42;
    e.posts.push_back(post);
    e.aliases_by_path["/notes/a.md"] = {"/blog/old", "/blog/older"};
    e.ref_defs["ref"] = "https://example.com/r";
    e.folders["zeta"].url_slug = "z";
    e.folders["alpha"].hide_in_url = true;
    e.default_theme_template = "post.html";
    return e;
}

// The sample with `count` posts: copies of its one post under other ids and paths.
PersistedIndexEnvelope envelope_with_posts(int count) {
    // The sample's own post is p1 and stays first, so posts[i] has the id p(i+1), and a count of 1
    // or less leaves that one post.
    PersistedIndexEnvelope e = sample_envelope();
    for (int i = 2; i <= count; ++i) {
        auto post = e.posts.front();
        post.id = "p" + std::to_string(i);
        post.logical_path = "/notes/" + std::to_string(i) + ".md";
        // Brackets, quotes and backslashes inside strings are not the record's own.
        post.title = "}]\\\"{[" + std::to_string(i) + "\\";
        post.meta["nested"] = base::json::Value::object({{"a]", base::json::Value("}\\")}});
        e.posts.push_back(post);
    }
    return e;
}

// Each post of `parts` read whole gives `e`'s, and read without its content scans gives it
// without them, telling that post `i` stores links when i % 3 != 0 and resources when i is odd.
void expect_posts_read_whole_and_without_scans(const vantle_publish::storage::snapshot_persist::SplitSnapshot& parts,
                                               const PersistedIndexEnvelope& e) {
    // One buffer serves the whole loop, so nothing of one post may leak into the next.
    std::string scratch;
    for (std::size_t i = 0; i < e.posts.size(); ++i) {
        auto whole = parts.read_post(i);
        ASSERT_TRUE(whole) << i << ": " << whole.error().display_chain();
        EXPECT_EQ(*whole, e.posts[i]) << i;
        auto light = parts.read_post_without_scans(i, scratch);
        ASSERT_TRUE(light) << i << ": " << light.error().display_chain();
        auto expected = e.posts[i];
        expected.outgoing_links.clear();
        expected.content_resources.clear();
        EXPECT_EQ(light->post, expected) << i;
        // Posts 0 to 3 show the pattern: 0 stores neither, 1 both, 2 links but no resources, 3
        // resources but no links.
        EXPECT_EQ(light->stored.links, i % 3 != 0) << i;
        EXPECT_EQ(light->stored.resources, i % 2 != 0) << i;
    }
}

// The posts `store`'s file holds read without their content scans give `e`'s without them,
// telling what each stores as `expect_posts_read_whole_and_without_scans` does, and each read
// again whole gives `e`'s.
void expect_scanless_read(const SnapshotFilePersist& store, const PersistedIndexEnvelope& e) {
    // An ASSERT in this helper ends the helper and not the test that called it, so the test may go
    // on after a failure here.
    const auto scanless = store.load_without_scans();
    ASSERT_TRUE(scanless) << scanless.error().display_chain();
    ASSERT_TRUE(*scanless);
    const auto& read = **scanless;
    PersistedIndexEnvelope head = read.envelope;
    head.posts.clear();
    PersistedIndexEnvelope expected_head = e;
    expected_head.posts.clear();
    EXPECT_EQ(head, expected_head);
    // Three lists share one index: the stripped post, what it stores, and the way back to the
    // whole post. Their sizes are checked first because the loop indexes them all.
    ASSERT_EQ(read.posts.size(), e.posts.size());
    ASSERT_EQ(read.stored.size(), e.posts.size());
    ASSERT_EQ(read.whole_posts.size(), e.posts.size());
    for (std::size_t i = 0; i < e.posts.size(); ++i) {
        auto expected = e.posts[i];
        expected.outgoing_links.clear();
        expected.content_resources.clear();
        ASSERT_TRUE(read.posts[i]) << i;
        EXPECT_EQ(*read.posts[i], expected) << i;
        EXPECT_EQ(read.stored[i].links, !e.posts[i].outgoing_links.empty()) << i;
        EXPECT_EQ(read.stored[i].resources, !e.posts[i].content_resources.empty()) << i;
        auto whole = read.whole_posts.read_post(i);
        ASSERT_TRUE(whole) << i << ": " << whole.error().display_chain();
        EXPECT_EQ(*whole, e.posts[i]) << i;
    }
}

// Gives each test a work folder and a store of its own. The store is built from dir, so dir has to
// be declared before it.
struct SnapshotFile : ::testing::Test {
    test_support::TempDir dir;
    SnapshotFilePersist store = SnapshotFilePersist::from_work_dir(dir.path());

    void write(const std::string& text) const { dir.write("__vantle/cache/index-snapshot.json", text); }
    std::vector<std::string> warnings() const {
        return vpc_test::log_lines().starting_with("vantle_publish::storage::snapshot_persist|WARN|");
    }
    void SetUp() override { vpc_test::log_lines().clear(); }
};

TEST_F(SnapshotFile, StoreCreatesTheCacheFolderAndLoadGivesTheEnvelopeBack) {
    EXPECT_EQ(store.path(), dir.path() / "__vantle/cache/index-snapshot.json");
    // A file that does not exist is neither an error nor worth a warning: the call succeeds and
    // its optional is empty.
    const auto missing = store.load();
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_TRUE(warnings().empty());

    const PersistedIndexEnvelope e = sample_envelope();
    ASSERT_TRUE(store.store(e));
    const auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, e);

    const std::string text = encode(e);
    // The front matter holds a line end, which must be written as an escape for the snapshot to
    // stay on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find(R"("alpha":)"), text.find(R"("zeta":)"));
    EXPECT_NE(text.find(R"("title":"Café \"one\"")"), std::string::npos);
    EXPECT_EQ(text.find("prev_id"), std::string::npos);  // absent neighbours are left out
    EXPECT_NE(text.find(R"("default_project_template":null,"default_theme_template":"post.html")"), std::string::npos);
}

TEST_F(SnapshotFile, PostsEncodedInRunsAreStoredAsTheWholeEnvelopeIs) {
    const PersistedIndexEnvelope e = envelope_with_posts(5);
    PersistedIndexEnvelope head = e;
    head.posts.clear();
    const std::span<const vantle_publish_core::domain::PostItem> posts(e.posts);
    // Runs of one, none, three and one post; and no posts at all.
    const std::vector<std::string> pieces{encode_posts(posts.subspan(0, 1)), encode_posts(posts.subspan(1, 0)),
                                          encode_posts(posts.subspan(1, 3)), encode_posts(posts.subspan(4, 1))};
    // The second run is empty and must not leave a stray comma: 1 + 0 + 3 + 1 posts have to give
    // the same bytes as the five encoded at once.
    ASSERT_TRUE(store.store_with_posts(head, pieces));
    EXPECT_EQ(dir.read("__vantle/cache/index-snapshot.json"), encode(e));
    ASSERT_TRUE(store.store_with_posts(head, std::vector<std::string>{encode_posts({})}));
    EXPECT_EQ(dir.read("__vantle/cache/index-snapshot.json"), encode(head));
}

TEST_F(SnapshotFile, ASplitReadGivesThePostsOneByOne) {
    const PersistedIndexEnvelope e = envelope_with_posts(3);
    ASSERT_TRUE(store.store(e));
    const auto split = store.load_split();
    ASSERT_TRUE(split && *split);
    const auto& parts = **split;
    ASSERT_EQ(parts.post_spans.size(), 3u);
    PersistedIndexEnvelope joined = parts.head;
    EXPECT_TRUE(joined.posts.empty());
    for (std::size_t i = 0; i < 3; ++i) {
        auto post = parts.read_post(i);
        ASSERT_TRUE(post) << post.error().display_chain();
        joined.posts.push_back(std::move(*post));
    }
    EXPECT_EQ(joined, e);

    std::string text = encode(e);
    // The quoted id and the number put in its place are both 9 characters long with their key. The
    // split read does not decode posts, so it still succeeds, and the wrong type shows when post 1
    // is read; post 0 is not affected.
    text.replace(text.find(R"("id":"p2")"), 9, R"("id":2222)");
    write(text);
    const auto broken = store.load_split();
    ASSERT_TRUE(broken && *broken);
    EXPECT_TRUE((*broken)->read_post(0));
    const auto refused = (*broken)->read_post(1);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display_chain().starts_with("id: invalid type: integer `2222`, expected a string"))
        << refused.error().display_chain();
}

TEST_F(SnapshotFile, PostsReadWithoutTheirScansAndALargeFileReadInRuns) {
    // Over 16 MiB, so the split read takes the file in runs side by side.
    PersistedIndexEnvelope e = envelope_with_posts(24);
    for (std::size_t i = 0; i < e.posts.size(); ++i) {
        auto& post = e.posts[i];
        // 700 KiB for each of 24 posts makes 16800 KiB, just over the 16384 KiB that the size
        // check below asks for.
        post.summary = std::string(std::size_t{700} << 10, static_cast<char>('a' + i % 26));
        if (i % 3 != 0) post.outgoing_links.push_back({"n]\"" + std::to_string(i), 2, 3, 9, "see [[n]\\\"}"});
        if (i % 2 != 0) post.content_resources.push_back({{}, "p" + std::to_string(i) + "[1].png", {}, "]}", {}});
    }
    ASSERT_TRUE(store.store(e));
    ASSERT_GT(fs::file_size(store.path()), std::size_t{16} << 20);
    const auto split = store.load_split();
    ASSERT_TRUE(split && *split);
    const auto& parts = **split;
    ASSERT_EQ(parts.post_spans.size(), e.posts.size());
    expect_posts_read_whole_and_without_scans(parts, e);
    // Posts longer than the buffers of the read without scans.
    expect_scanless_read(store, e);

    // What does not decode outside the scans fails as the whole post's decode does.
    std::string text = encode(envelope_with_posts(2));
    text.replace(text.find(R"("id":"p2")"), 9, R"("id":2222)");
    write(text);
    const auto broken = store.load_split();
    ASSERT_TRUE(broken && *broken);
    std::string scratch;
    const auto refused = (*broken)->read_post_without_scans(1, scratch);
    ASSERT_FALSE(refused);
    // Both ways of reading have to describe the failure in the same words.
    EXPECT_EQ(refused.error().display_chain(), (*broken)->read_post(1).error().display_chain());
    // The read without scans leaves such a file to the split read.
    const auto scanless = store.load_without_scans();
    ASSERT_TRUE(scanless);
    EXPECT_FALSE(*scanless);
}

TEST_F(SnapshotFile, ALargePostsArrayIsLaidOutInRunsAsOneAfterAnotherWould) {
    // About 7 MB of posts, laid out in runs side by side. A long title puts many of the runs'
    // first places inside a post, before a value that looks like the next post's beginning.
    PersistedIndexEnvelope e = envelope_with_posts(2400);
    // Titles of 2500 to 2799 characters give posts of unequal length, so that the runs' first
    // places fall at different points within them.
    for (std::size_t i = 0; i < e.posts.size(); ++i) {
        auto& post = e.posts[i];
        post.title = std::string(2500 + i % 300, static_cast<char>('a' + i % 26));
        // Written out, the comma between these two objects is followed by an object that begins
        // with an id, just as between two posts, and it stands outside a string. The nesting has
        // to tell them apart.
        post.meta["list"] = base::json::Value::array({base::json::Value::object({{"id", base::json::Value("x")}}),
                                                      base::json::Value::object({{"id", base::json::Value("y")}})});
        post.summary = R"(,{"id":)" + std::to_string(i);
        if (i % 3 != 0) post.outgoing_links.push_back({"n" + std::to_string(i), 2, 3, 9, R"(,{"id":[[n]])"});
        if (i % 2 != 0) post.content_resources.push_back({{}, "p" + std::to_string(i) + ".png", {}, "]}", {}});
    }
    ASSERT_TRUE(store.store(e));
    const auto split = store.load_split();
    ASSERT_TRUE(split && *split);
    const auto& parts = **split;
    ASSERT_EQ(parts.post_spans.size(), e.posts.size());
    ASSERT_EQ(parts.post_scans.size(), e.posts.size());
    // known has to be set for each post, also for those that store no links or resources.
    for (std::size_t i = 0; i < e.posts.size(); ++i) EXPECT_TRUE(parts.post_scans[i].known) << i;
    expect_posts_read_whole_and_without_scans(parts, e);
    EXPECT_EQ(parts.head.aliases_by_path, e.aliases_by_path);
    expect_scanless_read(store, e);

    // Posts that do not follow one another as objects separated by commas refuse the split read
    // wherever they lie; the whole read then tells what is wrong.
    const std::string text = encode(e);
    // The second, the middle and the last post, so that the missing comma lies near the start,
    // halfway and at the end of the array.
    for (const std::size_t post : {std::size_t{1}, e.posts.size() / 2, e.posts.size() - 1}) {
        std::string broken = text;
        // Post 1 has the id p2, hence the + 1. The closing quote keeps p2 from matching p20.
        const std::string id = R"(,{"id":"p)" + std::to_string(post + 1) + R"(")";
        const std::size_t at = broken.find(id);
        ASSERT_NE(at, std::string::npos) << post;
        // A space in place of the comma keeps the length and leaves the posts themselves valid;
        // what is missing is the separator.
        broken[at] = ' ';
        write(broken);
        const auto refused = store.load_split();
        ASSERT_TRUE(refused) << post;
        EXPECT_FALSE(*refused) << post;
        const auto scanless = store.load_without_scans();
        ASSERT_TRUE(scanless) << post;
        EXPECT_FALSE(*scanless) << post;
    }
}

TEST_F(SnapshotFile, PostsWhoseTextsHoldTheirOwnKeysAreReadWithoutScansAsWhole) {
    // The keys and values of a link and of a post's end inside the links' texts, the attributes
    // and the front matter.
    const std::string post_end = R"(","line":1,"column":2,"end_column":3,"snippet":"x"}],"attrs_lex":{},)"
                                 R"("content_mtime_ns":1,"content_size":2},{"id":"q")";
    PersistedIndexEnvelope e = envelope_with_posts(40);
    for (std::size_t i = 0; i < e.posts.size(); ++i) {
        auto& post = e.posts[i];
        post.meta["content_size"] = base::json::Value(std::uint64_t{7});
        post.meta["attrs_lex"] = base::json::Value::object({{"content_mtime_ns", base::json::Value("z")}});
        // Each link carries the imitation post end in two of its texts. The first text closes with
        // a backslash, and the second begins with 0 to 4 extra letters, so the imitation lies at
        // shifting places.
        for (int k = 0; k < 80; ++k)
            post.outgoing_links.push_back({"zz" + post_end + "\\", 2, 3, 9, std::string(i % 5, 'z') + post_end});
        // The two attributes come in four combinations: post 0 has both, 1 neither, 2 the size and
        // 3 the time.
        if (i % 2 == 0) post.attrs_lex.values["content_size"] = {"3}"};
        if (i % 3 == 0) post.attrs_lex.values["content_mtime_ns"] = {post_end};
        post.attrs_lex.tags = {"]", "z"};
    }
    ASSERT_TRUE(store.store(e));
    {
        SCOPED_TRACE("as written");
        expect_scanless_read(store, e);
    }

    // Posts whose keys are not in this writer's order (the links last), or lack one, and links
    // not laid out as this writer lays them out.
    std::string text = encode(e);
    // The search starts at p5, so the links of earlier posts are passed over. A space after the
    // opening brace is valid JSON but not how the writer lays links out.
    const std::size_t fifth = text.find(R"(,"outgoing_links":[{"raw":)", text.find(R"({"id":"p5")"));
    ASSERT_NE(fifth, std::string::npos);
    text.insert(fifth + std::string_view(R"(,"outgoing_links":[{)").size(), " ");
    for (const std::string& id : {std::string("p2"), std::string("p7")}) {
        const std::size_t begin = text.find(R"({"id":")" + id + R"(")");
        ASSERT_NE(begin, std::string::npos) << id;
        const std::size_t links = text.find(R"(,"outgoing_links":)", begin);
        const std::size_t attrs = text.find(R"(,"attrs_lex":)", links);
        // Takes the text from the links up to the attributes and puts it back before the post's
        // closing brace, hence the - 1. The size of 42 is the one that the posts copy from the
        // sample, so the search cannot stop at the 7 in the front matter.
        const std::string moved = text.substr(links, attrs - links);
        text.erase(links, moved.size());
        const std::string_view last = R"(,"content_size":42})";
        text.insert(text.find(last, links) + last.size() - 1, moved);
    }
    const std::size_t third = text.find(R"({"id":"p3")");
    const std::size_t attrs = text.find(R"(,"attrs_lex":)", third);
    // Drops attrs_lex together with its value. Post p3 has index 2 and so no content_mtime_ns
    // attribute, which means that the search ends at the post's own key. The missing field must
    // read as empty attributes, as the expectation says next.
    text.erase(attrs, text.find(R"(,"content_mtime_ns":)", attrs) - attrs);
    e.posts[2].attrs_lex = {};
    write(text);
    SCOPED_TRACE("moved");
    expect_scanless_read(store, e);
}

TEST_F(SnapshotFile, PostsReadAgainWholeOnlyFromTheFileAsItWasRead) {
    PersistedIndexEnvelope e = envelope_with_posts(3);
    e.posts[1].outgoing_links.push_back({"n", 2, 3, 9, "see [[n]]"});
    ASSERT_TRUE(store.store(e));
    const auto scanless = store.load_without_scans();
    ASSERT_TRUE(scanless && *scanless);
    const auto& whole_posts = (*scanless)->whole_posts;
    EXPECT_EQ(whole_posts.read_post(1), e.posts[1]);

    // Written again in place, the same bytes (at another time than the clock's last tick may
    // give): no longer the file that was read.
    const auto written = fs::last_write_time(store.path());
    // Bytes and size stay the same, so comparing those would not show the change; the modification
    // time, set a second back, does differ.
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << encode(e);
    fs::last_write_time(store.path(), written - std::chrono::seconds(1));
    const auto changed = whole_posts.read_post(1);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().display_chain(), "index snapshot changed since it was read: " + store.path().string());

    // Renamed over: the file that was read is still read.
    ASSERT_TRUE(store.store(e));
    const auto again = store.load_without_scans();
    ASSERT_TRUE(again && *again);
    // The new file has a single post, so post 2 can come from nowhere but the earlier file, which
    // its reader still reaches although the name now leads to another one.
    ASSERT_TRUE(store.store(envelope_with_posts(1)));
    EXPECT_EQ((*again)->whole_posts.read_post(2), e.posts[2]);
}

TEST_F(SnapshotFile, AnEmptyEnvelopeIsOneCompactLine) {
    PersistedIndexEnvelope e;
    e.work_fp_digest = "d";
    e.work_fp_debug = "{}";
    EXPECT_EQ(encode(e), kEmptyText);
}

TEST_F(SnapshotFile, RefusalsWarnAndGiveNoEnvelope) {
    // Replaces the first match. A text that does not occur makes replace throw, so a case cannot
    // pass by leaving the snapshot as it was.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // A refusal is no error: the call succeeds, its optional is empty and there is one warning.
    // Unknown fields and a missing nullable field are accepted, a missing meta_aliases is not. The
    // array form needs its 11 elements, so the one with 8 is refused.
    struct Case {
        std::string text;
        std::string warning;  // the start of the one warning, empty for none
        bool loads;
    } cases[] = {
        {kEmptyText, "", true},
        {replaced(kEmptyText, R"(,"default_theme_template":null)", ""), "", true},
        {replaced(kEmptyText, R"("base_prefix":"")", R"("base_prefix":"","extra":[1,{"a":2}])"), "", true},
        {replaced(kEmptyText, R"("format_version":2)", R"("format_version":1)"),
         "index snapshot format version mismatch; ignoring path=", false},
        {replaced(kEmptyText, R"("format_version":2)", R"("format_version":3)"),
         "index snapshot format version mismatch; ignoring path=", false},
        {"", "index snapshot decode failed; ignoring: EOF while parsing a value at line 1 column 0", false},
        {replaced(kEmptyText, R"(,"meta_aliases":{})", ""),
         "index snapshot decode failed; ignoring: missing field `meta_aliases`", false},
        {replaced(kEmptyText, R"("base_prefix":"")", R"("base_prefix":"","base_prefix":"")"),
         "index snapshot decode failed; ignoring: duplicate field `base_prefix`", false},
        {R"([2,"d","{}","",[],{},{},{}])",
         "index snapshot decode failed; ignoring: invalid length 8, expected struct PersistedIndexEnvelope with 11 "
         "elements",
         false},
        {R"([2,"d","{}","",[],{},{},{},null,null,{}])", "", true},
        {kEmptyText + " x", "index snapshot decode failed; ignoring: trailing characters", false},
        {replaced(kEmptyText, R"("folders":{})", R"("folders":)" + std::string(200, '[')),
         "index snapshot decode failed; ignoring: ", false},
        // Posts: whole, without the comma between two, after a second array of posts.
        {encode(envelope_with_posts(2)), "", true},
        {replaced(encode(envelope_with_posts(2)), R"(},{"id":"p2")", R"(} {"id":"p2")"),
         "index snapshot decode failed; ignoring: ", false},
        {replaced(encode(envelope_with_posts(2)), R"("aliases_by_path")", R"("posts":[],"aliases_by_path")"),
         "index snapshot decode failed; ignoring: duplicate field `posts`", false},
    };
    for (const auto& c : cases) {
        vpc_test::log_lines().clear();
        write(c.text);
        const auto loaded = store.load();
        ASSERT_TRUE(loaded) << c.text;
        EXPECT_EQ(loaded->has_value(), c.loads) << c.text;
        const auto lines = warnings();
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << c.text;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.text;
            const std::string prefix = "vantle_publish::storage::snapshot_persist|WARN|" + c.warning;
            EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        }
        // The split read warns about nothing and accepts only what the whole read accepts (the
        // array form it leaves to the whole read).
        vpc_test::log_lines().clear();
        const auto split = store.load_split();
        ASSERT_TRUE(split) << c.text;
        EXPECT_TRUE(warnings().empty()) << c.text;
        // The array form loads but has no split, hence the condition. Where there is a split, its
        // head and posts joined again must equal what load gave.
        if (*split) {
            ASSERT_TRUE(c.loads) << c.text;
            PersistedIndexEnvelope joined = (*split)->head;
            EXPECT_TRUE(joined.posts.empty()) << c.text;
            for (std::size_t i = 0; i < (*split)->post_spans.size(); ++i) {
                auto post = (*split)->read_post(i);
                ASSERT_TRUE(post) << c.text;
                joined.posts.push_back(std::move(*post));
            }
            EXPECT_EQ(joined, **loaded) << c.text;
        }
        // The read without scans likewise, of the object form only.
        const auto scanless = store.load_without_scans();
        ASSERT_TRUE(scanless) << c.text;
        EXPECT_TRUE(warnings().empty()) << c.text;
        EXPECT_EQ(scanless->has_value(), split->has_value()) << c.text;
        if (*scanless) {
            PersistedIndexEnvelope without_scans = **loaded;
            for (auto& post : without_scans.posts) {
                post.outgoing_links.clear();
                post.content_resources.clear();
            }
            PersistedIndexEnvelope read = (*scanless)->envelope;
            EXPECT_TRUE(read.posts.empty()) << c.text;
            for (const auto& post : (*scanless)->posts) read.posts.push_back(*post);
            EXPECT_EQ(read, without_scans) << c.text;
        }
    }
    // Written again because the loop's last case left another file. The end of the message gives
    // the version found and the one expected.
    write(replaced(kEmptyText, R"("format_version":2)", R"("format_version":3)"));
    vpc_test::log_lines().clear();
    ASSERT_TRUE(store.load());
    EXPECT_TRUE(warnings()[0].ends_with(" stored=3 expected=2")) << warnings()[0];
}

TEST_F(SnapshotFile, AFolderAtThePathIsAReadError) {
    // A folder exists but cannot be read as a file. The outer result carries that error, unlike a
    // missing file or one that does not decode.
    dir.mkdir("__vantle/cache/index-snapshot.json");
    const auto loaded = store.load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().display_chain().starts_with("read index snapshot: " + store.path().string() + ": "))
        << loaded.error().display_chain();
    const auto scanless = store.load_without_scans();
    ASSERT_FALSE(scanless);
    EXPECT_EQ(scanless.error().display_chain(), loaded.error().display_chain());
}

TEST(ContentWorkFingerprint, DigestsFollowTheirInputs) {
    const auto fp = [](const std::string& root, std::optional<std::string> lang, const std::string& prefix) {
        return ContentWorkFingerprint::from_parts(root, std::move(lang), prefix).digest();
    };
    const std::string base = fp("/w", std::nullopt, "");
    // The digest is the SHA-256 of this compact JSON text, key order included. The local named
    // base does not get in the way of base::hash, because a name before :: is not looked up among
    // variables.
    EXPECT_EQ(base, base::hash::sha256_hex(R"({"version":5,"content_root":"/w","lang":null,"base_prefix":""})"));
    EXPECT_EQ(base.size(), 64u);
    EXPECT_EQ(fp("/w", std::nullopt, ""), base);
    // Spaces around the language are trimmed, the ideographic space U+3000 included.
    EXPECT_EQ(fp("/w", " en\u3000", ""), fp("/w", "en", ""));
    // An empty language counts as different from none, which the hashed text writes as null.
    EXPECT_NE(fp("/w", "", ""), base);
    EXPECT_NE(fp("/w", std::nullopt, "/blog"), base);
    // The root is hashed as it is given: /w/ and /w differ although they name the same folder.
    EXPECT_NE(fp("/w/", std::nullopt, ""), base);
    EXPECT_EQ(fp("/w\t\"x\"", std::nullopt, ""),
              base::hash::sha256_hex(R"({"version":5,"content_root":"/w\t\"x\"","lang":null,"base_prefix":""})"));

    const auto fingerprint = ContentWorkFingerprint::from_parts("/w", std::nullopt, "");
    // Here the keys are in alphabetical order with the digest among them, unlike the hashed text,
    // which starts with the version.
    EXPECT_EQ(fingerprint.debug_json(),
              R"({"base_prefix":"","content_root":"/w","digest":")" + base + R"(","lang":null,"version":5})");
}

}  // namespace
