/*
 * Checks the exact text of formatted log lines, the rules of filter directives and the way a
 * subscriber offers events to its layers. Formatting tests go through `formatted`, which fixes the
 * time so that whole lines can be compared. The subscriber test installs its layers with a scoped
 * subscriber, leaving the process-wide slot empty for the last test, which depends on it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/log/filter.hpp"
#include "base/log/format.hpp"
#include "base/log/log.hpp"

namespace {

using namespace base::log;
using std::chrono::system_clock;

// 2025-03-01T08:15:02.123456Z
system_clock::time_point fixed_time() {
    // Whole seconds and microseconds are added separately, so the six-digit fraction is checked
    // too, not just the seconds.
    return system_clock::time_point(std::chrono::seconds(1740816902)) + std::chrono::microseconds(123456);
}

// Reads the calling thread's open spans, so a test adds spans to the line simply by keeping `Span`
// objects alive around the call.
std::string formatted(Level level, std::string_view target, std::string_view message,
                      std::initializer_list<Field> fields, bool ansi = false) {
    Metadata meta{level, target, std::source_location::current()};
    std::vector<Field> f(fields);
    return format_event(Event{meta, message, f, current_spans()}, fixed_time(), ansi);
}

TEST(LogFormat, LineHasTimeLevelTargetMessageAndQuotedFields) {
    EXPECT_EQ(formatted(Level::Info, "git_serve", "session started", {{"kind", "init"}}),
              "2025-03-01T08:15:02.123456Z  INFO git_serve: session started kind=\"init\"\n");
    EXPECT_EQ(formatted(Level::Warn, "export_serve", "disk nearly full", {{"free_mb", 12}, {"ok", false}}),
              "2025-03-01T08:15:02.123456Z  WARN export_serve: disk nearly full free_mb=12 ok=false\n");
    // With an empty message the field follows the target after a single space, and the quote and
    // line break inside the value come out escaped.
    EXPECT_EQ(formatted(Level::Error, "t", "", {{"code", "a\"b\n"}}),
              "2025-03-01T08:15:02.123456Z ERROR t: code=\"a\\\"b\\n\"\n");
    EXPECT_EQ(formatted(Level::Trace, "t", "m", {}), "2025-03-01T08:15:02.123456Z TRACE t: m\n");
    EXPECT_EQ(formatted(Level::Debug, "t", "m", {}), "2025-03-01T08:15:02.123456Z DEBUG t: m\n");
}

TEST(LogFormat, SpansComeOutermostFirst) {
    Span outer("request", {{"id", 7}});
    Span inner("render");
    EXPECT_EQ(formatted(Level::Info, "t", "m", {}), "2025-03-01T08:15:02.123456Z  INFO request{id=7}:render: t: m\n");
}

TEST(LogFormat, ColourOnlyWhenAsked) {
    std::string plain = formatted(Level::Info, "t", "m", {{"k", 1}});
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    std::string coloured = formatted(Level::Info, "t", "m", {{"k", 1}}, true);
    // The padding space lies inside the coloured part, between the colour code and the name.
    EXPECT_NE(coloured.find("\x1b[32m INFO\x1b[0m"), std::string::npos);
}

TEST(EnvFilter, DirectivesDecideByLongestMatchingTarget) {
    // The default is Info. The empty item between the two commas is skipped, the second git_serve
    // directive replaces debug with off, and the bare "tpls" admits everything down to Trace.
    auto f = EnvFilter::parse("info,vnkn_serve=debug,git_serve=debug,,git_serve=off,tpls");
    ASSERT_TRUE(f);
    struct Case {
        const char* target;
        Level level;
        bool admitted;
    };
    const Case cases[] = {
        {"anything", Level::Info, true},           {"anything", Level::Debug, false},
        {"vnkn_serve::httpd", Level::Debug, true}, {"vnkn_serve::httpd", Level::Trace, false},
        {"git_serve", Level::Error, false},        {"tpls::x", Level::Trace, true},
        {"vnkn_serve_x", Level::Debug, true},  // a prefix of the text, as the rule says
    };
    for (const auto& c : cases) EXPECT_EQ(f->enabled(Metadata{c.level, c.target, {}}), c.admitted) << c.target;
}

TEST(EnvFilter, NoDefaultRefusesUncoveredTargetsAndBadDirectivesFail) {
    // Without a bare level there is no default, so a target that no directive covers is off even
    // for errors.
    auto f = EnvFilter::parse("git_serve=debug");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->enabled(Metadata{Level::Error, "other", {}}));
    EXPECT_TRUE(f->enabled(Metadata{Level::Debug, "git_serve", {}}));
    auto empty = EnvFilter::parse("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->enabled(Metadata{Level::Error, "x", {}}));
    // In turn: an unknown level, an empty target, a second "=" that lands in the level text, and a
    // bracket in the target.
    for (const char* bad : {"vnkn_serve=loud", "=info", "a=b=c", "x[span]=info"})
        EXPECT_FALSE(EnvFilter::parse(bad)) << bad;
}

// Collects what a layer was given.
class Recorder final : public Layer {
public:
    explicit Recorder(LevelFilter max) : max_(max) {}
    bool enabled(const Metadata& meta) const override { return admits(max_, meta.level); }
    void on_event(const Event& e) override { seen.push_back(std::string(e.message)); }
    std::vector<std::string> seen;

private:
    LevelFilter max_;
};

TEST(Subscriber, EachLayerFiltersOnItsOwn) {
    Subscriber s;
    auto quiet = std::make_unique<Recorder>(LevelFilter::Warn);
    auto loud = std::make_unique<Recorder>(LevelFilter::Trace);
    // The raw pointers stay valid after the move because the subscriber, which then owns the
    // recorders, lives to the end of the test.
    Recorder* q = quiet.get();
    Recorder* l = loud.get();
    s.with(std::move(quiet)).with(std::move(loud));
    ScopedSubscriber scope(s);
    info("t", "hello {}", 1);
    warn("t", "careful");
    trace("t", "detail");
    // The Warn layer refuses two of the three events, yet the Trace layer still gets them all, in
    // call order.
    EXPECT_EQ(q->seen, (std::vector<std::string>{"careful"}));
    EXPECT_EQ(l->seen, (std::vector<std::string>{"hello 1", "careful", "detail"}));
}

TEST(Subscriber, WithoutOneNothingIsEnabled) {
    EXPECT_FALSE(enabled(Metadata{Level::Error, "t", {}}));
    // Goes through the logging call itself, which has to cope with there being no subscriber on
    // this thread or in the process.
    error("t", "dropped {}", 1);  // must not crash
}

}  // namespace
