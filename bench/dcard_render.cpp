// Content cards of one post: 20 template cards and 20 card-script cards rendered in parallel as
// tasks of the publishing runtime beside one after another on the calling thread, in the same run
// with rounds taking turns; medians, their ratio and the cost of one card script are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/render/post_dcard.hpp"
#include "vexa/vexa.hpp"

namespace {

namespace vpc = vantle_publish_core;
using vpc::render::post_dcard::PreparedDcardJob;

constexpr int kEach = 20;

struct Holder {
    std::shared_ptr<const vexa::Vexa> vexa;
    base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const { return vexa; }
};

std::shared_ptr<vpc::engine::PublishEngine> make_engine() {
    auto engine = std::make_shared<vpc::engine::PublishEngine>(nullptr, nullptr,
                                                               std::make_shared<const vpc::site::SiteConfig>());
    auto te = std::make_shared<vexa::Vexa>();
    std::map<std::string, std::string> templates = {
        {"cards/stat.dcard.html",
         "<div class=\"stat\">\n  <!-- a stat -->\n  <h3>{{ title }}</h3>\n  <ul>{% for v in values %}<li>{{ v * 2 }}</li>{% endfor %}</ul>\n</div>"},
        {"cards/calc.dcard.js",
         "let s = 0; for (let i = 0; i < args.n; i++) { s += Math.sqrt(i); } '<b>' + args.title + ' ' + s.toFixed(2) + '</b>'"},
    };
    (void)te->add_raw_templates(templates);
    engine->set_tpls(Holder{te});
    return engine;
}

std::vector<PreparedDcardJob> post_jobs() {
    std::vector<PreparedDcardJob> jobs;
    for (int i = 0; i < kEach; ++i) {
        std::string values;
        for (int v = 0; v < 50; ++v) values += (v ? ", " : "") + std::to_string(v + i);
        jobs.push_back({"stat", "title: Stat " + std::to_string(i) + "\nvalues: [" + values + "]\n", "yaml",
                        static_cast<base::html::NodeId>(2 * i + 1)});
        jobs.push_back({"calc", "title: Calc " + std::to_string(i) + "\nn: 200000\n", "yaml",
                        static_cast<base::html::NodeId>(2 * i + 2)});
    }
    return jobs;
}

double seconds_of(const std::function<std::size_t()>& run, std::size_t& cards) {
    const auto t0 = std::chrono::steady_clock::now();
    cards = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    const auto engine = make_engine();
    const auto jobs = post_jobs();
    const vexa::Context base;
    std::vector<std::string> expected;
    const auto sequential = [&]() -> std::size_t {
        auto out = vpc::render::post_dcard::render_prepared_jobs_sequential(jobs, *engine, base, "/p.md");
        if (!out) return 0;
        expected.clear();
        for (auto& r : *out) expected.push_back(r.html);
        return out->size();
    };
    const auto parallel = [&]() -> std::size_t {
        auto out = vpc::render::post_dcard::render_prepared_jobs_parallel(jobs, engine, base, "/p.md");
        if (!out || out->size() != expected.size()) return 0;
        for (std::size_t i = 0; i < out->size(); ++i) {
            if ((*out)[i].html != expected[i]) return 0;
        }
        return out->size();
    };

    std::size_t cards = 0;
    seconds_of(sequential, cards);
    if (cards != jobs.size()) {
        std::printf("unexpected answers: %zu of %zu cards rendered one after another\n", cards, jobs.size());
        return 1;
    }
    std::vector<double> seq, par, ratio, script;
    for (int r = 0; r < rounds; ++r) {
        std::size_t a_cards = 0, b_cards = 0;
        double a, b;
        if (r % 2 == 0) {
            a = seconds_of(sequential, a_cards);
            b = seconds_of(parallel, b_cards);
        } else {
            b = seconds_of(parallel, b_cards);
            a = seconds_of(sequential, a_cards);
        }
        if (a_cards != jobs.size() || b_cards != jobs.size()) {
            std::printf("unexpected answers in round %d: %zu and %zu of %zu cards\n", r, a_cards, b_cards, jobs.size());
            return 1;
        }
        seq.push_back(a);
        par.push_back(b);
        ratio.push_back(a / b);
        const auto t0 = std::chrono::steady_clock::now();
        auto one = vpc::render::dcard::dcard_replacement(*engine, "title: One\nn: 200000\n", "calc", "yaml", nullptr);
        script.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!one) return 1;
    }
    std::printf("one post with %d template cards and %d card-script cards, %d rounds (medians)\n", kEach, kEach, rounds);
    std::printf("  one after another   %9.2f ms\n", median(seq) * 1e3);
    std::printf("  parallel            %9.2f ms\n", median(par) * 1e3);
    std::printf("  ratio               %9.2f x  (goal >= 3)\n", median(ratio));
    std::printf("  one card script     %9.2f ms (fresh global, 200,000 loop steps)\n", median(script) * 1e3);
    return 0;
}
