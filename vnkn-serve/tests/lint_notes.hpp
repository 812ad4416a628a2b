#pragma once
// Notes of the lint route tests and what the tests observe of them: their text on disk and whether
// the service read them. A note counts as read when its access time moved past the mark
// `forget_reads` sets (the file system updates it on a read of a note whose access time is older
// than its change time), so a cache hit shows as no read at all.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lint_notes {

namespace fs = std::filesystem;

inline void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Front matter the lint finds nothing in.
inline std::string clean_note(std::string_view id, std::string_view body = "text\n") {
    return "---\nid: " + std::string(id) + "\ncreated_at: 2024-01-02T03:04:05+08:00\n---\n" + std::string(body);
}

// Without an id and a creation time: two fixable errors on line 1.
inline std::string note_without_id(std::string_view title) {
    return "---\ntitle: " + std::string(title) + "\n---\nbody\n";
}

// The access times of the files set one second after the epoch; their other times stay.
inline void forget_reads(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

// How many of the files were read since `forget_reads`.
inline int reads(const std::vector<fs::path>& files) {
    int n = 0;
    for (const auto& file : files) {
        struct stat st{};
        if (::stat(file.c_str(), &st) == 0 && st.st_atim.tv_sec > 1) ++n;
    }
    return n;
}

}  // namespace lint_notes
