/*
 * Builds the log subscriber of the process and installs it globally. Each channel layer joins a
 * channel's hub with a filter made from that channel's own targets and its session filter slot.
 * Beside them stand the support file layer and standard output, whose filter comes from VNKN_LOG.
 * Failure to install ends the process.
 */
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/log/filter.hpp"
#include "base/log/format.hpp"
#include "base/text/utf8.hpp"
#include "cli/cli.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::cli {

namespace {

// The closing `false` stands where the standard output layer passes `colour_wanted()`, so channel
// lines are written without colour.
std::unique_ptr<base::log::Layer> channel_layer(LogHub& hub, std::span<const std::string_view> own,
                                                const SessionFilterSlot& slot) {
    return std::make_unique<base::log::FmtLayer>(std::make_unique<HubMakeWriter>(hub),
                                                 std::make_unique<ChannelDynamicFilter>(own, slot), false);
}

}  // namespace

// The switch-off list is appended to a given filter too: "debug" becomes
// "debug,workspace_serve=off,access_log=off" and so on, which keeps those channels' lines out of
// standard output.
std::string stdout_filter_text(const char* vnkn_log) {
    return fmt::format("{},workspace_serve=off,access_log=off,preview_serve=off,export_serve=off,git_serve=off",
                       vnkn_log ? vnkn_log : "info,vnkn_serve=debug");
}

void init_tracing() {
    const char* vnkn_log = std::getenv("VNKN_LOG");
    if (vnkn_log && !base::text::is_valid_utf8(vnkn_log)) vnkn_log = nullptr;  // taken as unset
    auto filter = base::log::EnvFilter::parse(stdout_filter_text(vnkn_log));
    // A malformed VNKN_LOG falls back to plain "info", without the switch-off list.
    base::log::EnvFilter stdout_filter = filter ? std::move(*filter) : *base::log::EnvFilter::parse("info");

    auto subscriber = std::make_unique<base::log::Subscriber>();
    subscriber
        ->with(channel_layer(workspace_log::HUB(), workspace_log::kOwnTargets, workspace_log::SESSION_EVENT_FILTER()))
        .with(channel_layer(preview_log::HUB(), preview_log::kOwnTargets, preview_log::SESSION_EVENT_FILTER()))
        .with(channel_layer(export_log::HUB(), export_log::kOwnTargets, export_log::SESSION_EVENT_FILTER()))
        .with(channel_layer(git_log::HUB(), git_log::kOwnTargets, git_log::SESSION_EVENT_FILTER()))
        .with(channel_layer(publish_log::HUB(), publish_log::kOwnTargets, publish_log::SESSION_EVENT_FILTER()))
        .with(std::make_unique<support_log::SupportFileLayer>())
        .with(std::make_unique<base::log::FmtLayer>(std::make_unique<base::log::StdoutMakeWriter>(),
                                                    std::make_unique<base::log::EnvFilter>(std::move(stdout_filter)),
                                                    base::log::colour_wanted()));
    // Written straight to stderr because no subscriber is in place to carry the message; the
    // process does not go on without logging.
    if (!base::log::set_global(std::move(subscriber))) {
        std::fputs("failed to set global default subscriber\n", stderr);
        std::abort();
    }
}

}  // namespace vnkn_serve::cli
