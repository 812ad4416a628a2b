#pragma once
// A search over the files of a folder: the scope a request names, the walk or the file list, and
// the hand-over of each file's hits in that order while the next files are read and searched
// ahead on the blocking pool.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex/user_pattern.hpp"
#include "find/ordered_ahead.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

// What one search covers, below the canonical folder `root`: the listed files (each through the
// path guard, refused ones left out, order kept), else the walk from the include folders (the
// root when none is named).
struct SearchScope {
    std::filesystem::path root;
    bool file_list = false;
    std::vector<std::filesystem::path> entries;
};

SearchScope prepare_scope(const std::filesystem::path& root, const std::optional<std::vector<std::string>>& files,
                          const std::optional<std::string>& include_dirs);

// Hits as they are handed over: how many, and their text as the search wrote it.
struct WrittenHits {
    std::size_t hits = 0;
    std::string text;
};

struct Search {
    std::shared_ptr<const base::regex::UserPattern> pattern;
    bool readable = false;
    // The most hits kept of one file.
    std::size_t hit_limit = 0;
    RunBlocking pool{};
    // Appends one file's hits for the hand-over, on the thread that searched the file.
    std::function<void(std::string&, const FoundedItem&)> write;
    // Put between the texts of two files.
    std::string_view separator;
};

// About the most bytes of hits a run of files searched together holds: a run stops taking files
// past it, so it holds at most this plus one file's hits.
constexpr std::size_t kRunHitBytes = std::size_t{1} << 20;

// Takes the hits of a run of files searched together, their texts joined in order on the thread
// that searched them (so the thread that takes them copies and lets go of one piece per run);
// false stops the search.
using HandOver = std::function<bool(WrittenHits)>;

// The files of the walk (directories below the start entries pruned as noise: dot folders,
// node_modules, the workspace's cache, build output and themes; links into folders not followed)
// or of the list that are text, searched and handed over in that order. A file that cannot be read
// beneath the root (a link leading out included) or is not UTF-8 is passed over; one whose search
// fails is logged ("find failed {}: {}") and passed over.
void find_with_dir(const SearchScope& scope, const Search& search, const HandOver& hand_over);
void find_with_files(const SearchScope& scope, const Search& search, const HandOver& hand_over);

// find_with_files for a file list, find_with_dir otherwise.
void run_search(const SearchScope& scope, const Search& search, const HandOver& hand_over);

}  // namespace vnkn_serve::find
