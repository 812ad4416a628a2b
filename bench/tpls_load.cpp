// Template folder loading: a generated theme of 300 templates (a layout, partials that are
// included, macro files that are imported, pages that extend the layout) loaded into a ready
// engine (toolkit functions, rewrites) beside Jinja2 loading and compiling the same theme in its
// own syntax (bench/tpls_load_jinja2.py), rounds alternating, both rates and the median ratio
// printed; one page rendered by each side must come out the same. Then the cost of `try_vexa`
// on the live engine holder, alone and while a writer keeps swapping the engine.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "peer_output.hpp"
#include "tpls/text/tpl_dir_source.hpp"
#include "tpls/vexa/shared_vexa.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int partials = 30;
constexpr int macro_files = 20;
// Fills the theme up to 300 files: 300 - 1 layout - 30 partials - 20 macro files leaves 249 pages.
// The number 300 is repeated in the checks and the printed rates in main.
constexpr int pages = 300 - 1 - partials - macro_files;

// Holds the two places where the template languages differ, so that make_theme can write both
// themes from the same text. The lambdas below capture nothing, which lets them convert to these
// plain function pointers.
struct Syntax {
    std::string (*end_macro)(const std::string& name);
    std::string (*call)(const std::string& module, const std::string& macro);
};

// For the macro card_000 imported as m this gives {% endmacro card_000 %} and m::card_000; the
// Jinja2 variant below gives {% endmacro %} and m.card_000.
const Syntax ours{[](const std::string& name) { return "{% endmacro " + name + " %}"; },
                  [](const std::string& module, const std::string& macro) { return module + "::" + macro; }};
const Syntax jinja{[](const std::string&) { return std::string("{% endmacro %}"); },
                   [](const std::string& module, const std::string& macro) { return module + "." + macro; }};

// Pads to three digits, so 7 becomes "007". File names and the references to them both go through
// here and therefore match.
std::string num(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", i);
    return buf;
}

// The temporary stream closes at the end of the statement, so the file is complete before a loader
// reads it. Binary mode keeps line ends the same on both sides.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Writes the whole theme below root. Pages extend the layout, import one macro file and include
// one partial; the layout itself includes p_000. Page i uses macro file i % 20 and partial i % 30,
// so page_037 refers to m_017 and p_007, and each reference hits an existing file.
void make_theme(const fs::path& root, const Syntax& syntax) {
    write(root / "base.html", R"(<!DOCTYPE html>
<html>
<head><title>{% block title %}{{ title }}{% endblock title %}</title></head>
<body>
{% include "partials/p_000.html" %}
<main>{% block content %}{% endblock content %}</main>
<footer>{% block footer %}{{ title | lower }}{% endblock footer %}</footer>
</body>
</html>
)");
    // With the items a and b, partial 000 renders two links with " | " between them and none after
    // the last, which exercises loop.last and the filters.
    for (int i = 0; i < partials; ++i) {
        write(root / ("partials/p_" + num(i) + ".html"),
              "<nav class=\"n" + num(i) + "\">{% for item in items %}<a href=\"/" + num(i) +
                  "/{{ item }}\">{{ item | upper }}</a>{% if not loop.last %} | {% endif %}{% endfor %}</nav>\n");
    }
    for (int i = 0; i < macro_files; ++i) {
        std::string text;
        // Each file defines three macros with the file number in their names, so all 60 names
        // differ.
        for (const char* name : {"card", "badge", "list"}) {
            const std::string macro = std::string(name) + "_" + num(i);
            text += "{% macro " + macro + "(label, items, cls=\"c\") %}<div class=\"{{ cls }}\">{{ label }}" +
                    "{% for x in items %}<span>{{ loop.index }}:{{ x }}</span>{% endfor %}" +
                    "{% if items | length > 1 %}many{% else %}few{% endif %}</div>" + syntax.end_macro(macro) + "\n";
        }
        write(root / ("macros/m_" + num(i) + ".html"), text);
    }
    for (int i = 0; i < pages; ++i) {
        const std::string m = num(i % macro_files);
        std::string text = "{% extends \"base.html\" %}\n{% import \"macros/m_" + m + ".html\" as m %}\n";
        text += "{% block title %}Page " + num(i) + " of {{ title }}{% endblock title %}\n";
        text += "{% block content %}\n{% include \"partials/p_" + num(i % partials) + ".html\" %}\n";
        // card leaves cls out and so takes the default "c", while badge below passes its own; the
        // rendered page covers both ways of binding the argument.
        text += "{{ " + syntax.call("m", "card_" + m) + "(label=title, items=items) }}\n";
        text += "{{ " + syntax.call("m", "badge_" + m) + "(label=\"b\", items=items, cls=\"badge\") }}\n";
        text += "{% set total = items | length %}{% if total > 1 %}<p>{{ total }} items</p>{% endif %}\n";
        text += "{% endblock content %}\n";
        write(root / ("page_" + num(i) + ".html"), text);
    }
}

