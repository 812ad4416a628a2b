/*
 * Decides which log events reach a channel and turns written log text into the lines its hub
 * keeps. ChannelDynamicFilter admits an event by the channel's own targets or by the filter in its
 * slot, and HubWriter cuts the text into lines. The session guards fill the slot while an
 * operation runs and empty it afterwards. Hubs and slots are process-wide, one of each per
 * channel, so the end of any session empties the slot for the whole channel.
 */
#include "vnkn_serve/log_channels.hpp"

#include <mutex>

#include "base/log/log.hpp"
#include "base/text/utf8.hpp"

namespace vnkn_serve {

using base::log::Directive;
using base::log::EnvFilter;
using base::log::Level;
using base::log::LevelFilter;

void SessionFilterSlot::set(std::optional<EnvFilter> filter) {
    std::unique_lock guard(lock_);
    filter_ = std::move(filter);
    // Stored while the lock is still held, so concurrent setters cannot leave the flag describing
    // another setter's filter.
    filled_.store(filter_.has_value(), std::memory_order_release);
}

bool SessionFilterSlot::enabled(const base::log::Metadata& meta) const {
    if (!filled_.load(std::memory_order_acquire)) return false;
    std::shared_lock guard(lock_);
    // Tested again under the lock, because the slot may have been emptied between reading the flag
    // and getting here.
    return filter_ && filter_->enabled(meta);
}

void set_session_filter(SessionFilterSlot& slot, std::optional<EnvFilter> filter) { slot.set(std::move(filter)); }

bool ChannelDynamicFilter::enabled(const base::log::Metadata& meta) const {
    for (std::string_view own : own_targets_) {
        if (meta.target != own) continue;
        if (meta.level == Level::Info || meta.level == Level::Warn || meta.level == Level::Error) return true;
        // An own target below info is not refused yet: a debug event on "export_serve" leaves the
        // loop and is still put to the session filter.
        break;
    }
    return slot_.enabled(meta);
}

// Text after the last LF waits in `pending_` for a later write: "ab\ncd" pushes "ab" and keeps
// "cd", and a following "e\n" then pushes "cde".
void HubWriter::write(std::string_view bytes) {
    pending_.append(bytes);
    for (;;) {
        auto lf = pending_.find('\n');
        if (lf == std::string::npos) return;
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Converted only once the line is whole, so a multi-byte character split between two
        // writes is joined before its bytes are judged.
        if (!line.empty()) hub_.push_line(base::text::from_utf8_lossy(line));
    }
}

#define VNKN_CHANNEL(ns)                             \
    namespace ns {                                   \
    LogHub& HUB() {                                  \
        static LogHub* hub = new LogHub();           \
        return *hub;                                 \
    }                                                \
    SessionFilterSlot& SESSION_EVENT_FILTER() {      \
        static auto* slot = new SessionFilterSlot(); \
        return *slot;                                \
    }                                                \
    }
// Created on first use and never dropped (log events may arrive until the process ends).
VNKN_CHANNEL(workspace_log)
VNKN_CHANNEL(preview_log)
VNKN_CHANNEL(export_log)
VNKN_CHANNEL(git_log)
VNKN_CHANNEL(publish_log)
#undef VNKN_CHANNEL

void workspace_log::emit_error(std::string_view code, std::string_view message) {
    // The direct push reaches the hub whatever the filters and logging layers do with the event
    // that follows.
    HUB().emit(fmt::format("ERROR {}: {}", code, message));
    base::log::event(Level::Error, "workspace_serve", message, {{"code", code}});
}

void git_log::begin_session(std::string_view kind) {
    // Emptied before the event is logged, so that the "session started" line is not wiped with the
    // previous session's lines.
    HUB().clear();
    base::log::event(Level::Info, "git_serve", "session started", {{"kind", kind}});
}

void git_log::end_session(std::string_view kind) {
    base::log::event(Level::Info, "git_serve", "session ended", {{"kind", kind}});
}

void git_log::emit(std::string_view text) { HUB().emit(text); }

// Unlike the git channel's emit, this goes through logging, so the text reaches the hub only by
// way of the layers and their filters.
void publish_log::emit(std::string_view text) { base::log::event(Level::Info, "publish_serve", text); }

namespace {

// The HTTP libraries' targets, quietened to warnings in sessions.
void http_library_directives(std::vector<Directive>& d) { d.push_back({"base::http", LevelFilter::Warn}); }

// The filter goes in before the start event and, in close_session, comes out after the end event,
// so both events fall inside the widened period.
void open_session(SessionFilterSlot& slot, EnvFilter filter, std::string_view target, std::string_view kind) {
    set_session_filter(slot, std::move(filter));
    base::log::event(Level::Info, target, "session started", {{"kind", kind}});
}

void close_session(SessionFilterSlot& slot, std::string_view target, std::string_view kind) {
    base::log::event(Level::Info, target, "session ended", {{"kind", kind}});
    set_session_filter(slot, std::nullopt);
}

}  // namespace

EnvFilter export_session_filter() {
    std::vector<Directive> d = {{"", LevelFilter::Error},
                                {"export_serve", LevelFilter::Info},
                                {"vantle_publish_core", LevelFilter::Debug},
                                {"vantle_publish::export", LevelFilter::Info},
                                {"vnkp_algolia", LevelFilter::Info},
                                {"vantle_publish_core::render", LevelFilter::Off},
                                {"vantle_publish_core::js_render", LevelFilter::Off},
                                {"vantle_publish_core::render::vexa_funcs", LevelFilter::Off},
                                {"tpls", LevelFilter::Off},
                                {"access_log", LevelFilter::Off},
                                {"vantle_markdown", LevelFilter::Off},
                                {"vantle_publish_core::export", LevelFilter::Info}};
    http_library_directives(d);
    return EnvFilter(std::move(d));
}

// Admits access_log at info, which the export session turns off: requests are part of what a
// preview shows.
EnvFilter preview_session_filter() {
    std::vector<Directive> d = {{"", LevelFilter::Error},
                                {"access_log", LevelFilter::Info},
                                {"preview_serve", LevelFilter::Info},
                                {"export_serve", LevelFilter::Info},
                                {"vantle_publish", LevelFilter::Info},
                                {"vantle_publish_core", LevelFilter::Debug},
                                {"vantle_markdown", LevelFilter::Debug},
                                {"vnkn_serve", LevelFilter::Debug},
                                {"img_assets", LevelFilter::Info},
                                {"i18n", LevelFilter::Info},
                                {"tpls", LevelFilter::Info},
                                {"md_ast", LevelFilter::Info}};
    http_library_directives(d);
    d.push_back({"vantle_publish_core::export", LevelFilter::Off});
    return EnvFilter(std::move(d));
}

EnvFilter publish_session_filter() {
    std::vector<Directive> d = {{"", LevelFilter::Error}, {"publish_serve", LevelFilter::Info}};
    http_library_directives(d);
    return EnvFilter(std::move(d));
}

// Has neither the empty-target entry nor the HTTP directive of the other sessions.
// "workspace_serve" needs no entry here, since the channel's own-target rule already admits it at
// info and above.
EnvFilter workspace_session_filter() {
    return EnvFilter({{"vantle_publish::starter", LevelFilter::Info},
                      {"vantle_publish::theme", LevelFilter::Info},
                      {"vantle_publish_core::theme", LevelFilter::Info}});
}

// The kind is copied into the guard because the destructor logs it again, when the caller's text
// may be gone.
ExportSessionGuard::ExportSessionGuard(std::string_view kind) : kind_(kind) {
    open_session(export_log::SESSION_EVENT_FILTER(), export_session_filter(), "export_serve", kind_);
}
ExportSessionGuard::~ExportSessionGuard() { close_session(export_log::SESSION_EVENT_FILTER(), "export_serve", kind_); }

PreviewSessionGuard::PreviewSessionGuard(std::string_view kind) : kind_(kind) {
    // Must come before open_session, or the new session's start line could be cleared along with
    // the old ones.
    preview_log::HUB().clear();
    open_session(preview_log::SESSION_EVENT_FILTER(), preview_session_filter(), "preview_serve", kind_);
}
PreviewSessionGuard::~PreviewSessionGuard() {
    close_session(preview_log::SESSION_EVENT_FILTER(), "preview_serve", kind_);
}

PublishSessionGuard::PublishSessionGuard(std::string_view kind) : kind_(kind) {
    open_session(publish_log::SESSION_EVENT_FILTER(), publish_session_filter(), "publish_serve", kind_);
}
PublishSessionGuard::~PublishSessionGuard() {
    close_session(publish_log::SESSION_EVENT_FILTER(), "publish_serve", kind_);
}

WorkspaceSessionGuard::WorkspaceSessionGuard(std::string_view kind) : kind_(kind) {
    open_session(workspace_log::SESSION_EVENT_FILTER(), workspace_session_filter(), "workspace_serve", kind_);
}
WorkspaceSessionGuard::~WorkspaceSessionGuard() {
    close_session(workspace_log::SESSION_EVENT_FILTER(), "workspace_serve", kind_);
}

}  // namespace vnkn_serve
