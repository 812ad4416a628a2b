/*
 * Answers requests from single files of a folder, either a page kept under hashed subfolders or a
 * folder's index page. A shared base class moves each request to the blocking pool, where the
 * derived class checks the path, works out a relative file name and reads it. The reader opens the
 * file beneath the folder and reports failure in two kinds, which the hashed lookup turns into
 * different 404 bodies. The handlers keep a reference to the runtime, so it must outlive them.
 */
#include "serve/dist_fallbacks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/log/log.hpp"
#include "base/os/open_beneath.hpp"
#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish_core/export/link_meta.hpp"

namespace vantle_publish::serve {

namespace {

namespace http = base::http;

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Compares whole components: "/a/../b" is caught at its third piece, while "/a/..b" passes because
// "..b" is an ordinary name.
bool has_dot_dot(std::string_view path) {
    while (!path.empty()) {
        const auto slash = path.find('/');
        if (path.substr(0, slash) == "..") return true;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return false;
}

http::Response not_found(const http::RequestHead& head) {
    return http::Response::text(404, "Not Found: " + head.target);
}

// Kept apart because the hashed lookup names the target in its 404 for a missing page but sends an
// empty body for an unreadable one.
enum class PageFailure { Missing, Unreadable };

// The UTF-8 text of the regular file `rel` beneath `folder`. Missing: it cannot be opened there (it
// does not exist, or only a link out leads to it); unreadable: anything else that goes wrong.
std::expected<std::string, PageFailure> read_page(const std::string& folder, const std::filesystem::path& rel) {
    // An empty folder stands for the file system root, since "/" without its trailing slash is
    // empty.
    base::os::UniqueFd root(::open(folder.empty() ? "/" : folder.c_str(), base::os::kFolderFlags | O_CLOEXEC));
    if (!root) return std::unexpected(PageFailure::Missing);
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal.
    auto fd = base::os::open_inside(root.get(), rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return std::unexpected(PageFailure::Missing);
    struct stat st{};
    // The check is made on the open descriptor, so it describes the very file that is read next,
    // even if the name is replaced meanwhile.
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(PageFailure::Unreadable);
    auto text = base::os::read_to_end(fd->get(), static_cast<std::uint64_t>(st.st_size));
    if (!text || !base::text::is_valid_utf8(*text)) return std::unexpected(PageFailure::Unreadable);
    return std::move(*text);
}

// A handler whose answer is worked out on the blocking pool. Its callers pass on GET and HEAD only.
class PageFallback : public http::Handler, public std::enable_shared_from_this<PageFallback> {
public:
    PageFallback(base::async::Runtime& runtime, std::string folder) : runtime_(runtime), folder_(std::move(folder)) {}

    // The answers depend on the request head alone, so no body bytes are asked for.
    http::Admission admit(const http::RequestHead&) override { return http::Admission::read_body(0); }

    void handle(http::Request request, http::Responder responder) override {
        // File reads can block, so they stay off the calling thread. The job owns the head and the
        // responder and holds a shared pointer to the handler, so it needs nothing from this call
        // once it has returned.
        runtime_.post_blocking([self = shared_from_this(), head = std::move(request.head),
                                responder = std::move(responder)]() mutable { responder.send(self->answer(head)); });
    }

protected:
    virtual http::Response answer(const http::RequestHead& head) const = 0;
    const std::string& folder() const { return folder_; }

private:
    base::async::Runtime& runtime_;
    const std::string folder_;
};

class HashPathFallback final : public PageFallback {
public:
    using PageFallback::PageFallback;

private:
    http::Response answer(const http::RequestHead& head) const override {
        const std::string_view path = head.path();
        if (!path.ends_with(".html") || has_dot_dot(path)) return not_found(head);
        std::string_view rest = path;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const auto slash = rest.rfind('/');
        if (slash == std::string_view::npos) return not_found(head);
        // For "/posts/a.html" the split gives folder "posts" and name "a.html". A page directly at
        // the root, such as "/a.html", has no slash left after stripping and was answered 404
        // above.
        const std::string target =
            vantle_publish_core::export_::link_meta::hashed_page_path(rest.substr(0, slash), rest.substr(slash + 1));
        base::log::debug(kLogTarget, "try fallback hash path, from: {}, to: {}", path, target);
        auto page = read_page(folder(), target);
        if (page) return http::Response::text(200, std::move(*page), kHtml);
        return page.error() == PageFailure::Missing ? not_found(head) : http::Response::empty(404);
    }
};

class IndexFallback final : public PageFallback {
public:
    using PageFallback::PageFallback;

private:
    http::Response answer(const http::RequestHead& head) const override {
        std::string_view path = head.path();
        if (!path.ends_with('/') || has_dot_dot(path)) return not_found(head);
        while (path.starts_with('/')) path.remove_prefix(1);
        // The path keeps its trailing slash, so plain joining works: "/docs/" gives
        // "docs/index.html" and "/" gives "index.html".
        const std::string rel = std::string(path) + "index.html";
        base::log::info(kLogTarget, "try fallback index: {}", folder() + "/" + rel);
        auto page = read_page(folder(), rel);
        if (page) return http::Response::text(200, std::move(*page), kHtml);
        return http::Response::empty(404);
    }
};

}  // namespace

std::shared_ptr<http::Handler> try_fallback_hash_path(base::async::Runtime& runtime, std::string folder) {
    return std::make_shared<HashPathFallback>(runtime, std::move(folder));
}

std::shared_ptr<http::Handler> try_fallback_index(base::async::Runtime& runtime, std::string folder) {
    return std::make_shared<IndexFallback>(runtime, std::move(folder));
}

}  // namespace vantle_publish::serve
