// Search and replace over a running service, on folders the tests make: patterns, summaries,
// lines and columns, the text test, the scope of a search, the readable domain, the stream,
// replace at positions and everywhere, the preview, hostile patterns and the batch's hit cap.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "base/json/value.hpp"
#include "service_suite.hpp"
#include "support/raw_http.hpp"

namespace {
namespace find_routes_test {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempDir;

// A step into a JSON value: an object's member or an array's element.
struct Step {
    // Neither constructor is explicit, so a braced path can mix names and positions: {"data",
    // "items", 0} becomes three steps. The key is a view, not a copy, so the text behind it must
    // live as long as the step; the string literals used here do.
    Step(const char* k) : key(k) {}
    Step(int i) : index(static_cast<std::size_t>(i)) {}
    // An empty key marks a step by index. A member whose name is the empty string therefore cannot
    // be reached through a step.
    std::string_view key;
    std::size_t index = 0;
};

// The value at `path` below `v`; null where there is none.
const Value& at(const Value& v, std::initializer_list<Step> path) {
    // The result is a reference, so the null answer needs an object that outlives the call. A
    // found value lies inside `v` and dies with it: a caller that passes a temporary, such as
    // `r.json()`, has to copy the result before its statement ends.
    static const Value none;
    const Value* now = &v;
    for (const auto& step : path) {
        // A name applied to something other than an object, or an index at or past the end of an
        // array, ends the walk with null. A malformed answer thus shows up as a failed expectation
        // on the value instead of a crash in the lookup.
        if (!step.key.empty()) {
            now = now->is_object() ? now->find(step.key) : nullptr;
        } else {
            now = now->is_array() && step.index < now->as_array().size() ? &now->as_array()[step.index] : nullptr;
        }
        if (!now) return none;
    }
    return *now;
}

class FindRoutes : public test_support::ServiceSuite {
protected:
    // The form is taken by value and its `workDir` is overwritten with this test's folder. A test
    // that wants another folder has to post to the route directly.
    Reply find(Value form) const {
        form.as_object()["workDir"] = dir.str();
        return api().post("/find", form);
    }
    // The batch answer's items; the test fails on an error answer.
    Value items(Value form) const {
        auto r = find(std::move(form));
        EXPECT_EQ(r.status, 200u) << r.body;
        auto v = r.json();
        const auto* data = v.find("data");
        // An answer without items gives an empty array, so callers can loop over the result even
        // after the status expectation has failed. The list is copied out because the parsed
        // answer is a local.
        return data && data->find("items") ? *data->find("items") : Value::array();
    }
    // The matched words of every hit, "path:start:words" in answer order.
    std::vector<std::string> hits(Value form) const {
        std::vector<std::string> out;
        // The answer is held in a local for the length of the loop. Looping straight over
        // `items(...).as_array()` would leave the range referring into a temporary that is already
        // gone.
        const auto found = items(std::move(form));
        for (const auto& item : found.as_array())
            for (const auto& m : at(item, {"matched"}).as_array())
                out.push_back(at(item, {"path"}).as_string() + ":" + std::to_string(at(m, {"start"}).as_u64()) + ":" +
                              at(m, {"matchedWords"}).as_string());
        return out;
    }
    Reply replace(Value form) const {
        form.as_object()["workDir"] = dir.str();
        return api().post("/find/replace", form);
    }
    // The "match" events of a stream, read to its end.
    std::vector<Value> events(Value form) const {
        form.as_object()["workDir"] = dir.str();
        test_support::RawClient client(server->port());
        const auto body = form.dump();
        client.send(test_support::request("POST", "/api/find/sse",
                                          "Content-Type: application/json\r\nConnection: close\r\n", body));
        client.closed_within(std::chrono::seconds(60));
        std::vector<Value> out;
        const std::string& text = client.buffer();
        for (std::size_t at = 0; (at = text.find("event: match\ndata: ", at)) != std::string::npos;) {
            // 19 is the length of the text searched for: 12 for "event: match", 1 for the line
            // break and 6 for "data: ". The JSON runs from there to the next line break, and data
            // that does not parse is left out, which a check on the number of events would show.
            at += 19;
            auto end = text.find('\n', at);
            auto parsed = base::json::parse(text.substr(at, end - at));
            if (parsed) out.push_back(*parsed);
        }
        return out;
    }

