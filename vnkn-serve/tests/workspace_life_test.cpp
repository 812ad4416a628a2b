// One workspace through its whole life, as the editor drives the service: the sample garden copied
// and made a git repository, opened, a note written and edited while the change events, the
// editor services and the live preview follow it, found and replaced, linted and fixed, exported
// (with the search push to a loopback stand-in), served, published to a bare remote, committed
// and synced, exported as PDF and DOCX, reset and closed, leaving no child process (the
// typesetting worker aside, which serves the whole service) or temporary file behind and no ERROR
// line in the support log. Pages are checked in headless Chromium. Every step looks at what the
// user would see: texts, files and pages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "base/http/test_server.hpp"
#include "base/json/value.hpp"
#include "export_fixture.hpp"
#include "support/garden_repo.hpp"
#include "support/quillo_process.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"
#include "workspace_fixture.hpp"

namespace workspace_life_test {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using vantle_publish_core::test::DevToolsPipe;

constexpr const char* kAdminKey = "garden-admin-key-0042";

// The new note: a wiki link to basil, the sample's image and a paragraph after a character
// outside the BMP, so its UTF-16 offsets differ from its byte offsets.
constexpr const char* kMint =
    "---\ntitle: Mint\nslug: mint\ntags: [plants, herbs]\ndate: 2026-06-01\n---\n\n# Mint\n\n"
    "Spearmint 🌿 spreads through the bed; keep it in a pot next to [[basil]].\n\n"
    "![Basil leaves](images/basil.png)\n\nCut spearmint often.\n";

std::string utf8_to_utf16_units(const std::string& text, std::size_t byte_end) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < byte_end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return std::to_string(units);
}

// The ids of the process's child processes, over all its threads.
std::string children_of(pid_t pid) {
    std::string all;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec))
        all += test_support::TempDir::slurp(task.path() / "children");
    return all;
}

// The files below `dir`, as paths relative to `root`. The service may be removing a folder of its
// own meanwhile (an export's previous site goes after its answer): what vanishes while it is
// listed is left out.
void collect_files(const fs::path& dir, const fs::path& root, std::vector<std::string>& out) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind))
            collect_files(it->path(), root, out);
        else if (!kind)
            out.push_back(fs::relative(it->path(), root).string());
    }
}

std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    collect_files(root, root, out);
    return out;
}

// What the preview server answers for `note`'s record in the live index.
std::string file_record(const std::string& preview_origin, const std::string& note) {
    auto answer = base::http::get(preview_origin + "/__vantle/api/file/" + note);
    if (!answer) return answer.error().display_chain();
    return std::to_string(answer->status) + " " + answer->body;
}

// Whether the live index, asked through the preview server at `preview_origin`, holds `note` as
// the file `file` is now: its record's size and modification time are the file's.
bool index_holds_as_on_disk(const std::string& preview_origin, const std::string& note, const fs::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return false;
    const std::int64_t mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    auto answer = base::http::get(preview_origin + "/__vantle/api/file/" + note);
    if (!answer || answer->status != 200) return false;
    auto record = base::json::parse(answer->body);
    if (!record) return false;
    const Value* size = record->find("content_size");
    const Value* mtime = record->find("content_mtime_ns");
    return size && mtime && size->is_integer() && mtime->is_integer() &&
           size->as_i64() == static_cast<std::int64_t>(st.st_size) && mtime->as_i64() == mtime_ns;
}

// Each published note of the workspace (drafts and folders' `_nav.md` aside) and the page an export made of it: a
// folder's index.md becomes its index.html, any other note "{folder}/{slug}-{hash}.html"; empty
// when there is none.
std::map<std::string, std::string> note_pages(const fs::path& root, const std::set<std::string>& dist) {
    std::map<std::string, std::string> pages;
    for (const auto& rel : files_under(root)) {
        const fs::path note = rel;
        if (note.extension() != ".md" || note.filename() == "_nav.md" || rel.starts_with("__vantle")) continue;
        const std::string text = test_support::TempDir::slurp(root / note);
        if (text.find("\ndraft: true\n") != std::string::npos) continue;
        std::string page;
        const std::string folder = note.parent_path().empty() ? "" : note.parent_path().string() + "/";
        if (note.filename() == "index.md") {
            page = dist.contains(folder + "index.html") ? folder + "index.html" : "";
        } else {
            const auto at = text.find("\nslug: ");
            const std::string slug = text.substr(at + 7, text.find('\n', at + 7) - at - 7);
            for (const auto& file : dist)
                if (file.starts_with(folder + slug + "-") && file.ends_with(".html") &&
                    file.size() == folder.size() + slug.size() + 1 + 12 + 5)
                    page = file;
        }
        pages[rel] = page;
    }
    return pages;
}

