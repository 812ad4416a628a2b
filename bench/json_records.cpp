// Answer records written by their descriptor tables (form::write), by a hand writer where a
// record has one, and by nlohmann-json (document built, then dumped).
// A git status with 1,000 changes, the search answer with 1,000 hits and a folder listing with
// 10,000 entries; interleaved rounds, every round checks that the texts are equal; prints
// medians and ratios.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "vnkn_serve/find/records.hpp"
#include "vnkn_serve/fs/json.hpp"
#include "vnkn_serve/git/records.hpp"

namespace form = base::json::form;

namespace {

namespace git = vnkn_serve::git;
namespace find = vnkn_serve::find;
namespace fs = vnkn_serve::fs;
using Clock = std::chrono::steady_clock;
using ordered = nlohmann::ordered_json;

// Keep this odd: median() takes sorted element 7 of 15, the true middle, while an even count would
// give the upper of the two middle samples.
constexpr int kRounds = 15;
// One sample spans 40 writes and is divided by 40, so a single short write is not lost in the
// clock's own cost.
constexpr int kWritesPerRound = 40;

git::GitStatusDetailOut status_record() {
    git::GitStatusDetailOut out;
    out.is_repo = true;
    out.branch = "main";
    static const char* const kinds[] = {"modified", "added", "deleted", "renamed"};
    // i % 3 deals the changes out, so staged gets 334 of the 1,000 and the other two lists 333
    // each.
    for (int i = 0; i < 1000; ++i) {
        git::GitFileChange c;
        c.path = "notes/2024/entry " + std::to_string(i) + " caf\xc3\xa9.md";
        // A hundred changes carry an old path, whatever their status: i = 3 is "renamed" but i =
        // 13 is "added". The optional key is thus written for some records and left out for
        // others.
        if (i % 10 == 3) c.old_path = "notes/old/entry-" + std::to_string(i) + ".md";
        c.status = kinds[i % 4];
        c.is_dir = i % 50 == 0;
        (i % 3 == 0 ? out.staged : i % 3 == 1 ? out.unstaged : out.untracked).push_back(std::move(c));
    }
    return out;
}

find::FindOut find_record() {
    find::FindOut out;
    for (int f = 0; f < 100; ++f) {
        find::FoundedItem file;
        // The quotes inside the path have to be escaped in JSON, so each writer's escaping is
        // exercised and compared.
        file.path = "journal/" + std::to_string(f) + "/\"day\".md";
        for (int h = 0; h < 10; ++h) {
            find::MatchedItem m;
            m.summary = "\xe2\x80\xa6 a line with <b>caf\xc3\xa9</b>\tand more text after it \xe2\x80\xa6";
            m.matched_words = "caf\xc3\xa9";
            // Offsets grow with h: h = 3 gives start 377 and end 382. The 5 is the length of the
            // matched word in UTF-8 bytes, its last letter taking two.
            m.start = static_cast<std::uint64_t>(h) * 120 + 17;
            m.end = m.start + 5;
            m.line = static_cast<std::uint32_t>(h * 3 + 1);
            m.column = 18;
            // Optional fields are set in differing mixes: h = 0 has the four offsets, the host
            // range and the role, h = 1 has none of them, h = 5 only the host range. The smallest
            // start is 17, so the unsigned subtractions here and below cannot wrap.
            if (h % 2 == 0) {
                m.text_start = m.start - 9;
                m.text_end = m.end - 9;
                m.source_start = m.start;
                m.source_end = m.end;
            }
            if (h % 5 == 0) m.host_range = std::array<std::uint64_t, 2>{m.start - 2, m.end + 3};
            if (h % 4 == 0) m.role = "heading";
            file.matched.push_back(std::move(m));
        }
        out.items.push_back(std::move(file));
    }
    return out;
}

fs::ListDirOut list_record() {
    fs::ListDirOut out;
    out.path = "notes/2024";
    for (int i = 0; i < 10000; ++i) {
        const bool dir = i % 20 == 0;
        std::string name = (dir ? "folder " : "entry ") + std::to_string(i) + (dir ? "" : " caf\xc3\xa9.md");
        // The braces are evaluated left to right and the path still reads name, so moving name
        // into the first field would spoil the second.
        out.entries.push_back({name, out.path + "/" + name, dir});
    }
    return out;
}

// ordered_json keeps keys in insertion order, so the order of the assignments in these overloads
// is part of the output. It must follow the order the descriptor table writes, or compare() stops
// at the first differing byte.
ordered to_nlohmann(const fs::ListDirOut& l) {
    // Starting from an explicit array matters for an empty list: a default-constructed value is
    // null and would be dumped as null instead of [].
    ordered entries = ordered::array();
    for (const auto& e : l.entries) {
        ordered j;
        j["name"] = e.name;
        j["path"] = e.path;
        j["isDir"] = e.is_dir;
        entries.push_back(std::move(j));
    }
    ordered j;
    j["path"] = l.path;
    j["entries"] = std::move(entries);
    return j;
}

ordered to_nlohmann(const git::GitFileChange& c) {
    ordered j;
    j["path"] = c.path;
    // An empty optional leaves its key out altogether; assigning null instead would change the
    // text.
    if (c.old_path) j["oldPath"] = *c.old_path;
    j["status"] = c.status;
    j["isDir"] = c.is_dir;
    return j;
}

ordered to_nlohmann(const git::GitStatusDetailOut& s) {
    ordered j;
    j["isRepo"] = s.is_repo;
    if (s.branch) j["branch"] = *s.branch;
    for (const auto* key : {"staged", "unstaged", "untracked"}) {
        // key is a plain pointer, so it is wrapped in a string_view to compare characters, not
        // addresses. All branches are lvalues of one type, so list refers to the record's own
        // vector without a copy.
        const auto& list = std::string_view(key) == "staged"     ? s.staged
                           : std::string_view(key) == "unstaged" ? s.unstaged
                                                                 : s.untracked;
        ordered a = ordered::array();
        for (const auto& c : list) a.push_back(to_nlohmann(c));
        j[key] = std::move(a);
    }
    return j;
}

ordered to_nlohmann(const find::MatchedItem& m) {
    ordered j;
    j["summary"] = m.summary;
    j["matchedWords"] = m.matched_words;
    j["start"] = m.start;
    j["end"] = m.end;
    j["line"] = m.line;
    j["column"] = m.column;
    if (m.replaced) j["replaced"] = *m.replaced;
    if (m.exclude) j["exclude"] = *m.exclude;
    if (m.text_start) j["textStart"] = *m.text_start;
    if (m.text_end) j["textEnd"] = *m.text_end;
    if (m.source_start) j["sourceStart"] = *m.source_start;
    if (m.source_end) j["sourceEnd"] = *m.source_end;
    // A braced pair of numbers becomes a JSON array; nlohmann reads such a list as an object only
    // when its elements are pairs starting with a string.
    if (m.host_range) j["hostRange"] = {(*m.host_range)[0], (*m.host_range)[1]};
    if (m.role) j["role"] = *m.role;
    return j;
}

ordered to_nlohmann(const find::FindOut& r) {
    ordered items = ordered::array();
    for (const auto& f : r.items) {
        ordered file;
        file["path"] = f.path;
        ordered matched = ordered::array();
        for (const auto& m : f.matched) matched.push_back(to_nlohmann(m));
        file["matched"] = std::move(matched);
        items.push_back(std::move(file));
    }
    ordered j;
    j["items"] = std::move(items);
    return j;
}

// One competitor of a comparison, with one sample in ms per round.
struct Way {
    const char* name;
    std::function<std::string()> write;
    std::vector<double> ms;
};

// Takes a copy, so sorting leaves the caller's samples in round order. The vector must not be
// empty.
double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// Builds the list of ways, times them in turns and prints medians. The printing below relies on
// their positions: 0 is the table, 1 is nlohmann, and 2 is the hand writer if there is one.
template <class R>
void compare(const char* title, const R& record) {
    std::vector<Way> ways;
    ways.push_back({"table",
                    [&] {
                        std::string out;
                        out.reserve(128);
                        base::json::Writer w(out);
                        form::write(w, record);
                        return out;
                    },
                    {}});
    ways.push_back({"nlohmann", [&] { return to_nlohmann(record).dump(-1, ' ', false); }, {}});
    // Decided at compile time for each record type: without a matching write_json the block is
    // discarded and only two ways run.
    if constexpr (requires(base::json::Writer& w) { write_json(w, record); }) {
        ways.push_back({"hand",
                        [&] {
                            std::string out;
                            out.reserve(128);
                            base::json::Writer w(out);
                            write_json(w, record);
                            return out;
                        },
                        {}});
    }

    // This untimed write gives the reference text, and the table's own later writes are held to it
    // too.
    const std::string expected = ways[0].write();
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < ways.size(); ++k) {
            // The starting way shifts by one each round, so none always runs first: with three
            // ways round 1 goes 1, 2, 0.
            Way& way = ways[(k + static_cast<std::size_t>(round)) % ways.size()];
            std::string text;
            const auto start = Clock::now();
            for (int i = 0; i < kWritesPerRound; ++i) text = way.write();
            way.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kWritesPerRound);
            // Only the last of the 40 texts is compared, after the sample is taken, so the check
            // costs no measured time.
            if (text != expected) {
                std::fprintf(stderr, "%s: %s writes other bytes\n", title, way.name);
                std::exit(1);
            }
        }
    }
    const double table = median(ways[0].ms), peer = median(ways[1].ms);
    std::printf("%s (%zu bytes), %d interleaved rounds, median ms per write:\n", title, expected.size(), kRounds);
    // The factor is peer time over table time: 2.0 ms against 0.5 ms prints 4.00x, and a value
    // below 1 means the table is slower.
    std::printf("  table %.3f  nlohmann %.3f  table vs nlohmann: %.2fx faster\n", table, peer, peer / table);
    if (ways.size() > 2) {
        const double hand = median(ways[2].ms);
        std::printf("  hand %.3f  hand vs nlohmann: %.2fx faster  table / hand: %.2f\n", hand, peer / hand,
                    table / hand);
    }
}

}  // namespace

int main() {
    // The temporary record lives until compare() returns, which covers the lambdas that hold it by
    // reference.
    compare("GitStatusDetailOut, 1000 changes", status_record());
    compare("FindOut, 1000 hits", find_record());
    compare("ListDirOut, 10000 entries", list_record());
    return 0;
}
