// The whole static export of a generated workspace beside hugo building the same notes to disk
// (its own defaults: every processor it may use, --ignoreCache), in interleaved rounds (who goes
// first alternates). The export is timed as the desktop app runs it: a running `quillo httpd` with
// the workspace open answering POST /api/preview/export with its defaults (workers included),
// cold (a fresh service: the workspace opened without an index snapshot, then the export) and warm
// (the export alone, on a service that has exported once). A second row times the crawl in this
// process over the library's own parts (the site opened cold, the preview router on a private
// server, 4 page workers), as before. Every output is checked every round: one page per note and
// the index, each note's page holding its rendered text. Memory: the growth of this process's peak
// resident set over the in-process export (goal: below 64 MiB, pages being streamed to their
// files). Prints seconds (medians and ranges of the rounds), pages per second, the ratios to hugo
// (goal: faster than hugo) with the range of the rounds' own ratios, the processors and the load.
//   build/bench/bench_site_export_driver      (needs hugo: bash scripts/setup.sh --bench)
// Environment: NOTES (1000), ROUNDS (7).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/http/client.hpp"
#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "config/config.hpp"
#include "peer_output.hpp"
#include "render/reload.hpp"
#include "run_conditions.hpp"
#include "support/quillo_process.hpp"
#include "vantle_publish/export/export.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish_core/export/preview.hpp"
#include "vantle_publish_core/preview_http.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;

constexpr int kWorkers = 4;
constexpr const char* kBench = "site_export_driver";

[[noreturn]] void die(const std::string& why) { bench_support::die(kBench, why); }

void write(const fsys::path& file, const std::string& text) {
    fsys::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string marker(int i) { return "marker-of-note-" + std::to_string(i); }

// A note as people write them: headings, paragraphs with inline markup, a list, a link, code.
std::string note(int i) {
    std::string s = "---\nid: note" + std::to_string(i) + "\ntitle: Note " + std::to_string(i) +
                    "\ndate: 2024-01-02T03:04:05+08:00\n---\n\n# Note " + std::to_string(i) + "\n\n";
    for (int p = 0; p < 5; ++p) {
        s += "A paragraph of the note " + std::to_string(i) + " with *emphasis*, **strong words**, `code` and a " +
             "[link](https://example.com/" + std::to_string(p) + ") in it, long enough to read like text. " +
             (p == 0 ? marker(i) : std::string()) + "\n\n";
        if (p == 2)
            s += "## Section\n\n- one item\n- two items with **bold**\n- three\n\n```\nlet x = " + std::to_string(i) +
                 ";\n```\n\n";
    }
    return s;
}

// The workspace (a theme in the folder of the default theme, paper, over notes/) and the hugo site over
// the same notes.
void generate(const fsys::path& root, int notes) {
    const fsys::path work = root / "work";
    for (int i = 0; i < notes; ++i) write(work / "notes" / ("n" + std::to_string(i) + ".md"), note(i));
    write(work / "__vantle/vantle.yaml", "config:\n  title: Site\n");
    write(work / "__vantle/theme/paper/vantle-theme.yaml",
          "name: paper\nversion: 1.0.0\nrepository: https://example.com/paper\ndefault_template: post.html\n");
    write(work / "__vantle/theme/paper/templates/index.html",
          "<!DOCTYPE html><html><head><title>Site</title></head><body>{% set r = posts(limit=" + std::to_string(notes) +
              ") %}<ul>{% for p in r.items %}<li><a href=\"{{ p.url_path }}\">{{ p.title }}</a></li>{% endfor %}"
              "</ul></body></html>");
    write(work / "__vantle/theme/paper/templates/post.html",
          "<!DOCTYPE html><html><head><title>{{ __post.title }}</title></head><body>"
          "{% set d = post_detail(path=__post.path) %}<div class=\"markdown-body\">{{ d.content_html | safe }}"
          "</div></body></html>");
    write(root / "hugo/hugo.toml",
          "baseURL = '/'\ndisableKinds = ['taxonomy', 'term', 'RSS', 'sitemap', 'robotsTXT', '404', 'section']\n");
    write(root / "hugo/layouts/_default/single.html",
          "<!DOCTYPE html><html><head><title>{{ .Title }}</title></head><body><div class=\"markdown-body\">"
          "{{ .Content }}</div></body></html>");
    write(root / "hugo/layouts/index.html",
          "<!DOCTYPE html><html><head><title>Site</title></head><body><ul>{{ range .Site.RegularPages }}<li><a "
          "href=\"{{ .RelPermalink }}\">{{ .Title }}</a></li>{{ end }}</ul></body></html>");
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::uint64_t status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stoull(line.substr(std::string_view(key).size()));
    return 0;
}

// Post views with their rendered content for sites whose engine has no render extensions of its own.
class PostContentExtensions final : public vantle_publish_core::engine::RenderExtensions {
public:
    vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<vantle_publish_core::render::RenderSite>& engine,
        const vantle_publish_core::domain::SharedPost& post, bool full, const vexa::Args& args) const override {
        auto out =
            vantle_publish_core::render::post_serialize::serialize_post_for_vexa_filesystem(engine, *post, full, args);
        if (!out) return vexa::fail(vexa::Error::from_base(out.error()));
        return vexa::Result<std::optional<base::json::Value>>(std::in_place, std::in_place, std::move(*out));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return true; }
};

