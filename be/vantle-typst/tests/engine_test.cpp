#include "vantle_typst/engine.hpp"

#include "shared_engine.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/wait_for.hpp"

using namespace vantle_typst::engine;
using vantle_typst::testing::shared_engine;
using namespace std::chrono_literals;

namespace {

CompileJob job_of(std::string main, OutputFormat format = OutputFormat::Pdf) {
    CompileJob job;
    job.files.push_back({"main.typ", std::move(main)});
    job.format = format;
    return job;
}

std::uint32_t png_width(const std::string& png) {
    if (png.size() < 24) return 0;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
    return byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
}

// The fields of /proc/{pid}/stat after the program's name; empty once the process is gone.
std::istringstream stat_fields(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    const auto name_end = stat.rfind(')');
    return std::istringstream(name_end == std::string::npos ? std::string() : stat.substr(name_end + 1));
}

// The processor time a process has used, in clock ticks; 0 once it is gone.
long cpu_ticks(pid_t pid) {
    auto fields = stat_fields(pid);
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;  // state to cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// Gone, or dead and waiting for whoever adopted it to collect it.
bool ended(pid_t pid) {
    char state = 0;
    stat_fields(pid) >> state;
    return state == 0 || state == 'Z' || state == 'X';
}

// Runs for far longer than any time-out of these tests.
const char* const ENDLESS = "#for i in range(100000) { for j in range(100000) { } }\n";

}  // namespace

TEST(TypstEngine, VersionsAreThePinnedOnes) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto v = shared_engine().versions();
    ASSERT_TRUE(v.has_value()) << v.error().display_chain();
    EXPECT_EQ(v->typst, "0.14.2");
    EXPECT_EQ(v->compiler, "0.7.0");
    EXPECT_EQ(v->renderer, "0.7.0");
    EXPECT_EQ(v->typstyle, "0.14.4");
    EXPECT_EQ(v->mitex, "0.2.5");
    EXPECT_EQ(v->resvg, "2.6.2");
}

TEST(TypstEngine, FormatGivesTheFormattedTextOrTheInputWithItsSyntaxErrors) {
    SKIP_WITHOUT_TYPST_WORKER();
    struct Case {
        std::string in, text;
        bool formatted;
        std::vector<std::string> errors;
    } cases[] = {
        {"#let  x =  1\n= Title\n", "#let x = 1\n= Title\n", true, {}},
        {"#let y = (1,\n", "#let y = (1,\n", false, {"unclosed delimiter"}},
        {"#import \"b.typ\": z, a\n", "#import \"b.typ\": a, z\n", true, {}},
    };
    for (const auto& c : cases) {
        auto out = shared_engine().format(c.in);
        ASSERT_TRUE(out.has_value()) << out.error().display_chain();
        EXPECT_EQ(out->text, c.text) << c.in;
        EXPECT_EQ(out->formatted, c.formatted) << c.in;
        EXPECT_EQ(out->errors, c.errors) << c.in;
    }
}

TEST(TypstEngine, ConvertAnswersEachFormula) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto out = shared_engine().convert({"\\frac{a}{b}", "\\unknowncmd", "x^2"});
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    ASSERT_EQ(out->size(), 3u);
    ASSERT_TRUE((*out)[0].has_value());
    EXPECT_EQ(*(*out)[0], "frac(a ,b )");
    ASSERT_FALSE((*out)[1].has_value());
    EXPECT_EQ((*out)[1].error(), "error: unknown command: \\unknowncmd");
    EXPECT_TRUE((*out)[2].has_value());
}

