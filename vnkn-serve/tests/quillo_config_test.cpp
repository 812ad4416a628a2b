// The workspace's service configuration: file rules directly, and the two routes over HTTP.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quillo_config/config.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_config/quillo_routes.hpp"
#include "service_suite.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace sfs = std::filesystem;
using namespace vnkn_serve;
using base::json::Value;
using quillo::QuilloConfig;
using test_support::TempWorkspace;

// The default configuration leaves one key in the file: reveal_private_zones is written even when
// it holds its default, while other preview fields left unset are omitted.
const char* const kDefaultFile = "{\n  \"preview\": {\n    \"reveal_private_zones\": true\n  }\n}\n";

TEST(QuilloConfigFile, DefaultsAndMissingFiles) {
    TempWorkspace ws;
    auto loaded = quillo::load(ws.root());
    ASSERT_TRUE(loaded);
    // A missing file is a success with default values, so callers can't tell it from a saved
    // default through load(). The exists flag of get() makes that difference.
    EXPECT_EQ(*loaded, QuilloConfig{});
    auto got = quillo::get(ws.root());
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->exists);
    EXPECT_EQ(got->path, "__vantle/quillo/quillo.json");

    ASSERT_TRUE(quillo::save(ws.root(), QuilloConfig{}));
    EXPECT_EQ(ws.read("__vantle/quillo/quillo.json"), kDefaultFile);
    EXPECT_TRUE(quillo::get(ws.root())->exists);

    // An empty object with white space around it equals the defaults, so reveal_private_zones
    // counts as true when its key is absent.
    ws.write("__vantle/quillo/quillo.json", " {} \n");
    EXPECT_EQ(*quillo::load(ws.root()), QuilloConfig{});

    // A folder in place of the file reads as none and cannot be written.
    TempWorkspace other;
    other.mkdir("__vantle/quillo/quillo.json");
    EXPECT_EQ(*quillo::load(other.root()), QuilloConfig{});
    EXPECT_FALSE(quillo::get(other.root())->exists);
    auto saved = quillo::save(other.root(), QuilloConfig{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "quillo_write");
    // rfind with start 0 succeeds only at the beginning of the string, so this is a prefix check.
    // The reason after the colon comes from the failed write and is left open.
    EXPECT_EQ(saved.error().message.rfind("write " + (other / "__vantle/quillo/quillo.json").string() + ": ", 0), 0u)
        << saved.error().message;
}

