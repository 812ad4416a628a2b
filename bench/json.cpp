// JSON: a ~2 MiB request body read into a typed form versus nlohmann-json parsing it into
// a document, and the writer quoting large strings versus nlohmann-json's dump.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"

namespace bench_forms {

namespace form = base::json::form;

struct MatchedPosition {
    std::uint64_t start = 0, end = 0;
    bool replace = false, exclude = false;
};
// The reader picks the record by overload: type_identity carries the type without needing a value,
// and argument-dependent lookup finds this function in the namespace of the type. It must
// therefore stay in bench_forms beside the struct. The static record is built once and shared by
// all reads.
const form::Record<MatchedPosition>& form_record(std::type_identity<MatchedPosition>) {
    static const form::Record<MatchedPosition> r{"MatchedPosition",
                                                 {
                                                     form::required<&MatchedPosition::start>("start"),
                                                     form::required<&MatchedPosition::end>("end"),
                                                     form::required<&MatchedPosition::replace>("replace"),
                                                     form::required<&MatchedPosition::exclude>("exclude"),
                                                 }};
    return r;
}

struct MatchFile {
    std::string path;
    std::optional<std::vector<MatchedPosition>> matched;
};
const form::Record<MatchFile>& form_record(std::type_identity<MatchFile>) {
    static const form::Record<MatchFile> r{"MatchFile",
                                           {
                                               form::required<&MatchFile::path>("path"),
                                               form::defaulted<&MatchFile::matched>("matched"),
                                           }};
    return r;
}

// The nested types resolve through their own form_record overloads, so reading one ReplaceForm
// also fills its files and their positions.
struct ReplaceForm {
    std::string work_dir, keyword;
    std::optional<std::string> replaced;
    std::vector<MatchFile> files;
};
const form::Record<ReplaceForm>& form_record(std::type_identity<ReplaceForm>) {
    static const form::Record<ReplaceForm> r{"ReplaceForm",
                                             {
                                                 form::required<&ReplaceForm::work_dir>("workDir"),
                                                 form::required<&ReplaceForm::keyword>("keyword"),
                                                 form::defaulted<&ReplaceForm::replaced>("replaced"),
                                                 form::required<&ReplaceForm::files>("files"),
                                             }};
    return r;
}

struct WriteFileForm {
    std::string work_dir, path, content;
    std::optional<bool> maintain_frontmatter;
};
// The strings are the keys in the JSON, in camel case, and are tied to the snake case members
// here; a change to either a key or write_body must be matched in the other.
const form::Record<WriteFileForm>& form_record(std::type_identity<WriteFileForm>) {
    static const form::Record<WriteFileForm> r{
        "WriteFileForm",
        {
            form::required<&WriteFileForm::work_dir>("workDir"),
            form::required<&WriteFileForm::path>("path"),
            form::required<&WriteFileForm::content>("content"),
            form::defaulted<&WriteFileForm::maintain_frontmatter>("maintainFrontmatter"),
        }};
    return r;
}

}  // namespace bench_forms

