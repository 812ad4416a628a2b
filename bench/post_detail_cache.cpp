// post_detail of a 50 KB note through the engine's post-detail cache: a hit beside a miss. A miss
// renders the note through the whole content pipeline (Markdown, highlighting, links) and stores
// it; it is forced by an exclude_tags value no earlier call used, which names no tag of the note,
// so the render does the same work every time. Both answers must carry the same content; rounds
// take turns and the medians of microseconds per call and of the miss/hit ratio are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/post_parse.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_detail.hpp"

namespace {

namespace fs = std::filesystem;
namespace vpc = vantle_publish_core;
using base::json::Value;
using Clock = std::chrono::steady_clock;

// One generated note is parsed into an index held by a PublishEngine, and hits and misses go
// through the same fetch_post_detail, differing only in their arguments. Repeating hit_args finds
// the entry its first call left, while miss_args takes a new number from a shared counter so that
// no two of its calls are equal. The content check has to run before the timing, because it also
// fills the entry that time_hits reads. After the rounds the engine's render counter must have
// grown by exactly the number of timed misses.
constexpr int kHits = 2000;
// Far fewer than the hits, because each miss renders the whole note: 20 in each of 7 rounds makes
// 140 renders, the growth checked after the loop.
constexpr int kMisses = 20;
constexpr int kRounds = 7;
constexpr std::string_view kPath = "/guide/long.md";

// About 50 KB of headings, paragraphs with links and emphasis, lists, tables and code.
std::string long_note() {
    std::string s = "---\ntitle: Long\ndate: 2024-01-02\ntags: [bench]\n---\n\n";
    // The size is tested before a section is added, so the note ends at or just past 51,200 bytes,
    // with whole sections only.
    for (int i = 0; s.size() < 50 * 1024; ++i) {
        const std::string n = std::to_string(i);
        s += "## Section " + n + "\n\n";
        s += "Paragraph " + n + " with *emphasis*, **strong text**, `inline code`, a [link](/guide/p" + n +
             ".html) and [another](https://example.com/?q=" + n +
             "). It goes on for a while so that the text "
             "has the length of real prose in a note.\n\n";
        s += "- first item " + n + "\n- second item with [a link](#section-" + n + ")\n- third item\n\n";
        s += "| a | b |\n|---|---|\n| " + n + " | cell |\n\n";
        s += "```cpp\nint f" + n + "(int a, int b) {\n    return a * b + " + n + ";  // product\n}\n```\n\n";
    }
    return s;
}

class FileReader final : public vpc::engine::ContentReader {
public:
    explicit FileReader(fs::path root) : root_(std::move(root)) {}
    base::Result<std::string> read_markdown(std::string_view logical_path) const override {
        // The leading slash has to go, because joining an absolute path onto root_ would replace
        // root_ altogether. "/guide/long.md" becomes root_/"guide/long.md". The path must not be
        // empty, since substr(1) throws on an empty view.
        std::ifstream in(root_ / std::string(logical_path.substr(1)), std::ios::binary);
        if (!in) return base::err::fail("cannot read " + std::string(logical_path));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path root_;
};

// The full render of the file-system site.
class FileExtensions final : public vpc::engine::RenderExtensions {
public:
    vexa::Result<std::optional<Value>> serialize_post_for_vexa(const std::shared_ptr<vpc::render::RenderSite>& engine,
                                                               const vpc::domain::SharedPost& post, bool full,
                                                               const vexa::Args& args) const override {
        auto out = vpc::render::post_serialize::serialize_post_for_vexa_filesystem(engine, *post, full, args);
        if (!out) return vexa::fail(vexa::Error::from_base(out.error()));
        // The first in_place builds the Result's value and the second the optional inside it, so
        // the Value is moved straight into place and the optional is engaged.
        return vexa::Result<std::optional<Value>>(std::in_place, std::in_place, std::move(*out));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }
};

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty; 7
// values give index 3, the true middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    test_support::TempDir root("quillo-bench-detail");
    const std::string text = long_note();
    // Lands at content/guide/long.md under the temporary folder, which is where a FileReader
    // rooted at content looks for the logical path.
    root.write("content" + std::string(kPath), text);
    vpc::post_parse::MarkdownPostInput note;
    note.logical_path = std::string(kPath);
    note.source = text;
    note.default_title = "long";
    note.content_mtime_ns = 1;
    note.content_size = static_cast<std::int64_t>(text.size());
    note.time_zone = base::time::Zone::utc();
    vpc::memory_index::snapshot::IndexRebuildInput in;
    in.posts.push_back(*vpc::post_parse::parse_markdown_post(note));
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    vpc::site::SiteConfig settings;
    settings.content_root = (root / "content").string();
    auto engine = std::make_shared<vpc::engine::PublishEngine>(index, std::make_shared<FileReader>(root / "content"),
                                                               std::make_shared<const vpc::site::SiteConfig>(settings));
    engine->set_extensions(std::make_shared<FileExtensions>());