TEST(QuilloConfigFile, ReadingRefusals) {
    TempWorkspace ws;
    const std::string file = (ws / "__vantle/quillo/quillo.json").string();
    // Each pair is a file text and the error expected for it. The column is the last character
    // read when the error is found: in the `-1` case the digit 1 is character 31 of the line, and
    // for the repeated `branch` it is the closing quote of the second key, before its value. In
    // the long preview array the nineteenth element, at column 105, is the surplus one.
    const std::pair<const char*, const char*> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        {R"({"preview":{"export_workers":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        {R"({"preview":{"export_workers":1.5}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 32"},
        {R"({"preview":null})", "invalid type: null, expected struct PreviewConfig at line 1 column 15"},
        {R"({"preview":{"lazy_img":null}})", "invalid type: null, expected a boolean at line 1 column 27"},
        {R"({"qomx_note":{"sync_subdir":null}})", "invalid type: null, expected a string at line 1 column 32"},
        {R"({"publish":{"branch":"a","branch":"b"}})", "duplicate field `branch` at line 1 column 33"},
        {R"({"preview":[null,null,null,null,null,null,true,null,null,null,false,null,0,false,false,false,false,true,1]})",
         "trailing characters at line 1 column 105"},
        {"[]x", "trailing characters at line 1 column 3"},
        {R"({"preview":{"start_urls":["a",1]}})", "invalid type: integer `1`, expected a string at line 1 column 31"},
        {"5", "invalid type: integer `5`, expected struct QuilloConfig at line 1 column 1"},
    };
    for (const auto& [text, message] : cases) {
        ws.write("__vantle/quillo/quillo.json", text);
        auto loaded = quillo::load(ws.root());
        ASSERT_FALSE(loaded) << text;
        EXPECT_EQ(loaded.error().code, "quillo_parse") << text;
        EXPECT_EQ(loaded.error().message, "parse " + file + ": " + message) << text;
        // load_or_default() never passes these errors on as failures: it hands back the default
        // configuration and puts the code and message of load() into one warning string, joined by
        // a colon.
        auto fallback = quillo::load_or_default(ws.root());
        EXPECT_EQ(fallback.config, QuilloConfig{});
        EXPECT_EQ(fallback.warning, "quillo_parse: " + loaded.error().message);
    }
    // The byte e9 with no continuation bytes after it is not valid UTF-8. The text is refused
    // while it is being read, so the code is quillo_read rather than quillo_parse and the message
    // has no line or column.
    ws.write("__vantle/quillo/quillo.json", "{\"git\":\"caf\xe9\"}");
    EXPECT_EQ(quillo::load(ws.root()).error(),
              (fs::FsError{"quillo_read", "read " + file + ": stream did not contain valid UTF-8"}));

    // Nesting: 127 levels pass, 128 are refused, also below an ignored key.
    auto nested = [](const char* key, int depth) {
        // The outer object is the first level, so depth - 1 brackets are added. For 127 that makes
        // 126 arrays inside one object.
        return "{\"" + std::string(key) + "\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    ws.write("__vantle/quillo/quillo.json", nested("git", 127));
    EXPECT_TRUE(quillo::load(ws.root()));
    ws.write("__vantle/quillo/quillo.json", nested("git", 128));
    EXPECT_NE(quillo::load(ws.root()).error().message.find("recursion limit exceeded"), std::string::npos);
}

TEST(QuilloConfigFile, SparseWritingRules) {
    // The values are picked to separate "unset" from "set but empty". An empty stop_urls and an
    // empty branch are written, as [] and "", because they were set. The blank sync_subdir is the
    // exception, and its whole section is left out.
    QuilloConfig c;
    c.preview.lazy_img = false;
    c.preview.reveal_private_zones = false;
    c.preview.export_workers = 4;
    c.preview.listen = " 127.0.0.1:9000 ";
    c.preview.stop_urls = std::vector<std::string>{};
    c.preview.copy_dirs = std::vector<std::string>{"static", "a:b"};
    c.publish.branch = "";
    // The keys are given as b, a and come out as a, b: objects inside the free-form git value are
    // written in sorted key order, while the declared sections and fields keep a fixed order of
    // their own.
    c.git = Value::object({{"b", 1}, {"a", Value::array({1.5, -2, "x"})}});
    c.qomx_note.sync_subdir = "   ";
    // The fields appear in the writer's order and not in the order of the assignments above:
    // export_workers is set before stop_urls but follows it here. The spaces around the listen
    // address are kept, since writing does not trim.
    EXPECT_EQ(quillo::config_file_text(c), R"({
  "preview": {
    "listen": " 127.0.0.1:9000 ",
    "lazy_img": false,
    "stop_urls": [],
    "copy_dirs": [
      "static",
      "a:b"
    ],
    "export_workers": 4,
    "reveal_private_zones": false
  },
  "publish": {
    "branch": ""
  },
  "git": {
    "a": [
      1.5,
      -2,
      "x"
    ],
    "b": 1
  }
}
)");
    c.qomx_note.sync_subdir = "notes";
    // Assigning an empty value unsets branch again, so the section holds force_with_lease alone.
    c.publish = {};
    c.publish.force_with_lease = true;
    auto text = quillo::config_file_text(c);
    // The searched text runs on to the closing brace of the file, which also fixes qomx_note as
    // the last section.
    EXPECT_NE(text.find("\"qomx_note\": {\n    \"sync_subdir\": \"notes\"\n  }\n}\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"publish\": {\n    \"force_with_lease\": true\n  }"), std::string::npos) << text;

    // What is written reads back as the same configuration.
    auto back = quillo::parse_config_text(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c);
    EXPECT_EQ(quillo::config_file_text(*back), text);

    // Array forms, short ones taking defaults; undeclared keys disappear.
    auto arr = quillo::parse_config_text(R"([["0.0.0.0:1"], [], null, [], "ignored?"])");
    // The whole configuration can be given as an array of its four sections, where null is
    // accepted in the third place, for git. The fifth element is what makes this one fail.
    EXPECT_FALSE(arr);  // surplus element
    // In the array form the position selects the field: the first element of preview is listen,
    // and the missing ones, such as lazy_img, take their defaults.
    auto short_form = quillo::parse_config_text(R"({"preview":["0.0.0.0:1"],"unknown":{"deep":[1]}})");
    ASSERT_TRUE(short_form) << short_form.error();
    EXPECT_EQ(short_form->preview.listen, "0.0.0.0:1");
    EXPECT_TRUE(short_form->preview.lazy_img);
    // Null means unset for listen and git, whereas for lazy_img, sync_subdir or a whole preview
    // section it is a type error.
    auto nulls = quillo::parse_config_text(R"({"preview":{"listen":null},"git":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, QuilloConfig{});
}

TEST(QuilloConfigChecks, Validation) {
    // Each pair is a change to a default configuration and the message it must cause, with nullptr
    // for a change that is accepted. Values are trimmed before the check, and messages quote the
    // trimmed form: " /a/../b/ " is reported as a/../b. A blank listen counts as unset. An IPv6
    // address needs brackets, and a host name is not resolved. In sync_subdir a backslash also
    // separates segments, so `..\x` is refused, but `..x` is an ordinary name.
    const std::pair<std::function<void(QuilloConfig&)>, const char*> cases[] = {
        {[](QuilloConfig& c) { c.preview.listen = "localhost:9000"; },
         "invalid preview.listen `localhost:9000`: invalid socket address syntax"},
        {[](QuilloConfig& c) { c.preview.listen = " 127.0.0.1:9082 "; }, nullptr},
        {[](QuilloConfig& c) { c.preview.listen = "  "; }, nullptr},
        {[](QuilloConfig& c) { c.preview.listen = "[::1]:9082"; }, nullptr},
        {[](QuilloConfig& c) { c.preview.listen = "::1:9082"; },
         "invalid preview.listen `::1:9082`: invalid socket address syntax"},
        {[](QuilloConfig& c) { c.preview.listen = "127.0.0.1"; },
         "invalid preview.listen `127.0.0.1`: invalid socket address syntax"},
        {[](QuilloConfig& c) { c.preview.listen = "127.0.0.1:65536"; },
         "invalid preview.listen `127.0.0.1:65536`: invalid socket address syntax"},
        {[](QuilloConfig& c) { c.publish.listen = "x:1"; },
         "invalid publish.listen `x:1`: invalid socket address syntax"},
        {[](QuilloConfig& c) { c.publish.path = "a//b"; }, "invalid publish.path: a//b"},
        {[](QuilloConfig& c) { c.publish.path = " /a/../b/ "; }, "invalid publish.path: a/../b"},
        {[](QuilloConfig& c) { c.publish.path = "./a"; }, nullptr},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = "../x"; }, "invalid qomx_note.sync_subdir `../x`"},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = " x/.. "; }, "invalid qomx_note.sync_subdir `x/..`"},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = "a/../b"; }, "invalid qomx_note.sync_subdir `a/../b`"},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = ".."; }, "invalid qomx_note.sync_subdir `..`"},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = "/"; }, "invalid qomx_note.sync_subdir `/`"},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = "..\\x"; }, "invalid qomx_note.sync_subdir `..\\x`"},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = "..x"; }, nullptr},
        {[](QuilloConfig& c) { c.qomx_note.sync_subdir = "a/./b"; }, nullptr},
        {[](QuilloConfig& c) {
             // Both fields are wrong here and one error comes back: listen is checked before
             // sync_subdir, and the first failure ends the validation.
             c.preview.listen = "bad";
             c.qomx_note.sync_subdir = "..";
         },
         "invalid preview.listen `bad`: invalid socket address syntax"},
    };
    for (const auto& [change, message] : cases) {
        QuilloConfig c;
        change(c);
        auto ok = httpd::validate_quillo_config(c);
        if (!message) {
            EXPECT_TRUE(ok) << ok.error().message;
            continue;
        }
        ASSERT_FALSE(ok) << message;
        EXPECT_EQ(ok.error(), (fs::FsError{"quillo_invalid", message}));
    }
    quillo::PublishConfig p;
    // resolved_path() strips slashes at both ends, so a path made of nothing but slashes becomes
    // empty.
    p.path = "/site/";
    EXPECT_EQ(p.resolved_path(), "site");
    p.path = "///";
    EXPECT_EQ(p.resolved_path(), "");
}

