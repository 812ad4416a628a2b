/*
 * Tests the path of a log line into a channel's ring. An event passes the channel's filter, is
 * formatted by its layer and reaches the hub through a writer that cuts the text into lines, while
 * direct lines skip filter and format. The filter follows a session slot, so a session that starts
 * or ends changes what the channel takes without a new subscriber. The hubs behind `HUB()` outlive
 * a single test, so the fixture empties them before each of its tests. The last test covers the
 * separate filter text for standard output.
 */
#include <gtest/gtest.h>

#include "base/log/format.hpp"
#include "base/log/log.hpp"
#include "cli/cli.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace {

using base::log::Level;
using base::log::Metadata;
using vnkn_serve::LogHub;

TEST(LogHub, RingKeepsTheLatest2000Lines) {
    LogHub hub;
    for (int i = 1; i <= 2001; ++i) hub.push_line("line " + std::to_string(i));
    auto lines = hub.snapshot_lines();
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 2001");
    hub.clear();
    EXPECT_TRUE(hub.snapshot_lines().empty());
}

// Only breaks at the end are cut, so a line made of nothing else becomes empty and is dropped. A
// break inside stays, and "a\nb" remains one entry; leading blanks stay too.
TEST(LogHub, TrailingLineBreaksAreTrimmedAndEmptyLinesDropped) {
    LogHub hub;
    hub.push_line("text\r\n\r\n");
    hub.push_line("\r\n\n");
    hub.push_line("");
    hub.push_line("a\nb");
    hub.emit(" lead");
    EXPECT_EQ(hub.snapshot_lines(), (std::vector<std::string>{"text", "a\nb", " lead"}));
}

// In server-sent events a blank line ends the event and a break ends a field, so raw breaks in a
// line would cut it apart. "\r\n" counts as one break and a lone "\r" as one too.
TEST(LogHub, EventsCarryEachLineBreakAsAnotherDataField) {
    using vnkn_serve::output_log_hub::sse_log_event;
    EXPECT_EQ(sse_log_event("one"), "event: log\ndata: one\n\n");
    EXPECT_EQ(sse_log_event("a\nb"), "event: log\ndata: a\ndata: b\n\n");
    EXPECT_EQ(sse_log_event("a\r\nb\rc"), "event: log\ndata: a\ndata: b\ndata: c\n\n");
}

TEST(HubWriter, SplitsFormattedTextIntoLines) {
    LogHub hub;
    vnkn_serve::HubWriter w(hub);
    w.write("first\r\nsec");
    // The writer holds an unfinished line between calls: "sec" from the first write and "ond" from
    // this one make "second". The empty line after it is dropped, and the last piece stays out of
    // the ring until its break arrives.
    w.write("ond\n\nthird-without-end");
    EXPECT_EQ(hub.snapshot_lines(), (std::vector<std::string>{"first", "second"}));
    w.write("\nbad \xff byte\n");
    // A byte that is not valid UTF-8 comes out as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(hub.snapshot_lines().back(), "bad \xef\xbf\xbd byte");
}

TEST(ChannelDynamicFilter, OwnTargetsAtInfoAndSessionsForMore) {
    vnkn_serve::SessionFilterSlot slot;
    // The filter is built once and the slot changed afterwards; the later answers differ because
    // the filter looks at the slot's present content.
    vnkn_serve::ChannelDynamicFilter f(vnkn_serve::export_log::kOwnTargets, slot);
    EXPECT_TRUE(f.enabled(Metadata{Level::Info, "export_serve", {}}));
    EXPECT_TRUE(f.enabled(Metadata{Level::Error, "export_serve", {}}));
    EXPECT_FALSE(f.enabled(Metadata{Level::Debug, "export_serve", {}}));
    EXPECT_FALSE(f.enabled(Metadata{Level::Info, "export_serve::x", {}}));  // own targets match exactly
    slot.set(vnkn_serve::export_session_filter());
    EXPECT_FALSE(f.enabled(Metadata{Level::Debug, "export_serve", {}}));  // the session keeps it at info
    EXPECT_TRUE(f.enabled(Metadata{Level::Debug, "vantle_publish_core::posts", {}}));
    EXPECT_FALSE(f.enabled(Metadata{Level::Info, "vantle_publish_core::render", {}}));
    // While the export session lasts, errors of unrelated targets pass, but their warnings do not.
    EXPECT_TRUE(f.enabled(Metadata{Level::Error, "anything", {}}));
    EXPECT_FALSE(f.enabled(Metadata{Level::Warn, "anything", {}}));
    slot.set(std::nullopt);  // the session over: the channel's own targets at info only
    EXPECT_FALSE(f.enabled(Metadata{Level::Debug, "vantle_publish_core::posts", {}}));
    EXPECT_FALSE(f.enabled(Metadata{Level::Error, "anything", {}}));
    EXPECT_TRUE(f.enabled(Metadata{Level::Info, "export_serve", {}}));
}

