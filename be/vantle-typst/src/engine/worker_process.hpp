#pragma once
// One running worker: the node child, its ready line, one request out and one answer line back
// with a deadline, the blobs of both through the transfer file; its standard error goes to the
// log, the last lines kept for error texts.

#include "base/err/error.hpp"
#include "base/proc/child.hpp"
#include "protocol.hpp"
#include "transfer.hpp"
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

    // Outgrown: the worker's resident size passed its bound while it worked.
    enum class Failure : std::uint8_t { None, TimedOut, Exited, Malformed, Outgrown };

    struct Exchange {
        Failure failure = Failure::None;
        std::string answer;  // the answer line when there is no failure
        std::string reason;  // what went wrong otherwise
    };

    // Sends one request (its blobs, then its line) and waits for the answer line, checking the
    // worker's resident size against its bound every few milliseconds meanwhile.
    Exchange exchange(const Request& request, Clock::time_point deadline);

    struct Blobs {
        Failure failure = Failure::None;
        std::vector<std::string> blobs;
        std::string reason;
    };
    // The blobs of the answer line just read, of these sizes.
    Blobs read_blobs(const std::vector<std::uint64_t>& sizes);
    // Between jobs: the transfer file gives its memory back when it holds more than `keep` bytes.
    void shrink_transfer(std::uint64_t keep) { transfer_.shrink(keep); }

    pid_t pid() const { return child_.pid(); }
    // True when the worker has ended or is ending.
    bool gone() { return child_.try_wait().has_value() || child_.ending(); }
    // "typst worker grew to {} MiB, above its bound of {} MiB; it was ended" when its resident
    // size is above the bound (the caller ends it), none otherwise.
    std::optional<std::string> outgrown() const;
    // Ends the worker; answers how it ended with the tail of its standard error.
    std::string end();
    std::string exit_text();

private:
    WorkerProcess(base::proc::Child child, Transfer transfer, std::uint64_t max_resident_bytes)
        : child_(std::move(child)), transfer_(std::move(transfer)), max_resident_bytes_(max_resident_bytes) {}
    void note_stderr(std::string line);
    std::string stderr_tail() const;

    base::proc::Child child_;
    Transfer transfer_;
    std::uint64_t max_resident_bytes_;
    std::deque<std::string> stderr_lines_;
};

}  // namespace vantle_typst::engine::detail