    TempDir dir;  // searched like a workspace, without `__vantle`
};

// Null options leave `opts` out of the body altogether, so these requests exercise the service's
// defaults: the keyword is literal text, case is ignored and parts of words count.
Value form(std::string keyword, Value opts = nullptr) {
    auto f = Value::object({{"keyword", std::move(keyword)}});
    if (!opts.is_null()) f.as_object()["opts"] = std::move(opts);
    return f;
}

Value opts(bool case_sensitive, bool whole_word, bool regex) {
    return Value::object({{"caseSensitive", case_sensitive}, {"wholeWord", whole_word}, {"regex", regex}});
}

using Hits = std::vector<std::string>;

// Offsets count from the start of the file, line breaks included: the first line takes 12 bytes,
// so "US$5" starts at 12, "a foo b" at 25 with its foo at 27, the lone "foo" at 33 and "Word" at
// 37.
TEST_F(FindRoutes, PatternsFromKeywordsAndSwitches) {
    dir.write("t.txt", "a.b A.B axb\nUS$5 and US$\na foo b\nfoo\nWord words sword");
    // With whole words on, "US$" is found at 12 and not at 21: a word boundary lies between "$"
    // and "5", but none between "$" and the line break. "^foo$" without whole words finds just the
    // foo at 33, which fills a line, so the anchors apply to lines and not to the whole text.
    const struct {
        Value form;
        Hits want;
    } cases[] = {
        {form("a.b"), {"t.txt:0:a.b", "t.txt:4:A.B"}},
        {form("a.b", opts(false, false, true)), {"t.txt:0:a.b", "t.txt:4:A.B", "t.txt:8:axb"}},
        {form("a.b", opts(true, false, false)), {"t.txt:0:a.b"}},
        // An escaped dollar sign is kept between the boundaries.
        {form("US$", opts(false, true, false)), {"t.txt:12:US$"}},
        // A pattern's anchors are dropped before the boundaries are added.
        {form("^foo$", opts(false, true, true)), {"t.txt:27:foo", "t.txt:33:foo"}},
        {form("^foo$", opts(false, false, true)), {"t.txt:33:foo"}},
        {form("word", opts(false, true, false)), {"t.txt:37:Word"}},
        {form("word", opts(true, false, false)), {"t.txt:42:word", "t.txt:49:word"}},
    };
    for (const auto& c : cases) EXPECT_EQ(hits(c.form), c.want) << c.form.dump();

    const struct {
        std::string keyword;
        Value opts;
        std::string code, message;
    } refused[] = {
        {"", nullptr, "empty_keyword", "keyword required"},
        {"(a", opts(false, false, true), "bad_regex", "missing closing parenthesis"},
    };
    // Both refusals are checked on the two routes: the batch answers 400 with a code and a
    // message, and the stream must carry no match event for the same form.
    for (const auto& r : refused) {
        auto answer = find(form(r.keyword, r.opts));
        EXPECT_EQ(answer.status, 400u);
        EXPECT_EQ(answer.code(), r.code);
        EXPECT_EQ(answer.message(), r.message);
        EXPECT_TRUE(events(form(r.keyword, r.opts)).empty());
    }
}

// A summary keeps up to 30 characters on each side of the hit, with "..." where text was cut: 92
// letters after the hit become 30 and the dots. Text is HTML-escaped around the added <b> mark,
// and line breaks are dropped from the summary but kept in the matched words.
TEST_F(FindRoutes, SummariesLinesAndColumns) {
    dir.write("line.txt", "xxxxxhit" + std::string(92, 'y'));
    dir.write("long.txt", std::string(40, 'p') + "hit" + std::string(10, 's'));
    dir.write("html.txt", "a <tag> & \"q\" 'hit' end");
    dir.write("lines.txt", "\u00e9hit\nhit\n\nab\ncd");
    const struct {
        std::string file, keyword;
        Value opts;
        std::string summary, words;
        unsigned line, column;
    } cases[] = {
        {"line.txt", "hit", nullptr, "xxxxx<b>hit</b>" + std::string(30, 'y') + "...", "hit", 1, 6},
        {"long.txt", "hit", nullptr, "..." + std::string(30, 'p') + "<b>hit</b>" + std::string(10, 's'), "hit", 1, 41},
        {"html.txt", "hit", nullptr, "a &lt;tag&gt; &amp; &quot;q&quot; &#39;<b>hit</b>&#39; end", "hit", 1, 16},
        {"lines.txt", "\u00e9", nullptr, "<b>\u00e9</b>hithitabcd", "\u00e9", 1, 1},
        {"lines.txt", "hit", nullptr, "\u00e9<b>hit</b>hitabcd", "hit", 1, 2},
        {"lines.txt", "b.c", opts(false, false, true), "\u00e9hithita<b>bc</b>d", "b\nc", 4, 2},
    };
    for (const auto& c : cases) {
        auto f = form(c.keyword, c.opts);
        // "hit" occurs in all four files, so the search is narrowed to the one under test;
        // otherwise the expected single item would not hold.
        f.as_object()["files"] = Value::array({c.file});
        auto found = items(f);
        ASSERT_EQ(found.as_array().size(), 1u) << c.file << " " << c.keyword;
        const auto& hit = at(found, {0, "matched", 0});
        EXPECT_EQ(at(hit, {"summary"}).as_string(), c.summary) << c.keyword;
        EXPECT_EQ(at(hit, {"matchedWords"}).as_string(), c.words);
        EXPECT_EQ(at(hit, {"line"}).as_u64(), c.line) << c.keyword;
        EXPECT_EQ(at(hit, {"column"}).as_u64(), c.column) << c.keyword;
    }
    // The second hit of lines.txt starts a line; a hit at the very end has no "...".
    auto f = form("hit");
    f.as_object()["files"] = Value::array({"lines.txt"});
    // `auto` copies the hit here. A reference would point into the answer returned by `items`,
    // which is destroyed at the end of this statement.
    const auto second = at(items(f), {0, "matched", 1});
    EXPECT_EQ(at(second, {"line"}).as_u64(), 2u);
    EXPECT_EQ(at(second, {"column"}).as_u64(), 1u);
    EXPECT_EQ(hits(form("end")), (Hits{"html.txt:20:end"}));
}

// Which files are read, which folders the walk enters, the order of a file list and the include
// folders, CRLF read as LF.
TEST_F(FindRoutes, TheScopeOfASearch) {
    // Each file holds the same word, so its name alone decides whether it is searched. The first
    // four are expected in the results, the extension in capitals among them; the last four are
    // not.
    for (const char* name : {"A.MD", "x.json", "x.html", "x.c", "Makefile", ".env", "x.png", "x.pdf"})
        dir.write(std::string("kinds/") + name, "key");
    // As stored, "two" begins at byte 5. The search reads each CRLF as one LF, so the hit is
    // expected at 4, after "one" and a single line break.
    dir.write("crlf/a.md", "one\r\ntwo key\r\n");
    for (const char* noise : {".git/a.md", "node_modules/a.md", "__vantle/cache/a.md", "__vantle/dist/a.md",
                              "__vantle/theme/a.md", "theme/t/a.md", "sub/.hidden/a.md"})
        dir.write(noise, "key");
    dir.write("__vantle/vantle.yaml", "key: 1\n");
    dir.write("b/x.md", "key");
    dir.write("c/x.md", "key");
    // A second folder outside the searched one, reached by a link to its file and a link to the
    // folder itself. Its file holds the keyword, so following either link would add a path to the
    // results below.
    TempDir outside;
    outside.write("secret.md", "key");
    sfs::create_symlink(outside / "secret.md", dir / "b/link.md");
    sfs::create_symlink(outside.path(), dir / "b/away");

    const auto paths = [&](Value f) {
        std::vector<std::string> out;
        const auto found = items(std::move(f));
        for (const auto& item : found.as_array()) out.push_back(at(item, {"path"}).as_string());
        // The order in which the walk meets files is not part of what is tested, so it is sorted
        // away here. The two lambdas further down keep the answer's order, because there it must
        // follow the request.
        std::sort(out.begin(), out.end());
        return out;
    };
    using Paths = std::vector<std::string>;
    EXPECT_EQ(paths(form("key")), (Paths{"__vantle/vantle.yaml", "b/x.md", "c/x.md", "crlf/a.md", "kinds/A.MD",
                                         "kinds/x.c", "kinds/x.html", "kinds/x.json"}));
    EXPECT_EQ(hits(form("two")), (Hits{"crlf/a.md:4:two"}));

    const auto listed = [&](Value files) {
        auto f = form("key");
        f.as_object()["files"] = std::move(files);
        std::vector<std::string> out;
        const auto found = items(f);
        for (const auto& item : found.as_array()) out.push_back(at(item, {"path"}).as_string());
        return out;
    };
    // A leading slash is dropped and the path read as relative to the folder. The path that climbs
    // out, the link, the image and the absent file are passed over without an error, and the other
    // two come back in the order listed.
    EXPECT_EQ(listed(Value::array({"c/x.md", "/b/x.md", "../x.md", "b/link.md", "kinds/x.png", "missing.md"})),
              (Paths{"c/x.md", "b/x.md"}));
    // An empty file list searches nothing, whereas an include list with no names in it, tested
    // below, searches everything. The two must not be treated alike.
    EXPECT_EQ(listed(Value::array()), Paths{});

    const auto included = [&](std::string dirs) {
        auto f = form("key");
        f.as_object()["includeDirs"] = std::move(dirs);
        std::vector<std::string> out;
        const auto found = items(f);
        for (const auto& item : found.as_array()) out.push_back(at(item, {"path"}).as_string());
        return out;
    };
    // Names are trimmed, a leading slash is dropped and blank entries are skipped, so this list
    // means "c", then "b". An entry may also name a single file. A list whose one entry climbs out
    // finds nothing; it does not fall back to the whole folder.
    EXPECT_EQ(included(" c , /b,,"), (Paths{"c/x.md", "b/x.md"}));
    EXPECT_EQ(included("kinds/x.json"), Paths{"kinds/x.json"});
    EXPECT_EQ(included("../b"), Paths{});
    // The same eight files as in the search without any list at the top of this test.
    for (const char* all : {"", "  ", ",,"}) EXPECT_EQ(included(all).size(), 8u) << all;

    auto missing = api().post("/find", Value::object({{"workDir", (dir / "missing").string()}, {"keyword", "key"}}));
    EXPECT_EQ(missing.code(), "workdir_invalid");
    EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
}

TEST_F(FindRoutes, TheReadableDomain) {
    dir.write("n.md", "# Title\n\nSee [the docs](https://docs.example/guide) and `code`.\n");
    dir.write("n.txt", "plain guide");
    auto f = form("guide");
    f.as_object()["domain"] = "readable";
    auto found = items(f);
    // Items are looked up by path because their order is not tested. The size is checked before
    // the lookups, since `[]` on the map would quietly add a null entry for an absent path.
    std::map<std::string, Value> by_path;
    for (const auto& item : found.as_array()) by_path[at(item, {"path"}).as_string()] = at(item, {"matched", 0});
    ASSERT_EQ(by_path.size(), 2u) << found.dump();
    const auto& link = by_path["n.md"];
    EXPECT_EQ(at(link, {"role"}).as_string(), "link-url");
    ASSERT_TRUE(link.find("hostRange")) << link.dump();
    // The host range spans the whole link in the source, end excluded. The first two lines take 9
    // bytes and "See " 4, so the bracket opens at 13; "[the docs]" takes 10, the address in its
    // parentheses 28, which gives 51.
    EXPECT_EQ(at(link, {"hostRange", 0}).as_u64(), 13u);
    EXPECT_EQ(at(link, {"hostRange", 1}).as_u64(), 51u);
    EXPECT_EQ(at(link, {"line"}).as_u64(), 3u);
    const auto& plain = by_path["n.txt"];
    // In plain text nothing is hidden from the reader, so the position in the text and the one in
    // the source agree: "guide" follows the six bytes of "plain ".
    EXPECT_EQ(at(plain, {"start"}).as_u64(), 6u);
    EXPECT_EQ(at(plain, {"textStart"}).as_u64(), 6u);
    EXPECT_EQ(at(plain, {"sourceStart"}).as_u64(), 6u);
    EXPECT_EQ(at(plain, {"role"}).as_string(), "text");
    EXPECT_FALSE(plain.find("hostRange"));
    // The source domain writes none of these.
    EXPECT_FALSE(at(items(form("plain")), {0, "matched", 0}).find("role"));
}

TEST_F(FindRoutes, TheStream) {
    for (int i = 0; i < 3; ++i) dir.write("f" + std::to_string(i) + ".md", "key " + std::to_string(i));
    auto all = events(form("key"));
    EXPECT_EQ(all.size(), 3u);
    for (const auto& e : all) EXPECT_EQ(at(e, {"matched", 0, "matchedWords"}).as_string(), "key");

    // More files with hits than the queue holds: a client that reads one event and leaves stops
    // the search, and the service goes on answering.
    for (int i = 0; i < 300; ++i) dir.write("many/" + std::to_string(i) + ".md", "key");
    {
        test_support::RawClient client(server->port());
        auto body = Value::object({{"workDir", dir.str()}, {"keyword", "key"}, {"includeDirs", "many"}}).dump();
        client.send(test_support::request("POST", "/api/find/sse", "Content-Type: application/json\r\n", body));
        ASSERT_TRUE(client.read_until("event: match"));
    }
    // Just one of the small files holds "key 1"; the 300 others hold the bare keyword. The answer
    // shows that the abandoned stream did not block or end the service.
    EXPECT_EQ(items(form("key 1")).as_array().size(), 1u);
}

TEST_F(FindRoutes, ReplaceAtPositions) {
    // Start and end are byte offsets into the text with LF line breaks, end excluded, as it was
    // before any replacement.
    const auto position = [](std::uint64_t start, std::uint64_t end, bool replace = true, bool exclude = false) {
        return Value::object({{"start", start}, {"end", end}, {"replace", replace}, {"exclude", exclude}});
    };
    // Builds a request for one file with chosen positions. A null replacement leaves `replaced`
    // out of the form, which the service takes as a wish to delete the hits.
    const auto positions_of = [&](std::string path, std::vector<Value> positions, Value replaced = "quux") {
        Value matched = Value::array();
        for (auto& p : positions) matched.as_array().push_back(std::move(p));
        auto file = Value::object({{"path", std::move(path)}, {"matched", std::move(matched)}});
        auto f = Value::object({{"keyword", "foo"}, {"files", Value::array({std::move(file)})}});
        if (!replaced.is_null()) f.as_object()["replaced"] = std::move(replaced);
        return f;
    };
    dir.write("a.txt", "foo, then foo");
    // Both ranges refer to the old text. The first replacement makes the file one byte longer, yet
    // the second hit is still given as 10 to 13 and must be replaced correctly.
    auto r = replace(positions_of("a.txt", {position(0, 3), position(10, 13)}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"items":[]}})");
    EXPECT_EQ(dir.read("a.txt"), "quux, then quux");