TEST(TypstEngine, DeeplyNestedTextFailsThatJobAndLeavesTheWorkerWhole) {
    SKIP_WITHOUT_TYPST_WORKER();
    const auto nested = [](std::string_view open, std::string_view close, std::size_t depth) {
        std::string out;
        for (std::size_t i = 0; i < depth; ++i) out += open;
        out += "x";
        for (std::size_t i = 0; i < depth; ++i) out += close;
        return out;
    };
    ASSERT_TRUE(shared_engine().format("#f(a)\n").has_value());
    const auto pid = shared_engine().worker_pid();
    for (std::size_t depth : {5'000, 100'000}) {
        // The formatter's instance runs out of stack: this job fails, the next one is answered.
        EXPECT_FALSE(shared_engine().format(nested("#quote[", "]", depth)).has_value()) << depth;
        auto after = shared_engine().format("#let  x =  1\n");
        ASSERT_TRUE(after.has_value()) << after.error().display_chain();
        EXPECT_EQ(after->text, "#let x = 1\n");
        EXPECT_TRUE(after->errors.empty());

        auto converted = shared_engine().convert({nested("{", "}", depth), "\\frac{a}{b}"});
        ASSERT_TRUE(converted.has_value()) << converted.error().display_chain();
        EXPECT_FALSE((*converted)[0].has_value()) << depth;
        ASSERT_TRUE((*converted)[1].has_value()) << (*converted)[1].error();
        EXPECT_EQ(*(*converted)[1], "frac(a ,b )");
    }
    EXPECT_EQ(shared_engine().worker_pid(), pid);
}

TEST(TypstEngine, CompilesToPdfSvgAndPngPages) {
    SKIP_WITHOUT_TYPST_WORKER();
    const std::string doc =
        "#set page(margin: 5pt)\n#page(width: 100pt, height: 50pt)[One $x^2$ #image(\"dot.svg\", width: 10pt)]\n"
        "#page(width: 60pt, height: 40pt)[Two]\n";
    const std::string dot =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><circle cx=\"2\" "
        "cy=\"2\" r=\"2\" fill=\"#ff0000\"/></svg>";
    auto pdf_job = job_of(doc);
    pdf_job.files.push_back({"dot.svg", dot});
    auto pdf = shared_engine().compile(pdf_job);
    ASSERT_TRUE(pdf.has_value()) << pdf.error().display_chain();
    ASSERT_TRUE(pdf->compiled);
    EXPECT_EQ(pdf->page_count, 2u);
    EXPECT_EQ(pdf->pdf.substr(0, 5), "%PDF-");

    auto svg_job = pdf_job;
    svg_job.format = OutputFormat::Svg;
    auto svg = shared_engine().compile(svg_job);
    ASSERT_TRUE(svg.has_value()) << svg.error().display_chain();
    ASSERT_EQ(svg->pages.size(), 2u);
    EXPECT_NE(svg->pages[0].find("viewBox=\"0 0 100 50\""), std::string::npos);
    EXPECT_NE(svg->pages[1].find("viewBox=\"0 0 60 40\""), std::string::npos);
    // Each page carries only what it shows, and no page offset.
    EXPECT_NE(svg->pages[0].find("<image"), std::string::npos);
    EXPECT_EQ(svg->pages[1].find("<image"), std::string::npos);
    EXPECT_EQ(svg->pages[1].find("matrix(1 0 0 1 0 50)"), std::string::npos);

    auto png_job = pdf_job;
    png_job.format = OutputFormat::Png;
    png_job.png_scale = 3.0f;
    auto png = shared_engine().compile(png_job);
    ASSERT_TRUE(png.has_value()) << png.error().display_chain();
    ASSERT_EQ(png->pages.size(), 2u);
    EXPECT_EQ(png->pages[0].substr(1, 3), "PNG");
    EXPECT_EQ(png_width(png->pages[0]), 300u);
    EXPECT_EQ(png_width(png->pages[1]), 180u);
}

TEST(TypstEngine, ErrorsComeBackAsDiagnosticsWithRanges) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto out = shared_engine().compile(job_of("= Title\n#let f(x) = x.foo()\n#f(1)\n"));
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    EXPECT_FALSE(out->compiled);
    ASSERT_EQ(out->errors.size(), 1u);
    EXPECT_EQ(out->errors[0].message, "type integer has no method `foo`");
    EXPECT_EQ(out->errors[0].path, "main.typ");
    ASSERT_TRUE(out->errors[0].range.has_value());
    EXPECT_EQ(out->errors[0].range->first.line, 1u);
}

