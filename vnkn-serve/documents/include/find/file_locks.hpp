#pragma once
// Replaces of one file, one at a time: a lock per file, held from reading it to writing it back.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vnkn_serve::find {

class FileLocks {
public:
    // Held until it goes away; waits while another holder has `key`.
    class Held {
    public:
        Held(FileLocks& locks, std::string key);
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

    private:
        FileLocks& locks_;
        std::string key_;
    };

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> held_;
};

// The locks of one service.
std::shared_ptr<FileLocks> make_file_locks();

}  // namespace vnkn_serve::find