    // A third, unlisted hit stays and is answered with the replacement previewed.
    dir.write("b.txt", "foo foo foo");
    r = replace(positions_of("/b.txt", {position(0, 3), position(4, 7)}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(dir.read("b.txt"), "quux quux foo");
    auto item = at(r.json(), {"data", "items", 0});
    EXPECT_EQ(at(item, {"path"}).as_string(), "b.txt");
    ASSERT_EQ(at(item, {"matched"}).as_array().size(), 1u);
    // Remaining hits are reported at their place in the new text: two four-letter words and two
    // spaces come first, so the third hit has moved from 8 to 10.
    EXPECT_EQ(at(item, {"matched", 0, "start"}).as_u64(), 10u);
    EXPECT_FALSE(at(item, {"matched", 0, "exclude"}).as_bool());
    EXPECT_EQ(at(item, {"matched", 0, "replaced"}).as_string(), "quux quux <b>foo</b><em>quux</em>");

    // An excluded hit is answered as such while another hit remains, and not at all alone.
    dir.write("c.txt", "foo foo foo");
    r = replace(positions_of("c.txt", {position(0, 3, false, true), position(4, 7)}));
    EXPECT_EQ(dir.read("c.txt"), "foo quux foo");
    item = at(r.json(), {"data", "items", 0});
    EXPECT_TRUE(at(item, {"matched", 0, "exclude"}).as_bool());
    EXPECT_FALSE(at(item, {"matched", 1, "exclude"}).as_bool());
    dir.write("d.txt", "foo foo");
    r = replace(positions_of("d.txt", {position(0, 3, false, true), position(4, 7)}));
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"items":[]}})");