TEST(TypstEngine, JobsSeeOnlyTheirOwnFiles) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto with = job_of("#include \"part.typ\"\n");
    with.files.push_back({"part.typ", "Part text\n"});
    auto first = shared_engine().compile(with);
    ASSERT_TRUE(first.has_value()) << first.error().display_chain();
    EXPECT_TRUE(first->compiled);

    struct Case {
        std::string main, message_start;
    } cases[] = {
        {"#include \"part.typ\"\n", "file not found (searched at "},
        {"#image(\"../../etc/hostname\")\n", "failed to load file (access denied)"},
        {"#image(\"/etc/hostname\")\n", "file not found (searched at "},
    };
    for (const auto& c : cases) {
        auto out = shared_engine().compile(job_of(c.main));
        ASSERT_TRUE(out.has_value()) << out.error().display_chain();
        ASSERT_FALSE(out->compiled) << c.main;
        ASSERT_FALSE(out->errors.empty());
        EXPECT_EQ(out->errors[0].message.substr(0, c.message_start.size()), c.message_start) << c.main;
    }
}

TEST(TypstEngine, PackagesComeFromTheJobOnly) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto job = job_of("#import \"@local/greet:0.1.0\": hello\n#hello\n");
    job.packages.push_back({"local",
                            "greet",
                            "0.1.0",
                            {{"typst.toml",
                              "[package]\nname = \"greet\"\nversion = \"0.1.0\"\nentrypoint = "
                              "\"lib.typ\"\nauthors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n"},
                             {"lib.typ", "#let hello = [Hello]\n"}}});
    auto out = shared_engine().compile(job);
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    EXPECT_TRUE(out->compiled) << (out->errors.empty() ? "" : out->errors[0].message);

    // The next job does not bring the package: its files are gone.
    auto again = shared_engine().compile(job_of("#import \"@local/greet:0.1.0\": hello\n#hello\n"));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->compiled);

    auto bad = job;
    bad.packages[0].version = "..";
    auto refused = shared_engine().compile(bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "typst worker: invalid package spec: \"..\"");
}

