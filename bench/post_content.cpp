// Posts per second on a generated site of 1,000 notes with headings, links, images and code in four
// languages, no two code blocks alike, beside hugo building the same notes with --renderToMemory on
// 4 threads. The "cold" row is the like-for-like race: each round reads every note from disk, parses
// it, builds the index and a fresh publishing engine (grammars, highlighter and media caches all
// empty) and renders every body through serialize_post_for_vexa_filesystem on 4 threads (server-side
// highlighting on, media published and measured), all on the clock, against hugo's whole build. The
// "warm" row times only the bodies, on one engine kept from round to round with its caches full: what
// a re-render after a save costs, not a race. Rounds take turns; medians and ratios are printed
// with the load average.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/image/image.hpp"
#include "base/proc/proc.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/media_file_cache.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/post_parse.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"

namespace {

namespace fs = std::filesystem;
namespace vpc = vantle_publish_core;

constexpr int kNotes = 1000;
constexpr int kImages = 20;
constexpr int kThreads = 4;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string note_name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "n%04d", i);
    return buf;
}

// A fenced block of the section's language whose names and numbers come from the note and section,
// so that no two blocks of the site share their text.
std::string code_block(int i, int h) {
    const std::string id = std::to_string(i) + "_" + std::to_string(h);
    const std::string n = std::to_string(i * 31 + h);
    switch ((h - 1) % 4) {
        case 0:
            return "```js\nfunction sum_" + id + "(a, b) {\n  const total = a + b * " + n +
                   "; // weigh\n  return `note " + id + ": ${total}`;\n}\n```\n\n";
        case 1:
            return "```python\ndef scale_" + id + "(values):\n    \"\"\"Scale by " + n + ".\"\"\"\n    return [v * " +
                   n + " for v in values if v > " + std::to_string(h) + "]\n```\n\n";
        case 2:
            return "```rust\nfn count_" + id + "(items: &[u32]) -> usize {\n    items.iter().filter(|&&x| x % " + n +
                   " == 0).count() // note " + id + "\n}\n```\n\n";
        default:
            return "```go\nfunc Label" + id + "(x int) string {\n\treturn fmt.Sprintf(\"note " + id + " %d\", x+" + n +
                   ")\n}\n```\n\n";
    }
}

std::string note_body(int i) {
    std::string s = "---\ntitle: Note " + std::to_string(i) + "\ndate: 2024-01-02\ntags: [bench]\n---\n\n";
    s += "Intro paragraph of note " + std::to_string(i) +
         " with *emphasis*, `inline code` and a [link to the next note](../" + note_name((i + 1) % kNotes) + "/).\n\n";
    for (int h = 1; h <= 4; ++h) {
        s += "## Section " + std::to_string(h) + "\n\n";
        s += "Text of section " + std::to_string(h) +
             " refers to [the first section](#section-1), to [a page](/notes/" + note_name((i * 7 + h) % kNotes) +
             "/) and to [a site](https://example.com/page?q=" + std::to_string(h) + ").\n\n";
        s += "![figure " + std::to_string(h) + "](../img/p" + std::to_string((i + h) % kImages) + ".png)\n\n";
        s += "- item one\n- item two with **bold**\n- item three\n\n";
        s += code_block(i, h);
    }
    return s;
}

// Notes under content/notes/, images under content/img/, and a hugo site over the same notes.
void generate(const fs::path& root) {
    for (int i = 0; i < kImages; ++i) {
        base::image::Image image{320u + static_cast<std::uint32_t>(i), 200, 3,
                                 std::string((320 + i) * 200 * 3, static_cast<char>(40 + i))};
        write_file(root / "content/img" / ("p" + std::to_string(i) + ".png"), *base::image::encode_png(image));
    }
    for (int i = 0; i < kNotes; ++i) write_file(root / "content/notes" / (note_name(i) + ".md"), note_body(i));
    write_file(root / "hugo.toml",
               "baseURL = '/'\ndisableKinds = ['taxonomy', 'term', 'RSS', 'sitemap', 'robotsTXT', '404']\n"
               "[markup.highlight]\nnoClasses = false\n");
    write_file(root / "layouts/_default/single.html", "{{ .Content }}");
    write_file(root / "layouts/_default/list.html", "{{ range .Pages }}{{ .Title }}{{ end }}");
}

