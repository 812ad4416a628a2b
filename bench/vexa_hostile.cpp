// Hostile templates, each at size n and 4n: loops nested two deep over ranges that print text or
// nothing, loops of filter calls, a macro that loops, loops over a long text, and work that
// steps measure badly (a range built on every iteration). Prints the time of one render with the
// default limits and the error it ended with, which should be the render budget's (or the
// output limit's) well within two seconds whatever n is.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vexa/vexa.hpp"

using Clock = std::chrono::steady_clock;

namespace {

struct Case {
    const char* name;
    // The templates for size n; the one named "t" is rendered.
    std::vector<std::pair<std::string, std::string>> (*make)(std::size_t n);
};

std::string nested(std::size_t n, const std::string& body) {
    const std::string range = "range(end=" + std::to_string(n) + ")";
    return "{% for i in " + range + " %}{% for j in " + range + " %}" + body + "{% endfor %}{% endfor %}";
}

const Case cases[] = {
    {"nested loops printing x",
     [](std::size_t n) { return std::vector<std::pair<std::string, std::string>>{{"t", nested(n, "x")}}; }},
    {"nested loops printing nothing",
     [](std::size_t n) { return std::vector<std::pair<std::string, std::string>>{{"t", nested(n, "")}}; }},
    {"nested loops of filter calls",
     [](std::size_t n) {
         return std::vector<std::pair<std::string, std::string>>{{"t", nested(n, "{% set x = j | as_str | upper %}")}};
     }},
    {"a macro looping",
     [](std::size_t n) {
         return std::vector<std::pair<std::string, std::string>>{
             {"m", "{% macro spin() %}" + nested(n, "") + "{% endmacro spin %}"},
             {"t", "{% import \"m\" as m %}{{ m::spin() }}"}};
     }},
    {"loops over a 1 MiB text",
     [](std::size_t n) {
         return std::vector<std::pair<std::string, std::string>>{
             {"t",
              "{% set_global s = \"0123456789abcdef\" %}{% for i in range(end=16) %}{% set_global s = s ~ s "
              "%}{% endfor %}{% for i in range(end=" +
                  std::to_string(n) + ") %}{% for c in s %}{% break %}{% endfor %}{% endfor %}"}};
     }},
    {"a range built per iteration",
     [](std::size_t n) {
         return std::vector<std::pair<std::string, std::string>>{
             {"t", "{% for i in range(end=" + std::to_string(n) + ") %}{% set r = range(end=" + std::to_string(n) +
                       ") %}{% endfor %}"}};
     }},
};

}  // namespace

int main() {
    const vexa::RenderLimits defaults;
    std::printf("default budget: %llu steps, %lld ms of processor time\n",
                static_cast<unsigned long long>(defaults.max_steps),
                static_cast<long long>(defaults.max_cpu_time.count()));
    std::printf("%-32s %10s %10s  %s\n", "case", "n", "ms", "ended with");
    for (const auto& c : cases) {
        for (std::size_t n : {std::size_t{250000}, std::size_t{1000000}}) {
            vexa::Vexa engine;
            if (auto added = engine.add_raw_templates(c.make(n)); !added) {
                std::printf("%-32s %10zu: %s\n", c.name, n, added.error().display_chain().c_str());
                continue;
            }
            const auto start = Clock::now();
            auto out = engine.render("t", vexa::Context());
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::string ended =
                out ? "rendered " + std::to_string(out->size()) + " bytes" : out.error().display_chain();
            if (ended.size() > 110) ended = ended.substr(0, 110) + "...";
            std::printf("%-32s %10zu %10.0f  %s\n", c.name, n, ms, ended.c_str());
        }
    }
    return 0;
}