    // A range the pattern no longer matches whole is left as it is; without `replaced` the
    // chosen hits are deleted; CRLF comes back as LF.
    dir.write("e.txt", "food foo\r\nfoo");
    // Read with LF, the text is "food foo\nfoo", so the last hit is 9 to 12, not 10 to 13. The
    // range 0 to 4 covers "food", which the pattern does not match as a whole, and stays; the two
    // others are deleted.
    r = replace(positions_of("e.txt", {position(0, 4), position(5, 8), position(9, 12)}, nullptr));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(dir.read("e.txt"), "food \n");

    // The text is 6 bytes long, the accented letter taking bytes 0 and 1. The order of the list is
    // judged before its bounds: the first case also reaches past the end with 7, but is refused
    // for its order. The last case starts inside the accented letter.
    const struct {
        std::vector<Value> positions;
        std::string message;
    } refused[] = {
        {{position(4, 7), position(2, 3)}, "matched positions not sorted or overlapping"},
        {{position(3, 3)}, "matched positions not sorted or overlapping"},
        {{position(0, 3), position(2, 5)}, "matched positions not sorted or overlapping"},
        {{position(10, 40)}, "range out of bounds"},
        {{position(1, 3)}, "range not on a character boundary"},
    };
    dir.write("f.txt", "\u00e9 foo");
    for (const auto& c : refused) {
        r = replace(positions_of("f.txt", c.positions));
        EXPECT_EQ(r.status, 400u) << c.message;
        EXPECT_EQ(r.code(), "bad_range");
        EXPECT_EQ(r.message(), c.message);
        EXPECT_EQ(dir.read("f.txt"), "\u00e9 foo");
    }
    // Nothing changes before every listed path and position list passed.
    dir.write("g.txt", "foo");
    // The good file is listed first on purpose: a service that checked and wrote file by file
    // would have changed it before it met the path that climbs out.
    auto two = positions_of("g.txt", {position(0, 3)});
    two["files"].as_array().push_back(Value::object({{"path", "../out.txt"}}));
    r = replace(two);
    EXPECT_EQ(r.code(), "path_escape");
    EXPECT_EQ(dir.read("g.txt"), "foo");
}

