// Pages of the running preview over a real service, which keeps the pages it rendered: a note
// saved, whole or in place, shows on the first request after the workspace's change event for it,
// on its own page, on a page that lists it and on every page that shows any of it (its content,
// its summary, its dates, a part of it that another note includes), while a page that read nothing
// of it is kept as it was rendered; and a changed template or site configuration shows on every
// page once its reload has applied it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using namespace std::chrono_literals;

// Written beside the file and renamed over it, so the watcher sees one whole save.
void save_whole(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    const sfs::path temp = file.parent_path() / ("." + file.filename().string() + ".saving");
    std::ofstream(temp, std::ios::binary) << text;
    sfs::rename(temp, file);
}

// Written over the file where it is, as an editor that saves in place does: the watcher sees a
// note modified, which moves the index and nothing else. The text is as long as the file's, so
// the one write never leaves the note cut short for the watcher to see.
void save_in_place(const sfs::path& file, std::string_view text) {
    EXPECT_EQ(sfs::file_size(file), text.size()) << file;
    std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << text;
}

// The rounds take turns: a whole save in odd rounds, a save in place in even ones.
void save_in_round(int round, const sfs::path& file, std::string_view text) {
    if (round % 2 == 1)
        save_whole(file, text);
    else
        save_in_place(file, text);
}

std::string cached_note_text(int round) {
    return "---\nid: alpha\ntitle: Alpha\n---\ntext of save " + std::to_string(round) + "\n";
}

std::string titled_note_text(std::string_view id, std::string_view title) {
    return "---\nid: " + std::string(id) + "\ntitle: " + std::string(title) + "\n---\ntext of " + std::string(id) +
           "\n";
}

// The site's title from its configuration, "none" while it has none.
constexpr std::string_view kSiteTitle = R"(<h1>{{ __config.title | default(value="none") }}</h1>)";

std::string cached_page_template(std::string_view marker) {
    return "<!DOCTYPE html><title>{{ __post.title }}</title>" + std::string(kSiteTitle) + "<p>" + std::string(marker) +
           "</p>{% set detail = post_detail(id=__post.id) %}<main>{{ detail.content_html | safe }}</main>";
}

class PreviewPageCache : public test_support::ServiceSuite {
protected:
    void SetUp() override {
        save_whole(ws.root() / "__vantle/vantle.yaml", "config: {}\n");
        save_whole(ws.root() / "__vantle/theme/paper/vantle-theme.yaml",
                   "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n");
        save_whole(template_file(), cached_page_template("template one"));
        save_whole(
            ws.root() / "__vantle/theme/paper/templates/index.html",
            "<!DOCTYPE html><title>Notes</title>" + std::string(kSiteTitle) +
                "{% set r = posts(limit=10) %}<ul>{% for p in r.items %}<li>{{ p.title }}</li>{% endfor %}</ul>");
        save_whole(note_file(), cached_note_text(0));
        save_whole(ws.root() / "notes/beta.md", titled_note_text("beta", "Beta 0"));
        ASSERT_NO_FATAL_FAILURE(open_and_start());
    }
    void TearDown() override {
        call("/preview/stop");
        call("/workspace/close");
    }

    // Opens the workspace and starts its preview, which reads the files as they are now.
    void open_and_start() {
        ASSERT_EQ(call("/workspace/open").status, 200u);
        const auto started =
            started_on_a_free_port([&](std::uint16_t port) {
                return api().post("/preview/start",
                                  Value::object({{"workDir", ws.root().string()}, {"listen", loopback(port)}}));
            }).second;
        ASSERT_EQ(started.status, 200u) << started.body;
        origin = started.json().find("data")->find("url")->as_string();
        auto posts = base::http::get(origin + "/__vantle/api/posts");
        ASSERT_TRUE(posts);
        auto listed = base::json::parse(posts->body);
        ASSERT_TRUE(listed && listed->find("/notes/alpha.md")) << posts->body;
        page_url = origin + listed->find("/notes/alpha.md")->as_string();
    }
    // Files written while the workspace was open may still be taken in by its jobs (a template
    // reload takes a while): closed and opened again, it starts from them as they are, with
    // nothing of theirs left to take in.
    void reopen() {
        ASSERT_EQ(call("/preview/stop").status, 200u);
        ASSERT_EQ(call("/workspace/close").status, 200u);
        ASSERT_NO_FATAL_FAILURE(open_and_start());
    }