    vexa::Args hit_args;
    hit_args.set("path", Value(std::string(kPath)));
    int misses = 0;
    // Captures the counter by reference. The content check uses "absent-0", and the timed calls
    // run from "absent-1" to "absent-140".
    auto miss_args = [&] {
        vexa::Args args;
        args.set("path", Value(std::string(kPath)));
        args.set("exclude_tags", Value("absent-" + std::to_string(misses++)));
        return args;
    };
    // An error, an absent detail and a detail without HTML all become an empty string, which the
    // size test below rejects.
    auto html_of = [](const vexa::Args& args, const std::shared_ptr<vpc::engine::PublishEngine>& e) {
        auto detail = vpc::render::vexa_funcs::fetch_post_detail(e, args);
        if (!detail || !*detail || !(*detail)->content_html()) return std::string();
        return std::string(*(*detail)->content_html());
    };
    const std::string first = html_of(hit_args, engine);
    // Evaluated left to right: the size floor of 40,960 bytes rules out an empty or cut-off
    // render, then a repeat of the same arguments and a call with new ones must both match it.
    if (first.size() < 40 * 1024 || first != html_of(hit_args, engine) || first != html_of(miss_args(), engine)) {
        std::fprintf(stderr, "a hit and a miss gave different content (%zu bytes)\n", first.size());
        return 1;
    }

    // Summing the sizes uses each result, so the timed calls cannot be dropped as unused work.
    std::size_t sink = 0;
    auto time_hits = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < kHits; ++i)
            sink += (*vpc::render::vexa_funcs::fetch_post_detail(engine, hit_args))->detail.as_object().size();
        // The clock is read once around the whole batch, so its own cost is spread over 2,000
        // calls.
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kHits;
    };
    auto time_misses = [&] {
        std::vector<vexa::Args> calls;
        // The arguments are built before the clock starts, which keeps string building out of the
        // miss time.
        for (int i = 0; i < kMisses; ++i) calls.push_back(miss_args());
        const auto t0 = Clock::now();
        for (const auto& args : calls)
            sink += (*vpc::render::vexa_funcs::fetch_post_detail(engine, args))->detail.as_object().size();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kMisses;
    };
    // Read after the content check, so the renders made there are not counted against the rounds.
    const std::uint64_t renders_before = engine->full_render_count();
    std::vector<double> hit_us, miss_us, ratio;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds time the hits first and odd rounds the misses, so neither side always gains
        // from what ran before it. The two lines after the timing map a and b back to their kinds.
        const bool hits_first = round % 2 == 0;
        const double a = hits_first ? time_hits() : time_misses();
        const double b = hits_first ? time_misses() : time_hits();
        const double hit = hits_first ? a : b;
        const double miss = hits_first ? b : a;
        hit_us.push_back(hit);
        miss_us.push_back(miss);
        // Each ratio pairs two times of the same round, so the printed median ratio may differ
        // from the ratio of the two medians.
        ratio.push_back(miss / hit);
    }
    if (engine->full_render_count() - renders_before != static_cast<std::uint64_t>(kRounds) * kMisses || sink == 0) {
        std::fprintf(stderr, "hits rendered or misses did not\n");
        return 1;
    }
    std::printf("post_detail of a %zu-byte note (%zu bytes of HTML):\n", text.size(), first.size());
    std::printf("  cache hit:  %.2f us per call\n", median(hit_us));
    std::printf("  cache miss: %.1f us per call (full content render)\n", median(miss_us));
    std::printf("  median ratio miss/hit: %.0f (goal >= 100)\n", median(ratio));
    return 0;
}