// The site opened as a workspace opens it, served by the preview router on a free port.
struct OpenSite {
    std::shared_ptr<PublishRuntime> runtime;
    std::unique_ptr<base::http::Server> server;
    std::string origin;

    OpenSite(base::async::Runtime& rt, const ServeArgs& args) {
        auto made = PublishRuntime::from_filesystem(args);
        if (!made) die(made.error().display_chain());
        runtime = *made;
        if (!runtime->engine()->extensions())
            runtime->engine()->set_extensions(std::make_shared<PostContentExtensions>());
        auto yaml = vantle_publish::config::vantle_yaml_path(args);
        if (!yaml) die(yaml.error().display_chain());
        check(rt.spawn(vantle_publish::config::hot_load_configs(rt, runtime, *yaml, nullptr)).join());
        if (auto loaded = vantle_publish::render::reload_templates(*runtime); !loaded)
            die(loaded.error().display_chain());
        vantle_publish::config::sync_index_default_templates(*runtime);
        vantle_publish::storage::fs_sync::install_fs_sync(runtime, rt);
        auto indexed = rt.spawn(runtime->fs_sync()->cold_start()).join();
        if (!indexed || !*indexed) die("cold start failed");
        namespace preview = vantle_publish_core::preview_http;
        auto router = std::make_shared<base::http::SiteRouter>(
            preview::PreviewServer::router(runtime->engine(), args.get_base_prefix(), rt));
        router->fallback(preview::PreviewHandlers::from_engine(runtime->engine(), rt, "").not_found_or_index);
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, router);
        if (!bound) die(bound.error().message());
        server = std::move(*bound);
        server->start();
        origin = vantle_publish_core::export_::preview::preview_http_origin(
            "127.0.0.1:" + std::to_string(server->local_address().port));
    }
    ~OpenSite() {
        server->stop(std::chrono::milliseconds(0), [] {});
    }

    template <class R>
    static void check(const R& joined) {
        if (!joined) die(joined.error().display_chain());
        if (!*joined) die(joined->error().display_chain());
    }

    void export_to(base::async::Runtime& rt, ServeArgs args, const fsys::path& dist) const {
        args.dist_dir = dist.string();
        auto done = rt.spawn(vantle_publish::export_::export_with_runtime(rt, args, origin, runtime)).join();
        check(done);
        if (!**done) die("some pages failed");
    }
};