struct SiteSettings {
    std::string base_prefix = "/keep";
    std::optional<std::string> theme, theme_dir = "td", lang, cdn_prefix, title_selector;
    bool lazy_img = false, relative_link = true, ignore_dcard_errors = true, publish_map = true, nginx_map = true,
         vercel = true;
    std::size_t export_workers = 9;
    std::optional<std::vector<std::string>> start_urls = std::vector<std::string>{"/start"};
    std::vector<std::string> stop_urls = {"/stop"};
    int untouched = 7;
};

TEST(QuilloConfigChecks, PreviewSettings) {
    SiteSettings site;
    quillo::PreviewConfig p;
    // A list of blank entries is empty after trimming, and an empty start_urls leaves the earlier
    // "/start" in place. stop_urls has no such fallback: left unset in the preview, it clears
    // "/stop".
    p.start_urls = std::vector<std::string>{" ", ""};
    p.lang = " en ";
    p.theme_dir = "  ";
    quillo::apply_preview_to_serve_args(site, p);
    EXPECT_EQ(site.base_prefix, "/keep");
    EXPECT_EQ(site.theme, "paper");
    EXPECT_EQ(site.theme_dir, "td");
    EXPECT_EQ(site.lang, "en");
    EXPECT_TRUE(site.lazy_img);
    EXPECT_FALSE(site.relative_link || site.ignore_dcard_errors || site.publish_map || site.nginx_map || site.vercel);
    EXPECT_EQ(site.export_workers, 0u);
    EXPECT_EQ(site.start_urls, (std::vector<std::string>{"/start"}));
    EXPECT_TRUE(site.stop_urls.empty());
    EXPECT_EQ(site.untouched, 7);
    // An empty prefix that was set replaces "/keep", unlike the unset one in the first call. A
    // blank theme_dir, by contrast, kept the old value.
    p.base_prefix = "";
    p.start_urls = std::vector<std::string>{" /a ", " "};
    p.stop_urls = std::vector<std::string>{" /b", ""};
    p.theme = " dark ";
    quillo::apply_preview_to_serve_args(site, p);
    EXPECT_EQ(site.base_prefix, "");
    EXPECT_EQ(site.start_urls, (std::vector<std::string>{"/a"}));
    EXPECT_EQ(site.stop_urls, (std::vector<std::string>{"/b"}));
    EXPECT_EQ(site.theme, "dark");

    EXPECT_EQ(quillo::normalize_preview_theme(std::nullopt), "paper");
    EXPECT_EQ(quillo::normalize_preview_theme(" "), "paper");
    // The quillo folder is kept together with what lies below it, and slashes at the ends of the
    // path make no difference. The name must match as a whole segment, so quillox in the next list
    // is dropped although it begins the same way.
    for (const char* keep : {"__vantle/quillo", "__vantle/quillo/quillo.json", "/__vantle/extend/",
                             "__vantle/vantle.yaml", "__vantle/.gitignore"})
        EXPECT_TRUE(quillo::should_preserve_on_reset(keep)) << keep;
    for (const char* drop : {"__vantle/quillox", "__vantle/theme", "__vantle"})
        EXPECT_FALSE(quillo::should_preserve_on_reset(drop)) << drop;

    // 65535 is the highest port number, and a search from there ends without a result instead of
    // wrapping round.
    EXPECT_EQ(quillo::find_available_port(65535), std::nullopt);
    QuilloConfig c;
    c.preview.listen = " 127.0.0.1:1234 ";
    // A blank argument counts as not given, so the configured address is used, trimmed. A real
    // argument wins over the configuration, and with neither a free loopback port is searched for.
    EXPECT_EQ(quillo::resolve_preview_listen(std::string("  "), c, std::nullopt), "127.0.0.1:1234");
    EXPECT_EQ(quillo::resolve_preview_listen(std::string("1.2.3.4:5"), c, std::nullopt), "1.2.3.4:5");
    auto probed = quillo::resolve_preview_listen(std::nullopt, QuilloConfig{}, std::nullopt);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->rfind("127.0.0.1:", 0), 0u);
    EXPECT_GE(std::stoi(probed->substr(10)), 10025);
}

