/*
 * Streams a libgit2 diff line by line into one string. `print` hands `on_line` a `Sink` through
 * the void payload, and the sink needs to live only for that call.
 */
#include "patch_text.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "service_paths.hpp"

namespace vnkn_serve::git::patch_text {
namespace {

struct Sink {
    std::string* out;
    const std::set<std::string>* skip;
};

int on_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line, void* payload) {
    auto* sink = static_cast<Sink*>(payload);
    if (sink->skip && delta) {
        // With no new path, the old one names the file for the skip test.
        const char* p = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
        if (p && sink->skip->count(paths::normalize_rel_path(base::text::from_utf8_lossy(p)))) return 0;
    }
    switch (line->origin) {
        case GIT_DIFF_LINE_CONTEXT:
        case GIT_DIFF_LINE_ADDITION:
        case GIT_DIFF_LINE_DELETION: *sink->out += line->origin; break;
        default: break;
    }
    *sink->out += base::text::from_utf8_lossy(std::string_view(line->content, line->content_len));
    // Zero keeps libgit2 printing, also for skipped lines; another value would stop the whole
    // print.
    return 0;
}

}  // namespace

int print(git_diff* diff, std::string& out, const std::set<std::string>* skip) {
    Sink sink{&out, skip};
    int rc = git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, on_line, &sink);
    return rc;
}

}  // namespace vnkn_serve::git::patch_text
