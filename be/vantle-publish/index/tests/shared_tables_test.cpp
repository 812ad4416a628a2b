/*
 * Tests two map types whose copies share storage until one side is written, using std::map as the
 * model of correct behaviour. Random writes go to table and model alike through churn, and
 * contents then reads the table back for comparison. Sharing is measured by comparing value
 * addresses across two tables. The checks are templates, so the same demands can be put to both
 * types and to several template arguments, and fixed seeds make each run repeatable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vantle_publish_core/memory_index/sharded_map.hpp"
#include "vantle_publish_core/memory_index/sorted_chunks.hpp"

namespace vantle_publish_core::memory_index {
namespace {

using Contents = std::map<std::string, int>;

// Fails on a key met twice and on a size() that disagrees with the walk. The result is a sorted
// map, so the table's own walking order is not checked here.
template <class Table>
Contents contents(const Table& table) {
    Contents out;
    for (const auto& [key, value] : table) EXPECT_TRUE(out.emplace(key, value).second) << "twice: " << key;
    EXPECT_EQ(out.size(), table.size());
    return out;
}

// Random inserts, overwrites and erasures (a third of them of absent keys) on the table and the model.
template <class Table>
void churn(Table& table, Contents& model, std::mt19937& rng, int steps) {
    // Keys come from 1500 names and one step in three erases, so a long run settles near two
    // thirds of them, about 1000 entries, with many overwrites and vain erasures.
    std::uniform_int_distribution<int> key(0, 1499), op(0, 2);
    for (int i = 0; i < steps; ++i) {
        const std::string k = "k" + std::to_string(key(rng));
        if (op(rng) == 0) {
            EXPECT_EQ(table.erase(k), model.erase(k) == 1) << k;
        } else {
            // Storing the step number gives each overwrite in a run a new value, so a lost one
            // shows up.
            table.insert_or_assign(k, i);
            model.insert_or_assign(k, i);
        }
    }
}

// The share of keys whose values two tables hold in the same storage.
template <class Table>
double shared_share(const Table& a, const Table& b) {
    // Equal addresses mean shared storage, so iteration must yield references into the table, not
    // temporaries. The first table must not be empty, or the division gives NaN.
    std::size_t same = 0;
    for (const auto& [key, value] : a) same += b.find(key) == &value;
    return static_cast<double>(same) / static_cast<double>(a.size());
}

template <class Table>
void copies_keep_their_own_contents() {
    std::mt19937 rng(7);
    Table source;
    Contents source_model;
    churn(source, source_model, rng, 4000);
    ASSERT_EQ(contents(source), source_model);

    Table copy = source;
    // A fresh copy shares everything. After one write more than nine tenths must still be shared,
    // which shows that only the touched part was duplicated.
    EXPECT_EQ(shared_share(source, copy), 1.0);
    copy.insert_or_assign("k1", -1);
    EXPECT_GT(shared_share(source, copy), 0.9);
    Contents copy_model = source_model;
    copy_model.insert_or_assign("k1", -1);
    // Heavy writes to the copy continue the same random sequence; the source must still equal its
    // model afterwards.
    churn(copy, copy_model, rng, 3000);
    EXPECT_EQ(contents(copy), copy_model);
    EXPECT_EQ(contents(source), source_model);
    for (const auto& [key, value] : source_model) ASSERT_EQ(*source.find(key), value) << key;
    EXPECT_EQ(source.find("absent"), nullptr);

    Table again = copy;
    EXPECT_TRUE(again == copy);
    // The key is taken from the model, so it surely exists and the erasure must break equality.
    // Clearing must likewise leave the other copy alone.
    again.erase(copy_model.begin()->first);
    EXPECT_FALSE(again == copy);
    again.clear();
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(contents(copy), copy_model);
}

TEST(ShardedMap, CopiesShareShardsAndKeepTheirOwnContents) {
    copies_keep_their_own_contents<sharded_map::ShardedMap<std::string, int>>();
    copies_keep_their_own_contents<sharded_map::ShardedMap<std::string, int, 64, 64>>();
}

TEST(SortedChunkMap, CopiesShareChunksAndKeepTheirOwnContents) {
    copies_keep_their_own_contents<sorted_chunks::SortedChunkMap<std::string, int, 16>>();
}

TEST(SortedChunkMap, WalksInKeyOrderThroughSplitsAndEmptiedChunks) {
    // A last argument of 4 against up to 1500 keys makes chunks split and empty often.
    sorted_chunks::SortedChunkMap<std::string, int, 4> table;
    Contents model;
    std::mt19937 rng(3);
    churn(table, model, rng, 2000);
    std::vector<std::string> walked, wanted;
    for (const auto& [key, value] : table) walked.push_back(key);
    for (const auto& [key, value] : model) wanted.push_back(key);
    EXPECT_EQ(walked, wanted);
    // Draining the table key by key must leave a proper empty state, with begin() equal to end(),
    // that accepts new entries, even in descending order.
    for (const auto& key : wanted) table.erase(key);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
    table.insert_or_assign("b", 2);
    table.insert_or_assign("a", 1);
    EXPECT_EQ(contents(table), (Contents{{"a", 1}, {"b", 2}}));
}

// A map made in one pass from sorted entries holds what inserting them does, of every size
// around the chunk size, and takes writes and copies after it as that one does.
TEST(SortedChunkMap, MadeFromSortedEntriesHoldsWhatInsertsDo) {
    using Table = sorted_chunks::SortedChunkMap<std::string, int, 4>;
    for (const int count : {0, 1, 2, 3, 5, 8, 9, 150}) {
        Contents model;
        for (int i = 0; i < count; ++i) model.emplace("k" + std::to_string(i), i);
        // Walking the model yields string order, where "k10" comes before "k2"; from_sorted relies
        // on that order, and counting upwards would not provide it.
        const std::vector<std::pair<std::string, int>> sorted(model.begin(), model.end());
        Table table = Table::from_sorted(sorted.size(), [&](std::size_t i) { return sorted[i]; });
        Table inserted;
        for (const auto& [key, value] : sorted) inserted.insert_or_assign(key, value);
        EXPECT_TRUE(table == inserted) << count;
        EXPECT_EQ(contents(table), model) << count;
        for (const auto& [key, value] : model) ASSERT_EQ(*table.find(key), value) << key;
        EXPECT_EQ(table.find("absent"), nullptr);
        // Taken before the random writes, so it must still equal the table built by inserts once
        // they are done.
        const Table copy = table;
        std::mt19937 rng(static_cast<unsigned>(count));
        churn(table, model, rng, 300);
        EXPECT_EQ(contents(table), model) << count;
        EXPECT_TRUE(copy == inserted) << count;
    }
}

template <class Table>
void erase_if_and_edit_touch_only_matching_entries() {
    Table table;
    for (int i = 0; i < 200; ++i) table.insert_or_assign("k" + std::to_string(i), i);
    // This copy shares storage with the table, so every later change also tests that writes do not
    // leak into it.
    const auto source = table;
    table.erase_if([](const auto& entry) { return entry.second % 2 == 1; });
    EXPECT_EQ(table.size(), 100u);
    EXPECT_EQ(source.size(), 200u);
    // "k1" went with the odd values. edit_existing returns null for an absent key and does not
    // create it.
    EXPECT_EQ(table.edit_existing("k1"), nullptr);
    ++*table.edit_existing("k2");
    // edit creates a missing entry with value 0, so adding 5 leaves 5. "k2" survived the erasure
    // and goes from 2 to 3.
    table.edit("new") += 5;
    EXPECT_EQ(*table.find("k2"), 3);
    EXPECT_EQ(*table.find("new"), 5);
    EXPECT_EQ(*source.find("k2"), 2);
    EXPECT_FALSE(source.contains("new"));
}

TEST(ShardedMap, EraseIfAndEditTouchOnlyMatchingEntries) {
    erase_if_and_edit_touch_only_matching_entries<sharded_map::ShardedMap<std::string, int>>();
    erase_if_and_edit_touch_only_matching_entries<sharded_map::ShardedMap<std::string, int, 64, 64>>();
}

}  // namespace
}  // namespace vantle_publish_core::memory_index
