/*
 * Pins down how an in-memory index of posts answers lookups, listings and counts, and what each
 * kind of write does to its published state. Tests mostly build posts from a path and front
 * matter, load them in one go with reset_posts, then query or write and compare exact paths,
 * totals and generations. A write publishes a new snapshot beside the ones readers may still hold,
 * so several tests compare state from before and after a write, or read from other threads
 * meanwhile. The ListingFilter tests bypass the index and call the selection and sort functions
 * directly on hand-made posts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "memory_index/filter.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::memory_index {
namespace {

using domain::FetchPostsArgs;
using domain::PostItem;
using index::MemoryPostIndex;
using snapshot::IndexRebuildInput;
using test::at;
using test::note;
using Kind = index_lookup::IndexLookup<std::string>::Kind;

// A miss becomes "-", so hits and misses can both be compared as strings and a failed check prints
// the path that was found instead of a pointer.
std::string path_of(const domain::SharedPost& p) { return p ? p->logical_path : "-"; }

// Fills in the posts only; aliases and reference definitions stay at their defaults unless the
// caller sets them afterwards, as the Queries fixture does.
IndexRebuildInput input(std::vector<PostItem> posts) {
    IndexRebuildInput in;
    in.posts = std::move(posts);
    return in;
}

class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        // The notes are chosen to collide: three claim to be the index of /docs, two slugs differ
        // only in case, and two paths differ only in case. One is a draft. The counts and
        // ambiguous results expected below depend on this exact set, so a note added here changes
        // them.
        auto in = input({
            note("/docs/a.md", "slug: hello\ntitle: Alpha"),
            note("/docs/index.md", "title: Docs"),
            note("/docs/_index.md", "title: Docs Two"),
            note("/docs/intro.md", "slug: index"),
            note("/x.md", "slug: x"),
            note("/other/hello.md", "slug: HELLO\ntitle: Ärger"),
            note("/A/Notes/Intro.md", "slug: n1"),
            note("/a/notes/intro.md", "slug: n2"),
            note("/drafts/d.md", "slug: d\ndraft: true"),
        });
        // The alias belongs to the draft, which lets the URL test tell a post's own URL from an
        // alias that leads to it.
        in.aliases_by_path["/drafts/d.md"] = {"/old/d.html"};
        in.ref_defs = {{"k", "v"}};
        index.reset_posts(std::move(in));
    }
    MemoryPostIndex index{""};
};

TEST_F(Queries, Paths) {
    // The leading slash is required, while surrounding spaces are trimmed and ".md" may be left
    // out. A trailing slash asks for the folder's index post: "/docs/" gives index.md although
    // _index.md and a note with the slug "index" are there too, and a folder without posts gives
    // nothing.
    struct Case {
        std::string_view query;
        std::string want;
    } cases[] = {{"docs/a", "-"},
                 {"/docs/a", "/docs/a.md"},
                 {" /docs/a.md ", "/docs/a.md"},
                 {"/docs/", "/docs/index.md"},
                 {"/nothing/", "-"},
                 {"", "-"},
                 {"/x", "/x.md"}};
    for (const auto& c : cases) EXPECT_EQ(path_of(index.find_by_path(c.query)), c.want) << c.query;
}

TEST_F(Queries, Urls) {
    // The URL is read back from the index, so the test does not fix its shape beyond the leading
    // slash that substr(1) cuts off below.
    const std::string x_url = *index.get_post_url("/x.md");
    EXPECT_EQ(path_of(index.find_by_url_path(x_url)), "/x.md");
    // Leading slashes are forgiven in both directions, none or two, but a query string is not cut
    // off and makes the lookup miss.
    EXPECT_EQ(path_of(index.find_by_url_path(x_url.substr(1))), "/x.md");
    EXPECT_EQ(path_of(index.find_by_url_path("//" + x_url.substr(1))), "/x.md");
    EXPECT_EQ(path_of(index.find_by_url_path(x_url + "?y=1")), "-");
    // A draft has no URL of its own, yet its alias still finds it.
    EXPECT_EQ(path_of(index.find_by_url_path("/old/d.html")), "/drafts/d.md");
    EXPECT_EQ(index.get_post_url("/drafts/d.md"), std::nullopt);
    EXPECT_EQ(index.resolve_url_alias("/old/d.html"), "/drafts/d.md");
    // Aliases are matched exactly: the leading space is not trimmed here, unlike in the path
    // lookup.
    EXPECT_EQ(index.resolve_url_alias(" /old/d.html"), std::nullopt);
    // Nine notes less the draft give 8. The alias is not counted as a URL.
    EXPECT_EQ(index.path_url_pairs().size(), 8u);
    EXPECT_EQ(index.url_count(), 8u);
    EXPECT_EQ(index.pinned()->url_count(), 8u);
    EXPECT_EQ(index.find_ref_def("k"), "v");
    EXPECT_EQ(index.find_ref_def("K"), std::nullopt);
}

TEST_F(Queries, CountsAreTheListingsTotals) {
    // The three flags are positional, in the order draft, recursive, include_dir_index; a dir of
    // nullopt sets no folder limit.
    auto query = [](bool draft, bool recursive, bool include_dir_index, std::optional<std::string> dir) {
        FetchPostsArgs q;
        q.draft = draft;
        q.recursive = recursive;
        q.include_dir_index = include_dir_index;
        q.dir = std::move(dir);
        return q;
    };
    const FetchPostsArgs queries[] = {query(false, false, false, std::nullopt), query(true, true, false, std::nullopt),
                                      query(true, true, true, std::nullopt),    query(false, false, true, "/docs"),
                                      query(true, true, false, "/a"),           query(true, false, true, "/nothing")};
    // No write happens after this point, so the pinned view and the live index look at the same
    // content and must agree on every total.
    const auto pinned = index.pinned();
    for (const auto& q : queries) {
        const std::uint64_t total = index.fetch_items(q).total;
        EXPECT_EQ(index.count_items(q), total) << q.dir.value_or("(none)");
        EXPECT_EQ(pinned->count_items(q), total) << q.dir.value_or("(none)");
        EXPECT_EQ(index.count_items_side_by_side(q), total) << q.dir.value_or("(none)");
    }
    // Nine notes with the draft included, less the three that act as an index of /docs (index.md,
    // _index.md and intro.md with its slug "index"), leave 6.
    EXPECT_EQ(index.count_items(query(true, true, false, std::nullopt)), 6u);
}

TEST(CountsSideBySide, AreTheCountsOfOneWalkOverManyRuns) {
    // Drafts, folder index posts, hidden paths and ids that two posts give (the later is listed).
    std::vector<PostItem> posts;
    for (int i = 0; i < 3000; ++i) {
        PostItem p;
        // Ids repeat after 2900, so posts 0 to 99 share theirs with posts 2900 to 2999.
        p.id = "id" + std::to_string(i % 2900);
        p.dir = "/d" + std::to_string(i / 100) + "/";
        // Each folder holds 100 posts and its first one is the folder index, by slug and by file
        // name alike. Of the others, those whose number divides by 77 get a leading underscore,
        // which hides them.
        p.slug = i % 100 == 0 ? "index" : "s" + std::to_string(i);
        const std::string name = i % 100 == 0 ? "index" : (i % 77 == 0 ? "_n" : "n") + std::to_string(i);
        p.logical_path = p.dir + name + ".md";
        p.draft = i % 9 == 0;
        posts.push_back(std::move(p));
    }
    MemoryPostIndex index{""};
    index.reset_posts(input(std::move(posts)));
    for (const bool draft : {false, true}) {
        for (const bool dir_index : {false, true}) {
            FetchPostsArgs q;
            q.draft = draft;
            q.recursive = true;
            q.include_dir_index = dir_index;
            const std::uint64_t in_turn = index.count_items(q);
            // Keeps the comparison from passing on two empty counts. At most 334 drafts, 100
            // repeated ids, 38 hidden posts and 30 folder indexes drop out of 3000, so at least
            // 2498 remain.
            EXPECT_GT(in_turn, 2000u);
            EXPECT_EQ(index.count_items_side_by_side(q), in_turn) << draft << dir_index;
        }
    }
}

TEST_F(Queries, SlugsAndTitles) {
    // The query is trimmed and compared without case, so it meets both "hello" and "HELLO".
    auto hello = index.lookup_by_slug("  Hello ");
    EXPECT_EQ(hello.kind(), index_lookup::IndexLookup<domain::SharedPost>::Kind::Ambiguous);
    EXPECT_EQ(hello.matches().size(), 2u);
    // The short form has no way to report ambiguity and returns null, just as it would for a slug
    // nobody has.
    EXPECT_EQ(index.find_by_slug("hello"), nullptr);
    EXPECT_EQ(path_of(index.find_by_slug("X")), "/x.md");
    EXPECT_EQ(index.lookup_by_slug("  ").kind(), index_lookup::IndexLookup<domain::SharedPost>::Kind::NotFound);
    EXPECT_EQ(path_of(index.find_by_title_ci("alpha")), "/docs/a.md");
    // Only ASCII letters are folded. "Ä" and "ä" stay different, so "ärger" misses the title
    // "Ärger", while "ÄRGER" differs from it in ASCII letters alone and matches.
    EXPECT_EQ(path_of(index.find_by_title_ci("ärger")), "-");
    EXPECT_EQ(path_of(index.find_by_title_ci("ÄRGER")), "/other/hello.md");
    EXPECT_EQ(path_of(index.find_by_title_ci("Ärger")), "/other/hello.md");
    EXPECT_TRUE(index.check_id_exists(index.find_by_path("/x.md")->id));
    EXPECT_FALSE(index.check_id_exists("nope"));
}

TEST_F(Queries, Suffixes) {
    // Case is ignored when matching, but the stored spelling comes back, so both paths that differ
    // only in case are reported.
    auto both = index.lookup_path_by_suffix("Notes/Intro.MD");
    ASSERT_EQ(both.kind(), Kind::Ambiguous);
    EXPECT_EQ(both.matches(), (std::vector<std::string>{"/A/Notes/Intro.md", "/a/notes/intro.md"}));
    EXPECT_EQ(index.match_path_by_suffix("x"), "/x.md");
    auto ambiguous = index.lookup_path_by_suffix("intro");
    ASSERT_EQ(ambiguous.kind(), Kind::Ambiguous);
    // Matches come in path order, not load order: /docs/intro.md was loaded first and is listed
    // last, and uppercase sorts before lowercase.
    EXPECT_EQ(ambiguous.matches(),
              (std::vector<std::string>{"/A/Notes/Intro.md", "/a/notes/intro.md", "/docs/intro.md"}));
    EXPECT_EQ(index.match_path_by_suffix("intro"), std::nullopt);
    EXPECT_EQ(index.match_path_by_suffix("DOCS/INTRO"), "/docs/intro.md");
    // A suffix is given without a leading slash; the same words without it would match two notes.
    EXPECT_EQ(index.lookup_path_by_suffix("/notes/intro").kind(), Kind::NotFound);
    EXPECT_EQ(index.lookup_path_by_suffix("  ").kind(), Kind::NotFound);
}

TEST(MemoryIndex, SuffixKeysAreComparedLowerCased) {
    MemoryPostIndex index("");
    index.reset_posts(input({note("/A/Notes/Intro.md")}));
    auto one = index.lookup_path_by_suffix("Notes/Intro.MD");
    ASSERT_EQ(one.kind(), Kind::One);
    EXPECT_EQ(one.one(), "/A/Notes/Intro.md");
}

TEST(MemoryIndex, DirectoryIndexPriority) {
    MemoryPostIndex index("");
    // Folder /d has a rival by slug and one by file name, and /e has only the slug, spelled with a
    // capital. The file name _index.md beats the slug, and the slug counts in any case when
    // nothing better exists.
    index.reset_posts(
        input({note("/d/by-slug.md", "slug: index"), note("/d/_index.md"), note("/e/by-slug.md", "slug: Index")}));
    EXPECT_EQ(path_of(index.find_dir_index_post("d")), "/d/_index.md");
    EXPECT_EQ(path_of(index.find_dir_index_post("/e/")), "/e/by-slug.md");
    // index.md outranks _index.md even when it arrives later through a single write, so the choice
    // has to be made again on upsert.
    index.upsert_post(note("/d/index.md"), {});
    EXPECT_EQ(path_of(index.find_dir_index_post("/d/")), "/d/index.md");
}

TEST(MemoryIndex, ListingsAndPaging) {
    std::vector<PostItem> posts;
    for (int i = 0; i < 7; ++i) {
        posts.push_back(note("/p/" + std::to_string(i) + ".md", "weight: " + std::to_string(i)));
    }
    // None of these three may show up in a default listing: a hidden file, a file in a hidden
    // folder and a folder index. The weight of 100 would put the hidden file first if it slipped
    // through.
    posts.push_back(note("/p/_hidden.md", "weight: 100"));
    posts.push_back(note("/_drafts/a.md"));
    posts.push_back(note("/p/index.md"));
    MemoryPostIndex index("");
    index.reset_posts(input(std::move(posts)));
    // The huge values guard the paging sums: 3 + UINT64_MAX wraps round to 2, yet the page must
    // still hold the 4 posts from offset 3 on. An offset past the end gives an empty page, and the
    // total stays 7 throughout.
    struct Case {
        std::uint64_t offset, limit;
        std::size_t items;
        bool has_more;
    } cases[] = {{5, 5, 2, false},
                 {9, 5, 0, false},
                 {0, 5, 5, true},
                 {3, UINT64_MAX, 4, false},
                 {UINT64_MAX, UINT64_MAX, 0, false}};
    for (const auto& c : cases) {
        FetchPostsArgs q;
        q.offset = c.offset;
        q.limit = c.limit;
        auto page = index.fetch_items(q);
        EXPECT_EQ(page.items.size(), c.items) << c.offset;
        EXPECT_EQ(page.total, 7u);
        EXPECT_EQ(page.has_more, c.has_more) << c.offset;
    }
    FetchPostsArgs all;
    auto page = index.fetch_items(all);
    ASSERT_EQ(page.items.size(), 7u);
    EXPECT_EQ(page.items.front()->weight, 6);
    const std::string first = page.items[0]->id, second = page.items[1]->id, last = page.items[6]->id;
    // The pair holds the previous id, then the next one, in listing order; either end of the list
    // has nullopt on its outer side.
    EXPECT_EQ(index.find_neighbors(all, first),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{std::nullopt, second}));
    EXPECT_EQ(index.find_neighbors(all, last).second, std::nullopt);
    const std::string hidden = index.find_by_path("/p/_hidden.md")->id;
    // The hidden post exists in the index but not in this listing, so it has no neighbours at all.
    EXPECT_EQ(index.find_neighbors(all, hidden), (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
}

TEST(MemoryIndex, ListingsFollowWritesAndQueries) {
    std::vector<PostItem> posts;
    for (int i = 0; i < 6; ++i) {
        posts.push_back(note("/p/" + std::to_string(i) + ".md",
                             "weight: " + std::to_string(i) + "\ntags: [" + (i % 2 ? "odd" : "even") + "]"));
    }
    MemoryPostIndex index("");
    index.reset_posts(input(std::move(posts)));
    const auto paths = [](const domain::PageOut<domain::SharedPost>& page) {
        std::vector<std::string> out;
        for (const auto& p : page.items) out.push_back(p->logical_path);
        return out;
    };
    FetchPostsArgs all;
    FetchPostsArgs odd;
    odd.tags = std::vector<std::string>{"odd"};
    FetchPostsArgs second_page = all;
    second_page.offset = 1;
    second_page.limit = 2;
    EXPECT_EQ(paths(index.fetch_items(all)),
              (std::vector<std::string>{"/p/5.md", "/p/4.md", "/p/3.md", "/p/2.md", "/p/1.md", "/p/0.md"}));
    EXPECT_EQ(paths(index.fetch_items(odd)), (std::vector<std::string>{"/p/5.md", "/p/3.md", "/p/1.md"}));
    EXPECT_EQ(paths(index.fetch_items(second_page)), (std::vector<std::string>{"/p/4.md", "/p/3.md"}));

    // Many other queries in between, then writes: every answer is the index's current one.
    for (int i = 0; i < 40; ++i) {
        FetchPostsArgs other;
        // A different id each time makes 40 distinct queries, so the listings asked for earlier
        // are not simply the latest ones when they are asked again.
        other.exclude_ids = std::vector<std::string>{std::to_string(i)};
        (void)index.fetch_items(other);
    }
    index.upsert_post(note("/p/top.md", "weight: 9\ntags: [odd]"), {});
    index.remove_path("/p/4.md");
    // The order is now top, 5, 3, 2, 1, 0, so offset 1 with limit 2 gives 5 and 3, where the same
    // query gave 4 and 3 before.
    EXPECT_EQ(paths(index.fetch_items(second_page)), (std::vector<std::string>{"/p/5.md", "/p/3.md"}));
    EXPECT_EQ(paths(index.fetch_items(odd)), (std::vector<std::string>{"/p/top.md", "/p/5.md", "/p/3.md", "/p/1.md"}));
    EXPECT_EQ(index.fetch_items(all).total, 6u);
    const std::string top = index.find_by_path("/p/top.md")->id;
    EXPECT_EQ(index.find_neighbors(odd, index.find_by_path("/p/5.md")->id).first, top);
}

// Listings carried across writes (patched for the posts a write changed) answer as listings made
// afresh over the same snapshot: posts changed, added, removed, sharing ids, ranked equal, drafts
// and hidden ones, with several writes between reads, over enough posts that chunks fill and split.
TEST(MemoryIndex, CarriedListingsAnswerAsFreshOnes) {
    // Builds front matter whose fields shift with the version. Note 5 has weight 2, title T1 and
    // tag t2 at version 0, and weight 0, title T2 and tag t0 at version 1. The small ranges force
    // many ties, and notes 5 and 178 share the id "id5".
    const auto front = [](int i, int version) {
        return "id: id" + std::to_string(i % 173) + "\nweight: " + std::to_string(i >= 300 ? 9 : (i + version) % 3) +
               "\ndate: 2024-01-" + std::to_string(1 + (i * 7 + version) % 5) + "T00:00:00Z\ntitle: T" +
               std::to_string((i + version) % 4) + "\ntags: [t" + std::to_string((i + version) % 3) + "]" +
               ((i + version) % 11 == 0 ? "\ndraft: true" : "");
    };
    // The path depends on the number alone, so a later version of a note overwrites the same file.
    // Every ninth note sits in a hidden folder.
    const auto path = [](int i) {
        return "/f" + std::to_string(i % 4) + (i % 9 == 0 ? "/_h" : "") + "/n" + std::to_string(i) + ".md";
    };
    std::vector<PostItem> posts;
    for (int i = 0; i < 300; ++i) posts.push_back(note(path(i), front(i, 0)));
    MemoryPostIndex carried("");
    MemoryPostIndex fresh("");
    carried.reset_posts(input(posts));
    fresh.reset_posts(input(posts));

    std::vector<FetchPostsArgs> queries(6);
    queries[1].order_by = domain::PostsOrderBy::Title;
    queries[1].order_direction = domain::PostsOrderDirection::Asc;
    queries[2].dir = "/f1";
    queries[2].order_by = domain::PostsOrderBy::CreatedAt;
    queries[3].tags = std::vector<std::string>{"t1"};
    queries[3].draft = true;
    queries[4].dir = "/";
    queries[4].recursive = true;
    queries[4].order_by = domain::PostsOrderBy::UpdatedAt;
    queries[5].exclude_tags = std::vector<std::string>{"t0"};
    // The path is joined to the id because ids are shared: the id alone would not show which of
    // the posts holding it was listed.
    const auto ids = [](const domain::PageOut<domain::SharedPost>& page) {
        std::vector<std::string> out;
        for (const auto& p : page.items) out.push_back(p->logical_path + "#" + p->id);
        return out;
    };
    // Both indexes must have received the same writes before this runs. The step and query number
    // in the message say where the two first part.
    const auto same_answers = [&](int step) {
        fresh.mutate([](snapshot::IndexSnapshot&) {});  // listings made afresh
        for (std::size_t q = 0; q < queries.size(); ++q) {
            EXPECT_EQ(ids(carried.fetch_items(queries[q])), ids(fresh.fetch_items(queries[q])))
                << "step " << step << ", query " << q;
        }
    };
    same_answers(0);
    for (int step = 1; step <= 240; ++step) {
        // 13 has no factor in common with 300, so the even steps each pick a different note of the
        // first 300.
        const int i = step % 2 ? 300 + step : (step * 13) % 300;  // 300 and above: new notes, all ranked first
        for (MemoryPostIndex* index : {&carried, &fresh}) {
            // The test for 5 comes first, so step 35 removes a note and leaves the templates
            // alone. On odd multiples of 5 the path was never added, which covers removing
            // something that is not there.
            if (step % 5 == 0) {
                index->remove_path(path(i));
            } else if (step % 7 == 0) {
                index->set_default_templates(std::string("t.html"), std::nullopt);
            } else {
                index->upsert_post(note(path(i), front(i, step)), {});
            }
        }
        // The write of step 3, for example, is first read at step 4, together with that step's own
        // write.
        if (step % 3 != 0) same_answers(step);  // some writes follow each other unread
    }
}

TEST(MemoryIndex, WritersAndGeneration) {
    MemoryPostIndex index("");
    EXPECT_EQ(index.generation(), 0u);
    EXPECT_EQ(index.find_by_path("/a.md"), nullptr);
    auto quiet = index.subscribe_generation();
    // Both writes name a path the index does not hold, and both still publish, which takes the
    // generation from 0 to 2.
    index.remove_path("/unknown.md");
    index.insert_url_alias("/x", "/unknown.md");
    EXPECT_EQ(index.generation(), 2u);
    EXPECT_TRUE(quiet.take_change());  // two publications, one change
    EXPECT_EQ(quiet.get(), 2u);
    EXPECT_FALSE(quiet.take_change());
    { auto drop = std::move(quiet); }
    // A blank template name is stored as none, while any other is kept as given, spaces included.
    index.set_default_templates(std::string("  "), std::string(" theme.html "));
    auto late = index.subscribe_generation();
    EXPECT_EQ(late.get(), 2u);  // stored while nobody listened: unchanged
    EXPECT_FALSE(index.load_snapshot()->default_project_template);
    EXPECT_EQ(index.load_snapshot()->default_theme_template, " theme.html ");
    index.set_template_roots({"/t", "/t/templates", std::nullopt});
    // Moves from 2 to 3, so the template defaults stored above took no number of their own.
    EXPECT_EQ(index.generation(), 3u);
    EXPECT_EQ(index.template_roots()->tpls_dir, "/t/templates");
    index.upsert_post(note("/a.md", "slug: a"), {});
    EXPECT_TRUE(late.take_change());
    EXPECT_EQ(late.get(), 4u);

    // The target is given without its leading slash and is normalized to /a.md, while the alias
    // itself is kept as written.
    index.insert_url_alias("/temp-alias", "a.md");
    EXPECT_EQ(index.resolve_url_alias("/temp-alias"), "/a.md");
    const std::string old_url = *index.get_post_url("/a.md");
    index.set_base_prefix("/docs");
    EXPECT_EQ(index.get_post_url("/a.md"), "/docs" + old_url);
    // Changing the prefix builds the URLs anew, and an alias inserted on its own does not survive
    // that.
    EXPECT_EQ(index.resolve_url_alias("/temp-alias"), std::nullopt);
    // For a repeated key the last definition wins.
    index.merge_ref_defs({{"k", "1"}, {"k", "2"}});
    EXPECT_EQ(index.find_ref_def("k"), "2");
}

TEST(MemoryIndex, AnEarlierSnapshotKeepsItsContentAfterLaterWrites) {
    MemoryPostIndex index("");
    index.reset_posts(input({note("/a.md", "slug: a"), note("/b.md", "slug: b")}));
    // Holding this snapshot is the point of the test: the writes below must leave it alone,
    // including the URL and slug lookups derived from the posts.
    const auto before = index.load_snapshot();
    const std::string a_url = at(before->url_map.by_path, "/a.md");
    // The new slug changes the post's URL, so the old URL and the old slug key both have to go
    // from the later snapshot.
    index.upsert_post(note("/a.md", "slug: renamed"), {"/alias"});
    index.remove_path("/b.md");
    const auto after = index.load_snapshot();

    EXPECT_EQ(at(before->url_map.by_path, "/a.md"), a_url);
    EXPECT_EQ(at(before->url_map.by_url, a_url), "/a.md");
    EXPECT_FALSE(before->url_map.by_url.contains("/alias"));
    EXPECT_TRUE(before->posts_by_path.contains("/b.md"));
    EXPECT_TRUE(before->lookups.by_slug_lower.contains("a"));
    EXPECT_FALSE(before->lookups.by_slug_lower.contains("renamed"));

    EXPECT_FALSE(after->url_map.by_url.contains(a_url));
    EXPECT_EQ(at(after->url_map.by_url, "/alias"), "/a.md");
    EXPECT_FALSE(after->posts_by_path.contains("/b.md"));
    EXPECT_TRUE(after->lookups.by_slug_lower.contains("renamed"));
    EXPECT_FALSE(after->lookups.by_slug_lower.contains("a"));
    EXPECT_EQ(index.find_by_url_path("/alias")->slug, "renamed");
}

TEST(MemoryIndex, ReadersSeeWholeSnapshots) {
    MemoryPostIndex index("");
    // All five posts of a version carry the same title, so a page that mixes two titles shows a
    // reader caught between versions.
    auto version = [](int v) {
        std::vector<PostItem> posts;
        for (int i = 0; i < 5; ++i) {
            PostItem p = note("/v/" + std::to_string(i) + ".md");
            p.title = "v" + std::to_string(v);
            posts.push_back(std::move(p));
        }
        return posts;
    };
    index.reset_posts(input(version(0)));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r) {
        // Readers only tally in atomics; the checks run on the main thread after the joins. A
        // generation that goes backwards, a page without exactly five posts or a differing title
        // each count as torn.
        readers.emplace_back([&] {
            std::uint64_t last_generation = 0;
            while (!done.load()) {
                const std::uint64_t g = index.generation();
                if (g < last_generation) ++torn;
                last_generation = g;
                auto page = index.fetch_items(FetchPostsArgs{});
                if (page.items.size() != 5) ++torn;
                // An empty page skips this loop, so front() is reached only when there is a first
                // item.
                for (const auto& p : page.items) torn += p->title != page.items.front()->title;
                ++reads;
            }
        });
    }
    for (int v = 1; v <= 1000; ++v) index.reset_posts(input(version(v)));
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // One reset before the threads start and 1000 during the run make 1001 publications.
    EXPECT_EQ(index.generation(), 1001u);
}

TEST(ListingFilter, Selection) {
    const PostItem root = note("/r.md", "tags: [a]");
    // The folder /ab starts with the same letter as /a but must not count as being inside it. One
    // of the tags carries a leading space to check trimming on the post's side.
    const PostItem sub = note("/ab/s.md", "tags: [' b', b]");
    const PostItem deep = note("/a/b/t.md");
    const PostItem draft = note("/a/d.md", "draft: true");
    auto q = [](auto set) {
        FetchPostsArgs args;
        set(args);
        return args;
    };
    using L = std::vector<std::string>;
    // A blank dir means the root folder itself, without its subfolders unless recursive is set.
    // Blank entries in tags are ignored, so a list of nothing but blanks filters nothing. Tags and
    // ids in the query are trimmed before they are compared.
    struct Case {
        FetchPostsArgs q;
        std::vector<bool> match;  // root, sub, deep, draft
    } cases[] = {
        {FetchPostsArgs{}, {true, true, true, false}},
        {q([](auto& a) { a.dir = " "; }), {true, false, false, false}},
        {q([](auto& a) { a.dir = "/", a.recursive = true; }), {true, true, true, false}},
        {q([](auto& a) { a.dir = "a", a.draft = true, a.recursive = true; }), {false, false, true, true}},
        {q([](auto& a) { a.tags = L{" ", ""}; }), {true, true, true, false}},
        {q([](auto& a) { a.tags = L{" a "}; }), {true, false, false, false}},
        {q([](auto& a) { a.exclude_tags = L{"b "}; }), {true, false, true, false}},
        {q([&](auto& a) { a.exclude_ids = L{" " + root.id}; }), {false, true, true, false}},
    };
    for (const auto& c : cases) {
        const std::vector<bool> got{filter::item_matches(root, c.q), filter::item_matches(sub, c.q),
                                    filter::item_matches(deep, c.q), filter::item_matches(draft, c.q)};
        EXPECT_EQ(got, c.match);
    }
}

TEST(ListingFilter, Order) {
    auto post = [](std::string title, std::int64_t weight, std::int64_t updated, std::int64_t created) {
        // The path has to be built before the title is moved away on the next line.
        PostItem p = note("/" + title + ".md");
        p.title = std::move(title);
        p.weight = weight;
        p.updated_at = updated;
        p.created_at = created;
        return std::make_shared<const PostItem>(std::move(p));
    };
    const std::vector<domain::SharedPost> posts{post("b", 0, 5, 1), post("a", 0, 5, 2), post("c", 9, 1, 3),
                                                post("ab", 0, 7, 0), post("a", 0, 5, 1)};
    // Writes each post as title and creation time, so the two posts titled "a" can be told apart
    // as a2 and a1.
    auto titles = [&](std::optional<domain::PostsOrderBy> by, std::optional<domain::PostsOrderDirection> dir) {
        std::string out;
        FetchPostsArgs args;
        args.order_by = by;
        args.order_direction = dir;
        for (const auto& p : filter::filter_and_sort(posts, args)) {
            out += p->title + std::to_string(p->created_at) + " ";
        }
        return out;
    };
    using B = domain::PostsOrderBy;
    using D = domain::PostsOrderDirection;
    // Weight comes first, which puts c on top; then the latest update, ab with 7. The three tied
    // at 5 follow by title, and a1 precedes a2 although it was given later.
    EXPECT_EQ(titles(std::nullopt, std::nullopt), "c3 ab0 a1 a2 b1 ");
    // The direction turns round only the update times: the heaviest post stays on top and tied
    // posts keep the same order among themselves.
    EXPECT_EQ(titles(B::Default, D::Asc), "c3 a1 a2 b1 ab0 ");
    // With an explicit order weight no longer counts, and ties keep the order given: b1 and a1
    // were both created at 1, and b1 came first in the input.
    EXPECT_EQ(titles(B::CreatedAt, D::Asc), "ab0 b1 a1 a2 c3 ");
    EXPECT_EQ(titles(B::Title, D::Desc), "c3 b1 ab0 a2 a1 ");
    EXPECT_EQ(titles(B::UpdatedAt, std::nullopt), "ab0 b1 a2 a1 c3 ");
}

// Which writes keep the layout generation: only a write of a post already there that changes no
// more than its summary, update time and content scans.
TEST(MemoryIndex, LayoutGenerationMovesOnWithAllButAPostsOwnFields) {
    struct Case {
        const char* what;
        std::function<void(MemoryPostIndex&)> write;
        bool layout_kept;
    };
    // Makes a write that copies the stored post, changes one thing and puts it back under the same
    // path, so any effect on the layout comes from that one field.
    auto changed = [](auto change) {
        return [change](MemoryPostIndex& index) {
            PostItem p = *index.find_by_path("/a.md");
            change(p);
            index.upsert_post(std::move(p), {});
        };
    };
    const std::vector<Case> cases{
        {"summary", changed([](PostItem& p) { p.summary = "new"; }), true},
        {"update time", changed([](PostItem& p) { p.updated_at += 60; }), true},
        {"content scans", changed([](PostItem& p) {
             p.content_mtime_ns += 1;
             p.content_size += 1;
         }),
         true},
        {"title", changed([](PostItem& p) { p.title = "Other"; }), false},
        {"creation time", changed([](PostItem& p) { p.created_at += 60; }), false},
        {"tags", changed([](PostItem& p) { p.tags = {"t"}; }), false},
        {"front matter", changed([](PostItem& p) { p.meta.insert_or_assign("k", base::json::Value("v")); }), false},
        {"aliases", [](MemoryPostIndex& index) { index.upsert_post(*index.find_by_path("/a.md"), {"/old.html"}); },
         false},
        {"new post", [](MemoryPostIndex& index) { index.upsert_post(note("/c.md"), {}); }, false},
        {"removal", [](MemoryPostIndex& index) { index.remove_path("/b.md"); }, false},
        {"reference definitions", [](MemoryPostIndex& index) { index.merge_ref_defs({{"k", "v"}}); }, false},
    };
    for (const auto& c : cases) {
        // Each case gets an index of its own, so no write can affect the result of another.
        MemoryPostIndex index("");
        index.reset_posts(input({note("/a.md", "title: A"), note("/b.md", "title: B")}));
        const auto generation = index.generation();
        const auto layout = index.layout_generation();
        const auto untouched = index.find_by_path("/b.md");
        c.write(index);
        // Every write here must publish, whether or not it keeps the layout.
        EXPECT_GT(index.generation(), generation) << c.what;
        EXPECT_EQ(index.layout_generation() == layout, c.layout_kept) << c.what;
        // This compares pointers: a post the write did not concern must remain the very same
        // object. The removal case takes /b.md away and skips the check.
        if (index.find_by_path("/b.md")) {
            EXPECT_EQ(index.find_by_path("/b.md"), untouched) << c.what;
        }
    }
}

}  // namespace
}  // namespace vantle_publish_core::memory_index
