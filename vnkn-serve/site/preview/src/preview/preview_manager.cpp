/*
 * Reports and ends the server that a start left in `session_`, and passes export cancellations to
 * the registry, which needs no manager state.
 */
#include "preview/preview_manager.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "preview/export_job.hpp"
#include "preview/server_task.hpp"
#include "quillo_utils/os_path.hpp"
#include "vnkn_serve/support_log.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::preview {

base::async::Task<std::optional<std::pair<std::string, std::string>>> PreviewManager::active_url() {
    auto permit = co_await base::async::acquire(session_lock_);
    if (!permit || !session_) co_return std::nullopt;
    co_return std::pair{session_->listen, session_->url};
}

base::async::Task<void> PreviewManager::stop_inner() {
    std::unique_ptr<PreviewSession> running;
    {
        auto permit = co_await base::async::acquire(session_lock_);
        // Taken out under the permit, so of two stops at once only one gets the session and the
        // other returns. The grace wait below then runs without the permit and does not hold up
        // `active_url`.
        running = std::move(session_);
    }
    if (!running) co_return;
    base::log::event(base::log::Level::Info, "preview_serve", "preview stopped", {{"listen", running->listen}});
    support_log::append_line("ops", "preview stopped", fmt::format(R"({{"listen":"{}"}})", running->listen));
    // `running` lives until this returns, so the preview log session stays open while the server's
    // task ends.
    co_await stop_server_task(running->shutdown, running->handle, waits_.stop_grace);
}

void PreviewManager::export_cancel(std::string_view work_dir) {
    constexpr std::string_view kind = kExportJobKind;
    task_cancel::request_cancel(kind, os_path::normalize_os_path(work_dir));
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(std::filesystem::path(work_dir), ec);
    // Skipped when the path does not resolve, for example a deleted folder.
    if (!ec) task_cancel::request_cancel(kind, os_path::normalize_os_path(os_path::path_to_api_string(canonical)));
    task_cancel::request_cancel_kind(kind);
}

}  // namespace vnkn_serve::preview