TEST_F(FindRoutes, ReplaceEverywhere) {
    // Files are listed by path alone, without positions, which means each hit in them is replaced.
    // Unlike `form`, this sends null options as an explicit null, and the service must take that
    // like options left out.
    const auto all = [&](std::string keyword, Value opts, Value replaced, std::vector<std::string> paths) {
        Value files = Value::array();
        for (auto& p : paths) files.as_array().push_back(Value::object({{"path", p}}));
        auto f = Value::object({{"keyword", std::move(keyword)}, {"opts", std::move(opts)}, {"files", files}});
        if (!replaced.is_null()) f.as_object()["replaced"] = std::move(replaced);
        return replace(f);
    };
    // A literal keyword takes its replacement literally, so "$1" and "$$" survive as typed. With a
    // regular expression "$1" and "${1}" insert the first group and "$$" a single dollar sign:
    // "key=value" becomes "value=key $ key".
    const struct {
        std::string text, keyword;
        Value opts, replaced;
        std::string want;
    } cases[] = {
        {"price 1.5 and 1x5", "1.5", opts(false, false, false), "a.$1 $$", "price a.$1 $$ and 1x5"},
        {"key=value\r\nk2=v2", "(\\w+)=(\\w+)", opts(false, false, true), "$2=$1 $$ ${1}",
         "value=key $ key\nv2=k2 $ k2"},
        {"drop me, me", "me", opts(false, true, false), nullptr, "drop , "},
    };
    for (const auto& c : cases) {
        dir.write("x.txt", c.text);
        auto r = all(c.keyword, c.opts, c.replaced, {"x.txt"});
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"data":{"items":[]}})");
        EXPECT_EQ(dir.read("x.txt"), c.want) << c.keyword;
    }
    // No match: the file is not written; a file's mode stays.
    dir.write("same.txt", "nothing here\r\n");
    ::chmod((dir / "same.txt").c_str(), 0640);
    // The file's time is set back an hour so that a rewrite would show even on a file system with
    // coarse times. It is then read back, because the file system may store it rounded. The
    // untouched CRLF below is a second sign that nothing was written.
    const auto before = sfs::last_write_time(dir / "same.txt");
    sfs::last_write_time(dir / "same.txt", before - std::chrono::hours(1));
    const auto old = sfs::last_write_time(dir / "same.txt");
    EXPECT_EQ(all("absent", nullptr, "x", {"same.txt"}).status, 200u);
    EXPECT_EQ(sfs::last_write_time(dir / "same.txt"), old);
    EXPECT_EQ(dir.read("same.txt"), "nothing here\r\n");
    EXPECT_EQ(all("here", nullptr, "there", {"same.txt"}).status, 200u);
    EXPECT_EQ(dir.read("same.txt"), "nothing there\n");
    EXPECT_EQ(sfs::status(dir / "same.txt").permissions() & sfs::perms::all,
              sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::group_read);
    // A file that cannot be read ends the request; the files before it stay written and are named.
    dir.write("first.txt", "here");
    // A path that is well formed but absent is noticed when its turn comes, after the first file
    // is written. This differs from a path that climbs out, which is refused before any write.
    auto r = all("here", nullptr, "there", {"first.txt", "gone.txt"});
    EXPECT_EQ(r.code(), "io");
    EXPECT_EQ(r.message(), "No such file or directory (os error 2); already replaced: first.txt");
    EXPECT_EQ(dir.read("first.txt"), "there");
}