class FileReader final : public vpc::engine::ContentReader {
public:
    explicit FileReader(fs::path root) : root_(std::move(root)) {}
    base::Result<std::string> read_markdown(std::string_view logical_path) const override {
        std::ifstream in(root_ / std::string(logical_path.substr(1)), std::ios::binary);
        if (!in) return base::err::fail("cannot read " + std::string(logical_path));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path root_;
};

// Copies by content digest once per source, sizes from header caches of its own: a fresh backend
// starts with both caches empty, as a fresh build of the peer does.
class DiskMedia final : public vpc::engine::MediaBackend {
public:
    bool file_exists(std::string_view path) const override { return fs::is_regular_file(path); }
    base::Result<vpc::engine::DistMedia> copy_to_dist_media(std::string_view source, std::string_view assets,
                                                            std::string_view cdn) const override {
        auto sha = digests_.sha256_file(source, fs::path(source));
        if (!sha) return std::unexpected(sha.error());
        const std::string name = sha->sha256.substr(0, 16) + fs::path(source).extension().string();
        const fs::path target = fs::path(assets) / "media" / name;
        {
            std::lock_guard lock(mutex_);
            if (!fs::exists(target)) {
                fs::create_directories(target.parent_path());
                fs::copy_file(source, target);
            }
        }
        return vpc::engine::DistMedia{std::string(cdn) + "assets/media/" + name, target.string()};
    }
    bool is_image(std::string_view path) const override { return path.ends_with(".png"); }
    base::Result<vpc::engine::ImageSize> image_dimensions(std::string_view path) const override {
        auto size = sizes_.read_image_dimensions(fs::path(path));
        if (!size) return std::unexpected(size.error());
        return vpc::engine::ImageSize{size->width, size->height};
    }
    base::Result<vpc::engine::ImageSize> write_thumbnail(std::string_view, std::string_view,
                                                         std::optional<std::uint32_t>,
                                                         std::optional<std::uint32_t>) const override {
        return base::err::fail("no thumbnails in this benchmark");
    }
    base::Result<vpc::engine::RemoteMediaInfo> cache_remote_url(std::string_view, std::string_view,
                                                                std::string_view) const override {
        return base::err::fail("no remote media in this benchmark");
    }

private:
    mutable std::mutex mutex_;
    mutable vpc::media_file_cache::SourceShaCache digests_;
    mutable vpc::media_file_cache::ImageDimCache sizes_;
};

class DistExtensions final : public vpc::engine::RenderExtensions {
public:
    DistExtensions(const fs::path& root, const fs::path& dist)
        : paths_{(root / "content").string(), dist.string(), (dist / "assets").string(), "/"} {}
    base::Result<vpc::engine::DistPaths> dist_paths() const override { return paths_; }
    vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<vpc::render::RenderSite>&, const vpc::domain::SharedPost&, bool,
        const vexa::Args&) const override {
        return std::nullopt;
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }

private:
    vpc::engine::DistPaths paths_;
};

// Runs `job(i)` for every i below `count` on kThreads threads.
template <class Job>
void for_each_on_threads(std::size_t count, const Job& job) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) job(i);
        });
    }
    for (auto& w : workers) w.join();
}

struct Site {
    std::shared_ptr<vpc::engine::PublishEngine> engine;
    std::vector<vpc::domain::PostItem> posts;
};

// Reads and parses every note on kThreads threads, indexes them and makes a fresh engine over them
// that publishes into `dist`.
Site open_site(const fs::path& root, const fs::path& dist) {
    const FileReader reader(root / "content");
    std::vector<vpc::domain::PostItem> posts(kNotes);
    for_each_on_threads(kNotes, [&](std::size_t i) {
        vpc::post_parse::MarkdownPostInput note;
        note.logical_path = "/notes/" + note_name(static_cast<int>(i)) + ".md";
        note.source = *reader.read_markdown(note.logical_path);
        note.default_title = note_name(static_cast<int>(i));
        note.time_zone = base::time::Zone::utc();
        posts[i] = *vpc::post_parse::parse_markdown_post(note);
    });
    vpc::memory_index::snapshot::IndexRebuildInput in;
    in.posts = posts;
    in.default_project_template = "page.html";
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    vpc::site::SiteConfig settings;
    settings.content_root = (root / "content").string();
    settings.work_dir = root.string();
    Site site;
    site.posts = std::move(posts);
    site.engine = std::make_shared<vpc::engine::PublishEngine>(index, std::make_shared<FileReader>(root / "content"),
                                                               std::make_shared<const vpc::site::SiteConfig>(settings));
    site.engine->set_media_backend(std::make_shared<DiskMedia>());
    site.engine->set_extensions(std::make_shared<DistExtensions>(root, dist));
    vpc::config::ThemeConfig theme;
    theme.config = base::json::Object{{"code_highlight", base::json::Value::object({{"server", true}})}};
    site.engine->set_theme_config(std::move(theme));
    return site;
}

