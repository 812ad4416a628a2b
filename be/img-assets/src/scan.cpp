/*
 * Walks a folder once per file ending, searches each file that is not skipped for quoted image
 * references, and merges them into one set. A failure in the walk, in reading a file or in its
 * UTF-8 check ends the scan with an error, so a partial set is not returned.
 */
#include <re2/re2.h>

#include <array>

#include "base/embed/read_file.hpp"
#include "base/glob/glob.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "img_assets/img_assets.hpp"
#include "log_target.hpp"

namespace img_assets {

namespace {

// A name ends in at most one of these (x.json does not end in .js), so no name fits two of the
// patterns built from them.
constexpr std::array<std::string_view, 9> scanned_endings = {".html", ".vue",  ".js", ".ts", ".json",
                                                             ".toml", ".yaml", ".md", ".csv"};
constexpr std::array<std::string_view, 5> skipped_parts = {"node_modules", ".git", ".svn", "target/debug",
                                                           "target/release"};

const RE2& re_img() {
    // The lazy match stops at the first image extension directly followed by a quote, so
    // "@/a.png?x=1" gives nothing. The two quotes need not be of the same kind, and the name may
    // span lines. Built once, on first use.
    static const RE2 re(R"(("|')@/(?P<src>[^'"]+?\.(png|jpeg|jpg|gif|svg|webp))("|'))");
    return re;
}

bool skipped(std::string_view path) {
    for (std::string_view part : skipped_parts) {
        // Plain substring search: .git also rules out .github.
        if (path.find(part) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The references of one file.
base::Result<std::unordered_set<std::string>> grap_img(const std::string& path) {
    base::log::trace(log_target, "scan file: {}", path);
    auto bytes = base::embed::read_regular_file(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()).context("read text file for scaning image failed"));
    }
    if (!base::text::is_valid_utf8(*bytes)) {
        return std::unexpected(
            base::Error("stream did not contain valid UTF-8").context("read text file for scaning image failed"));
    }
    std::unordered_set<std::string> found;
    re2::StringPiece rest(*bytes);
    std::string src;
    // nullptr passes over the opening quote group, and src receives the name. Each match moves
    // rest past its closing quote, so neighbours need quotes of their own.
    while (RE2::FindAndConsume(&rest, re_img(), nullptr, &src)) {
        found.insert(src);
    }
    return found;
}

}  // namespace

base::Result<std::unordered_set<std::string>> scan_image_reference(std::string_view dir) {
    const std::string root = base::glob::literal_pattern(dir);
    std::unordered_set<std::string> references;
    bool first = true;
    for (std::string_view ending : scanned_endings) {
        const std::string pattern = root + "/**/*" + std::string(ending);
        if (first) {
            base::log::debug(log_target, "scan directory {}", pattern);
            first = false;
        }
        auto walk = base::glob::Walk::open(pattern);
        if (!walk) {
            return base::err::fail("error: " + walk.error().display_chain());
        }
        while (auto next = walk->next()) {
            // next is empty at the end of the walk; otherwise it holds either a path or an error,
            // hence the second test.
            if (!*next) {
                return base::err::fail("error: " + next->error().display_chain());
            }
            const std::string path = (*next)->native();
            // The lossy text serves this check alone; the file is opened by its original bytes.
            if (skipped(base::text::from_utf8_lossy(path))) {
                continue;
            }
            auto found = grap_img(path);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            if (found->empty()) {
                continue;
            }
            base::log::debug(log_target, "image scan: {}", path);
            for (const std::string& reference : *found) {
                base::log::debug(log_target, "image hit: {}", reference);
                references.insert(reference);
            }
        }
    }
    return references;
}

}  // namespace img_assets