// A disk that fills up during a replace: the answer names the files already replaced, the file
// that did not fit is as it was, and nothing staged is left. Needs a small file system of its own
// (a tmpfs, mounted where the tests may mount).
TEST_F(FindRoutes, AFullDiskNamesTheFilesAlreadyReplaced) {
    TempDir small("replace-full");
    // The mount has to come before the files are written, or it would hide them. Where mounting is
    // not permitted the test is skipped before the guard below exists, so nothing is unmounted.
    if (::mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after the folder, so it is destroyed first: the file system is detached before the
    // temporary folder is cleaned up, also when an assertion ends the test early.
    struct Unmount {
        const sfs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small.path()};
    small.write("a.txt", "x");
    const std::string big(300 * 1024, 'x');
    small.write("b.txt", big);
    small.write("filler", std::string(500 * 1024, 'f'));  // leaves less than b.txt's new text needs
    // Of 1024 KiB the two large files take 800. Doubling each letter of b.txt needs 600 KiB more
    // while the old file still exists, which cannot fit; a.txt grows to two bytes and goes through
    // first.
    auto f = Value::object({{"workDir", small.str()},
                            {"keyword", "x"},
                            {"replaced", "yy"},
                            {"files", Value::array({Value::object({{"path", "a.txt"}}),
                                                    Value::object({{"path", "b.txt"}})})}});
    auto r = api().post("/find/replace", f);
    EXPECT_EQ(r.code(), "io");
    EXPECT_EQ(r.message(), "No space left on device (os error 28); already replaced: a.txt");
    EXPECT_EQ(small.read("a.txt"), "yy");
    EXPECT_EQ(small.read("b.txt"), big);
    EXPECT_FALSE(sfs::exists(small.path() / ".quillo-tmp"));
}

// Replaces of one file run one at a time: each sees the file the one before it wrote.
TEST_F(FindRoutes, ReplacesOfOneFileTakeTurns) {
    dir.write("twice.txt", "x");
    const auto doubled = Value::object({{"workDir", dir.str()},
                                        {"keyword", "x"},
                                        {"replaced", "xx"},
                                        {"files", Value::array({Value::object({{"path", "twice.txt"}})})}});
    {
        // The threads join at the end of this block, before the file is read. Four clients with
        // three requests each double the text twelve times, so 2^12 letters are expected; a
        // replace working from an outdated copy would leave fewer.
        std::vector<std::jthread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&] {
                for (int i = 0; i < 3; ++i) EXPECT_EQ(api().post("/find/replace", doubled).status, 200u);
            });
    }
    EXPECT_EQ(dir.read("twice.txt"), std::string(1u << 12, 'x'));
}

