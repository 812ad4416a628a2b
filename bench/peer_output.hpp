#pragma once
// Running a peer program from a benchmark: no shell, standard output captured; any failure ends
// the benchmark with a message naming it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/proc/proc.hpp"

namespace bench_support {

[[noreturn]] inline void die(const std::string& bench, const std::string& why) {
    std::fprintf(stderr, "%s bench: %s\n", bench.c_str(), why.c_str());
    std::exit(1);
}

inline std::string peer_output(const std::string& bench, const std::vector<std::string>& argv) {
    auto done = base::proc::run(base::proc::Command{.argv = argv});
    if (!done) die(bench, done.error().display_chain());
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    if (!done->success()) die(bench, line + " failed: " + done->status_text() + "\n" + done->err);
    return std::move(done->out);
}

}  // namespace bench_support