// Pages written, each note's page holding its marker.
void check_pages(const std::string& side, const fsys::path& dir, const std::string& note_page_suffix, int notes) {
    std::size_t pages = 0, marked = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
        ++pages;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string html(std::istreambuf_iterator<char>(in), {});
        marked += html.find("marker-of-note-") != std::string::npos && html.find("<strong>") != std::string::npos;
    }
    if (pages != static_cast<std::size_t>(notes) + 1 || marked != static_cast<std::size_t>(notes))
        die(side + " wrote " + std::to_string(pages) + " pages, " + std::to_string(marked) + " of them notes (" +
            note_page_suffix + ")");
}

double hugo(const fsys::path& root, const fsys::path& out) {
    base::proc::Command cmd;
    cmd.argv = {"hugo",
                "--quiet",
                "--ignoreCache",
                "--source",
                (root / "hugo").string(),
                "--contentDir",
                (root / "work/notes").string(),
                "--destination",
                out.string()};
    const auto start = Clock::now();
    auto done = base::proc::run(cmd);
    const double seconds = seconds_since(start);
    if (!done || !done->success()) die("hugo failed: " + (done ? done->err : done.error().display_chain()));
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// `quillo httpd` with the workspace of `work` open.
class Service {
public:
    explicit Service(fsys::path work) : work_(std::move(work)) {
        auto opened = post("/workspace/open");
        if (opened.find("\"ok\":true") == std::string::npos) die("the workspace did not open: " + opened);
    }
    ~Service() { post("/workspace/close"); }

    // Seconds of one POST /api/preview/export; its dist folder checked afterwards.
    double export_site(int notes) {
        const auto start = Clock::now();
        const std::string dist = export_once();
        const double seconds = seconds_since(start);
        check_pages("the service's export", dist, ".html", notes);
        return seconds;
    }

    // One POST /api/preview/export that succeeded: its dist folder.
    std::string export_once() {
        const std::string answer = post("/preview/export");
        auto parsed = base::json::parse(answer);
        const base::json::Value* data = parsed ? parsed->find("data") : nullptr;
        if (!data || !data->find("ok") || !data->find("ok")->as_bool() || !data->find("distDir"))
            die("the export route answered " + answer);
        return data->find("distDir")->as_string();
    }

private:
    std::string post(const std::string& route) {
        const std::string body = base::json::Value::object({{"workDir", work_.string()}}).dump();
        auto r = base::http::post("http://127.0.0.1:" + std::to_string(server_.port()) + "/api" + route, body,
                                  "application/json");
        return r ? r->body : r.error().display_chain();
    }

    test_support::ServerProcess server_;
    fsys::path work_;
};

// A fresh service: the workspace opened without an index snapshot, then one export. Its pages are
// checked once the clock has stopped, as hugo's are.
double service_cold(const fsys::path& work, int notes) {
    fsys::remove_all(work / "__vantle/cache");
    const auto start = Clock::now();
    Service service(work);
    const std::string dist = service.export_once();
    const double seconds = seconds_since(start);
    check_pages("the service's export", dist, ".html", notes);
    return seconds;
}

// "min-max" of the rounds' seconds.
std::string range(const std::vector<double>& v) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.3f-%.3f", *low, *high);
    return text;
}

// "min-max" of the ratios peer time / our time of the rounds, each round against its own peer run.
std::string ratio_range(const std::vector<double>& peer, const std::vector<double>& ours) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < peer.size() && i < ours.size(); ++i) ratios.push_back(peer[i] / ours[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", *low, *high);
    return text;
}

int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::max(std::atoi(value), 1) : fallback;
}

}  // namespace

