/*
 * Holds what the benchmarks share: timing helpers, an exit on failure, and a client that keeps one
 * node script running as a child process. The constructor starts the script and waits for its
 * first line; after that, ask sends a request and blocks until an answer comes. Only the order
 * ties an answer to its request, so one exchange has to end before the next begins.
 */
#pragma once
// The node side of the typesetting benchmarks (typst_peer.mjs, mathjax_peer.mjs): one JSON
// request per line, one answer per line, timed inside node.

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "base/proc/child.hpp"
#include "vantle_typst/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace typst_bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void die(const std::string& why) {
    std::fprintf(stderr, "typst bench: %s\n", why.c_str());
    std::exit(1);
}

// Works on a copy, so the caller's samples keep their order. Needs at least one value; an even
// count gives the upper of the two middle ones, so 1, 2, 3, 4 gives 3.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

class Peer {
public:
    explicit Peer(std::string script = QUILLO_BENCH_DIR "/typst_peer.mjs") {
        auto child = base::proc::Child::spawn(
            base::proc::ChildCommand{{vantle_typst::engine::Settings::from_env().node, std::move(script)}});
        if (!child) die(child.error().display_chain());
        child_.emplace(std::move(*child));
        // Consumes the line the script prints at its start; left unread, it would be taken for the
        // answer to the first ask.
        next();
    }

    base::json::Value ask(const base::json::Value& request) {
        const std::string line = base::json::to_string(request) + "\n";
        if (!child_->write_all(line, Clock::now() + std::chrono::seconds(60))) die("peer closed its input");
        return next();
    }

    static std::vector<double> times(const base::json::Value& answer) {
        std::vector<double> ms;
        for (const auto& v : answer.find("ms")->as_array()) ms.push_back(v.as_f64());
        return ms;
    }

private:
    base::json::Value next() {
        for (;;) {
            // The 300 seconds start anew for each line, so a script that keeps writing to its
            // error stream extends the wait.
            auto line = child_->read_line(Clock::now() + std::chrono::seconds(300));
            if (!line || line->kind != base::proc::ReadLine::Kind::Line) die("peer gave no answer");
            if (line->stream == base::proc::Stream::Err) {
                std::fprintf(stderr, "peer: %s\n", line->text.c_str());
                continue;
            }
            auto value = base::json::parse(line->text);
            if (!value) die("peer answer: " + value.error().message());
            return std::move(*value);
        }
    }

    std::optional<base::proc::Child> child_;
};

}  // namespace typst_bench