// The pages the browser loads: what went wrong on one, in words (console errors, exceptions,
// answers other than 200, style sheets and images that did not load).
class Browser {
public:
    explicit Browser(const std::string& program) : pipe_(program) {
        if (!pipe_.started()) return;
        page_ = pipe_.open_page();
        if (!page_) return;
        for (const char* domain : {"Runtime.enable", "Log.enable", "Network.enable"}) pipe_.call(domain, {}, *page_);
    }
    bool ready() const { return page_.has_value(); }

    // Loads `url`; the problems seen while it loaded, empty when there were none.
    std::vector<std::string> load(const std::string& url) {
        pipe_.clear_events();
        if (!pipe_.navigate(*page_, url)) return {"no load event for " + url};
        std::vector<std::string> problems;
        const auto broken = pipe_.evaluate(*page_, R"(Promise.all(Array.from(document.images).map(i =>
              i.decode().then(() => '', () => 'image not loaded: ' + i.src))).then(r => r.filter(x => x)
              .concat(Array.from(document.querySelectorAll('link[rel=stylesheet]'))
                .filter(l => !l.sheet).map(l => 'style sheet not loaded: ' + l.href)).join('\n')))");
        if (!broken || !broken->is_string())
            problems.push_back("the page check did not run");
        else if (!broken->as_string().empty())
            problems.push_back(broken->as_string());
        for (const Value& event : pipe_.events()) {
            const Value* method = event.find("method");
            const Value* params = event.find("params");
            if (!method || !params) continue;
            const std::string& m = method->as_string();
            if (m == "Runtime.exceptionThrown") problems.push_back("exception: " + params->dump());
            if (m == "Runtime.consoleAPICalled" && params->find("type")->as_string() == "error")
                problems.push_back("console error: " + params->dump());
            if (m == "Log.entryAdded" && params->find("entry")->find("level")->as_string() == "error")
                problems.push_back("log error: " + params->find("entry")->dump());
            if (m == "Network.responseReceived") {
                const Value& response = *params->find("response");
                if (response.find("status")->as_u64() != 200)
                    problems.push_back(response.find("url")->as_string() + " answered " +
                                       std::to_string(response.find("status")->as_u64()));
            }
        }
        return problems;
    }

    std::string text() {
        auto t = pipe_.evaluate(*page_, "document.body.innerText");
        return t && t->is_string() ? t->as_string() : std::string();
    }
    std::string eval_text(const std::string& expression) {
        auto t = pipe_.evaluate(*page_, expression);
        return t && t->is_string() ? t->as_string() : std::string();
    }
    std::size_t resources_loaded(const std::string& kind) {
        auto n = pipe_.evaluate(
            *page_, "performance.getEntriesByType('resource').filter(e => e.initiatorType === '" + kind + "').length");
        return n && n->is_u64() ? n->as_u64() : 0;
    }

private:
    DevToolsPipe pipe_;
    std::optional<std::string> page_;
};

