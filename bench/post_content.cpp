// Post bodies per second: a generated site of 1,000 notes with headings, links, images and code,
// every body rendered through serialize_post_for_vexa_filesystem on 4 threads (server-side
// highlighting on, media published and measured), beside hugo building the same notes with
// --renderToMemory on 4 threads. Rounds take turns; medians and their ratio are printed.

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
        s += "```js\nfunction f" + std::to_string(h) + "(a, b) {\n  const sum = a + b; // add\n  return sum * " +
             std::to_string(h) + ";\n}\n```\n\n";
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

// Copies by content digest once per source, sizes from the header caches.
class DiskMedia final : public vpc::engine::MediaBackend {
public:
    bool file_exists(std::string_view path) const override { return fs::is_regular_file(path); }
    base::Result<vpc::engine::DistMedia> copy_to_dist_media(std::string_view source, std::string_view assets,
                                                            std::string_view cdn) const override {
        auto sha = vpc::media_file_cache::sha256_file_cached(source, fs::path(source));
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
        auto size = vpc::media_file_cache::read_image_dimensions_fast(fs::path(path));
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
};

class DistExtensions final : public vpc::engine::RenderExtensions {
public:
    explicit DistExtensions(const fs::path& root)
        : paths_{(root / "content").string(), (root / "dist").string(), (root / "dist/assets").string(), "/"} {}
    base::Result<vpc::engine::DistPaths> dist_paths() const override { return paths_; }
    vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<vpc::engine::PublishEngine>&, const vpc::domain::SharedPost&, bool,
        const vexa::Args&) const override {
        return std::nullopt;
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }

private:
    vpc::engine::DistPaths paths_;
};

struct Site {
    std::shared_ptr<vpc::engine::PublishEngine> engine;
    std::vector<vpc::domain::PostItem> posts;
};

Site open_site(const fs::path& root) {
    vpc::memory_index::snapshot::IndexRebuildInput in;
    FileReader reader(root / "content");
    for (int i = 0; i < kNotes; ++i) {
        vpc::post_parse::MarkdownPostInput note;
        note.logical_path = "/notes/" + note_name(i) + ".md";
        note.source = *reader.read_markdown(note.logical_path);
        note.default_title = note_name(i);
        note.time_zone = base::time::Zone::utc();
        in.posts.push_back(*vpc::post_parse::parse_markdown_post(note));
    }
    Site site;
    site.posts = in.posts;
    in.default_project_template = "page.html";
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    vpc::site::SiteConfig settings;
    settings.content_root = (root / "content").string();
    settings.work_dir = root.string();
    site.engine = std::make_shared<vpc::engine::PublishEngine>(index, std::make_shared<FileReader>(root / "content"),
                                                               std::make_shared<const vpc::site::SiteConfig>(settings));
    site.engine->set_media_backend(std::make_shared<DiskMedia>());
    site.engine->set_extensions(std::make_shared<DistExtensions>(root));
    vpc::config::ThemeConfig theme;
    theme.config = base::json::Object{{"code_highlight", base::json::Value::object({{"server", true}})}};
    site.engine->set_theme_config(std::move(theme));
    return site;
}

// Seconds for every body on kThreads threads; `checked` counts bodies that look right.
double render_all(const Site& site, std::atomic<int>& checked) {
    std::atomic<std::size_t> next{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            const vexa::Args args;
            for (std::size_t i = next++; i < site.posts.size(); i = next++) {
                auto out = vpc::render::post_serialize::serialize_post_for_vexa_filesystem(site.engine, site.posts[i],
                                                                                           true, args);
                if (!out) continue;
                const auto* html = out->find("content_html");
                if (html && html->is_string() && html->as_string().find(" width=\"3") != std::string::npos &&
                    html->as_string().find("syn-") != std::string::npos) {
                    ++checked;
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds for one hugo build; `pages` is the page count hugo reports.
double hugo_build(const fs::path& root, int& pages) {
    base::proc::Command cmd;
    cmd.argv = {"hugo", "--renderToMemory", "--source", root.string(), "--contentDir", (root / "content").string()};
    cmd.env = {{"GOMAXPROCS", std::to_string(kThreads)}, {"HUGO_NUMWORKERMULTIPLIER", "1"}};
    const auto t0 = std::chrono::steady_clock::now();
    auto out = base::proc::run(cmd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pages = 0;
    if (!out || !out->success()) return seconds;
    const auto at = out->out.find("Pages");
    if (at != std::string::npos) {
        const auto bar = out->out.find('|', at);
        if (bar != std::string::npos) pages = std::atoi(out->out.c_str() + bar + 1);
    }
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    char tmpl[] = "/tmp/quillo-bench-post-content-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    generate(root);
    const Site site = open_site(root);

    std::atomic<int> checked{0};
    render_all(site, checked);
    int pages = 0;
    hugo_build(root, pages);
    if (checked != kNotes || pages < kNotes) {
        std::printf("unexpected answers: %d of %d bodies with sized images and highlighting; hugo reported %d pages\n",
                    checked.load(), kNotes, pages);
        fs::remove_all(root);
        return 1;
    }

    std::vector<double> ours, hugo, ratio;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        checked = 0;
        if (r % 2 == 0) {
            a = render_all(site, checked);
            b = hugo_build(root, pages);
        } else {
            b = hugo_build(root, pages);
            a = render_all(site, checked);
        }
        ours.push_back(kNotes / a);
        hugo.push_back(kNotes / b);
        ratio.push_back(b / a);
    }
    std::printf("post bodies per second, %d notes on %d threads, %d rounds (medians)\n", kNotes, kThreads, rounds);
    std::printf("  serialize_post_for_vexa_filesystem  %10.0f /s\n", median(ours));
    std::printf("  hugo --renderToMemory               %10.0f /s\n", median(hugo));
    std::printf("  ratio (ours / hugo)                 %10.2f  (goal >= 1)\n", median(ratio));
    fs::remove_all(root);
    return 0;
}
