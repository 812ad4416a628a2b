#pragma once
// The event stream of a search: each file's hits as one "match" event, handed over from the
// search through a queue of 64 items, so a slow client slows the search and a client that went
// away stops it at its next file with hits.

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

class MatchStream : public base::http::BodyStream {
public:
    static constexpr std::size_t kCapacity = 64;

    // Queues an event written by match_event; waits while the queue is full; false once the client
    // went away.
    bool push(std::string event);
    // The search is over: the stream ends after what is queued.
    void finish();

    void next(Deliver deliver) override;
    void cancel() override;

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::deque<std::string> queued_;
    std::optional<Deliver> waiting_;
    bool finished_ = false;
    bool cancelled_ = false;
};

}  // namespace vnkn_serve::find
