/*
 * Tests the data source function, which loads JSON, YAML, TOML or CSV from a local folder or over
 * HTTP and returns it as a JSON value. The function is called directly, without a template engine:
 * call turns an argument object into Args and the result into compact JSON or an "ERR: " string
 * that tables can compare. Local tests write files under a temporary folder first; web tests talk
 * to a loopback server that records its requests, so they can also assert what was sent and how
 * often. Access limits, caching and logging are checked through those records.
 */
#include "tpls/vexa/func_data_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/http/test_server.hpp"
#include "base/log/subscriber.hpp"
#include "support/temp_dir.hpp"

using base::http::Request;
using base::http::TestReply;
using base::json::Value;
using tpls::shared_context::SharedContext;
using tpls::vexa::FuncDataSource;

namespace {

// Data files go under "local" and templates under "templates" of the same temporary folder, so a
// test can place a file in one and show that the other is not consulted. With the default empty
// list no host is allowed, and loopback requests are then refused.
std::shared_ptr<SharedContext> context_over(const test_support::TempDir& dir, std::vector<std::string> allowed = {}) {
    auto context = std::make_shared<SharedContext>();
    context->custom.data_dir = (dir / "local").string();
    context->tpl_dir = (dir / "templates").string();
    context->custom.data_source_allowed_hosts = std::move(allowed);
    return context;
}

::vexa::Args args_of(const Value& object) {
    ::vexa::Args args;
    for (const auto& [k, v] : object.as_object()) args.set(k, v);
    return args;
}

// The value as compact JSON, or "ERR: " and the error chain.
std::string call(const FuncDataSource& fn, const Value& args) {
    // Returning errors as text lets one table mix successes and failures. Object keys come out
    // sorted, so expected strings list them alphabetically whatever their order in the source.
    auto out = fn.call(args_of(args));
    return out ? out->dump() : "ERR: " + out.error().display_chain();
}

struct DataSourceCase {
    Value args;
    std::string expected;
};

}  // namespace

