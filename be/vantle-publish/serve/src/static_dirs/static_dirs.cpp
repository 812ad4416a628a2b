/*
 * Turns a list of asset folders into one chain of handlers and makes it the fallback of a router
 * that has no routes.
 */
#include "static_dirs/static_dirs.hpp"

#include <string_view>

#include "base/http/static_folder.hpp"
#include "base/log/log.hpp"

namespace vantle_publish::static_dirs {

namespace {

constexpr std::string_view kLogTarget = "vantle_publish::static_dirs";

// A folder in the system's temporary folder that is not expected to exist.
std::filesystem::path missing_folder() {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return temp / ".NON-EXISTENT-FALLBACK";
}

}  // namespace

base::http::SiteRouter StaticDirs::into_router() && {
    // The number logged grows with precedence: the folder with the highest one is asked first.
    for (std::size_t i = 0; i < dirs_.size(); ++i)
        base::log::info(kLogTarget, "static dir [priority={}]: {}", i, dirs_[i].string());
    std::shared_ptr<base::http::Handler> chain =
        base::http::static_folder(dirs_.empty() ? missing_folder() : dirs_.front());
    // Each folder wraps the chain built so far, so the order is reversed: for a, b, c a request
    // tries c, then b, then a.
    for (std::size_t i = 1; i < dirs_.size(); ++i) chain = base::http::static_folder(dirs_[i], std::move(chain));
    base::http::SiteRouter router;
    router.fallback(std::move(chain));
    return router;
}

}  // namespace vantle_publish::static_dirs
