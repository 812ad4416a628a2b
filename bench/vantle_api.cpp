// The `vantle` script API against a site of 10,000 posts: `posts` with a limit of 50 called from
// a render script beside the same theme function called from C++ with the same argument map
// (the request's page data and id included), and the round trip of an awaited `post_detail`
// whose detail is cached. Each round runs one render task of many calls and the same number of
// direct calls; rounds alternate, the answers of both sides are compared, per-call medians and
// their ratio (goal: the script at most 2 times the direct cost) are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render/factory.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/post_parse.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_funcs.hpp"

namespace {

namespace vpc = vantle_publish_core;
namespace jr = vpc::js_render;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kPosts = 10'000;
constexpr int kCalls = 200;
constexpr int kRounds = 7;

const char* script = R"JS(
export async function renderPage(name, data) {
  const id = data.request_id;
  let last;
  if (name === 'posts') {
    for (let i = 0; i < data.calls; i++) last = vantle.posts(id, {limit: 50});
  } else {
    for (let i = 0; i < data.calls; i++) last = await vantle.post_detail(id, {path: data.path});
  }
  return JSON.stringify(last);
}
export function renderDcard() { return ''; }
export function ping() {}
)JS";

std::vector<vpc::domain::PostItem> make_posts() {
    std::vector<vpc::domain::PostItem> posts;
    vpc::post_parse::MarkdownPostInput in;
    in.time_zone = base::time::Zone::utc();
    for (int i = 0; i < kPosts; ++i) {
        const std::string k = std::to_string(i);
        in.logical_path = "/f" + std::to_string(i % 100) + "/note-" + k + ".md";
        in.default_title = "Note " + k;
        in.source = "---\ntitle: Post Title " + k + "\ntags: [t" + std::to_string(i % 13) + "]\n---\n# Post " + k +
                    "\n\nSome text with more words.\n";
        posts.push_back(*vpc::post_parse::parse_markdown_post(in));
    }
    return posts;
}

// Full details of a fixed shape, made once per post and then served from the engine's cache.
class Details final : public vpc::engine::RenderExtensions {
public:
    vexa::Result<std::optional<Value>> serialize_post_for_vexa(const std::shared_ptr<vpc::render::RenderSite>&,
                                                               const vpc::domain::SharedPost& post, bool,
                                                               const vexa::Args&) const override {
        return std::optional<Value>(Value::object({{"path", Value(post->logical_path)},
                                                   {"title", Value(post->title)},
                                                   {"content_html", Value(std::string(2000, 'x'))}}));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per call of one script round, and its answer.
std::pair<double, Value> script_round(const jr::JsRenderPool& pool, const std::string& name, base::json::Object data) {
    const auto start = Clock::now();
    auto out = pool.render_sync(jr::TaskMeta{name, std::move(data)});
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCalls;
    if (!out || !*out) {
        std::fprintf(stderr, "script round failed: %s\n", out ? out->error().display().c_str() : "no answer");
        std::exit(1);
    }
    auto answer = base::json::parse(**out);
    if (!answer) {
        std::fprintf(stderr, "script answer is no JSON\n");
        std::exit(1);
    }
    return {us, std::move(*answer)};
}

// The same calls from C++: the argument map the script side builds, the theme function's answer.
template <class F>
std::pair<double, Value> direct_round(const F& function, const vexa::Args& args) {
    Value last;
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        auto out = function.call(args);
        if (!out) {
            std::fprintf(stderr, "direct call failed: %s\n", out.error().display_chain().c_str());
            std::exit(1);
        }
        last = std::move(*out);
    }
    return {std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCalls, std::move(last)};
}

// The stored page data of a script task: its data with the request id it was given.
vexa::Args script_args(const base::json::Object& data, base::json::Object own) {
    for (const auto& [key, value] : data) own.insert_or_assign(key, value);
    own.insert_or_assign("request_id", Value("bench-request"));
    own.insert_or_assign("__request_id", Value("bench-request"));
    vexa::Args args;
    for (auto& [key, value] : own) args.set(key, std::move(value));
    return args;
}

void compare(const Value& script, const Value& direct, const char* what) {
    if (script == direct) return;
    std::fprintf(stderr, "%s: the script's answer differs from the direct one\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "quillo-bench-vantle-api";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "render.js") << script;

    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    vpc::memory_index::snapshot::IndexRebuildInput in;
    in.posts = make_posts();
    index->reset_posts(std::move(in));
    vpc::site::SiteConfig settings;
    settings.work_dir = dir.string();
    auto engine = std::make_shared<vpc::engine::PublishEngine>(index, nullptr,
                                                               std::make_shared<const vpc::site::SiteConfig>(settings));
    engine->set_extensions(std::make_shared<Details>());
    auto pool = jr::JsRenderPool::with_limits(1, dir / "render.js", jr::vantle_boot_hook(engine), 1, 1);
    if (!pool) {
        std::fprintf(stderr, "pool failed: %s\n", pool.error().display_chain().c_str());
        return 1;
    }

    const base::json::Object posts_data{{"title", Value("Index")}, {"calls", Value(kCalls)}};
    const vpc::render::vexa_funcs::FuncPosts posts(engine);
    const vexa::Args posts_args = script_args(posts_data, {{"limit", Value(50)}});
    const std::string detail_path = "/f7/note-7.md";
    const base::json::Object detail_data{
        {"title", Value("Post")}, {"calls", Value(kCalls)}, {"path", Value(detail_path)}};
    const vpc::render::vexa_funcs::FuncPostDetail detail(engine);
    const vexa::Args detail_args = script_args(detail_data, {{"path", Value(detail_path)}});
    (void)script_round(**pool, "posts", posts_data);
    (void)script_round(**pool, "detail", detail_data);  // the detail is cached from here on

    std::vector<double> script_posts, direct_posts, ratios, script_detail, direct_detail;
    for (int round = 0; round < kRounds; ++round) {
        auto [s_us, s_answer] = script_round(**pool, "posts", posts_data);
        auto [d_us, d_answer] = direct_round(posts, posts_args);
        compare(s_answer, d_answer, "posts");
        script_posts.push_back(s_us);
        direct_posts.push_back(d_us);
        ratios.push_back(s_us / d_us);
        auto [sd_us, sd_answer] = script_round(**pool, "detail", detail_data);
        auto [dd_us, dd_answer] = direct_round(detail, detail_args);
        compare(sd_answer, dd_answer, "post_detail");
        script_detail.push_back(sd_us);
        direct_detail.push_back(dd_us);
        std::printf(
            "round %d: posts script %.1f us, direct %.1f us, ratio %.2f; post_detail script %.1f us, direct %.1f us\n",
            round + 1, s_us, d_us, ratios.back(), sd_us, dd_us);
    }
    std::printf("posts (50 of %d), per call: script %.1f us, direct %.1f us, median ratio (script / direct) %.2f\n",
                kPosts, median(script_posts), median(direct_posts), median(ratios));
    std::printf("post_detail on a cache hit, per awaited call: script %.1f us, direct %.1f us\n", median(script_detail),
                median(direct_detail));
    std::filesystem::remove_all(dir);
}
