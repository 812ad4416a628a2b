// Server-side code highlighting in the pages of a real service's preview: the highlighter colours a
// built-in language and takes a syntax package the built-ins lack from the asset CDN the service's
// environment names; a package URL on another origin is refused and never asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "service_suite.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

void put_site_file(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

constexpr std::string_view kHighlightOn = "config:\n  code_highlight:\n    server: true\n";

// A syntax package of the language `lang` whose grammar makes the word "word" a keyword.
std::string tiny_syntax_package(const sfs::path& dir, const std::string& lang) {
    const sfs::path file = dir / (lang + ".tar.gz");
    theme_test::write_archive(
        file, {{lang + "-1.0.0/manifest.json",
                R"({"name":")" + lang +
                    R"(","version":"1.0.0","abi":"vnkp-highlight-syntax-v1","syntax_file":"g.sublime-syntax"})"},
               {lang + "-1.0.0/g.sublime-syntax",
                "name: " + lang + "\nscope: source." + lang + "\nfile_extensions: [" + lang +
                    "]\ncontexts:\n  main:\n    - match: '\\bword\\b'\n      scope: keyword." + lang + "\n"}});
    return test_support::TempDir::slurp(file);
}

std::string highlight_index_entry(const std::string& lang, const std::string& url) {
    return R"({"lang":")" + lang + R"(","version":"1.0.0","download_urls":[")" + url + R"("]})";
}

class PreviewHighlight : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        cdn = new theme_test::Cdn;
        // The fallback base, on another address: while the primary answers it is never asked.
        fallback = new theme_test::Cdn("127.0.0.2");
        // A host that is no asset CDN, named by the index for one package.
        foreign = new theme_test::Cdn("127.0.0.3");
        packages = new test_support::TempDir("quillo-syntax-packages");
        cdn->put("/pkg/tiny.tar.gz", tiny_syntax_package(packages->path(), "tiny"));
        foreign->put("/pkg/alien.tar.gz", tiny_syntax_package(packages->path(), "alien"));
        cdn->put("/packages/highlight/index.json",
                 R"({"abi":"vnkp-highlight-syntax-v1","packages":[)" +
                     highlight_index_entry("tiny", cdn->url("/pkg/tiny.tar.gz")) + "," +
                     highlight_index_entry("alien", foreign->url("/pkg/alien.tar.gz")) + "]}");
        start({"QUILLO_ASSET_CDN_PRIMARY=" + cdn->base(), "QUILLO_ASSET_CDN_FALLBACK=" + fallback->base()});
    }
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete packages;
        delete foreign;
        delete fallback;
        delete cdn;
    }

    static Reply call(const std::string& route, const sfs::path& dir, std::optional<Value> listen = std::nullopt) {
        Value body = Value::object({{"workDir", dir.string()}});
        if (listen) body.as_object()["listen"] = std::move(*listen);
        return api().post(route, body);
    }

    // The page of /notes/alpha.md in a running preview of `root`, or what went wrong.
    static std::string alpha_page(const sfs::path& root) {
        if (Reply opened = call("/workspace/open", root); opened.status != 200) return "open: " + opened.body;
        const Reply started = started_on_a_free_port([&](std::uint16_t port) {
                                  return call("/preview/start", root, Value(loopback(port)));
                              }).second;
        if (started.status != 200) return "start: " + started.body;
        const std::string origin = started.json().find("data")->find("url")->as_string();
        auto posts = base::http::get(origin + "/__vantle/api/posts");
        if (!posts) return "posts: " + posts.error().display_chain();
        auto listed = base::json::parse(posts->body);
        if (!listed || !listed->find("/notes/alpha.md")) return "posts: " + posts->body;
        auto page = base::http::get(origin + listed->find("/notes/alpha.md")->as_string());
        call("/preview/stop", root);
        call("/workspace/close", root);
        if (!page) return "page: " + page.error().display_chain();
        return page->body;
    }

    static inline theme_test::Cdn* cdn = nullptr;
    static inline theme_test::Cdn* fallback = nullptr;
    static inline theme_test::Cdn* foreign = nullptr;
    static inline test_support::TempDir* packages = nullptr;
};

TEST_F(PreviewHighlight, CodeBlocksAreHighlightedWithPackagesFromTheServicesAssetCdn) {
    // Either configuration file switches the step on.
    struct Case {
        const char* file;
        std::string project;
        std::string theme;
    };
    const std::string theme_head = "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n";
    for (const Case& c : {Case{"project", std::string(kHighlightOn), theme_head},
                          Case{"theme", "config: {}\n", theme_head + std::string(kHighlightOn)}}) {
        TempWorkspace ws;
        put_site_file(ws.root() / "__vantle/vantle.yaml", c.project);
        put_site_file(ws.root() / "__vantle/theme/paper/vantle-theme.yaml", c.theme);
        put_site_file(ws.root() / "__vantle/theme/paper/templates/post.html",
                      "<!DOCTYPE html><main>{% set detail = post_detail(id=__post.id) %}{{ detail.content_html | safe "
                      "}}</main>");
        put_site_file(ws.root() / "notes/alpha.md",
                      "---\nid: alpha\ntitle: Alpha\n---\n```tiny\na word\n```\n\n```alien\na word\n```\n\n"
                      "```js\nlet a = 1;\n```\n");
        const std::size_t asked_before = cdn->targets().size();

        const std::string page = alpha_page(ws.root());
        EXPECT_NE(page.find(R"(<code class="syn-code language-tiny">)"), std::string::npos) << c.file << page;
        EXPECT_NE(page.find(R"(<span class="syn-keyword syn-tiny">word</span>)"), std::string::npos) << c.file << page;
        EXPECT_NE(page.find(R"(<code class="syn-code language-js">)"), std::string::npos) << c.file << page;
        // The package on another origin is refused: its block stays as the Markdown renderer wrote it.
        EXPECT_NE(page.find(R"(<code class="language-alien">a word)"), std::string::npos) << c.file << page;

        const std::vector<std::string> all = cdn->targets();
        const std::vector<std::string> asked(all.begin() + static_cast<std::ptrdiff_t>(asked_before), all.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"/packages/highlight/index.json", "/pkg/tiny.tar.gz"})) << c.file;
        EXPECT_TRUE(sfs::is_regular_file(ws.root() / "__vantle/cache/vnkp-packages/highlight/tiny-1.0.0/manifest.json"))
            << c.file;
    }
    EXPECT_TRUE(fallback->targets().empty());
    EXPECT_TRUE(foreign->targets().empty());
    // The service's output is read as it comes: the refusal's line is awaited.
    const std::string refused = "highlight package download URLs not on the asset CDN: alien";
    EXPECT_TRUE(test_support::wait_for([&] {
        return (server->child().out() + server->child().err()).find(refused) != std::string::npos;
    })) << server->child().out()
        << server->child().err();
}

}  // namespace