TEST(TypstEngine, JobsFromSeveralThreadsAllGetTheirAnswers) {
    SKIP_WITHOUT_TYPST_WORKER();
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &right] {
            for (int i = 0; i < 5; ++i) {
                const std::string name = "v" + std::to_string(t) + "x" + std::to_string(i);
                auto out = shared_engine().format("#let  " + name + " =  1\n");
                if (out && out->text == "#let " + name + " = 1\n") ++right;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(right.load(), 30);
}

TEST(TypstEngine, AWorkerKilledByPidIsReplaced) {
    SKIP_WITHOUT_TYPST_WORKER();
    ASSERT_TRUE(shared_engine().format("x").has_value());
    const auto pid = shared_engine().worker_pid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    auto out = shared_engine().format("#let  a = 1\n");
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    EXPECT_EQ(out->text, "#let a = 1\n");
    ASSERT_TRUE(shared_engine().worker_pid().has_value());
    EXPECT_NE(*shared_engine().worker_pid(), *pid);
}

// A service killed outright leaves no worker behind, not even one busy with a job that would run
// for ever: the service here is a process of its own, killed while its worker works.
TEST(TypstEngine, AWorkerEndsWithTheServiceKilledWhileItWorks) {
    SKIP_WITHOUT_TYPST_WORKER();
    int pid_pipe[2];
    ASSERT_EQ(::pipe(pid_pipe), 0);
    const pid_t service = ::fork();
    ASSERT_GE(service, 0);
    if (service == 0) {
        auto settings = Settings::from_env();
        settings.compile_timeout = 600s;
        Engine engine(settings);
        const bool started = engine.format("x").has_value();
        const pid_t worker = started ? *engine.worker_pid() : 0;
        (void)!::write(pid_pipe[1], &worker, sizeof worker);
        if (started) (void)engine.compile(job_of(ENDLESS));
        ::_exit(0);
    }
    ::close(pid_pipe[1]);
    pid_t worker = 0;
    const bool read = ::read(pid_pipe[0], &worker, sizeof worker) == sizeof worker;
    ::close(pid_pipe[0]);
    if (read && worker > 0) {
        const long idle = cpu_ticks(worker);
        EXPECT_TRUE(test_support::wait_for([&] { return cpu_ticks(worker) >= idle + ::sysconf(_SC_CLK_TCK) / 5; }));
    }
    ::kill(service, SIGKILL);
    ::waitpid(service, nullptr, 0);
    ASSERT_TRUE(read && worker > 0);
    EXPECT_TRUE(test_support::wait_for([&] { return ended(worker); }));
    if (!ended(worker)) ::kill(worker, SIGKILL);
}

TEST(TypstEngine, AWorkerGrowingPastItsBoundIsEndedWhileItWorks) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto settings = Settings::from_env();
    settings.max_resident_bytes = std::uint64_t{768} << 20;
    // The job would run for far longer than its time-out; only the bound can end it in time.
    settings.compile_timeout = 600s;
    Engine engine(settings);
    auto grown = engine.compile(job_of(std::string("#let held = range(40000000)\n") + ENDLESS));
    ASSERT_FALSE(grown.has_value());
    EXPECT_TRUE(grown.error().message().starts_with("typst worker grew to ")) << grown.error().message();
    EXPECT_TRUE(grown.error().message().ends_with(" MiB, above its bound of 768 MiB; it was ended"))
        << grown.error().message();
    EXPECT_FALSE(engine.worker_pid().has_value());
    auto next = engine.format("#let  b = 1\n");
    ASSERT_TRUE(next.has_value()) << next.error().display_chain();
    EXPECT_EQ(next->text, "#let b = 1\n");
}

TEST(TypstEngine, AJobPastItsTimeOutOrWhoseWorkerDiesFailsAndTheNextOneRuns) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto settings = Settings::from_env();
    settings.compile_timeout = 500ms;
    Engine engine(settings);
    auto timed_out = engine.compile(job_of(ENDLESS));
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().message(), "typst worker timed out after 0.5 s");
    EXPECT_FALSE(engine.worker_pid().has_value());
    auto next = engine.format("#let  b = 1\n");
    ASSERT_TRUE(next.has_value()) << next.error().display_chain();
    EXPECT_EQ(next->text, "#let b = 1\n");

    settings.compile_timeout = 60s;
    Engine patient(settings);
    ASSERT_TRUE(patient.format("x").has_value());
    const pid_t pid = *patient.worker_pid();
    std::thread killer([pid, idle = cpu_ticks(pid)] {
        // Killed once it has worked on the job for a fifth of a second.
        test_support::wait_for([&] { return cpu_ticks(pid) >= idle + ::sysconf(_SC_CLK_TCK) / 5; });
        ::kill(pid, SIGKILL);
    });
    auto died = patient.compile(job_of(ENDLESS));
    killer.join();
    ASSERT_FALSE(died.has_value());
    EXPECT_EQ(died.error().message().substr(0, 39), "typst worker exited: killed by signal 9");
    EXPECT_TRUE(patient.format("y").has_value());
}

TEST(TypstEngine, AWorkerThatCannotStartFailsTheJobClearly) {
    auto settings = Settings::from_env();
    settings.node = "/nonexistent/bin/node";
    Engine engine(settings);
    auto out = engine.format("x");
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display_chain(), "typst worker failed to start: program not found: /nonexistent/bin/node");

    settings = Settings::from_env();
    settings.worker_dir = "/nonexistent/worker";
    EXPECT_TRUE(unavailable_reason(settings).has_value());
}
