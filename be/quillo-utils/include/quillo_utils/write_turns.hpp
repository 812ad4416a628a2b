#pragma once
// Writers of one file, one at a time: the saves of a note and the conditional commits of the
// read-modify-writes (replace, lint fix) take the file's turn, so no save of the service lands
// between a commit's check and its swap. Files are told apart by their folder's device and inode
// and their name, however a path to them was spelt.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>

namespace vnkn_serve::fs {

class WriteTurns {
public:
    // The turn of the entry `name` of the open folder `dir`, held until it goes away; waits
    // while another holder has it. Fails only when `dir` cannot be examined.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        friend class WriteTurns;
        using Key = std::tuple<std::uint64_t, std::uint64_t, std::string>;
        Turn(WriteTurns& turns, Key key);
        WriteTurns* turns_;
        Key key_;
    };

    std::expected<Turn, std::error_code> take(int dir, const std::string& name);

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<Turn::Key> held_;
};

}  // namespace vnkn_serve::fs