namespace {

// 2,097,152 - 4,096 = 2,093,056 bytes, a little under 2 MiB. It bounds the raw text and the point
// where replace_body stops adding files, not the exact size of a finished body.
constexpr std::size_t target_size = 2 * 1024 * 1024 - 4096;

// Markdown-like text with quotes, line feeds and some non-ASCII letters.
std::string note_text(std::size_t size) {
    static const std::string line =
        "Das \"Café\" am Ufer — a line of notes with [[links]], `code` and a tab\there/there.\n";
    std::string out;
    while (out.size() < size) out += line;
    // The cut is by bytes and could split a multibyte character. Here it doesn't: a line has 85
    // bytes, 24,624 whole lines make 2,093,040, and the 16 bytes left end at the U of Ufer.
    // Recheck this after changing the line or the size, since nlohmann_write has to parse the text
    // as valid UTF-8.
    out.resize(size);
    return out;
}

// Many small values: short strings, numbers and booleans in nested arrays, in contrast to the
// single large string of write_body.
std::string replace_body() {
    std::string body;
    base::json::Writer w(body);
    w.begin_object();
    w.key("workDir").string("/Users/someone/Notes");
    w.key("keyword").string("caf\xc3\xa9");
    // ReplaceForm has no field for this key, so the form reader must get past a nested value that
    // it doesn't store, while nlohmann-json builds it into the document.
    w.key("unknownKey").begin_object().key("nested").begin_array().u64(1).string("x").end_array().end_object();
    w.key("files").begin_array();
    // The writer appends straight to body, so its size can steer the loop. The check comes before
    // each file, so the body passes the target by less than one file object plus the closing
    // brackets.
    for (std::size_t i = 0; body.size() < target_size; ++i) {
        w.begin_object();
        w.key("path").string("journal/2024/entry-" + std::to_string(i) + " caf\xc3\xa9.md");
        w.key("matched").begin_array();
        for (std::uint64_t m = 0; m < 8; ++m) {
            w.begin_object();
            // File 2, position 3 gives start 2 * 100 + 3 * 7 = 221 and end 225, and replace is
            // true because 3 % 3 is 0.
            w.key("start").u64(i * 100 + m * 7);
            w.key("end").u64(i * 100 + m * 7 + 4);
            w.key("replace").boolean(m % 3 == 0);
            w.key("exclude").boolean(false);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return body;
}

std::string write_body() {
    std::string body;
    base::json::Writer w(body);
    w.begin_object();
    w.key("workDir").string("/Users/someone/Notes");
    w.key("path").string("big.md");
    // Quoting adds a backslash for the two quotes, the tab and the line feed of each line, so the
    // body ends up larger than target_size.
    w.key("content").string(note_text(target_size));
    w.key("maintainFrontmatter").boolean(true);
    w.end_object();
    return body;
}

// Built on first use and then shared by both benchmarks of the pair, so they read identical bytes.
// main asks for the sizes before the benchmarks run, which keeps the building out of the timings.
const std::string& replace_input() {
    static const std::string s = replace_body();
    return s;
}
const std::string& write_input() {
    static const std::string s = write_body();
    return s;
}

void form_replace(benchmark::State& state) {
    const std::string& body = replace_input();
    for (auto _ : state) {
        auto form = base::json::form::read<bench_forms::ReplaceForm>(body);
        // A refused body marks the run as an error, and RatioReporter then leaves it out of the
        // ratios, so a quick refusal can't pass for a fast read.
        if (!form) state.SkipWithError("refused");
        benchmark::DoNotOptimize(form);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void nlohmann_replace(benchmark::State& state) {
    const std::string& body = replace_input();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(body);
        // The document is freed at the end of each pass, inside the timed loop, just as the form
        // is in form_replace.
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void form_write(benchmark::State& state) {
    const std::string& body = write_input();
    for (auto _ : state) {
        auto form = base::json::form::read<bench_forms::WriteFileForm>(body);
        if (!form) state.SkipWithError("refused");
        benchmark::DoNotOptimize(form);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void nlohmann_write(benchmark::State& state) {
    const std::string& body = write_input();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void writer_quote(benchmark::State& state) {
    const std::string text = note_text(target_size);
    std::string out;
    for (auto _ : state) {
        // append_quoted adds to the string, so without clearing it the output would grow with
        // every pass.
        out.clear();
        base::json::append_quoted(out, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_quote(benchmark::State& state) {
    const nlohmann::json text = note_text(target_size);
    std::string out;
    for (auto _ : state) {
        // No indentation, non-ASCII characters left as they are, and invalid UTF-8 replaced where
        // the default handler would throw. dump returns a new string each time, so its allocation
        // is part of the measured time.
        out = text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the unquoted text, as writer_quote does, so the two byte rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.get_ref<const std::string&>().size()));
}

// The function names become the benchmark names that print_ratios looks up, so renaming one means
// changing its pair there too.
BENCHMARK(form_replace)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_replace)->Unit(benchmark::kMillisecond);
BENCHMARK(form_write)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_write)->Unit(benchmark::kMillisecond);
BENCHMARK(writer_quote)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_quote)->Unit(benchmark::kMillisecond);

// Console output plus the time ratios of each pair.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Skips aggregates such as mean and median, and runs that reported an error. With
            // repetitions, a later run of the same name overwrites the earlier time.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        // The base class does the console output, so without this call the results would be
        // collected but not shown.
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        const std::pair<const char*, const char*> pairs[] = {
            {"form_replace", "nlohmann_replace"}, {"form_write", "nlohmann_write"}, {"writer_quote", "nlohmann_quote"}};
        for (const auto& [ours, theirs] : pairs) {
            auto a = times_.find(ours), b = times_.find(theirs);
            // A pair is dropped when either side has no time, for example because a filter left it
            // out, and when the divisor isn't positive.
            if (a == times_.end() || b == times_.end() || a->second <= 0) continue;
            // Their time over ours: 6 ms against 2 ms prints 3.00x, and a value below 1 means ours
            // was slower. Both sides of a pair must keep the same time unit, because the stored
            // times are in the unit of their benchmark.
            std::printf("%s vs %s: %.2fx faster\n", ours, theirs, b->second / a->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("request bodies: %zu and %zu bytes\n", replace_input().size(), write_input().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios need the times collected during the run, so they can be printed only after it.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
