/*
 * Fills in the media type of answers on their way out of a wrapped handler. An answer takes one of
 * two paths: a refusal is corrected during admission, any other when the wrapped handler sends it
 * through a relay. Both meet in the same correction, which first tests whether the answer
 * qualifies and only then asks for the base folder. The path used is the request path with the
 * mount prefix taken off.
 */
#include "serve/content_type.hpp"

#include "base/log/log.hpp"
#include "base/mime/mime.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

namespace {

namespace http = base::http;

constexpr std::string_view kOctetStream = "application/octet-stream";

// Whether the answer for `path` is one the correction may give a type: no folder path, and a type
// missing or only "application/octet-stream".
bool may_need_type(std::string_view path, const http::Response& response) {
    if (path.ends_with('/')) return false;
    const auto type = response.headers.get("content-type");
    // The comparison is exact, so the same type followed by a parameter counts as already set.
    return !type || *type == kOctetStream;
}

class ContentTypeCorrection final : public http::Handler, public std::enable_shared_from_this<ContentTypeCorrection> {
public:
    ContentTypeCorrection(std::shared_ptr<http::Handler> inner, BaseFolder base_folder, std::string mount)
        : inner_(std::move(inner)), base_folder_(std::move(base_folder)), mount_(std::move(mount)) {}

    http::Admission admit(const http::RequestHead& head) override {
        http::Admission admission = inner_->admit(head);
        // A refusal carries its answer with it at admission, so it is corrected here rather than
        // in the relay.
        if (admission.kind == http::Admission::Kind::Refuse)
            admission.refusal = correct(head, std::move(admission.refusal));
        return admission;
    }

    void handle(http::Request request, http::Responder responder) override {
        // Copied before the request is moved into the inner handler, because served_path returns a
        // view into the request head and the relay needs the path later.
        std::string path(served_path(request.head));
        // The relay holds a shared pointer to this object, so the correction can still run if the
        // answer comes after the caller has let go of the handler.
        auto relay = http::Responder::relay(std::move(responder),
                                            [self = shared_from_this(), path = std::move(path)](http::Response r) {
                                                return self->correct(path, std::move(r));
                                            });
        inner_->handle(std::move(request), std::move(relay));
    }

private:
    std::string_view served_path(const http::RequestHead& head) const {
        std::string_view path = head.path();
        // With mount "/blog", "/blog/a.css" becomes "/a.css"; with the default empty mount nothing
        // is removed.
        if (path.starts_with(mount_)) path.remove_prefix(mount_.size());
        return path;
    }

    http::Response correct(const http::RequestHead& head, http::Response r) const {
        return correct(served_path(head), std::move(r));
    }
    // The base folder is asked for only when the answer may need a type.
    http::Response correct(std::string_view path, http::Response r) const {
        if (!may_need_type(path, r)) return r;
        return overwrite_content_type(base_folder_(), path, std::move(r));
    }

    const std::shared_ptr<http::Handler> inner_;
    const BaseFolder base_folder_;
    const std::string mount_;
};

}  // namespace

std::optional<std::string> infer_mime_from_path(const std::filesystem::path& path) {
    const auto type = base::mime::from_path(path);
    if (!type) return std::nullopt;
    return std::string(*type);
}

http::Response overwrite_content_type(const std::optional<std::filesystem::path>& base_folder, std::string_view path,
                                      http::Response response) {
    if (!may_need_type(path, response) || !base_folder) return response;
    while (path.starts_with('/')) path.remove_prefix(1);
    // The leading slashes had to go first: joining an absolute right-hand path would discard the
    // base folder. With base /srv/dist, "/img/a.png" gives /srv/dist/img/a.png.
    const std::filesystem::path joined = *base_folder / std::filesystem::path(std::string(path));
    if (auto type = infer_mime_from_path(joined)) {
        response.headers.set("content-type", std::move(*type));
    } else {
        base::log::warn(kLogTarget, "detect mime failed: {}", joined.string());
    }
    return response;
}

std::shared_ptr<http::Handler> correct_content_type(std::shared_ptr<http::Handler> inner, BaseFolder base_folder,
                                                    std::string mount) {
    return std::make_shared<ContentTypeCorrection>(std::move(inner), std::move(base_folder), std::move(mount));
}

}  // namespace vantle_publish::serve