// Averages the two middle values for an even count, so changing `rounds` to an even number still
// gives a true median. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Loads the folder from scratch on each call and ends the program on an error, so a failed load is
// never counted as a fast one.
tpls::text::LoadedTpls load(const fs::path& root) {
    auto loaded = tpls::text::TplDirSource(root.string()).load_with_assets(std::nullopt, nullptr);
    if (!loaded) bench_support::die("tpls_load", loaded.error().display_chain());
    return std::move(*loaded);
}

// Nanoseconds per `try_vexa` over `calls` calls.
double try_vexa_ns(const tpls::vexa::SharedVexa& holder, int calls) {
    // Adding up the template counts keeps the fetched engine in use inside the loop. A sum of zero
    // means that only empty engines were seen, and the function then returns -1 instead of a time.
    const auto start = Clock::now();
    std::size_t seen = 0;
    for (int i = 0; i < calls; ++i) {
        seen += holder.try_vexa().value()->templates.size();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    return seen ? ns : -1;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "quillo-bench-tpls-load";
    // The folder name is fixed, so files left by an interrupted run could still be there and would
    // be loaded along with the new theme.
    fs::remove_all(dir);
    make_theme(dir / "ours", ours);
    make_theme(dir / "jinja", jinja);
    const std::string script = std::string(QUILLO_BENCH_DIR) + "/tpls_load_jinja2.py";

    // This untimed load confirms the template count, renders the reference page, and later
    // supplies the engine and shared context for the try_vexa part.
    auto first = load(dir / "ours");
    if (first.vexa.templates.size() != 300)
        bench_support::die("tpls_load", "loaded templates: " + std::to_string(first.vexa.templates.size()));
    auto context = ::vexa::Context::from_value(base::json::Value(base::json::Object{
        {"title", base::json::Value("T")},
        {"items", base::json::Value(base::json::Array{base::json::Value("a"), base::json::Value("b")})}}));
    // The peer must reproduce this page byte for byte. page_000 passes through the layout, a
    // partial, two macros and the filters, so a difference in any of them shows.
    auto page = first.vexa.render("page_000.html", *context);
    if (!page) bench_support::die("tpls_load", page.error().display_chain());

    constexpr int rounds = 7;
    constexpr double seconds = 1.0;
    std::vector<double> our_rates, their_rates, ratios;
    const fs::path peer_page = dir / "jinja-page.html";
    // Loads until a second has passed, then reads the clock again, so the load that overran is
    // counted together with its time: 41 loads in 1.02 s give 40.2 per second.
    auto ours_rate = [&] {
        int count = 0;
        const auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            load(dir / "ours");
            ++count;
        }
        return count / std::chrono::duration<double>(Clock::now() - start).count();
    };
    // Runs the Python script for the same number of seconds and parses its one-line result. The
    // rate counts only if the peer also loaded 300 templates and the page it wrote equals ours.
    auto their_rate = [&] {
        const std::string out = bench_support::peer_output(
            "tpls_load", {"python3", script, (dir / "jinja").string(), std::to_string(seconds), peer_page.string()});
        int templates = 0;
        double theirs = 0;
        if (std::sscanf(out.c_str(), "templates=%d loads_per_second=%lf", &templates, &theirs) != 2 ||
            templates != 300) {
            bench_support::die("tpls_load", "unexpected peer output: " + out);
        }
        std::ifstream in(peer_page, std::ios::binary);
        const std::string peer_html((std::istreambuf_iterator<char>(in)), {});
        if (peer_html != *page) bench_support::die("tpls_load", "pages differ:\n" + *page + "\n----\n" + peer_html);
        return theirs;
    };
    for (int round = 0; round < rounds; ++round) {
        // Who goes first alternates, so that neither side always runs on the other's leftovers.
        double rate = 0, theirs = 0;
        if (round % 2 == 0) {
            rate = ours_rate();
            theirs = their_rate();
        } else {
            theirs = their_rate();
            rate = ours_rate();
        }
        our_rates.push_back(rate);
        their_rates.push_back(theirs);
        // A ratio of rates, so a value above 1 means that our loader is the faster one.
        ratios.push_back(rate / theirs);
    }
    std::printf("%-26s %12s %14s\n", "loading 300 templates", "loads/s", "templates/s");
    std::printf("%-26s %12.1f %14.0f\n", "ours (TplDirSource)", median(our_rates), median(our_rates) * 300);
    std::printf("%-26s %12.1f %14.0f\n", "jinja2 (FileSystemLoader)", median(their_rates), median(their_rates) * 300);
    std::printf("ratio ours / jinja2: %.2f (median over %d interleaved rounds of %.0f s)\n", median(ratios), rounds,
                seconds);

    tpls::vexa::SharedVexa holder;
    holder.init(first.vexa, first.shared_context);
    const double alone = try_vexa_ns(holder, 2'000'000);
    // The writer installs prepared engines (moved in), so it swaps as fast as the slot allows.
    std::vector<::vexa::Vexa> prepared(2000);
    // The engines are built before the writer starts, so its loop spends its time on installing
    // them. Each holds one template, so a read that finds one still adds to `seen`.
    for (auto& engine : prepared) {
        std::vector<std::pair<std::string, std::string>> one = {{"page", "p"}};
        if (!engine.add_raw_templates(one)) bench_support::die("tpls_load", "small engine");
    }
    std::atomic<bool> writing{true};
    // The lambda owns a copy of the holder, and `mutable` lets it call init on that copy. prepared
    // and first are captured by reference and must stay alive until the join.
    std::thread writer([&, writer_holder = holder]() mutable {
        for (auto& engine : prepared) writer_holder.init(std::move(engine), first.shared_context);
        writing = false;
    });
    std::size_t calls = 0, seen = 0;
    const auto start = Clock::now();
    // Relaxed order is enough because the flag only ends the loop and guards no other data; the
    // join below does the synchronizing.
    while (writing.load(std::memory_order_relaxed)) {
        seen += holder.try_vexa().value()->templates.size();
        ++calls;
    }
    // If the writer finished before the first read, calls is 0. The max avoids dividing by it, and
    // the check for `seen` after the join then ends the program.
    const double contended = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                             static_cast<double>(std::max<std::size_t>(calls, 1));
    // The join must come before the end of main, since destroying a thread that is still joinable
    // terminates the program.
    writer.join();
    if (seen == 0) bench_support::die("tpls_load", "no engine seen");
    // prepared.size() is the number of swaps: the engines were moved from, but the vector still
    // has its 2000 elements.
    std::printf("try_vexa: %.1f ns alone, %.1f ns while a writer swapped the engine %zu times (%zu reads)\n", alone,
                contended, prepared.size(), calls);
    fs::remove_all(dir);
}