TEST_F(FindRoutes, Preview) {
    // Sends summaries as a search would return them and gets them back in the same order, with the
    // replacement in <em> after the marked hit. No folder is sent, so the preview works on the
    // given text alone.
    const auto preview = [&](std::string keyword, Value opts, std::string replaced, std::vector<std::string> sums) {
        Value summary = Value::array();
        for (auto& s : sums) summary.as_array().push_back(s);
        auto r = api().post(
            "/find/preview",
            Value::object({{"keyword", std::move(keyword)},
                           {"opts", std::move(opts)},
                           {"replaced", std::move(replaced)},
                           {"source", Value::array({Value::object({{"path", "p.md"}, {"summary", summary}})})}}));
        EXPECT_EQ(r.status, 200u) << r.body;
        std::vector<std::string> out;
        const auto answer = r.json();
        for (const auto& s : at(answer, {"data", "items", 0, "summary"}).as_array()) out.push_back(s.as_string());
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(preview("foo", nullptr, "bar", {"a <b>foo</b> b", "no hit", "<b>FOO</b>"}),
              (Texts{"a <b>foo</b><em>bar</em> b", "no hit", "<b>FOO</b><em>bar</em>"}));
    // The pattern is judged with the text around the mark: in the second summary an "a" stands
    // before the hit, so "^foo$" does not match there and the summary comes back unchanged.
    EXPECT_EQ(preview("^foo$", opts(false, false, true), "X", {"<b>foo</b>", "a<b>foo</b>"}),
              (Texts{"<b>foo</b><em>X</em>", "a<b>foo</b>"}));
    EXPECT_EQ(preview("f(o+)", opts(false, false, true), "$1$$", {"<b>foo</b>"}), (Texts{"<b>foo</b><em>oo$</em>"}));
    EXPECT_EQ(preview("foo", nullptr, "$1", {"<b>foo</b>"}), (Texts{"<b>foo</b><em>$1</em>"}));
    auto empty =
        api().post("/find/preview", Value::object({{"keyword", ""}, {"replaced", "x"}, {"source", Value::array()}}));
    EXPECT_EQ(empty.code(), "empty_keyword");
}

// A pattern that backtracks without end fails with the engine's words instead of running on.
TEST_F(FindRoutes, HostilePatterns) {
    // The run of letters can be split between the two nested repeats in a vast number of ways, and
    // the closing "b" makes each attempt fail at "$". A search may pass over such a file, but a
    // replace has to report it and leave it unchanged.
    dir.write("a.txt", std::string(20000, 'a') + "b");
    dir.write("ok.txt", "aaa");
    auto f = form("(a+)+$", opts(true, false, true));
    EXPECT_EQ(hits(f), (Hits{"ok.txt:0:aaa"}));  // a.txt is logged and passed over
    auto r = replace(Value::object({{"keyword", "(a+)+$"},
                                    {"opts", opts(true, false, true)},
                                    {"replaced", "x"},
                                    {"files", Value::array({Value::object({{"path", "a.txt"}})})}}));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "regex");
    EXPECT_EQ(r.message(), "regular expression is too costly for this text");
    EXPECT_EQ(dir.read("a.txt").size(), 20001u);
}

TEST_F(FindRoutes, TheBatchStopsAtItsHitCap) {
    // One hit more than the batch allows. The batch refuses the request as a whole instead of
    // cutting the list, the stream delivers all 200001 hits in one event, and exactly 200000 are
    // still accepted by the batch.
    dir.write("many.txt", std::string(200001, 'a'));
    auto r = find(form("a"));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "too_many_hits");
    EXPECT_EQ(r.message(), "more than 200000 hits; narrow the search or use /find/sse");
    auto streamed = events(form("a"));
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(at(streamed, {0, "matched"}).as_array().size(), 200001u);
    dir.write("many.txt", std::string(200000, 'a'));
    EXPECT_EQ(at(items(form("a")), {0, "matched"}).as_array().size(), 200000u);
}