TEST(FuncDataSource, LocalFilesFormatsAndLanguageVariants) {
    test_support::TempDir dir;
    dir.write("local/data/nav.yaml", "items: [a, b]\n");
    dir.write("local/data/nav.en.yaml", "items: [en]\n");
    dir.write("local/blog/data/menu.json", "{\"b\": 1, \"a\": [true, null]}");
    // Has no plain "only.json" beside it: asking for that name with language en must still fail,
    // since a variant does not stand in for a missing base file.
    dir.write("local/only.en.json", "1");
    dir.write("local/conf.toml", "title = \"T\"\n[owner]\nborn = 1979-05-27\nn = 2\nf = 1.5\n");
    // The spaces after the commas are deliberate; the expected cells are trimmed.
    dir.write("local/people.csv", "name, age\nAda, 36\nBob,7\n");
    // Cells are trimmed even inside quotes, so " x " is read as "x".
    dir.write("local/semi.csv", "a;b\n\" x \";2\n");
    dir.write("local/dup.csv", "k,k\n1,2\n");
    dir.write("local/head.csv", "name,age\n");
    dir.write("local/extra.csv", "a,b\n1,2,3\n");
    dir.write("local/bad.json", "{");
    dir.write("local/bad.toml", "= 1");
    dir.write("local/bad.yaml", "a: [");
    // Exists under templates alone, to show that this function does not fall back to the template
    // folder.
    dir.write("templates/tpl-only.json", "1");
    FuncDataSource fn(context_over(dir));

    // Language en picks nav.en.yaml; an unknown language, or one holding a path such as "../en",
    // gets the base file. With __tpl_path the source resolves against the template's folder:
    // "../data/menu.json" from "blog/x/list.html" reaches "blog/data/menu.json". CSV cells stay
    // strings, and with a repeated header the last column wins. An explicit format beats the
    // extension, so people.csv read as JSON fails at column 2, where "na" stops looking like null.
    // Bad arguments are reported before the missing x.json is noticed.
    const DataSourceCase cases[] = {
        {Value::object({{"src", "data/nav.yaml"}}), "{\"items\":[\"a\",\"b\"]}"},
        {Value::object({{"src", "data/nav.yaml"}, {"__lang", "en"}}), "{\"items\":[\"en\"]}"},
        {Value::object({{"src", "data/nav.yaml"}, {"__lang", "fr"}}), "{\"items\":[\"a\",\"b\"]}"},
        {Value::object({{"src", "data/nav.yaml"}, {"__lang", "../en"}}), "{\"items\":[\"a\",\"b\"]}"},
        {Value::object({{"src", "data/menu.json"}, {"__tpl_path", "blog/list.html"}}), "{\"a\":[true,null],\"b\":1}"},
        {Value::object({{"src", "../data/menu.json"}, {"__tpl_path", "blog/x/list.html"}}),
         "{\"a\":[true,null],\"b\":1}"},
        {Value::object({{"src", "only.json"}, {"__lang", "en"}}), "ERR: not found data source file: only.json"},
        {Value::object({{"src", "tpl-only.json"}}), "ERR: not found data source file: tpl-only.json"},
        {Value::object({{"src", "conf.toml"}}),
         "{\"owner\":{\"born\":\"1979-05-27\",\"f\":1.5,\"n\":2},\"title\":\"T\"}"},
        {Value::object({{"src", "people.csv"}}),
         "[{\"age\":\"36\",\"name\":\"Ada\"},{\"age\":\"7\",\"name\":\"Bob\"}]"},
        {Value::object({{"src", "semi.csv"}, {"csv_delimiter", ";;"}}), "[{\"a\":\"x\",\"b\":\"2\"}]"},
        {Value::object({{"src", "dup.csv"}}), "[{\"k\":\"2\"}]"},
        {Value::object({{"src", "head.csv"}}), "[]"},
        {Value::object({{"src", "people.csv"}, {"format", "json"}}),
         "ERR: invalid json source content: expected ident at line 1 column 2"},
        {Value::object({{"src", "extra.csv"}}),
         "ERR: parse csv data failed: found record with 3 fields, but the header has 2 fields at line 2"},
        {Value::object({{"src", "bad.json"}}),
         "ERR: invalid json source content: EOF while parsing an object at line 1 column 1"},
        {Value::object({{"src", "data/nav"}}), "ERR: unrecognized format: data/nav: Matching variant not found"},
        {Value::object({{"src", "data/nav.yml"}}), "ERR: unrecognized format: yml: Matching variant not found"},
        {Value::object({{"src", "x.json"}, {"json_payload", 5}}),
         "ERR: parse arguments failed: json_payload: invalid type: 5, expected a map"},
        {Value::object({{"src", "data/nav.yaml"}, {"json_payload", nullptr}}), "{\"items\":[\"a\",\"b\"]}"},
        {Value::object({{"src", "x.json"}, {"format", "JSON"}}),
         "ERR: parse arguments failed: format: unknown variant `JSON`, expected one of `json`, `yaml`, `toml`, `csv`"},
        {Value::object({{"format", "json"}}), "ERR: parse arguments failed: missing field `src`"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(fn, c.args), c.expected) << c.args.dump();

    // Only the start is compared, so the rest of the parser's message may change without failing
    // the test.
    EXPECT_TRUE(call(fn, Value::object({{"src", "bad.toml"}})).starts_with("ERR: invalid toml source content: "));
    EXPECT_TRUE(call(fn, Value::object({{"src", "bad.yaml"}})).starts_with("ERR: invalid yaml source content: "));
}

// Tables nested by header or dotted key parts are refused past a depth limit (the reader
// recursed once per part and a long header overflowed the stack); brackets and dots inside
// strings and comments, and values, are not parts.
TEST(FuncDataSource, TomlTableDepthIsBounded) {
    auto repeat = [](std::string_view part, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    // Builds the expected JSON from the inside out: nested(2, "1") gives {"a":{"a":1}}.
    auto nested = [](std::size_t n, std::string leaf) {
        for (std::size_t i = 0; i < n; ++i) leaf = "{\"a\":" + leaf + "}";
        return leaf;
    };
    test_support::TempDir dir;
    dir.write("local/header.toml", "x = 1\n[" + repeat("a.", 40000) + "a]\n");
    dir.write("local/dotted.toml", repeat("a.", 40000) + "a = 1\n");
    // Sits exactly on the limit: the header has 999 + 1 = 1000 parts and the dotted key 23 + 1 =
    // 24, together 1024.
    dir.write("local/under.toml", "[" + repeat("a.", 999) + "a]\n" + repeat("a.", 23) + "a = 1\n");
    // The same path plus one key inside an inline table, which makes 1025. The error points at the
    // opening brace: 23 times "a." is 46 characters, "a = " is 4 more, so the brace is at column
    // 51.
    dir.write("local/over.toml", "[" + repeat("a.", 999) + "a]\n" + repeat("a.", 23) + "a = {a = 1}\n");
    dir.write("local/deep.toml", "[" + repeat("a.", 199) + "a]\nb = 1\n");
    // Puts far more than 1024 brackets and dots in a comment, a quoted key and a multi-line
    // string. Had they been counted as parts the file would be refused; instead the values must
    // come back intact.
    dir.write("local/strings.toml", "# [[[" + repeat("a.", 2000) + "\n\"" + repeat("a.", 2000) +
                                        "\" = '[[[{{{'\ns = \"\"\"\n" + repeat("[a.", 2000) +
                                        "\"\"\"\nv = [1.5, 'x.y', {k.j = 2}]\n");
    FuncDataSource fn(context_over(dir));
    const std::string refused = "ERR: invalid toml source content: exceeded maximum table depth of 1024 at line ";
    const DataSourceCase cases[] = {
        {Value::object({{"src", "header.toml"}}), refused + "2 column 2"},
        {Value::object({{"src", "dotted.toml"}}), refused + "1 column 1"},
        {Value::object({{"src", "over.toml"}}), refused + "2 column 51"},
        {Value::object({{"src", "deep.toml"}}), nested(200, "{\"b\":1}")},
    };
    for (const auto& c : cases) EXPECT_EQ(call(fn, c.args), c.expected) << c.args.dump();
    // Checks acceptance alone; deep.toml covers the nested result at a readable depth.
    EXPECT_FALSE(call(fn, Value::object({{"src", "under.toml"}})).starts_with("ERR")) << "under.toml";
    EXPECT_EQ(call(fn, Value::object({{"src", "strings.toml"}})),
              "{\"" + repeat("a.", 2000) + "\":\"[[[{{{\",\"s\":\"" + repeat("[a.", 2000) +
                  "\",\"v\":[1.5,\"x.y\",{\"k\":{\"j\":2}}]}");
}

TEST(FuncDataSource, LinksOutOfTheDataFolderAreNotRead) {
    test_support::TempDir dir;
    dir.write("local/data/nav.json", "[1]");
    dir.write("outside/secret.json", "{\"secret\": true}");
    dir.write("templates/secret.json", "{\"template\": true}");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "local/etc");
    // A relative link target resolves from the folder that holds the link, so "../outside" seen
    // from "local" is the same folder as the absolute link above.
    std::filesystem::create_directory_symlink("../outside", dir / "local/up");
    std::filesystem::create_symlink(dir / "outside/secret.json", dir / "local/direct.json");
    std::filesystem::create_symlink("data/nav.json", dir / "local/alias.json");
    std::filesystem::create_symlink(dir / "outside/secret.json", dir / "templates/out.json");
    FuncDataSource fn(context_over(dir));
    // An escaping link gives a read error that names the path as requested, not a "not found"
    // error. It is refused whether the link is a folder or the file itself, absolute or relative.
    const std::string out = "ERR: read source data failed: failed to read " + (dir / "local").string();
    const DataSourceCase cases[] = {
        {Value::object({{"src", "etc/secret.json"}}), out + "/etc/secret.json: the path leads out of its folder"},
        {Value::object({{"src", "up/secret.json"}}), out + "/up/secret.json: the path leads out of its folder"},
        {Value::object({{"src", "direct.json"}}), out + "/direct.json: the path leads out of its folder"},
        {Value::object({{"src", "alias.json"}}), "[1]"},  // a link that stays inside
    };
    for (const auto& c : cases) EXPECT_EQ(call(fn, c.args), c.expected) << c.args.dump();

    // The template folder, read when the data folder has no such file, holds its reads in too.
    auto context = std::make_shared<SharedContext>();
    // The data folder is left unset so that the read goes to the templates. read_text_degrade is
    // called on the context directly because FuncDataSource does not look there.
    context->tpl_dir = (dir / "templates").string();
    EXPECT_EQ(context->read_text_degrade(std::vector<std::string>{"secret.json"}).value_or("refused"),
              "{\"template\": true}");
    // On this route the escaping link is reported as not found, with the list of names tried,
    // unlike the data folder's error above.
    EXPECT_EQ(context->read_text_degrade(std::vector<std::string>{"out.json"}).error().display_chain(),
              "not found file: [\"out.json\"]");
}

TEST(FuncDataSource, WithoutDataFoldersNothingIsFound) {
    test_support::TempDir dir;
    dir.write("templates/data/nav.json", "1");
    // data_dir keeps its default, and the matching file under templates must still not be picked
    // up.
    auto context = std::make_shared<SharedContext>();
    context->tpl_dir = (dir / "templates").string();
    FuncDataSource fn(context);
    EXPECT_EQ(call(fn, Value::object({{"src", "data/nav.json"}})), "ERR: not found data source file: data/nav.json");
}

namespace {

// A loopback server with a fixed reply per path. Declare it before the function under test, so
// that it outlives the calls made to it.
struct Web {
    Web() {
        auto started = base::http::TestServer::start([](const Request& r) {
            const std::string& t = r.head.target;
            // Echoes the size of the request body, which shows in the result whether a payload
            // arrived: {"k":1} is 7 bytes and gives {"n":7}.
            if (t == "/d.json") return TestReply{.body = "{\"n\": " + std::to_string(r.body.size()) + "}"};
            if (t == "/d.yaml") return TestReply{.body = "a: 1\n"};
            if (t == "/d.toml") return TestReply{.body = "a = 1\n"};
            if (t == "/d.csv") return TestReply{.body = "a,b\n1,2\n"};
            if (t == "/gone.json") return TestReply{.status = 404, .body = "{\"error\": \"gone\"}"};
            if (t == "/slow.json") return TestReply{.body = "2", .delay = std::chrono::milliseconds(300)};
            // 17 MiB of blanks, enough to pass the limit on response bodies.
            if (t == "/big.json") return TestReply{.body = std::string(17u << 20, ' ')};
            if (t == "/away.json") {
                TestReply reply{.status = 302};
                // Redirects to an address that is not on the allow list, to show that the target
                // of a redirect is checked as well as the first URL.
                reply.headers.set("Location", "http://127.0.0.2:9/d.json");
                return reply;
            }
            return TestReply{.status = 500, .body = "no"};
        });
        EXPECT_TRUE(started);
        server = std::move(*started);
    }
    // The allow-list entry of the stand-in: its address and port.
    std::string entry() const { return "127.0.0.1:" + std::to_string(server->port()); }
    // Counts the requests that reached the server for one path; a result served from the cache
    // does not add to it.
    std::size_t hits(std::string_view target) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.head.target == target;
        return n;
    }
    std::unique_ptr<base::http::TestServer> server;
};

}  // namespace

