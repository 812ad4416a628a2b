/*
 * Builds Markdown notes in memory as input for renderers, with two small helpers for turning the
 * timings into figures. A generated note depends only on its size and seed, so repeated runs
 * measure the same text, while the documentation corpus varies with what the machine has
 * installed. Corpora are built afresh on every call and share no state, so callers should build
 * them outside the timed part. Missing input is handled in two ways: the documentation corpus may
 * come back empty, but a missing examples file ends the program.
 */
#pragma once
// The Markdown benchmark corpora: generated notes, the Markdown documentation installed under
// /usr/share/doc (*.md and *.md.gz, read at run time) and the CommonMark examples joined into
// one note, 200 times. QUILLO_TESTDATA_DIR names the test-data folder.

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace md_corpora {

using Corpus = std::vector<std::string>;  // one note per entry

// The number n goes into the heading id, the links and the footnote label, so sections of one note
// don't collide. The text is not complete alone: `[ref][r]` resolves only through the definition
// that generated_note puts at the end.
inline std::string section(int n) {
    const std::string k = std::to_string(n);
    std::string s = "## Section " + k + " {#s" + k + " .wide}\n\n";
    s += "{.lead #idea} A paragraph with *emphasis*, **strong** text, `code`, ==marked== words, a "
         "[link](https://example.com/" +
         k + " \"title\"){.ext}, a [local link](#Section " + k +
         ") and an "
         "![image](img/" +
         k +
         ".png). Symbols (C) and :rocket: get rewritten.\n"
         "The paragraph goes on with a second line so the text is of a realistic length.\n\n";
    s += "Inline {.note}#sections# of text, a [[Wiki Page]] link and a footnote[^f" + k + "] sit here.\n\n";
    s += "- item one\n- item two with [ref][r]\n  - nested item\n- [x] done\n\n";
    s += "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| x | *y* | `z` |\n\n";
    s += "```cpp title/main\nint main() {\n    return " + k + ";\n}\n```\n\n";
    s += "> [!NOTE]\n> A quoted note.\n\n";
    s += "[^f" + k + "]: Footnote " + k + ".\n\n";
    return s;
}

// Appends whole sections until the size is reached, so the note ends a little above `bytes` rather
// than exactly on it. Numbering starts at seed * 1000: seed 7 gives sections 7000, 7001 and so on.
inline std::string generated_note(std::size_t bytes, int seed) {
    std::string s = "---\ntitle: Bench " + std::to_string(seed) + "\n---\n\n# Bench note\n\n";
    for (int i = 0; s.size() < bytes; ++i) s += section(seed * 1000 + i);
    s += "[r]: https://example.com/ref\n";
    return s;
}

// Forty notes of 25 KiB, about 1 MB in all. Each holds far fewer than 1000 sections, so the
// section numbers of different seeds don't overlap.
inline Corpus generated_corpus() {
    Corpus notes;
    for (int i = 0; i < 40; ++i) notes.push_back(generated_note(25 * 1024, i));
    return notes;
}

// Gives an empty string when the file can't be opened. gzread returns 0 at the end and -1 on an
// error, and both stop the loop, so text decoded before an error is kept.
inline std::string read_gzip(const std::filesystem::path& path) {
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[1 << 15];
    int n = 0;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    gzclose(f);
    return out;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every *.md and *.md.gz under /usr/share/doc, one note each, in path order.
inline Corpus docs_corpus() {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; an error ends
    // the walk, and the paths found so far are still used.
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && (name.ends_with(".md") || name.ends_with(".md.gz"))) paths.push_back(it->path());
    }
    // Directory iteration has no specified order, so sorting keeps the corpus the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    Corpus notes;
    for (const auto& p : paths) {
        std::string text = p.string().ends_with(".gz") ? read_gzip(p) : read_file(p);
        // Drops empty files and those that could not be opened, since both readers return an empty
        // string for them.
        if (!text.empty()) notes.push_back(std::move(text));
    }
    return notes;
}

// Each example of the CommonMark examples file as a note of its own.
inline Corpus examples() {
    std::ifstream in(std::string(QUILLO_TESTDATA_DIR) + "/markdown/commonmark-spec.txt");
    if (!in) {
        std::fprintf(stderr, "no examples file under %s\n", QUILLO_TESTDATA_DIR);
        std::exit(1);
    }
    std::string line;
    Corpus out;
    bool in_example = false, in_markdown = false;
    const std::string fence(32, '`');
    while (std::getline(in, line)) {
        if (!in_example && line.starts_with(fence + " example")) {
            in_example = in_markdown = true;
            out.emplace_back();
        } else if (in_example && line == ".") {
            in_markdown = false;
        } else if (in_example && line == fence) {
            in_example = false;
        } else if (in_markdown) {
            // The examples show tabs as arrows.
            std::string& note = out.back();
            // Copies the piece before each arrow, then a tab. The arrow takes three bytes in
            // UTF-8: in "a→b" it is found at 1, "a" and a tab are added, and the search resumes at
            // 4 with "b".
            for (std::size_t from = 0;;) {
                const std::size_t arrow = line.find("\xE2\x86\x92", from);
                note.append(line, from, arrow == std::string::npos ? std::string::npos : arrow - from);
                if (arrow == std::string::npos) break;
                note += '\t';
                from = arrow + 3;
            }
            note += '\n';
        }
    }
    return out;
}

// All examples joined into one note (a blank line after each), taken 200 times.
inline Corpus examples_corpus() {
    std::string joined;
    for (const std::string& example : examples()) joined += example + "\n";
    return Corpus(200, joined);
}

inline std::size_t total_bytes(const Corpus& corpus) {
    std::size_t n = 0;
    for (const auto& s : corpus) n += s.size();
    return n;
}

// Takes a copy because it sorts. The list must not be empty; an even count averages the middle
// two, so {4, 1, 3, 2} gives 2.5.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace md_corpora