// Renders every body on kThreads threads; returns how many look right (images sized, code highlighted)
// and names the first that does not on standard error.
int render_all(const Site& site) {
    std::atomic<int> checked{0};
    std::atomic_flag told;
    const auto tell = [&](const std::string& path, const std::string& why) {
        if (!told.test_and_set()) std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
    };
    const vexa::Args args;
    for_each_on_threads(site.posts.size(), [&](std::size_t i) {
        auto out =
            vpc::render::post_serialize::serialize_post_for_vexa_filesystem(site.engine, site.posts[i], true, args);
        if (!out) {
            tell(site.posts[i].logical_path, out.error().display_chain());
            return;
        }
        const auto* html = out->find("content_html");
        if (html && html->is_string() && html->as_string().find(" width=\"3") != std::string::npos &&
            html->as_string().find("syn-") != std::string::npos) {
            ++checked;
        } else {
            tell(site.posts[i].logical_path, "no sized image or no highlighting");
        }
    });
    return checked.load();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds for a whole build from the files: an empty dist folder, then read, parse, index, a fresh
// engine and every body rendered.
double cold_build(const fs::path& root, int& checked) {
    fs::remove_all(root / "dist-cold");
    const auto t0 = std::chrono::steady_clock::now();
    const Site site = open_site(root, root / "dist-cold");
    checked = render_all(site);
    return seconds_since(t0);
}

// Seconds for every body on an engine kept from earlier rounds.
double warm_render(const Site& site, int& checked) {
    const auto t0 = std::chrono::steady_clock::now();
    checked = render_all(site);
    return seconds_since(t0);
}

base::proc::Command hugo_command(const fs::path& root, const std::vector<std::string>& extra) {
    base::proc::Command cmd;
    cmd.argv = {"hugo", "--ignoreCache", "--source", root.string(), "--contentDir", (root / "content").string()};
    cmd.argv.insert(cmd.argv.end(), extra.begin(), extra.end());
    cmd.env = {{"GOMAXPROCS", std::to_string(kThreads)}, {"HUGO_NUMWORKERMULTIPLIER", "1"}};
    return cmd;
}

// Seconds for one hugo build in memory; `pages` is the page count hugo reports.
double hugo_build(const fs::path& root, int& pages) {
    const base::proc::Command cmd = hugo_command(root, {"--renderToMemory"});
    const auto t0 = std::chrono::steady_clock::now();
    auto out = base::proc::run(cmd);
    const double seconds = seconds_since(t0);
    pages = 0;
    if (!out || !out->success()) return seconds;
    const auto at = out->out.find("Pages");
    if (at != std::string::npos) {
        const auto bar = out->out.find('|', at);
        if (bar != std::string::npos) pages = std::atoi(out->out.c_str() + bar + 1);
    }
    return seconds;
}

// Whether hugo, building the site to disk once, highlights the code of the last note.
bool hugo_highlights(const fs::path& root) {
    const fs::path out_dir = root / "hugo-public";
    auto out = base::proc::run(hugo_command(root, {"--destination", out_dir.string()}));
    if (!out || !out->success()) return false;
    std::ifstream in(out_dir / "notes" / note_name(kNotes - 1) / "index.html", std::ios::binary);
    const std::string html(std::istreambuf_iterator<char>(in), {});
    fs::remove_all(out_dir);
    return html.find("class=\"chroma\"") != std::string::npos &&
           html.find("Label" + std::to_string(kNotes - 1) + "_4") != std::string::npos;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    char tmpl[] = "/tmp/quillo-bench-post-content-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    generate(root);
    const std::string load_before = load_average();

    int cold_checked = 0, warm_checked = 0, pages = 0;
    cold_build(root, cold_checked);
    const Site warm_site = open_site(root, root / "dist-warm");
    warm_render(warm_site, warm_checked);
    hugo_build(root, pages);
    if (cold_checked != kNotes || warm_checked != kNotes || pages < kNotes || !hugo_highlights(root)) {
        std::printf(
            "unexpected answers: %d and %d of %d bodies with sized images and highlighting; hugo reported "
            "%d pages%s\n",
            cold_checked, warm_checked, kNotes, pages, pages < kNotes ? "" : " or did not highlight");
        fs::remove_all(root);
        return 1;
    }

    // Each round runs the three in a turn that moves on by one, so none always goes first.
    std::vector<double> cold, warm, hugo, cold_ratio, warm_ratio;
    for (int r = 0; r < rounds; ++r) {
        double c = 0, w = 0, h = 0;
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
                case 0: c = cold_build(root, cold_checked); break;
                case 1: w = warm_render(warm_site, warm_checked); break;
                default: h = hugo_build(root, pages); break;
            }
        }
        if (cold_checked != kNotes || warm_checked != kNotes || pages < kNotes) {
            std::printf("round %d: unexpected answers (%d, %d bodies; hugo %d pages)\n", r, cold_checked, warm_checked,
                        pages);
            fs::remove_all(root);
            return 1;
        }
        cold.push_back(kNotes / c);
        warm.push_back(kNotes / w);
        hugo.push_back(kNotes / h);
        cold_ratio.push_back(h / c);
        warm_ratio.push_back(h / w);
    }
    std::printf("posts per second, %d notes (no two code blocks alike) on %d threads, %d rounds (medians)\n", kNotes,
                kThreads, rounds);
    std::printf("  hugo --renderToMemory (whole build)       %10.0f /s\n", median(hugo));
    std::printf("  cold: read, parse, index, fresh engine,\n");
    std::printf("        render every body                   %10.0f /s   ratio (ours / hugo) %6.2f  (goal >= 1)\n",
                median(cold), median(cold_ratio));
    std::printf("  warm: bodies only, engine and caches kept %10.0f /s   ratio (ours / hugo) %6.2f  (not a race)\n",
                median(warm), median(warm_ratio));
    std::printf("  load average before: %s, after: %s\n", load_before.c_str(), load_average().c_str());
    fs::remove_all(root);
    return 0;
}