// A subscriber with just the channel layers, as the process installs them.
class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace vnkn_serve;
        // Each layer joins one hub with that channel's own targets and session slot, so a session
        // of one channel does not widen another.
        auto layer = [](LogHub& hub, std::span<const std::string_view> own, const SessionFilterSlot& slot) {
            return std::make_unique<base::log::FmtLayer>(std::make_unique<HubMakeWriter>(hub),
                                                         std::make_unique<ChannelDynamicFilter>(own, slot), false);
        };
        subscriber.with(layer(workspace_log::HUB(), workspace_log::kOwnTargets, workspace_log::SESSION_EVENT_FILTER()))
            .with(layer(preview_log::HUB(), preview_log::kOwnTargets, preview_log::SESSION_EVENT_FILTER()))
            .with(layer(git_log::HUB(), git_log::kOwnTargets, git_log::SESSION_EVENT_FILTER()))
            .with(layer(publish_log::HUB(), publish_log::kOwnTargets, publish_log::SESSION_EVENT_FILTER()));
        for (LogHub* h : {&workspace_log::HUB(), &preview_log::HUB(), &git_log::HUB(), &publish_log::HUB()}) h->clear();
    }
    // Cuts up to and including the first space, which in a formatted line ends the time. The blank
    // before " INFO" stays, as the level is padded to the width of "ERROR". A direct line has no
    // time and loses its first word instead; one without a space stays whole, since `npos + 1` is
    // 0.
    static std::vector<std::string> tails(LogHub& hub) {
        std::vector<std::string> out;
        for (auto& l : hub.snapshot_lines()) out.push_back(l.substr(l.find(' ') + 1));  // without the time
        return out;
    }
    base::log::Subscriber subscriber;
};

TEST_F(Channels, WorkspaceSessionWidensTheChannelWhileItLasts) {
    base::log::ScopedSubscriber scope(subscriber);
    base::log::info("vantle_publish::theme", "before");
    {
        // The guard logs the start when made and the end when destroyed. Both lines come from the
        // channel's own target, so they pass whether or not the session's filter is set at that
        // moment.
        vnkn_serve::WorkspaceSessionGuard guard("init");
        base::log::info("vantle_publish::theme", "during");
        base::log::info("vantle_markdown", "unrelated");
    }
    base::log::info("vantle_publish::theme", "after");
    EXPECT_EQ(tails(vnkn_serve::workspace_log::HUB()),
              (std::vector<std::string>{" INFO workspace_serve: session started kind=\"init\"",
                                        " INFO vantle_publish::theme: during",
                                        " INFO workspace_serve: session ended kind=\"init\""}));
}

// The ring is emptied before the start line is logged; in the other order the start line would be
// lost as well.
TEST_F(Channels, PreviewSessionStartsWithAnEmptyRing) {
    base::log::ScopedSubscriber scope(subscriber);
    vnkn_serve::preview_log::HUB().emit("old");
    vnkn_serve::PreviewSessionGuard guard("preview");
    EXPECT_EQ(tails(vnkn_serve::preview_log::HUB()),
              (std::vector<std::string>{" INFO preview_serve: session started kind=\"preview\""}));
}

TEST_F(Channels, GitSessionsAndDirectLines) {
    base::log::ScopedSubscriber scope(subscriber);
    vnkn_serve::git_log::emit("stale");
    vnkn_serve::git_log::begin_session("clone");
    // This line enters the hub unformatted, so `tails` takes "Receiving" for the time and leaves
    // "objects: 10%".
    vnkn_serve::git_log::emit("Receiving objects: 10%");
    // Debug lines of the channel's own target stay out even during a session.
    base::log::debug("git_serve", "hidden");
    vnkn_serve::git_log::end_session("clone");
    EXPECT_EQ(tails(vnkn_serve::git_log::HUB()),
              (std::vector<std::string>{" INFO git_serve: session started kind=\"clone\"", "objects: 10%",
                                        " INFO git_serve: session ended kind=\"clone\""}));
}

TEST_F(Channels, MultiLineMessagesBecomeSeveralLines) {
    base::log::ScopedSubscriber scope(subscriber);
    // Unlike `push_line`, which keeps an inner break within one entry, this call stores each part
    // as an entry of its own.
    vnkn_serve::publish_log::emit("one\ntwo");
    auto lines = vnkn_serve::publish_log::HUB().snapshot_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "two");
    // One error gives two entries: a plain line written directly, then the formatted event that
    // came through the subscriber. The second starts with a time, so it is searched rather than
    // compared.
    vnkn_serve::workspace_log::emit_error("reset_failed", "boom");
    auto ws = vnkn_serve::workspace_log::HUB().snapshot_lines();
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0], "ERROR reset_failed: boom");
    EXPECT_NE(ws[1].find("ERROR workspace_serve: boom code=\"reset_failed\""), std::string::npos);
}

TEST(StdoutFilter, DefaultsAndSwitchOffList) {
    using vnkn_serve::cli::stdout_filter_text;
    EXPECT_EQ(
        stdout_filter_text(nullptr),
        "info,vnkn_serve=debug,workspace_serve=off,access_log=off,preview_serve=off,export_serve=off,git_serve=off");
    auto f = base::log::EnvFilter::parse(stdout_filter_text(nullptr));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->enabled(Metadata{Level::Debug, "vnkn_serve::httpd", {}}));
    // `publish_serve` is not on the switch-off list, so it falls under the general info level.
    EXPECT_TRUE(f->enabled(Metadata{Level::Info, "publish_serve", {}}));
    EXPECT_FALSE(f->enabled(Metadata{Level::Error, "git_serve", {}}));
    auto git = base::log::EnvFilter::parse(stdout_filter_text("git_serve=debug"));
    ASSERT_TRUE(git);
    // The switch-offs also hold against a given text: asking for `git_serve=debug` leaves that
    // target off. A text without a general level leaves unnamed targets off, even for errors.
    EXPECT_FALSE(git->enabled(Metadata{Level::Info, "git_serve", {}}));
    EXPECT_FALSE(git->enabled(Metadata{Level::Error, "other", {}}));
    // An unknown level makes the whole text fail to parse instead of being skipped.
    EXPECT_FALSE(base::log::EnvFilter::parse(stdout_filter_text("vnkn_serve=loud")));
}

}  // namespace
