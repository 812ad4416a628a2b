// The post listing route over a real service: paging and its clamps, the order keys and
// directions, folder, tag and draft filters, and the record of a post.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text/case.hpp"
#include "lint_notes.hpp"
#include "service_suite.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// Checks the post listing against one workspace of notes whose dates, weights, tags and folders
// are chosen to tell the rules apart. The notes are written once for the suite and no test changes
// them, so the tests can share them. Before each test the workspace is opened, then a request goes
// out through list, and titles reduces the page to the names that are compared. The expected
// orders and sets follow from the values written in the suite's setup, so a changed or added note
// there can shift several tables.
std::string post_note(std::string_view title, std::string_view created, std::string_view updated, int weight,
                      std::string_view tags, bool draft = false) {
    // The id is the title in lower case, so two notes with the same title would share an id. The
    // draft key is written only for drafts.
    return "---\nid: " + base::text::ascii_lowercase(title) + "\ntitle: " + std::string(title) +
           "\ncreated_at: " + std::string(created) + "\nupdated_at: " + std::string(updated) +
           "\nweight: " + std::to_string(weight) + "\ntags: " + std::string(tags) + (draft ? "\ndraft: true" : "") +
           "\n---\nbody\n";
}

class WorkspacePosts : public test_support::ServiceSuite {
protected:
    // This hides the base class's function of the same name, so the base setup is called
    // explicitly, and first.
    static void SetUpTestSuite() {
        ServiceSuite::SetUpTestSuite();
        ws = new TempWorkspace();
        const fs::path& root = ws->root();
        lint_notes::write(root / "__vantle/vantle.yaml", "");
        lint_notes::write(root / "top.md", post_note("Top", "2021-01-01T00:00:00Z", "2021-01-01T00:00:00Z", 0, "[]"));
        lint_notes::write(root / "cook/pasta.md",
                          post_note("Pasta", "2024-01-01T00:00:00Z", "2024-03-01T00:00:00Z", 0, "[a]"));
        // Soup is created after Pasta but updated before it, so sorting by creation and by update
        // give different orders.
        lint_notes::write(root / "cook/soup.md",
                          post_note("Soup", "2024-02-01T00:00:00Z", "2024-02-01T00:00:00Z", 0, "[b]"));
        // The oldest dates with the largest weight: this note leads a newest-first list only when
        // weight is compared before dates.
        lint_notes::write(root / "cook/heavy.md",
                          post_note("Heavy", "2020-01-01T00:00:00Z", "2020-01-01T00:00:00Z", 10, "[a, b]"));
        lint_notes::write(root / "cook/draft.md",
                          post_note("Draft", "2024-05-01T00:00:00Z", "2024-05-01T00:00:00Z", 0, "[a]", true));
        // A subfolder shows whether the listing is recursive, and the capital tag shows that "A"
        // and "a" are different tags.
        lint_notes::write(root / "cook/italian/risotto.md",
                          post_note("Risotto", "2024-04-01T00:00:00Z", "2024-04-01T00:00:00Z", 0, "[A]"));
        // The folder name begins with "cook", so a filter that compared bare text prefixes would
        // list this note under /cook.
        lint_notes::write(root / "cookbook/guide.md",
                          post_note("Guide", "2023-01-01T00:00:00Z", "2023-01-01T00:00:00Z", 0, "[a]"));
        lint_notes::write(root / "_private/hidden.md",
                          post_note("Hidden", "2023-01-01T00:00:00Z", "2023-01-01T00:00:00Z", 0, "[a]"));
        lint_notes::write(root / "cook/_side.md",
                          post_note("Side", "2023-01-01T00:00:00Z", "2023-01-01T00:00:00Z", 0, "[a]"));
        // 600 notes exceed both the default page of 100 and the largest of 500. They carry no
        // tags, which keeps them out of the listings filtered by tag.
        for (int i = 0; i < 600; ++i) {
            const std::string n = std::to_string(i);
            lint_notes::write(root / "bulk" / ("n" + n + ".md"), "---\nid: bulk" + n + "\ntitle: Bulk " + n +
                                                                     "\ncreated_at: 2022-01-01T00:00:00Z\n---\nbody\n");
        }
    }
    // Undoes the setup in reverse: the workspace goes first, the base class's part last.
    static void TearDownTestSuite() {
        delete ws;
        ws = nullptr;
        ServiceSuite::TearDownTestSuite();
    }
    void SetUp() override {
        const Reply opened = api().post("/workspace/open", Value::object({{"workDir", ws->root().string()}}));
        ASSERT_EQ(opened.status, 200u) << opened.body;
    }
    // The status check is not fatal because gtest's fatal assertions need a function returning
    // void. The workDir is set here, so callers pass only the fields they test.
    static Value list(base::json::Object fields) {
        fields["workDir"] = ws->root().string();
        const Reply r = api().post("/workspace/posts", Value(std::move(fields)));
        EXPECT_EQ(r.status, 200u) << r.body;
        const Value body = r.json();
        const Value* d = body.find("data");
        return d ? *d : Value();
    }
    // Keeps the order of the page, which the ordering test compares directly.
    static std::vector<std::string> titles(const Value& page) {
        std::vector<std::string> out;
        for (const auto& item : page.find("items")->as_array()) out.push_back(item.find("title")->as_string());
        return out;
    }