int main() {
    const int notes = env_int("NOTES", 1000);
    const int rounds = env_int("ROUNDS", 7);
    std::string tmpl = (fsys::temp_directory_path() / "quillo-bench-export-driver-XXXXXX").string();
    const fsys::path root = fsys::canonical(::mkdtemp(tmpl.data()));
    generate(root, notes);
    const fsys::path work = root / "work";
    bench_support::print_run_conditions();

    // The service, cold and warm, beside hugo, in turns.
    std::vector<double> cold, warm, theirs;
    {
        Service service(work);
        service.export_site(notes);
        for (int round = 0; round < rounds; ++round) {
            const fsys::path hugo_dir = root / ("hugo-" + std::to_string(round));
            if (round % 2 == 0) {
                warm.push_back(service.export_site(notes));
                theirs.push_back(hugo(root, hugo_dir));
            } else {
                theirs.push_back(hugo(root, hugo_dir));
                warm.push_back(service.export_site(notes));
            }
            check_pages("hugo", hugo_dir, "index.html", notes);
            fsys::remove_all(hugo_dir);
        }
    }
    std::vector<double> hugo_cold;
    for (int round = 0; round < rounds; ++round) {
        const fsys::path hugo_dir = root / ("hugo-cold-" + std::to_string(round));
        if (round % 2 == 0) {
            cold.push_back(service_cold(work, notes));
            hugo_cold.push_back(hugo(root, hugo_dir));
        } else {
            hugo_cold.push_back(hugo(root, hugo_dir));
            cold.push_back(service_cold(work, notes));
        }
        fsys::remove_all(hugo_dir);
    }

    // The crawl in this process, over the library's own parts, with 4 page workers.
    base::async::Runtime rt;
    ServeArgs args;
    args.work_dir = work.string();
    args.export_workers = kWorkers;
    std::vector<double> in_process;
    std::uint64_t growth_kib = 0;
    {
        const OpenSite site(rt, args);
        for (int round = 0; round < rounds; ++round) {
            const fsys::path dir = root / ("in-process-" + std::to_string(round));
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::uint64_t before = status_kib("VmRSS:");
            const auto start = Clock::now();
            site.export_to(rt, args, dir);
            in_process.push_back(seconds_since(start));
            growth_kib = std::max(growth_kib, status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:")));
            check_pages("the in-process export", dir, ".html", notes);
            fsys::remove_all(dir);
        }
    }

    const double pages = static_cast<double>(notes + 1);
    const double h = pages / median(theirs), hc = pages / median(hugo_cold);
    const double c = pages / median(cold), w = pages / median(warm), p = pages / median(in_process);
    std::printf("static export of %d notes (%d pages), %d interleaved rounds, medians and ranges; load after: %s\n",
                notes, notes + 1, rounds, bench_support::load_text().c_str());
    std::printf(
        "| side | seconds | range | pages/s | ratio to hugo | ratio range | goal |\n"
        "|---|---|---|---|---|---|---|\n");
    std::printf(
        "| service export route, cold (fresh service, workspace opened) | %.3f | %s | %.0f | %.2f | %s | >= 1 |\n",
        median(cold), range(cold).c_str(), c, c / hc, ratio_range(hugo_cold, cold).c_str());
    std::printf(
        "| service export route, warm (workspace open, exported before) | %.3f | %s | %.0f | %.2f | %s | >= 1 |\n",
        median(warm), range(warm).c_str(), w, w / h, ratio_range(theirs, warm).c_str());
    std::printf("| in-process crawl, site open, %d workers | %.3f | %s | %.0f | %.2f | | |\n", kWorkers,
                median(in_process), range(in_process).c_str(), p, p / h);
    std::printf("| hugo, its defaults (beside the warm rounds) | %.3f | %s | %.0f | 1.00 | | |\n", median(theirs),
                range(theirs).c_str(), h);
    std::printf("| hugo, its defaults (beside the cold rounds) | %.3f | %s | %.0f | 1.00 | | |\n", median(hugo_cold),
                range(hugo_cold).c_str(), hc);
    std::printf("peak RSS growth over an in-process export of the open site: %.1f MiB (goal < 64 MiB)\n",
                static_cast<double>(growth_kib) / 1024);
    std::error_code ec;
    fsys::remove_all(root, ec);
    return 0;
}
