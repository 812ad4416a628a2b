/*
 * Checks how raw link texts of a note become link targets. Two posts are put into the index of a
 * runtime over a bare temporary folder, and a table of links is resolved from the first post; each
 * answer is compared by path, post id and fragment, or must be empty.
 */
#include "vantle_publish/backlink_resolve/fs_backlink_resolver.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace backlink_resolve_test {

using vantle_publish::backlink_resolve::FsBacklinkResolver;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish_core::backlinks::ResolvedLinkTarget;

struct Case {
    std::string raw;
    std::optional<ResolvedLinkTarget> expected;
};

TEST(FsBacklinkResolver, LinksToPostsOfTheIndex) {
    test_support::TempDir dir;
    vantle_publish::serve::ServeArgs args;
    args.work_dir = dir.str();
    auto runtime = PublishRuntime::from_filesystem(args);
    ASSERT_TRUE(runtime) << runtime.error().display_chain();
    (*runtime)->index()->upsert_post(vantle_publish_core::test::note("/notes/a.md"), {});
    (*runtime)->index()->upsert_post(vantle_publish_core::test::note("/notes/target.md"), {});
    const std::string url = (*runtime)->index()->get_post_url("/notes/target.md").value_or("?");
    const std::string idt = (*runtime)->index()->find_by_path("/notes/target.md")->id;
    // An empty id would let a resolver that leaves post_id unset pass the comparisons below.
    ASSERT_FALSE(idt.empty());
    const FsBacklinkResolver resolver((*runtime)->engine());
    // The fragment is lower-cased, "#Section" giving "section", and a bare "#" gives none. A "~"
    // link names a page by its URL, with or without a closing slash; outside addresses and unknown
    // names resolve to nothing.
    const Case cases[] = {
        {"target", ResolvedLinkTarget{"/notes/target.md", idt, std::nullopt}},
        {"target#Section", ResolvedLinkTarget{"/notes/target.md", idt, "section"}},
        {"target#", ResolvedLinkTarget{"/notes/target.md", idt, std::nullopt}},
        {"~" + url + "/", ResolvedLinkTarget{"/notes/target.md", idt, std::nullopt}},
        {"~" + url, ResolvedLinkTarget{"/notes/target.md", idt, std::nullopt}},
        {"https://example.com/notes/target", std::nullopt},
        {"missing", std::nullopt},
        {"~/no/such/page", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = resolver.resolve("/notes/a.md", c.raw);
        // This stops the test before an empty c.expected could be read.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.raw;
        if (!got) continue;
        EXPECT_EQ(got->logical_path, c.expected->logical_path) << c.raw;
        EXPECT_EQ(got->post_id, c.expected->post_id) << c.raw;
        EXPECT_EQ(got->fragment, c.expected->fragment) << c.raw;
    }
}

}  // namespace backlink_resolve_test