class WorkspaceLife : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(garden.ready());
        auto stand_in = base::http::TestServer::start(
            [](const base::http::Request& r) {
                const std::string target(r.head.target);
                if (target.ends_with("/clear") || target.ends_with("/settings"))
                    return base::http::TestReply{.status = 200, .body = R"({"taskID":1})"};
                return base::http::TestReply{.status = 201, .body = R"({"objectID":"x"})"};
            },
            std::chrono::seconds(300));
        ASSERT_TRUE(stand_in) << stand_in.error().display_chain();
        search = std::move(*stand_in);
        // The site asks for the search push after every export; the key comes from the environment.
        std::string site = garden.read("__vantle/vantle.yaml");
        site.insert(site.find("config:\n") + 8,
                    "  algolia:\n    push_on_export: true\n    app_id: GARDEN\n    index_name: garden\n"
                    "    url_base: https://garden.example/\n");
        std::ofstream(garden.root() / "__vantle/vantle.yaml", std::ios::binary) << site;
        ASSERT_TRUE(garden.git(garden.root(), {"commit", "--all", "--message=Search push on export"}));
        test_support::write_mitex_package(packages, "pdf-export");
        service = std::make_unique<test_support::ServerProcess>(std::vector<std::string>{
            "NO_COLOR=1", "TMPDIR=" + service_tmp.str(), "QULLO_SUPPORT_LOG=" + support_log().string(),
            "VANTLE_ALGOLIA_BASE_URL=" + search->url(""), std::string("ALGOLIA_ADMIN_KEY=") + kAdminKey});
    }

    fs::path support_log() const { return logs.path() / "support.log"; }
    std::string root() const { return garden.root().string(); }
    test_support::Api api() const { return test_support::Api(service->port()); }
    Reply call(const std::string& route, base::json::Object fields = {}) const {
        fields.insert_or_assign("workDir", Value(root()));
        return api().post(route, Value(std::move(fields)));
    }
    // The `data` of an answer; null when it has none.
    static Value data(const Reply& r) {
        const Value body = r.json();
        const Value* d = body.find("data");
        return d ? *d : Value();
    }
    Reply write_note(const std::string& path, const std::string& content) const {
        return call("/fs/write",
                    {{"path", Value(path)}, {"content", Value(content)}, {"maintainFrontmatter", Value(true)}});
    }
    test_support::GardenRepo garden;
    test_support::TempDir logs{"quillo-life-logs"};
    test_support::TempDir service_tmp{"quillo-life-tmp"};
    test_support::TempDir packages{"quillo-life-packages"};
    std::unique_ptr<base::http::TestServer> search;
    std::unique_ptr<test_support::ServerProcess> service;
};

