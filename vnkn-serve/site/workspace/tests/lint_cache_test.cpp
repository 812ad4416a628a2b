// The lint report cache's bound: 64 reports at most, the lowest key let go first, and reports of
// older generations dropped when a newer one is stored; the look-up without waiting; and the
// report as it is kept, the JSON its answer sends.

#include "workspace/lint_cache.hpp"

#include <gtest/gtest.h>

#include "envelopes/envelopes.hpp"
#include "workspace/lint.hpp"

namespace {

using vnkn_serve::workspace::lint::LintCacheState;
using vnkn_serve::workspace::lint::WrittenLintReport;

class LintCache : public ::testing::Test {
protected:
    template <class T>
    T run(base::async::Task<T> task) {
        auto done = io.spawn(std::move(task)).join();
        EXPECT_TRUE(done) << done.error().display_chain();
        if constexpr (!std::is_void_v<T>) return std::move(*done);
    }
    void put(std::uint64_t generation, std::optional<std::string> path) {
        LintCacheState::Key key{generation, std::move(path)};
        run(cache.put(std::move(key), std::make_shared<const WrittenLintReport>(generation, "{}")));
    }
    bool held(std::uint64_t generation, std::optional<std::string> path) {
        LintCacheState::Key key{generation, std::move(path)};
        auto got = run(cache.get(std::move(key)));
        return got && got->generation == generation;
    }
    static std::string path_of(int i) { return "n" + std::to_string(100 + i) + ".md"; }

    base::async::Runtime io{{.io_threads = 1, .blocking_threads = 1}};
    LintCacheState cache;
};

TEST_F(LintCache, HoldsAtMost64ReportsLettingTheLowestKeyGo) {
    put(5, std::nullopt);
    for (int i = 1; i < static_cast<int>(LintCacheState::kMaxReports); ++i) put(5, path_of(i));
    EXPECT_TRUE(held(5, std::nullopt));
    EXPECT_TRUE(held(5, path_of(1)));

    // Storing again under a held key lets nothing go.
    put(5, path_of(1));
    EXPECT_TRUE(held(5, std::nullopt));

    put(5, path_of(64));
    EXPECT_FALSE(held(5, std::nullopt));  // the whole-workspace key sorts first
    for (int i = 1; i <= 64; ++i) EXPECT_TRUE(held(5, path_of(i))) << i;
}

TEST_F(LintCache, DropsOlderGenerationsWhenANewerOneIsStored) {
    put(5, std::nullopt);
    put(5, "a.md");
    put(4, "b.md");  // an older one beside them stays until a newer one comes
    EXPECT_TRUE(held(5, "a.md"));
    EXPECT_TRUE(held(4, "b.md"));

    put(6, "a.md");
    EXPECT_FALSE(held(5, std::nullopt));
    EXPECT_FALSE(held(5, "a.md"));
    EXPECT_FALSE(held(4, "b.md"));
    EXPECT_TRUE(held(6, "a.md"));

    run(cache.clear());
    EXPECT_FALSE(held(6, "a.md"));
}

TEST_F(LintCache, IsLookedUpWithoutWaitingWhileItsPermitIsFree) {
    put(5, "a.md");
    auto found = cache.try_get({5, "a.md"});
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->generation, 5u);
    auto missing = cache.try_get({5, "/a.md"});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(WrittenLintReport, IsTheEnvelopeOfItsRecordOnceAnswered) {
    namespace lint = vnkn_serve::workspace::lint;
    lint::LintIssueOut issue{
        "a.md#inner_link#3:5", "inner-link.unresolved", "warning", "a.md", 3, 5, 12, "no note \"B\"", "[[B]]", false,
        std::nullopt};
    const lint::WorkspaceLintOutSchema report{7, {{"a.md", {issue}}, {"c/d.md", {}}}, {0, 1, 0}};
    const auto written = lint::write_lint_report(report);
    EXPECT_EQ(written->answer, vnkn_serve::httpd::ok_data(report).body);
    EXPECT_EQ(written->generation, 7u);
}

}  // namespace
