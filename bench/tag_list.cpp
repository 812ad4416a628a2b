// Tags in a note's front matter, each shape at n and 4n: the time of parse_markdown_post on a note
// whose front matter lists them (medians over interleaved rounds) and the ratio (about 4 when the
// time is linear). Usage: bench_tag_list [--rounds N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vantle_publish_core/post_parse.hpp"

using Clock = std::chrono::steady_clock;
namespace pp = vantle_publish_core::post_parse;

namespace {

// A front matter with the tags `tag(0)` ... `tag(n - 1)`, one per line.
std::string note_with_tags(std::size_t n, std::string (*tag)(std::size_t)) {
    std::string s = "---\ntitle: Tags\ntags:\n";
    for (std::size_t i = 0; i < n; ++i) s += "  - \"" + tag(i) + "\"\n";
    return s + "---\n\nBody.\n";
}

struct Shape {
    const char* name;
    std::size_t n;
    std::string (*tag)(std::size_t);
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double time_ms(const std::string& source, std::size_t& tags) {
    pp::MarkdownPostInput in;
    in.source = source;
    in.logical_path = "/tags.md";
    in.default_title = "tags";
    const auto start = Clock::now();
    auto post = pp::parse_markdown_post(in);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    tags = post ? post->tags.size() : 0;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));
    const Shape shapes[] = {
        {"distinct tags", 25000, [](std::size_t i) { return "tag-" + std::to_string(i); }},
        {"distinct two-level tags", 25000,
         [](std::size_t i) { return "group-" + std::to_string(i % 100) + "/tag-" + std::to_string(i); }},
        {"one tag repeated", 25000, [](std::size_t) { return std::string("Same/Tag"); }},
    };
    std::printf("%-26s %8s %12s %12s %7s %10s %10s\n", "shape", "n", "n ms", "4n ms", "ratio", "tags n", "tags 4n");
    for (const Shape& s : shapes) {
        const std::string small = note_with_tags(s.n, s.tag), large = note_with_tags(4 * s.n, s.tag);
        std::vector<double> t[2];
        std::size_t tags[2] = {};
        for (int r = 0; r < rounds; ++r) {
            t[0].push_back(time_ms(small, tags[0]));
            t[1].push_back(time_ms(large, tags[1]));
        }
        const double a = median(t[0]), b = median(t[1]);
        std::printf("%-26s %8zu %12.2f %12.2f %7.2f %10zu %10zu\n", s.name, s.n, a, b, b / a, tags[0], tags[1]);
        std::fflush(stdout);
    }
    std::printf("(medians of %d rounds; n and 4n interleaved)\n", rounds);
}