TEST(FuncDataSource, WebSourcesAndTheirFormats) {
    Web web;
    test_support::TempDir dir;
    FuncDataSource fn(context_over(dir, {web.entry()}));
    // Row order matters, because the checks after the loop index the recorded requests: the POST
    // is request 6 and the GET after it request 7. A 404 body is still parsed and returned. A
    // json_payload without post is not sent, hence {"n":0}. For "/" the format is taken from the
    // text after the last dot of the URL, which here is the "1" of the address with the port and
    // slash.
    const DataSourceCase cases[] = {
        {Value::object({{"src", web.server->url("/d.json")}}), "{\"n\":0}"},
        {Value::object({{"src", web.server->url("/d.yaml")}}), "{\"a\":1}"},
        {Value::object({{"src", web.server->url("/d.toml")}}), "{\"a\":1}"},
        {Value::object({{"src", web.server->url("/d.csv")}}), "[{\"a\":\"1\",\"b\":\"2\"}]"},
        {Value::object({{"src", web.server->url("/gone.json")}}), "{\"error\":\"gone\"}"},
        {Value::object({{"src", web.server->url("/slow.json")}}), "2"},
        {Value::object(
             {{"src", web.server->url("/d.json")}, {"post", true}, {"json_payload", Value::object({{"k", 1}})}}),
         "{\"n\":7}"},
        {Value::object({{"src", web.server->url("/d.json")}, {"json_payload", Value::object({{"k", 1}})}}),
         "{\"n\":0}"},
        {Value::object({{"src", web.server->url("/big.json")}}),
         "ERR: read data source url failed: http response body too large: GET " + web.server->url("/big.json")},
        {Value::object({{"src", web.server->url("/away.json")}}),
         "ERR: connect data source url failed: address not allowed: 127.0.0.2"},
        {Value::object({{"src", web.server->url("/")}}),
         "ERR: unrecognized format: 1:" + std::to_string(web.server->port()) + "/: Matching variant not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(fn, c.args), c.expected) << c.args.dump();

    const auto requests = web.server->requests();
    // Stops the test before the indexing below if fewer requests were recorded.
    ASSERT_GE(requests.size(), 8u);
    EXPECT_EQ(requests[6].head.method, "POST");
    EXPECT_EQ(requests[6].body, "{\"k\":1}");
    EXPECT_EQ(requests[6].head.headers.get("content-type"), "application/json");
    EXPECT_EQ(requests[7].head.method, "GET");
    EXPECT_EQ(requests[7].body, "");
}

TEST(FuncDataSource, LoopbackIsRefusedWithoutTheAllowList) {
    Web web;
    test_support::TempDir dir;
    FuncDataSource fn(context_over(dir));
    EXPECT_EQ(call(fn, Value::object({{"src", web.server->url("/d.json")}})),
              "ERR: connect data source url failed: address not allowed: 127.0.0.1");
    // The refusal must come before any request reaches the server, not after a reply.
    EXPECT_EQ(web.server->requests().size(), 0u);
}

// An entry without a port admits ports 80 and 443 only; the service's own listening address is
// refused even when an entry names it.
TEST(FuncDataSource, AllowListEntriesNamePorts) {
    Web web;
    test_support::TempDir dir;
    const std::string port = std::to_string(web.server->port());
    struct Case {
        std::vector<std::string> allowed;
        std::vector<std::string> own;
        std::string expected;
    } cases[] = {
        {{"127.0.0.1"}, {}, "ERR: connect data source url failed: address not allowed: 127.0.0.1"},
        {{"127.0.0.1:1"}, {}, "ERR: connect data source url failed: address not allowed: 127.0.0.1"},
        {{"127.0.0.1:" + port}, {}, "{\"n\":0}"},
        {{"127.0.0.1:" + port},
         {"127.0.0.1:" + port},
         "ERR: connect data source url failed: address not allowed: 127.0.0.1:" + port + " (this service)"},
        {{"127.0.0.1:" + port},
         {"0.0.0.0:" + port},
         "ERR: connect data source url failed: address not allowed: 127.0.0.1:" + port + " (this service)"},
    };
    for (const auto& c : cases) {
        // Each row gets its own context and function, so no setting or cached body carries over.
        auto context = context_over(dir, c.allowed);
        context->custom.data_source_refused_addresses = c.own;
        FuncDataSource fn(context);
        EXPECT_EQ(call(fn, Value::object({{"src", web.server->url("/d.json")}})), c.expected) << c.allowed[0];
    }
    // Of the five rows only the third may reach the server.
    EXPECT_EQ(web.hits("/d.json"), 1u);
}

TEST(FuncDataSource, CacheKeysCoverMethodTokenAndPayload) {
    Web web;
    test_support::TempDir dir;
    // One function and context serve the whole test, so entries stored by earlier calls are there
    // for later ones and the hit counts add up.
    FuncDataSource fn(context_over(dir, {web.entry()}));
    const std::string url = web.server->url("/d.json");
    // Lays the extra arguments over a base with 60 seconds of caching, so two calls differ in
    // those extras alone.
    auto cached = [&](Value extra) {
        Value args = Value::object({{"src", url}, {"cache_secs", 60}});
        for (auto& [k, v] : extra.as_object()) args[k] = v;
        return call(fn, args);
    };
    EXPECT_EQ(cached(Value::object()), "{\"n\":0}");
    EXPECT_EQ(cached(Value::object()), "{\"n\":0}");
    // The second identical call was answered from the cache.
    EXPECT_EQ(web.hits("/d.json"), 1u);
    EXPECT_EQ(cached(Value::object({{"bearer", "t1"}})), "{\"n\":0}");
    EXPECT_EQ(cached(Value::object({{"bearer", "t1"}})), "{\"n\":0}");
    EXPECT_EQ(cached(Value::object({{"bearer", "t2"}})), "{\"n\":0}");
    // Token t1 costs one request for its two calls and t2 another, so 1 + 2 = 3. A body fetched
    // with one token must not be served for another.
    EXPECT_EQ(web.hits("/d.json"), 3u);
    EXPECT_EQ(cached(Value::object({{"post", true}})), "{\"n\":0}");
    EXPECT_EQ(cached(Value::object({{"post", true}, {"json_payload", Value::object({{"a", 1}})}})), "{\"n\":7}");
    EXPECT_EQ(cached(Value::object({{"post", true}, {"json_payload", Value::object({{"a", 1}})}})), "{\"n\":7}");
    EXPECT_EQ(cached(Value::object({{"post", true}, {"json_payload", Value::object({{"a", 2}})}})), "{\"n\":7}");
    // POST without payload, with {"a":1} and with {"a":2} add three requests; the repeated {"a":1}
    // adds none. Both payloads are 7 bytes and give the same result, so only the count tells them
    // apart.
    EXPECT_EQ(web.hits("/d.json"), 6u);
    // No caching without seconds or with zero.
    EXPECT_EQ(call(fn, Value::object({{"src", url}, {"cache_secs", 0}})), "{\"n\":0}");
    EXPECT_EQ(call(fn, Value::object({{"src", url}})), "{\"n\":0}");
    // Both calls went to the server although an entry for this URL was stored at the start: 6 + 2
    // = 8.
    EXPECT_EQ(web.hits("/d.json"), 8u);
    // Only successful bodies are kept.
    const std::string gone = web.server->url("/gone.json");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(call(fn, Value::object({{"src", gone}, {"cache_secs", 60}})), "{\"error\":\"gone\"}");
    EXPECT_EQ(web.hits("/gone.json"), 2u);

    const auto requests = web.server->requests();
    // Index 1 is the first call with t1, because the repeated plain call before it came from the
    // cache and was not recorded.
    EXPECT_EQ(requests[1].head.headers.get("authorization"), "Bearer t1");
}

namespace {

// Log layer that keeps the message of each event it is given, whatever its level, so the test can
// search them afterwards.
class Recorder final : public base::log::Layer {
public:
    bool enabled(const base::log::Metadata&) const override { return true; }
    void on_event(const base::log::Event& event) override {
        // Guards lines in case events arrive from more than one thread.
        std::lock_guard lock(mutex);
        lines.emplace_back(event.message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace

TEST(FuncDataSource, TheTokenIsNeverLogged) {
    Web web;
    test_support::TempDir dir;
    dir.write("local/a.json", "{");
    auto recorder = std::make_unique<Recorder>();
    // Taken before the move below gives the recorder to the subscriber; it stays valid as long as
    // the subscriber lives.
    Recorder* seen = recorder.get();
    base::log::Subscriber subscriber;
    subscriber.with(std::move(recorder));
    // Declared after the subscriber so that it is destroyed first and does not outlast what it
    // refers to.
    base::log::ScopedSubscriber scoped(subscriber);
    FuncDataSource fn(context_over(dir, {web.entry()}));
    // Covers a successful request that sends the token.
    call(fn, Value::object({{"src", web.server->url("/d.json")}, {"bearer", "s3cret-token"}}));
    // Covers the failure path: format 7 is not a string, so argument parsing fails while the token
    // is among the arguments.
    call(fn, Value::object({{"src", "a.json"}, {"bearer", "s3cret-token"}, {"format", 7}}));
    // Without any recorded line the loop below would pass without checking anything.
    ASSERT_FALSE(seen->lines.empty());
    bool content_line = false;
    for (const auto& line : seen->lines) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        // Confirms that the response line was logged, so the search for the token did cover that
        // message.
        content_line |= line.starts_with("data source (ds) response, src: ");
    }
    EXPECT_TRUE(content_line);
}