// A service killed while it replaces a file leaves the old file or the new one, whole.
TEST(FindReplaceKilled, LeavesTheOldOrTheNewFile) {
    TempDir dir;
    // Both texts have the same length, so a partly written file cannot be told by its size; the
    // comparison at the end of the round is on the full content.
    const std::string old_text = std::string(2 << 20, 'o') + "\n";
    const std::string new_text = std::string(2 << 20, 'n') + "\n";
    for (int round = 0; round < 4; ++round) {
        dir.write("big.txt", old_text);
        // A killed round may leave its staging folder behind. Without this removal, a later round
        // would take the old folder for a sign of its own replace and kill too early.
        sfs::remove_all(dir / ".quillo-tmp");
        // Each round runs a service of its own, because it is killed; the optional lets the test
        // choose that moment with `reset`.
        std::optional<test_support::ServerProcess> server(std::in_place, std::vector<std::string>{"NO_COLOR=1"});
        test_support::RawClient client(server->port());
        auto body = Value::object({{"workDir", dir.str()},
                                   {"keyword", "o"},
                                   {"replaced", "n"},
                                   {"files", Value::array({Value::object({{"path", "big.txt"}})})}})
                        .dump();
        client.send(test_support::request("POST", "/api/find/replace", "Content-Type: application/json\r\n", body));
        // Rounds 0 and 1 kill as soon as the request is sent; later ones once the new file is
        // being staged, or once the staging folder has come and gone (the replace is over: the
        // service removes the folder as soon as it is empty again, so it may go between looks).
        if (round >= 2) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool seen = false;
            while (std::chrono::steady_clock::now() < deadline) {
                std::error_code ec;
                const bool there = sfs::exists(dir / ".quillo-tmp", ec);
                seen = seen || there;
                // The folder can vanish between the two looks. `is_empty` then reports false
                // together with an error, which would read as "holds a file", so the error is
                // checked as well; the next pass finds the folder gone and `seen` set, and stops.
                if (there ? !sfs::is_empty(dir / ".quillo-tmp", ec) && !ec : seen) break;
                std::this_thread::yield();
            }
        }
        server.reset();  // SIGKILL, then waits for the exit
        const auto left = dir.read("big.txt");
        EXPECT_TRUE(left == old_text || left == new_text) << "round " << round << ": " << left.size() << " bytes";
    }
}

// A service killed at any point of a replace over many notes, whose new files reach the disk
// together, leaves each note old or new, whole, and a second replace finishes the work.
TEST(FindReplaceKilled, LeavesEveryNoteOldOrNewAndTheNextReplaceWorks) {
    constexpr int kNotes = 300;
    std::string old_text, new_text;
    for (int line = 0; line < 200; ++line) {
        old_text += "line " + std::to_string(line) + " of a quill note\n";
        new_text += "line " + std::to_string(line) + " of a pen note\n";
    }
    const auto note = [](int i) { return "n" + std::to_string(i % 3) + "/" + std::to_string(i) + ".md"; };
    Value files = Value::array();
    for (int i = 0; i < kNotes; ++i) files.as_array().push_back(Value::object({{"path", note(i)}}));
    // Killed as soon as the request is sent, once some note is new, once most are.
    for (int replaced_before_kill : {0, 1, kNotes * 2 / 3}) {
        TempDir dir;
        for (int i = 0; i < kNotes; ++i) dir.write(note(i), old_text);
        const auto form = Value::object(
            {{"workDir", dir.str()}, {"keyword", "quill"}, {"replaced", "pen"}, {"files", files}});
        // Counts the notes that hold the complete new text. A note caught half written would count
        // as not replaced here and fail the comparison after the kill.
        const auto new_notes = [&] {
            int count = 0;
            for (int i = 0; i < kNotes; ++i) count += dir.read(note(i)) == new_text;
            return count;
        };
        {
            test_support::ServerProcess server(std::vector<std::string>{"NO_COLOR=1"});
            test_support::RawClient client(server.port());
            client.send(test_support::request("POST", "/api/find/replace", "Content-Type: application/json\r\n",
                                              form.dump()));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // With 0 the wait is skipped. If the count is not reached within 20 seconds the
            // service is killed all the same, since the checks that follow hold for a kill at any
            // moment.
            while (replaced_before_kill > 0 && new_notes() < replaced_before_kill &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }  // SIGKILL, then waits for the exit
        for (int i = 0; i < kNotes; ++i) {
            const auto left = dir.read(note(i));
            ASSERT_TRUE(left == old_text || left == new_text)
                << "killed after " << replaced_before_kill << ": " << note(i) << " holds " << left.size() << " bytes";
        }
        // A fresh service gets the same request on the mixed folder. Notes already new no longer
        // contain the keyword and stay as they are, the rest are replaced, and what the killed run
        // had staged must be gone afterwards.
        test_support::ServerProcess server(std::vector<std::string>{"NO_COLOR=1"});
        auto again = test_support::Api(server.port()).post("/find/replace", form);
        ASSERT_EQ(again.status, 200u) << again.body;
        EXPECT_EQ(new_notes(), kNotes) << "killed after " << replaced_before_kill;
        EXPECT_FALSE(sfs::exists(dir / ".quillo-tmp")) << "killed after " << replaced_before_kill;
    }
}

}  // namespace find_routes_test
}  // namespace
