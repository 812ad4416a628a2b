// The event stream of a search: a full queue holds the search back, and a client that goes away
// stops it at its next hand-over, also while it waits for room.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "find/match_stream.hpp"

namespace {

using vnkn_serve::find::FoundedItem;
using vnkn_serve::find::MatchStream;

std::string item(int n) { return vnkn_serve::find::match_event(FoundedItem{"f" + std::to_string(n) + ".md", {}}); }

TEST(FindStream, AFullQueueHoldsTheSearchUntilTheClientLeaves) {
    auto stream = std::make_shared<MatchStream>();
    for (std::size_t i = 0; i < MatchStream::kCapacity; ++i) ASSERT_TRUE(stream->push(item(static_cast<int>(i))));
    auto blocked = std::async(std::launch::async, [&] { return stream->push(item(99)); });
    // The client takes one event: the waiting search hands its item over.
    std::promise<std::optional<std::string>> first;
    stream->next([&](std::optional<std::string> piece) { first.set_value(std::move(piece)); });
    EXPECT_EQ(*first.get_future().get(), "event: match\ndata: {\"path\":\"f0.md\",\"matched\":[]}\n\n");
    EXPECT_TRUE(blocked.get());
    // Full again; the client goes away and the waiting search stops.
    auto stopped = std::async(std::launch::async, [&] { return stream->push(item(100)); });
    stream->cancel();
    EXPECT_FALSE(stopped.get());
    EXPECT_FALSE(stream->push(item(101)));
}

// A client behind the search takes the events queued after the next one in one piece; the
// queue still counts events, not pieces.
TEST(FindStream, EventsQueuedBehindTheNextComeAsOnePiece) {
    auto stream = std::make_shared<MatchStream>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stream->push(item(i)));
    std::vector<std::string> pieces;
    for (int i = 0; i < 2; ++i) stream->next([&](std::optional<std::string> piece) { pieces.push_back(*piece); });
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], item(0));
    EXPECT_EQ(pieces[1], item(1) + item(2));
    for (std::size_t i = 0; i < MatchStream::kCapacity; ++i) ASSERT_TRUE(stream->push(item(static_cast<int>(i))));
    auto blocked = std::async(std::launch::async, [&] { return stream->push(item(99)); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    stream->cancel();
    EXPECT_FALSE(blocked.get());
}

// The queue is full at kCapacityBytes however few hand-overs hold them; a larger one still goes
// into a queue that holds less.
TEST(FindStream, AQueueFullOfBytesHoldsTheSearch) {
    auto stream = std::make_shared<MatchStream>();
    ASSERT_TRUE(stream->push(std::string(MatchStream::kCapacityBytes - 1, 'x')));
    ASSERT_TRUE(stream->push(std::string(MatchStream::kCapacityBytes, 'y')));
    auto blocked = std::async(std::launch::async, [&] { return stream->push(item(1)); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    std::promise<std::size_t> first;
    stream->next([&](std::optional<std::string> piece) { first.set_value(piece->size()); });
    EXPECT_EQ(first.get_future().get(), MatchStream::kCapacityBytes - 1);
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    std::promise<std::size_t> second;
    stream->next([&](std::optional<std::string> piece) { second.set_value(piece->size()); });
    EXPECT_EQ(second.get_future().get(), MatchStream::kCapacityBytes);
    EXPECT_TRUE(blocked.get());
}

TEST(FindStream, EndsAfterWhatIsQueued) {
    auto stream = std::make_shared<MatchStream>();
    ASSERT_TRUE(stream->push(item(1)));
    stream->finish();
    std::vector<std::optional<std::string>> pieces;
    for (int i = 0; i < 2; ++i) stream->next([&](std::optional<std::string> piece) { pieces.push_back(piece); });
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].has_value());
    EXPECT_FALSE(pieces[1].has_value());
    // A client waiting on an empty stream is told when the search ends.
    auto waiting = std::make_shared<MatchStream>();
    std::promise<bool> ended;
    waiting->next([&](std::optional<std::string> piece) { ended.set_value(!piece); });
    waiting->finish();
    EXPECT_TRUE(ended.get_future().get());
}

}  // namespace