TEST_F(WorkspaceLife, FromOpenToCloseEverySubsystemTogether) {
    const auto program = DevToolsPipe::browser();
    if (!program) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
    const pid_t pid = service->child().pid();

    // The editor opens a note: its workspace is found, set up with the built-in theme and opened.
    const Reply resolved = api().post("/workdir/resolve", Value::object({{"path", root() + "/plants/basil.md"}}));
    ASSERT_EQ(resolved.status, 200u) << resolved.body;
    EXPECT_EQ(data(resolved).find("workDir")->as_string(), root()) << resolved.body;
    EXPECT_EQ(data(resolved).find("focusRel")->as_string(), "plants/basil.md") << resolved.body;
    ASSERT_EQ(call("/workdir/init").body, R"({"ok":true})");
    EXPECT_TRUE(fs::is_regular_file(garden.root() / "__vantle/theme/paper/vantle-theme.yaml"));
    const Reply opened = call("/workspace/open");
    ASSERT_EQ(opened.status, 200u) << opened.body;
    EXPECT_GE(data(opened).find("postCount")->as_u64(), 20u) << opened.body;

    test_support::RawClient events(service->port());
    const std::string subscribe = Value::object({{"workDir", root()}}).dump();
    events.send(
        test_support::request("POST", "/api/workspace/events/sse", "Content-Type: application/json\r\n", subscribe));
    ASSERT_TRUE(events.read_until("text/event-stream")) << events.buffer();

    // A new note is saved: its front matter gains an id and the save time (its date stands for the
    // creation time), and the change arrives as an event.
    const Reply saved = write_note("plants/mint.md", kMint);
    ASSERT_EQ(saved.status, 200u) << saved.body;
    const std::string on_disk = garden.read("plants/mint.md");
    for (const char* key : {"\nid: ", "\nupdated_at: ", "\ntitle: Mint\n", "\ndate: 2026-06-01\n"})
        EXPECT_NE(on_disk.find(key), std::string::npos) << key << " in " << on_disk;
    EXPECT_EQ(data(saved).find("content")->as_string(), on_disk);
    ASSERT_TRUE(events.read_until(R"("path":"plants/mint.md")")) << events.buffer();
    // The live index takes it in: basil's backlinks name it. (Its index event may come before the
    // note's own event: the two come from separate bridges.)
    const auto basil_backlinks = [&] {
        return call("/workspace/backlinks", {{"targetFile", Value("plants/basil.md")}});
    };
    EXPECT_TRUE(test_support::wait_for([&] {
        return basil_backlinks().body.find(R"("sourcePath":"plants/mint.md")") != std::string::npos;
    })) << basil_backlinks().body;

    const Reply meta = call("/workspace/meta", {{"path", Value("plants/mint.md")}});
    ASSERT_EQ(meta.status, 200u) << meta.body;
    EXPECT_EQ(data(meta).find("title")->as_string(), "Mint");
    EXPECT_EQ(data(meta).find("path")->as_string(), "/plants/mint.md");

    // The editor's preview: the last paragraph's range counts UTF-16 units, the emoji as two.
    const Reply rendered = call("/render/markdown", {{"path", Value("plants/mint.md")}, {"content", Value(kMint)}});
    ASSERT_EQ(rendered.status, 200u) << rendered.body;
    const std::string html = data(rendered).find("html")->as_string();
    EXPECT_EQ(data(rendered).find("spanEncoding")->as_string(), "utf16");
    const std::string mint(kMint);
    const std::size_t last = mint.find("Cut spearmint");
    const std::string last_span = utf8_to_utf16_units(mint, last) + "," + utf8_to_utf16_units(mint, mint.size());
    EXPECT_NE(html.find("data-sp=\"" + last_span + "\""), std::string::npos) << last_span << " in " << html;
    EXPECT_NE(html.find("Spearmint 🌿 spreads"), std::string::npos) << html;

    const Reply backlinks = basil_backlinks();
    {
        ASSERT_EQ(backlinks.status, 200u) << backlinks.body;
        EXPECT_NE(backlinks.body.find(R"("sourcePath":"plants/mint.md")"), std::string::npos) << backlinks.body;
    }
    const Reply completion =
        call("/workspace/completion/link",
             {{"keyword", Value("min")}, {"fromFile", Value("plants/basil.md")}, {"kind", Value("wiki")}});
    {
        ASSERT_EQ(completion.status, 200u) << completion.body;
        EXPECT_NE(completion.body.find("mint"), std::string::npos) << completion.body;
    }

    // The live preview in the built-in theme: the note's page loads whole, and follows an edit.
    Browser browser(*program);
    ASSERT_TRUE(browser.ready());
    const Reply preview = call("/preview/start");
    {
        ASSERT_EQ(preview.status, 200u) << preview.body;
        const std::string home = data(preview).find("url")->as_string();
        EXPECT_EQ(browser.load(home), std::vector<std::string>{}) << home;
        const std::string page = browser.eval_text(
            "Array.from(document.querySelectorAll('a')).find(a => a.textContent.trim() === 'Mint')?.href ?? ''");
        ASSERT_FALSE(page.empty()) << browser.text();
        EXPECT_EQ(browser.load(page), std::vector<std::string>{}) << page;
        EXPECT_NE(browser.text().find("Spearmint 🌿 spreads"), std::string::npos) << browser.text();
        EXPECT_GE(browser.resources_loaded("link"), 1u);
        EXPECT_GE(browser.resources_loaded("script"), 1u);
        EXPECT_GE(browser.resources_loaded("img"), 1u);

        std::string edited = garden.read("plants/mint.md");
        edited.replace(edited.find("Cut spearmint often."), 20, "Cut spearmint every week.");
        ASSERT_EQ(write_note("plants/mint.md", edited).status, 200u);
        EXPECT_TRUE(test_support::wait_for([&] {
            browser.load(page);
            return browser.text().find("Cut spearmint every week.") != std::string::npos;
        })) << browser.text();
    }

    // Find and replace across the workspace.
    const Reply found = call("/find", {{"keyword", Value("spearmint")}});
    ASSERT_EQ(found.status, 200u) << found.body;
    EXPECT_NE(found.body.find(R"("path":"plants/mint.md")"), std::string::npos) << found.body;
    const Reply replaced =
        call("/find/replace", {{"keyword", Value("spearmint")},
                               {"replaced", Value("peppermint")},
                               {"files", Value::array({Value::object({{"path", "plants/mint.md"}})})}});
    ASSERT_EQ(replaced.status, 200u) << replaced.body;
    EXPECT_EQ(garden.read("plants/mint.md").find("pearmint"), std::string::npos) << garden.read("plants/mint.md");
    EXPECT_NE(garden.read("plants/mint.md").find("peppermint"), std::string::npos);

    // Lint: the sample's notes have no ids; the automatic fix gives them one.
    const Reply linted = call("/workspace/lint");
    ASSERT_EQ(linted.status, 200u) << linted.body;
    EXPECT_GT(data(linted).find("summary")->find("fixable")->as_u64(), 0u) << linted.body;
    std::map<std::string, std::string> notes_before_fix;
    for (const auto& note : files_under(garden.root()))
        if (note.ends_with(".md")) notes_before_fix[note] = garden.read(note);
    const Reply fixed = call("/workspace/lint/fix", {{"scope", Value("all_fixable")}});
    ASSERT_EQ(fixed.status, 200u) << fixed.body;
    EXPECT_GT(data(fixed).find("fixedFiles")->as_u64(), 0u) << fixed.body;
    EXPECT_EQ(data(fixed).find("lint")->find("summary")->find("fixable")->as_u64(), 0u) << fixed.body;
    EXPECT_NE(garden.read("plants/basil.md").find("\nid: "), std::string::npos) << garden.read("plants/basil.md");
    // The editor exports once the index has taken every fixed note in: the live index holds each as
    // it is on disk. (The stream's file events and index events come from two bridges, so a note's
    // event may follow the index event that took it in.)
    std::set<std::string> changed;
    for (const auto& [note, text] : notes_before_fix)
        if (garden.read(note) != text) changed.insert(note);
    const std::string home = data(preview).find("url")->as_string();
    const std::string preview_origin = home.substr(0, home.find('/', home.find("//") + 2));
    for (const std::string& note : changed) {
        EXPECT_TRUE(test_support::wait_for([&] {
            return index_holds_as_on_disk(preview_origin, note, garden.root() / note);
        })) << note
            << " is not held as it is on disk: " << file_record(preview_origin, note);
    }

    // The static export: every note's page, the listings, the theme's assets; then the search push.
    const Reply exported = call("/preview/export");
    ASSERT_EQ(exported.status, 200u) << exported.body;
    EXPECT_EQ(data(exported).find("ok")->as_bool(), true) << exported.body << api().get("/export/log/snapshot").body;
    const fs::path dist = data(exported).find("distDir")->as_string();
    EXPECT_EQ(dist, garden.root() / "__vantle/dist");
    const auto dist_files = files_under(dist);
    const std::set<std::string> dist_set(dist_files.begin(), dist_files.end());
    for (const auto& [note, page] : note_pages(garden.root(), dist_set))
        EXPECT_FALSE(page.empty()) << "no page of " << note << " in " << ::testing::PrintToString(dist_files);
    for (const char* listing : {"index.html", "index.p2.html", "plants/index.html", "guide/index.html", "404.html",
                                "assets/paper.css", "assets/paper.js"})
        EXPECT_TRUE(dist_set.contains(listing)) << listing << " in " << ::testing::PrintToString(dist_files);
    const std::string mint_page = note_pages(garden.root(), dist_set).at("plants/mint.md");
    EXPECT_NE(test_support::TempDir::slurp(dist / mint_page).find("eppermint"), std::string::npos) << mint_page;
    const auto pushed = search->requests();
    std::string links;
    for (const auto& r : pushed)
        if (r.head.target == "/1/indexes/garden") links += r.body;
    // The note's record carries its text, found by the push's default body selector.
    EXPECT_NE(links.find(R"("link":"https://garden.example/)" + mint_page + "\""), std::string::npos) << links;
    EXPECT_NE(links.find("eppermint"), std::string::npos) << links;
    for (const auto& r : pushed) EXPECT_EQ(r.head.headers.get("X-Algolia-API-Key"), kAdminKey);

    const Reply serving = call("/publish/serve/start");
    ASSERT_EQ(serving.status, 200u) << serving.body;
    const std::string dist_url = data(serving).find("url")->as_string();
    EXPECT_EQ(browser.load(dist_url), std::vector<std::string>{}) << dist_url;
    EXPECT_EQ(browser.eval_text("document.title"), "The Garden");
    EXPECT_NE(browser.text().find("Mint"), std::string::npos) << browser.text();
    EXPECT_EQ(call("/publish/serve/stop").body, R"({"ok":true})");

    // The publish push to the remote's publish branch, and its history.
    const Reply published = call("/publish/push", {{"remoteUrl", Value(garden.remote().string())},
                                                   {"message", Value("Publish the garden")},
                                                   {"exportBeforePush", Value(false)}});
    {
        ASSERT_EQ(published.status, 200u) << published.body;
        const Value out = data(published);
        EXPECT_EQ(out.find("branch")->as_string(), "dist");
        std::string listed;
        ASSERT_TRUE(garden.git(garden.remote(), {"ls-tree", "-r", "--name-only", "dist"}, &listed));
        EXPECT_NE(listed.find(mint_page + "\n"), std::string::npos) << listed;
        const Reply history = call("/publish/history");
        ASSERT_EQ(history.status, 200u) << history.body;
        EXPECT_NE(history.body.find(R"("shortSha":")" + out.find("shortSha")->as_string() + "\""), std::string::npos)
            << history.body;
    }

    // git: the new note and the fixed ones are committed and synced with the remote.
    const Reply status = call("/git/status");
    ASSERT_EQ(status.status, 200u) << status.body;
    const std::string porcelain = data(status).find("porcelain")->as_string();
    EXPECT_NE(porcelain.find("plants/mint.md"), std::string::npos) << porcelain;
    EXPECT_NE(porcelain.find("plants/basil.md"), std::string::npos) << porcelain;
    EXPECT_EQ(porcelain.find("__vantle/dist"), std::string::npos) << porcelain;
    ASSERT_EQ(call("/git/stage", {{"all", Value(true)}, {"paths", Value::array()}}).body, R"({"ok":true})");
    const Reply committed = call("/git/commit", {{"message", Value("Mint, and ids for every note")}});
    ASSERT_EQ(committed.status, 200u) << committed.body;
    const Reply synced = call("/git/sync");
    ASSERT_EQ(synced.status, 200u) << synced.body;
    EXPECT_EQ(data(synced).find("state")->as_string(), "ok") << synced.body;
    EXPECT_EQ(data(synced).find("ahead")->as_u64(), 0u) << synced.body;
    std::string local_head, remote_head;
    ASSERT_TRUE(garden.git(garden.root(), {"rev-parse", "HEAD"}, &local_head));
    ASSERT_TRUE(garden.git(garden.remote(), {"rev-parse", "main"}, &remote_head));
    EXPECT_EQ(local_head, remote_head);
    EXPECT_EQ(data(call("/git/status")).find("porcelain")->as_string(), "");

    // One note as PDF and as DOCX. The typesetting worker they start serves the whole service and
    // stays warm: its process is not the workspace's.
    const std::string note = garden.read("plants/mint.md");
    const Reply pdf = call(
        "/pdf/render",
        {{"markdown", Value(note)}, {"sourcePath", Value("plants/mint.md")}, {"cacheRoot", Value(packages.str())}});
    ASSERT_EQ(pdf.status, 200u) << pdf.body;
    EXPECT_NE(test_support::pdf_text(packages / data(pdf).find("pdfPath")->as_string()).find("eppermint"),
              std::string::npos);
    const Reply docx = call(
        "/docx/render",
        {{"markdown", Value(note)}, {"sourcePath", Value("plants/mint.md")}, {"cacheRoot", Value(packages.str())}});
    ASSERT_EQ(docx.status, 200u) << docx.body;
    EXPECT_NE(test_support::docx_text(packages / data(docx).find("docxPath")->as_string()).find("eppermint"),
              std::string::npos);

    const std::string worker = children_of(pid);

    // Reset: the generated files go, the theme comes back, the notes stay; then close.
    const Reply reset = call("/workspace/reset");
    {
        ASSERT_EQ(reset.status, 200u) << reset.body;
        EXPECT_EQ(files_under(dist), std::vector<std::string>{});  // the exported site is gone
        EXPECT_TRUE(fs::is_regular_file(garden.root() / "__vantle/theme/paper/vantle-theme.yaml"));
        const std::string home = data(reset).find("preview")->find("url")->as_string();
        EXPECT_EQ(browser.load(home), std::vector<std::string>{}) << home;
        EXPECT_EQ(browser.eval_text("document.title"), "The Garden");
    }
    EXPECT_NE(garden.read("plants/mint.md").find("eppermint"), std::string::npos);
    ASSERT_EQ(call("/workspace/close").body, R"({"ok":true})");
    EXPECT_TRUE(events.closed_within(test_support::wait_guard));

    EXPECT_EQ(children_of(pid), worker);
    EXPECT_EQ(files_under(service_tmp.path()), std::vector<std::string>{});
    std::string left;
    ASSERT_TRUE(garden.git(garden.root(), {"status", "--porcelain", "--untracked-files=all"}, &left));
    EXPECT_EQ(left, "");
    std::ifstream log(support_log());
    for (std::string line; std::getline(log, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

}  // namespace workspace_life_test