TEST(QuilloConfigChecks, PortProbeSkipsATakenPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port field asks the system to choose a free port. getsockname() below then reads
    // back which one it was, in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const auto taken = ntohs(a.sin_port);
    // Near the top of the range there may be no higher port left to find, so the check is left out
    // there.
    if (taken < 65534) {
        auto port = quillo::find_available_port(taken);
        ASSERT_TRUE(port);
        EXPECT_GT(*port, taken);
    }
    ::close(fd);
}

// GoogleTest builds a new fixture object for each test, so each one begins with its own workspace
// and no file from another test.
class QuilloRoutes : public test_support::ServiceSuite {
protected:
    TempWorkspace ws;
};

TEST_F(QuilloRoutes, RoundTripByteForByte) {
    auto empty = api().post("/quillo/get", Value::object({{"workDir", ws.str()}}));
    EXPECT_EQ(
        empty.body,
        R"({"ok":true,"data":{"path":"__vantle/quillo/quillo.json","exists":false,"config":{"preview":{"reveal_private_zones":true}}}})");

    // The keys inside git are sent unsorted on purpose: remotes before auto, and url before name.
    // The stored form below has them sorted at both levels, and the rest of the text is unchanged.
    const std::string config =
        R"({"preview":{"listen":" 127.0.0.1:9082 ","theme":"dark","lazy_img":false,"start_urls":["/","/a"],)"
        R"("export_workers":3,"with_vercel":true,"reveal_private_zones":false},"publish":{"branch":"gh-pages",)"
        R"("export_before_push":true},"git":{"remotes":[{"url":"https://x.test/r.git","name":"origin"}],"auto":false},)"
        R"("qomx_note":{"sync_subdir":"notes/sync"}})";
    const std::string stored =
        R"({"preview":{"listen":" 127.0.0.1:9082 ","theme":"dark","lazy_img":false,"start_urls":["/","/a"],)"
        R"("export_workers":3,"with_vercel":true,"reveal_private_zones":false},"publish":{"branch":"gh-pages",)"
        R"("export_before_push":true},"git":{"auto":false,"remotes":[{"name":"origin","url":"https://x.test/r.git"}]},)"
        R"("qomx_note":{"sync_subdir":"notes/sync"}})";
    // The body is put together as text so that the key order of config reaches the service as
    // written. dump() quotes and escapes the workspace path.
    const std::string body = R"({"workDir":)" + Value(ws.str()).dump() + R"(,"config":)" + config + "}";
    auto put = api().post_text("/quillo/put", body);
    EXPECT_EQ(put.status, 200u);
    const std::string answer =
        R"({"ok":true,"data":{"path":"__vantle/quillo/quillo.json","exists":true,"config":)" + stored + "}}";
    EXPECT_EQ(put.body, answer);
    EXPECT_EQ(api().post("/quillo/get", Value::object({{"workDir", ws.str()}})).body, answer);

    // The file is the indented form of the same record; putting it again changes no byte.
    const std::string file = ws.read("__vantle/quillo/quillo.json");
    // Parsed values are compared because the file is indented and the answer is compact.
    EXPECT_EQ(*base::json::parse(file), *base::json::parse(stored));
    EXPECT_EQ(file.back(), '\n');
    EXPECT_EQ(file.rfind("{\n  \"preview\": {\n    \"listen\": \" 127.0.0.1:9082 \",\n", 0), 0u) << file;
    api().post_text("/quillo/put", R"({"workDir":)" + Value(ws.str()).dump() + R"(,"config":)" + stored + "}");
    EXPECT_EQ(ws.read("__vantle/quillo/quillo.json"), file);
}

