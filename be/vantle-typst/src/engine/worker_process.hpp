#pragma once
// One running worker: the node child, its ready line, one request out and one answer line back
// (then the answer's blobs) with a deadline; its standard error goes to the log, the last lines
// kept for error texts.

#include "base/err/error.hpp"
#include "base/proc/child.hpp"
#include "protocol.hpp"
#include "vantle_typst/engine.hpp"

#include <deque>
#include <string>
#include <vector>

namespace vantle_typst::engine::detail {

class WorkerProcess {
public:
    using Clock = base::proc::Child::Clock;

    // Starts the worker and waits for its ready line.
    static base::Result<WorkerProcess> start(const Settings& settings, const std::filesystem::path& private_dir);

    enum class Failure : std::uint8_t { None, TimedOut, Exited, Malformed };

    struct Exchange {
        Failure failure = Failure::None;
        std::string answer;  // the answer line when there is no failure
        std::string reason;  // what went wrong otherwise
    };

    // Sends one request (its line, then its blobs) and waits for the answer line.
    Exchange exchange(const Request& request, Clock::time_point deadline);

    struct Blobs {
        Failure failure = Failure::None;
        std::vector<std::string> blobs;
        std::string reason;
    };
    // The blobs that follow an answer line, of these sizes.
    Blobs read_blobs(const std::vector<std::uint64_t>& sizes, Clock::time_point deadline);

    pid_t pid() const { return child_.pid(); }
    // True when the worker has ended or is ending.
    bool gone() { return child_.try_wait().has_value() || child_.ending(); }
    std::optional<std::uint64_t> resident_bytes() const { return child_.resident_bytes(); }
    // Ends the worker; answers how it ended with the tail of its standard error.
    std::string end();
    std::string exit_text();

private:
    explicit WorkerProcess(base::proc::Child child) : child_(std::move(child)) {}
    void note_stderr(std::string line);
    std::string stderr_tail() const;

    base::proc::Child child_;
    std::deque<std::string> stderr_lines_;
};

}  // namespace vantle_typst::engine::detail
