#pragma once
// The event stream of a search: each file's hits as one "match" event, handed over from the
// search (the events of a run of files at once) through a queue of at most 64 hand-overs and
// 16 MiB, so a slow client slows the search, holding no more than that of its answer, and a client
// that went away stops it at its next hand-over.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/http/message.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

// "event: match", the item's compact JSON as data, an empty line.
std::string match_event(const FoundedItem& item);
// match_event appended to `out`.
void append_match_event(std::string& out, const FoundedItem& item);

class MatchStream : public base::http::BodyStream {
public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::size_t kCapacityBytes = std::size_t{16} << 20;

    // Queues events written by match_event (one, or several joined); waits while the queue holds
    // kCapacity hand-overs or kCapacityBytes (a larger hand-over goes into a queue that holds
    // less); false once the client went away. While the client is behind, what is queued after
    // the next piece is joined into one, so it takes that in one write.
    bool push(std::string event);
    // The search is over: the stream ends after what is queued.
    void finish();

    void next(Deliver deliver) override;
    void cancel() override;

private:
    std::mutex mutex_;
    std::condition_variable room_;
    struct Piece {
        std::string text;
        std::size_t events = 0;
    };
    std::deque<Piece> queued_;
    std::size_t queued_events_ = 0;  // hand-overs queued
    std::size_t queued_bytes_ = 0;
    std::optional<Deliver> waiting_;
    bool finished_ = false;
    bool cancelled_ = false;
};

}  // namespace vnkn_serve::find