TEST_F(QuilloRoutes, RefusedSavesWriteNothing) {
    // This text differs from what a save would write, since even a default configuration is stored
    // with reveal_private_zones. An unwanted write would therefore show.
    ws.write("__vantle/quillo/quillo.json", "{}\n");
    auto bad = api().post_text(
        "/quillo/put", R"({"workDir":)" + Value(ws.str()).dump() +
                           R"(,"config":{"preview":{"listen":"localhost:1"},"qomx_note":{"sync_subdir":".."}}})");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(
        bad.body,
        R"({"ok":false,"error":{"code":"quillo_invalid","message":"invalid preview.listen `localhost:1`: invalid socket address syntax"}})");
    EXPECT_EQ(ws.read("__vantle/quillo/quillo.json"), "{}\n");

    const std::string data = "Failed to deserialize the JSON body into the target type: ";
    // A body of the wrong shape gets 422 and names the path of the field, while a well-formed
    // configuration that breaks a rule gets 400. The error concerns the body and not the folder
    // "w", so the shape is checked first.
    auto null_config = api().post_text("/quillo/put", R"({"workDir":"w","config":null})");
    EXPECT_EQ(null_config.status, 422u);
    EXPECT_EQ(null_config.body, data + "config: invalid type: null, expected struct QuilloConfig at line 1 column 28");
    EXPECT_EQ(api().post_text("/quillo/put", R"({"workDir":"w","config":{"preview":{"listen":5}}})").body,
              data + "config.preview.listen: invalid type: integer `5`, expected a string at line 1 column 46");
    // The request form can be an array too, but its one element is required, unlike the fields of
    // a configuration array.
    EXPECT_EQ(api().post_text("/quillo/get", "[]").body,
              data + "invalid length 0, expected struct QuilloGetForm with 1 element at line 1 column 2");

    // The get route reports a broken file as an error and does not fall back to defaults as
    // load_or_default() does. A missing file is fine, but a missing workspace folder is refused.
    ws.write("__vantle/quillo/quillo.json", "{");
    auto broken = api().post("/quillo/get", Value::object({{"workDir", ws.str()}}));
    EXPECT_EQ(broken.status, 400u);
    EXPECT_EQ(broken.code(), "quillo_parse");
    EXPECT_EQ(api().post("/quillo/get", Value::object({{"workDir", (ws / "missing").string()}})).code(),
              "workdir_invalid");

    // A blank note-sync folder is dropped on the way to the file.
    auto blank = api().post_text(
        "/quillo/put", R"({"workDir":)" + Value(ws.str()).dump() + R"(,"config":{"qomx_note":{"sync_subdir":"   "}}})");
    // The blank value passes validation and the save succeeds. find() gives a null pointer for a
    // key that is absent, so the section is missing from the answer altogether.
    EXPECT_EQ(blank.json()["data"]["config"].find("qomx_note"), nullptr);
}

}  // namespace