    test_support::Reply call(const std::string& route) {
        return api().post(route, Value::object({{"workDir", ws.root().string()}}));
    }
    sfs::path note_file() const { return ws.root() / "notes/alpha.md"; }
    sfs::path template_file() const { return ws.root() / "__vantle/theme/paper/templates/post.html"; }
    std::string page(const std::string& suffix = "") { return answer(page_url + suffix); }
    std::string listing() { return answer(origin + "/"); }
    static std::string answer(const std::string& url) {
        auto got = base::http::get(url);
        if (!got) return "no answer: " + got.error().display_chain();
        return std::to_string(got->status) + " " + got->body;
    }

    std::uint64_t index_generation() {
        const Value status = call("/workspace/status").json();
        const Value* data = status.find("data");
        return data && data->find("indexGeneration") ? data->find("indexGeneration")->as_u64() : 0;
    }
    // Reads the change events up to the first index event of a generation after `generation`.
    static bool index_event_after(test_support::RawClient& events, std::uint64_t generation) {
        constexpr std::string_view marker = R"(data: {"kind":"index","path":"","indexGeneration":)";
        for (;;) {
            if (!events.read_until(marker, 20s)) return false;
            std::string& seen = events.buffer();
            seen.erase(0, seen.find(marker) + marker.size());
            if (!events.read_until("}")) return false;
            const std::uint64_t made = std::stoull(seen.substr(0, seen.find('}')));
            if (made > generation) return true;
        }
    }

    test_support::TempWorkspace ws;
    std::string origin;
    std::string page_url;
};

TEST_F(PreviewPageCache, ASavedNoteShowsOnTheFirstRequestAfterItsChangeEvent) {
    test_support::RawClient events(server->port());
    const std::string body = Value::object({{"workDir", ws.root().string()}}).dump();
    events.send(test_support::request("POST", "/api/workspace/events/sse", "Content-Type: application/json\r\n", body));
    ASSERT_TRUE(events.read_until("\r\n\r\n")) << events.buffer();
    for (int round = 1; round <= 5; ++round) {
        const std::string before = "text of save " + std::to_string(round - 1);
        for (const std::string suffix : {"", "", "?view=1", "?view=1"})
            EXPECT_NE(page(suffix).find(before), std::string::npos) << round << suffix << page(suffix);
        const std::uint64_t generation = index_generation();
        save_in_round(round, note_file(), cached_note_text(round));
        ASSERT_TRUE(index_event_after(events, generation)) << events.buffer();
        const std::string after = "text of save " + std::to_string(round);
        for (const std::string suffix : {"", "?view=1"}) {
            const std::string shown = page(suffix);
            EXPECT_NE(shown.find(after), std::string::npos) << round << suffix << shown;
            EXPECT_EQ(shown.find(before), std::string::npos) << round << suffix << shown;
        }
    }
}

TEST_F(PreviewPageCache, ASavedTitleShowsOnTheFirstRequestAfterItsChangeEventOnAPageListingIt) {
    test_support::RawClient events(server->port());
    const std::string body = Value::object({{"workDir", ws.root().string()}}).dump();
    events.send(test_support::request("POST", "/api/workspace/events/sse", "Content-Type: application/json\r\n", body));
    ASSERT_TRUE(events.read_until("\r\n\r\n")) << events.buffer();
    for (int round = 1; round <= 3; ++round) {
        const std::string before = "<li>Beta " + std::to_string(round - 1) + "</li>";
        const std::string after = "<li>Beta " + std::to_string(round) + "</li>";
        for (int asked = 0; asked < 2; ++asked) {
            const std::string shown = listing();
            EXPECT_NE(shown.find(before), std::string::npos) << round << shown;
            EXPECT_NE(shown.find("<li>Alpha</li>"), std::string::npos) << round << shown;
        }
        const std::uint64_t generation = index_generation();
        save_in_round(round, ws.root() / "notes/beta.md", titled_note_text("beta", "Beta " + std::to_string(round)));
        ASSERT_TRUE(index_event_after(events, generation)) << events.buffer();
        const std::string shown = listing();
        EXPECT_NE(shown.find(after), std::string::npos) << round << shown;
        EXPECT_EQ(shown.find(before), std::string::npos) << round << shown;
        EXPECT_NE(page().find("text of save 0"), std::string::npos) << round << page();
    }
}

TEST_F(PreviewPageCache, AChangedTemplateShowsOnceReloaded) {
    ASSERT_NE(page().find("template one"), std::string::npos) << page();
    ASSERT_NE(page().find("template one"), std::string::npos) << page();
    save_whole(template_file(), cached_page_template("template two"));
    EXPECT_TRUE(test_support::wait_for([&] { return page().find("template two") != std::string::npos; })) << page();
    EXPECT_NE(page("?view=1").find("template two"), std::string::npos) << page("?view=1");
}