    static inline TempWorkspace* ws = nullptr;
};

// A null limit or offset means the field is not sent, which is how the defaults are reached.
struct Paging {
    Value limit;
    Value offset;
    std::uint64_t items;
};

// A limit of 0 is raised to 1 and 600 is cut to 500. Offset 598 leaves 600 - 598 = 2 posts, and an
// offset at or past the end gives an empty page, not an error.
TEST_F(WorkspacePosts, ClampsThePageAndCountsEveryMatchingPost) {
    const std::vector<Paging> cases = {
        {nullptr, nullptr, 100}, {0, nullptr, 1},   {7, nullptr, 7}, {600, nullptr, 500},
        {500, nullptr, 500},     {nullptr, 598, 2}, {5, 600, 0},     {5, 10000, 0},
    };
    for (const auto& c : cases) {
        base::json::Object fields{{"dir", "/bulk"}};
        if (!c.limit.is_null()) fields["limit"] = c.limit;
        if (!c.offset.is_null()) fields["offset"] = c.offset;
        const Value page = list(fields);
        EXPECT_EQ(page.find("items")->as_array().size(), c.items) << c.limit.dump() << " " << c.offset.dump();
        // The total counts the matches before paging, so it stays 600 even when the page is empty.
        EXPECT_EQ(page.find("total")->as_u64(), 600u);
    }
}

struct Ordering {
    Value order_by;
    Value direction;
    std::vector<std::string> titles;
};

// Keys and directions are read without regard to case or surrounding spaces. A key with no
// direction sorts descending, so "date" gives Soup (February 2024), Pasta (January 2024), Heavy
// (2020). An unknown key or direction falls back to the default order.
TEST_F(WorkspacePosts, OrdersByTheKeyAndDirectionRead) {
    const std::vector<Ordering> cases = {
        {" Title ", nullptr, {"Soup", "Pasta", "Heavy"}},
        {"title", "ASC", {"Heavy", "Pasta", "Soup"}},
        {"date", nullptr, {"Soup", "Pasta", "Heavy"}},
        {"created_at", " asc ", {"Heavy", "Pasta", "Soup"}},
        {"UpdatedAt", "asc", {"Heavy", "Soup", "Pasta"}},
        // Weight first whatever the dates; then the newer update, or the older one ascending.
        {nullptr, nullptr, {"Heavy", "Pasta", "Soup"}},
        {"newest", nullptr, {"Heavy", "Pasta", "Soup"}},
        {"default", "asc", {"Heavy", "Soup", "Pasta"}},
        {nullptr, "up", {"Heavy", "Pasta", "Soup"}},
        {"", "", {"Heavy", "Pasta", "Soup"}},
    };
    for (const auto& c : cases) {
        // Neither the draft nor the note in the subfolder is listed for this folder by default,
        // which leaves three titles to order.
        base::json::Object fields{{"dir", "/cook"}};
        if (!c.order_by.is_null()) fields["orderBy"] = c.order_by;
        if (!c.direction.is_null()) fields["orderDirection"] = c.direction;
        EXPECT_EQ(titles(list(fields)), c.titles) << c.order_by.dump() << " " << c.direction.dump();
    }
}

