// How far past its heap cap a script grows before the engine ends it, for the template function
// `script` (the script threads) and the render pool (a render VM): scripts that grow arrays of
// numbers, strings, typed arrays, maps and sets without end, each in a process of its own at the
// default cap of 256 MiB. Prints the process's peak resident growth, its ratio to the cap (the
// goal: at most 1.25) and the error the script ended with.
//
//   bench_js_heap_cap [cap MiB]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/json/value.hpp"
#include "base/proc/resident.hpp"
#include "tpls/js/script_threads.hpp"
#include "vantle_publish_core/js_render/vm_slot.hpp"

namespace {

struct Case {
    const char* name;
    const char* body;
};

const Case cases[] = {
    {"array of numbers", "const a = []; for (;;) a.push(a.length + 0.5);"},
    {"array of objects", "const a = []; for (;;) a.push({n: a.length});"},
    {"strings", "const a = []; for (;;) a.push('x'.repeat(4096) + a.length);"},
    {"typed arrays", "const a = []; for (;;) a.push(new Uint8Array(65536));"},
    {"map", "const m = new Map(); for (let i = 0; ; i++) m.set(i, i);"},
    {"set", "const s = new Set(); for (let i = 0; ; i++) s.add(i);"},
    {"map of strings", "const m = new Map(); for (let i = 0; ; i++) m.set('k' + i, i);"},
};

// The most this process has had in RAM since `start_peak`.
std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Starts the peak over from the resident size now, and answers that size.
std::uint64_t start_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return base::proc::own_resident_bytes().value_or(0);
}

struct Outcome {
    std::uint64_t grown = 0;
    std::string error;
};

// Runs the script on the script threads, warmed up by a first one.
Outcome run_on_script_threads(const std::string& body, std::uint64_t cap) {
    tpls::js::ScriptThreads threads(1, tpls::js::ScriptLimits{.time = std::chrono::seconds(120), .heap_bytes = cap});
    (void)threads.run_fresh(tpls::js::FreshScript{"1", "warm", base::json::Value::object()});
    const auto before = start_peak();
    auto out = threads.run_fresh(tpls::js::FreshScript{body, "eval_script", base::json::Value::object()});
    return {peak_resident_bytes() - before,
            out ? std::string("ended without an error") : out.error().limit.value_or(out.error().text)};
}

// Runs the script as the page export of a booted render VM.
Outcome run_on_render_vm(const std::string& body, std::uint64_t cap) {
    namespace jr = vantle_publish_core::js_render;
    auto slot = jr::VmSlot::boot(
        jr::SlotOptions{.slot_tag = "init-0",
                        .script_source = "export function renderPage() {" + body +
                                         "}\nexport function renderDcard() { return ''; }\nexport function ping() {}\n",
                        .heap_bytes = cap});
    if (!slot) return {0, "boot failed: " + slot.error().display_chain()};
    const auto before = start_peak();
    auto out = (*slot)->call_export("renderPage", base::json::Value::object());
    return {peak_resident_bytes() - before, out ? std::string("ended without an error") : out.error().display_chain()};
}

// One case in a child process of its own.
void measure(const char* host, const Case& c, std::uint64_t cap) {
    int report[2];
    if (::pipe(report) != 0) return;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const Outcome outcome =
            std::string(host) == "script" ? run_on_script_threads(c.body, cap) : run_on_render_vm(c.body, cap);
        const std::string line = std::to_string(outcome.grown) + " " + outcome.error;
        (void)!::write(report[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto space = text.find(' ');
    const double grown = space == std::string::npos ? 0 : std::stod(text.substr(0, space));
    std::printf("%-7s %-18s %7.0f MiB  %5.2f x cap  %5.1f s  %s\n", host, c.name, grown / (1 << 20),
                grown / static_cast<double>(cap), seconds,
                space == std::string::npos ? "(no report)" : text.substr(space + 1).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t cap = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) << 20;
    std::printf("heap cap %llu MiB; peak resident growth of the process while the script ran\n",
                static_cast<unsigned long long>(cap >> 20));
    for (const char* host : {"script", "render"})
        for (const Case& c : cases) measure(host, c, cap);
}