// A changed site configuration drops every kept page: once the note's page shows it, so does the
// listing that was kept before.
TEST_F(PreviewPageCache, AChangedConfigurationShowsOnEveryPageOnceReloaded) {
    for (int asked = 0; asked < 2; ++asked) {
        ASSERT_NE(page().find("<h1>none</h1>"), std::string::npos) << page();
        ASSERT_NE(listing().find("<h1>none</h1>"), std::string::npos) << listing();
    }
    save_whole(ws.root() / "__vantle/vantle.yaml", "config:\n  title: Garden\n");
    EXPECT_TRUE(test_support::wait_for([&] { return page().find("<h1>Garden</h1>") != std::string::npos; })) << page();
    EXPECT_NE(listing().find("<h1>Garden</h1>"), std::string::npos) << listing();
    EXPECT_NE(page("?view=1").find("<h1>Garden</h1>"), std::string::npos) << page("?view=1");
}

// A number drawn anew by every render, which tells a kept page from one rendered again.
constexpr std::string_view kDrawn = "<i>{{ random(end=1000000000) }}</i>";

// A save of one note: every page that read any of it shows it on the first request after its
// change event, and a page of another note that read nothing of it is answered as it was rendered.
TEST_F(PreviewPageCache, ASaveShowsOnEveryPageThatReadItAndLeavesTheOthersAsRendered) {
    const sfs::path templates = ws.root() / "__vantle/theme/paper/templates";
    // Its own note only.
    save_whole(templates / "own.html", std::string(kDrawn) +
                                           "<p>{{ __post.title }}</p>{% set d = post_detail(id=__post.id) %}"
                                           "<main>{{ d.content_html | safe }}</main>");
    // Beta's summary, title and date through a call that tells what it read, and one that does not.
    const std::string beta_fields = "<p>{{ b.title }} / {{ b.summary }} / {{ b.created_at }}</p>";
    save_whole(templates / "detail.html", std::string(kDrawn) + "{% set b = post_detail(path=\"/notes/beta.md\") %}" +
                                              beta_fields + "<main>{{ b.content_html | safe }}</main>");
    save_whole(templates / "meta.html",
               std::string(kDrawn) + "{% set b = post_meta(path=\"/notes/beta.md\") %}" + beta_fields);
    // Pages no template makes, made by the render script.
    save_whole(templates / "vantle-render.js",
               "export function renderPage(name) { return '<i>' + Math.random() + '</i><p>scripted</p>'; }\n"
               "export function renderDcard() { return ''; }\nexport function ping() {}\n");
    auto note_with = [](std::string_view id, std::string_view tpl, std::string_view body) {
        return "---\nid: " + std::string(id) + "\ntitle: " + std::string(id) + "\ntemplate: " + std::string(tpl) +
               "\n---\n" + std::string(body) + "\n";
    };
    save_whole(ws.root() / "notes/gamma.md", note_with("gamma", "own.html", "text of gamma"));
    save_whole(ws.root() / "notes/delta.md", note_with("delta", "detail.html", "text of delta"));
    save_whole(ws.root() / "notes/eps.md", note_with("eps", "meta.html", "text of eps"));
    save_whole(ws.root() / "notes/zeta.md",
               note_with("zeta", "own.html", "text of zeta\n\n```macro/include\nsource: beta.md\n```"));
    save_whole(ws.root() / "notes/theta.md", note_with("theta", "scripted.html", "text of theta"));
    // The saves below must meet no reload of these templates still under way.
    ASSERT_NO_FATAL_FAILURE(reopen());
    auto url_of = [&](std::string_view id) {
        auto posts = base::http::get(origin + "/__vantle/api/posts");
        if (!posts) return std::string();
        auto listed = base::json::parse(posts->body);
        const Value* url = listed ? listed->find("/notes/" + std::string(id) + ".md") : nullptr;
        return url && url->is_string() ? origin + url->as_string() : std::string();
    };
    std::map<std::string, std::string> urls;
    for (const char* id : {"beta", "gamma", "delta", "eps", "zeta", "theta"}) {
        ASSERT_TRUE(test_support::wait_for([&] { return !(urls[id] = url_of(id)).empty(); })) << id;
    }
    ASSERT_TRUE(test_support::wait_for([&] {
        return answer(urls["zeta"]).find("text of beta") != std::string::npos &&
               answer(urls["delta"]).find("text of beta") != std::string::npos &&
               answer(urls["theta"]).find("<p>scripted</p>") != std::string::npos;
    })) << answer(urls["zeta"]) << answer(urls["delta"]) << answer(urls["theta"]);

    test_support::RawClient events(server->port());
    const std::string body = Value::object({{"workDir", ws.root().string()}}).dump();
    events.send(test_support::request("POST", "/api/workspace/events/sse", "Content-Type: application/json\r\n", body));
    ASSERT_TRUE(events.read_until("\r\n\r\n")) << events.buffer();

    struct Save {
        const char* what;
        sfs::path file;
        std::string text;  // empty: the note is removed
        // What each page shows after the save (a page of the map, or "listing").
        std::vector<std::pair<std::string, std::string>> shown;
        std::vector<std::pair<std::string, std::string>> gone;
        // Pages rendered anew, whose drawn number changes.
        std::vector<std::string> drawn_anew = {};
    };
    const std::string dated = "---\nid: beta\ntitle: Beta 0\ndate: 2026-02-03T00:00:00Z\n---\n";
    const std::vector<Save> saves{
        {"beta's date",
         ws.root() / "notes/beta.md",
         dated + "text of beta\n",
         {{"delta", "Beta 0 / text of beta / 1770076800"}, {"eps", "Beta 0 / text of beta / 1770076800"}},
         {}},
        {"beta's text",
         ws.root() / "notes/beta.md",
         dated + "text of beta, saved\n",
         {{"beta", "text of beta, saved"},
          {"delta", "Beta 0 / text of beta, saved / 1770076800"},
          {"delta", "<main><p>text of beta, saved"},
          {"eps", "Beta 0 / text of beta, saved / 1770076800"}},
         {},
         {"zeta", "theta"}},
        {"beta's text again",
         ws.root() / "notes/beta.md",
         dated + "text of beta, saved again\n",
         {{"beta", "text of beta, saved again"},
          {"delta", "Beta 0 / text of beta, saved again / 1770076800"},
          {"eps", "Beta 0 / text of beta, saved again / 1770076800"}},
         {},
         {"zeta", "theta"}},
        {"beta's title",
         ws.root() / "notes/beta.md",
         "---\nid: beta\ntitle: Beta 7\ndate: 2026-02-03T00:00:00Z\n---\ntext of beta, saved again\n",
         {{"listing", "<li>Beta 7</li>"}, {"delta", "Beta 7 / "}, {"eps", "Beta 7 / "}},
         {{"listing", "<li>Beta 0</li>"}}},
        {"beta's date moved",
         ws.root() / "notes/beta.md",
         "---\nid: beta\ntitle: Beta 7\ndate: 2026-02-04T00:00:00Z\n---\ntext of beta, saved again\n",
         {{"delta", " / 1770163200"}, {"eps", " / 1770163200"}},
         {}},
        {"a new note", ws.root() / "notes/eta.md", titled_note_text("eta", "Eta"), {{"listing", "<li>Eta</li>"}}, {}},
        {"a removed note", ws.root() / "notes/eta.md", "", {}, {{"listing", "<li>Eta</li>"}}},
    };
    auto shown_on = [&](const std::string& name) { return name == "listing" ? listing() : answer(urls[name]); };
    auto drawn = [](const std::string& page) { return page.substr(0, page.find("</i>")); };
    for (const auto& save : saves) {
        const std::string gamma = shown_on("gamma");
        ASSERT_EQ(shown_on("gamma"), gamma) << save.what;  // kept before the save
        std::map<std::string, std::string> drawn_before;
        for (const auto& name : save.drawn_anew) drawn_before[name] = drawn(shown_on(name));
        const std::uint64_t generation = index_generation();
        if (save.text.empty())
            sfs::remove(save.file);
        else
            save_whole(save.file, save.text);
        ASSERT_TRUE(index_event_after(events, generation)) << save.what << events.buffer();
        for (const auto& [name, text] : save.shown) {
            const std::string now = shown_on(name);
            EXPECT_NE(now.find(text), std::string::npos) << save.what << ": " << name << ": " << now;
        }
        for (const auto& [name, text] : save.gone) {
            const std::string now = shown_on(name);
            EXPECT_EQ(now.find(text), std::string::npos) << save.what << ": " << name << ": " << now;
        }
        // A page whose note includes beta's file, and one the render script makes, are rendered anew:
        // what they read is not told.
        for (const auto& name : save.drawn_anew)
            EXPECT_NE(drawn(shown_on(name)), drawn_before[name]) << save.what << ": " << name;
        const std::string gamma_after = shown_on("gamma");
        EXPECT_EQ(gamma_after.substr(gamma_after.find("</i>")), gamma.substr(gamma.find("</i>"))) << save.what;
        // A save of beta's text alone leaves gamma's page as it was rendered.
        if (std::string_view(save.what).starts_with("beta's text")) {
            EXPECT_EQ(gamma_after, gamma) << save.what;
        }
    }
}

}  // namespace