// The titles are in alphabetical order, because the test sorts the answer before comparing.
struct Filter {
    base::json::Object fields;
    std::vector<std::string> titles;
};

// Several tags select posts having at least one of them: "a" and "b" together give all three. Tags
// are trimmed, and blank ones are dropped, so a list of blanks filters nothing.
TEST_F(WorkspacePosts, FiltersByFolderTagsAndDrafts) {
    const std::vector<std::string> cook = {"Heavy", "Pasta", "Soup"};
    const std::vector<Filter> cases = {
        {{{"dir", "cook"}}, cook},
        {{{"dir", "/cook/"}}, cook},
        {{{"dir", "/cook"}, {"recursive", false}}, cook},
        {{{"dir", "/cook"}, {"recursive", true}}, {"Heavy", "Pasta", "Risotto", "Soup"}},
        {{{"dir", "/"}}, {"Top"}},
        {{{"dir", "/cook"}, {"tags", Value::array({"a", "b"})}}, cook},
        {{{"dir", "/cook"}, {"tags", Value::array({"a"})}}, {"Heavy", "Pasta"}},
        {{{"dir", "/cook"}, {"tags", Value::array({" b "})}}, {"Heavy", "Soup"}},
        {{{"dir", "/cook"}, {"tags", Value::array({" ", ""})}}, cook},
        {{{"dir", "/cook"}, {"recursive", true}, {"tags", Value::array({"A"})}}, {"Risotto"}},
        {{{"dir", "/cook"}, {"includeDraft", true}}, {"Draft", "Heavy", "Pasta", "Soup"}},
        {{{"dir", "/cook"}, {"includeDraft", false}}, cook},
        // Nothing under a "_" name, even with drafts and every folder.
        {{{"tags", Value::array({"a"})}, {"includeDraft", true}}, {"Draft", "Guide", "Heavy", "Pasta"}},
    };
    for (const auto& c : cases) {
        auto got = titles(list(c.fields));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.titles) << Value(c.fields).dump();
    }
}

TEST_F(WorkspacePosts, AnswersEachPostAsTheIndexHoldsItWithTheWorkspacesGeneration) {
    const Reply r = api().post("/workspace/posts", Value::object({{"workDir", ws->root().string()},
                                                                  {"dir", "/cook"},
                                                                  {"tags", Value::array({"b"})},
                                                                  {"orderBy", "title"},
                                                                  {"limit", 1}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    const Reply status = api().post("/workspace/status", Value::object({{"workDir", ws->root().string()}}));
    const std::uint64_t generation = status.json().find("data")->find("indexGeneration")->as_u64();
    // The parsed body is a temporary, so the record is copied out of it before the statement ends.
    const Value page = r.json().find("data")->find("items")->as_array().at(0);
    // Heavy and Soup carry the tag, hence a total of 2 with one item, and descending titles put
    // Soup first. Its dates, 2024-02-01T00:00:00Z, are 1706745600 in Unix seconds. The id, dir,
    // slug and summary are taken from the answer itself, so for them the comparison fixes the
    // position in the record.
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"total":2,"items":[{"id":)" + page.find("id")->dump() + R"(,"title":"Soup",)"
                      R"("logicalPath":"/cook/soup.md","dir":)" +
                          page.find("dir")->dump() + R"(,"slug":)" + page.find("slug")->dump() + R"(,"summary":)" +
                          page.find("summary")->dump() +
                          R"(,"createdAt":1706745600,"updatedAt":1706745600,"draft":false,"tags":["b"],"weight":0}],)"
                          R"("indexGeneration":)" +
                          std::to_string(generation) + "}}");
}

}  // namespace
