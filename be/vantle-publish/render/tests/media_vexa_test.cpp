/*
 * Checks the media, language and date helpers that templates use, both through rendered templates
 * and by direct calls. The fixture registers them once on its template engine, bound to the site's
 * engine; the tests then change site or theme settings and render again, which works because the
 * helpers read the settings at call time. Direct calls are used mostly for failures, where the
 * exact error text matters and the template engine would otherwise add its own context.
 */
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "vantle_publish_core/render/media_vexa.hpp"

namespace vantle_publish_core::render::media_vexa {
namespace {

using base::json::Object;
using base::json::Value;
using test::MediaSite;
using test::png_bytes;

::vexa::Args args(std::initializer_list<std::pair<std::string, Value>> items) {
    ::vexa::Args a;
    for (const auto& [k, v] : items) a.set(k, v);
    return a;
}

class MediaVexaTest : public ::testing::Test {
protected:
    MediaVexaTest() { register_host_media_vexa(site.engine, te); }

    std::string render(const std::string& text) {
        auto out = te.render_str(text, ::vexa::Context());
        // A failure becomes text starting with "ERR ", so tests can compare or search one string
        // whether or not rendering worked.
        return out ? *out : "ERR " + out.error().display_chain();
    }
    void set_timezone(std::optional<std::string> zone) {
        config::ThemeConfig theme;
        // The configuration object exists but stays empty when no zone is given, which is how a
        // site without a timezone setting is made.
        theme.config = Object{};
        if (zone) theme.config->emplace("timezone", Value(*zone));
        site.engine->set_theme_config(std::move(theme));
    }

    MediaSite site;
    ::vexa::Vexa te;
    const std::string png = png_bytes(80, 60);
    const std::string copy = "/assets/media/" + MediaSite::published_name(png, ".png");
};

TEST_F(MediaVexaTest, MediaResolvesFromTheCardsPostOrTheOutput) {
    site.dir.write("content/notes/a.png", png);
    site.dir.write("dist/a.png", png);
    // __origin_path plays the part of the referring file, so the image is found beside the post in
    // the content folder. Without it the next line takes the copy in the output folder; the bytes
    // are equal, so both give the same URL.
    EXPECT_EQ(render(R"({{ media(file="a.png", __origin_path="notes/p.md") }})"), copy);
    EXPECT_EQ(render(R"({{ media(file="a.png") }})"), copy);
    const std::vector<std::pair<::vexa::Args, std::string>> failures = {
        {args({}), "required file parameter"},
        {args({{"file", Value(3)}}), "required file parameter"},
        {args({{"file", Value("gone.png")}}),
         "failed to reference source: not found media file: " + (site.dir / "dist/gone.png").string()},
    };
    // Called directly, the error has no template context around it, and its text is the outer
    // message followed by the cause.
    for (const auto& [a, message] : failures) EXPECT_EQ(media(*site.engine, a).error().to_string(), message);
}

TEST_F(MediaVexaTest, MediaRemoteTakesPublicWebAddressesOnly) {
    auto image = media_remote(*site.engine, args({{"url", Value("https://EXAMPLE.com/a.png")}}));
    ASSERT_TRUE(image) << image.error().to_string();
    // The upper-case host has been lowered by the time the backend sees the address, as the
    // recorded call shows. The size comes from the backend's fixed 32x16 answer.
    EXPECT_EQ(image->dump(), R"({"height":16,"url":"/ext/r.png","width":32})");
    ASSERT_EQ(site.backend->remote_calls.size(), 1u);
    EXPECT_EQ(site.backend->remote_calls[0],
              "https://example.com/a.png " + (site.dir / "dist/assets/external").string() + " /");
    // The backend reports no size for this ending, and the keys are then left out instead of being
    // written as null.
    EXPECT_EQ(media_remote(*site.engine, args({{"url", Value("https://example.com/a.bin")}}))->dump(),
              R"({"url":"/ext/r.bin"})");

    // Refused are relative references, schemes other than http and https, and hosts that are
    // loopback, private or link-local, in IPv4 and IPv6 form. The message quotes the host without
    // its port.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"img/a.png", "invalid media source url: relative URL without a base"},
        {"ftp://example.com/a.png",
         "invalid media source url: media source url must be http or https: ftp://example.com/a.png"},
        {"file:///etc/passwd", "invalid media source url: media source url must be http or https: file:///etc/passwd"},
        {"http://127.0.0.1:8080/a.png", "invalid media source url: media source address not allowed: 127.0.0.1"},
        {"http://localhost/a.png", "invalid media source url: media source address not allowed: localhost"},
        {"http://10.1.2.3/a.png", "invalid media source url: media source address not allowed: 10.1.2.3"},
        {"http://169.254.169.254/latest",
         "invalid media source url: media source address not allowed: 169.254.169.254"},
        {"http://[::1]/a.png", "invalid media source url: media source address not allowed: [::1]"},
        {"http://[fe80::1]/a.png", "invalid media source url: media source address not allowed: [fe80::1]"},
    };
    for (const auto& [url, message] : refused) {
        EXPECT_EQ(media_remote(*site.engine, args({{"url", Value(url)}})).error().to_string(), message) << url;
    }
    EXPECT_EQ(media_remote(*site.engine, args({})).error().to_string(), "required url parameter");
    // Still the two calls made before the refused list: an address is judged before the backend is
    // asked for anything.
    EXPECT_EQ(site.backend->remote_calls.size(), 2u);
}

TEST_F(MediaVexaTest, MediaDimensionReadsThePathAsGiven) {
    // The file lies in neither the content nor the output folder, so it is found just because the
    // full path is used unchanged. The relative "nope.png" likewise appears in the error exactly
    // as given.
    const auto file = site.dir.write("any/where.png", png).string();
    EXPECT_EQ(render("{{ media_dimension(file='" + file + "') | json_encode() }}"), R"({"height":60,"width":80})");
    EXPECT_EQ(media_dimension(*site.engine, args({{"file", Value(1)}})).error().to_string(), "required file parameter");
    EXPECT_EQ(media_dimension(*site.engine, args({{"file", Value("nope.png")}})).error().to_string(),
              "read file failed: cannot read image: nope.png");
}

TEST_F(MediaVexaTest, LangIgnoresArguments) {
    EXPECT_EQ(render("{{ lang() }}|{{ lang(x=1) }}"), "en_US|en_US");
    // The helper was registered before this change, so the new value shows that the language is
    // read on each call and not stored at registration.
    site.set_site([](site::SiteConfig& s) { s.lang = "de_DE"; });
    EXPECT_EQ(render("{{ lang() }}"), "de_DE");
}

TEST_F(MediaVexaTest, DateUsesTheSiteZoneUnlessOneIsGiven) {
    const std::string tpl = "{{ 0 | date(format='%H') }}|{{ 0 | date(format='%H', timezone='UTC') }}";
    set_timezone(std::nullopt);
    // Timestamp 0 is midnight UTC, so "08" shows that a site without a zone is rendered at UTC+8.
    // An explicit timezone argument wins over the site's.
    EXPECT_EQ(render(tpl), "08|00");
    set_timezone("Europe/Berlin");
    EXPECT_EQ(render(tpl), "01|00");
    set_timezone("Mars/Base");
    EXPECT_NE(render(tpl).find("get timezone failed: invalid timezone"), std::string::npos) << render(tpl);
    // The invalid site zone is still configured, but it is not consulted when the call names its
    // own zone.
    EXPECT_EQ(render("{{ 0 | date(format='%H', timezone='Asia/Tokyo') }}"), "09");
}

TEST_F(MediaVexaTest, ThumbnailFilter) {
    site.dir.write("dist/pics/a.png", png);
    site.dir.write("dist/doc.pdf", "%PDF");
    const std::string stem = MediaSite::published_name(png, "").substr(0, 8);
    EXPECT_EQ(render("{{ 'pics/a.png' | thumbnail(wxh='40x30') | json_encode() }}"),
              R"({"height":30,"url":"/assets/media/)" + stem + R"(-40x30.jpg","width":40})");
    // A size in the path wins over the wxh argument: "20x" is used and 40x30 is ignored.
    EXPECT_EQ(render("{% set t = 'pics/a.png?20x' | thumbnail(wxh='40x30') %}{{ t.url }}"),
              "/assets/media/" + stem + "-20x.jpg");
    // With no size in the path, the argument or the configuration, the result is the plain
    // published copy.
    EXPECT_EQ(render("{% set t = 'pics/a.png' | thumbnail %}{{ t.url }}"), copy);
    // Fetched from the registry and called directly, so the messages below come without the
    // renderer's wrapping.
    const auto& filter = *te.filters.at("thumbnail");
    const std::vector<std::tuple<Value, ::vexa::Args, std::string>> failures = {
        {Value(3), args({}), "Filter `thumbnail` was called on an incorrect value: got `3` but expected a String"},
        {Value("pics/a.png"), args({{"wxh", Value(4)}}),
         "Filter `thumbnail` received an incorrect type for arg `wxh`: got `4` but expected a String"},
        {Value("doc.pdf"), args({}), "target is not valid image file"},
        {Value("gone.png"), args({}),
         "generate thumbnail failed: not found media file: " + (site.dir / "dist/gone.png").string()},
    };
    for (const auto& [value, a, message] : failures) EXPECT_EQ(filter.filter(value, a).error().to_string(), message);
}

TEST(MediaVexaLifetime, ObjectsDoNotKeepTheEngineAlive) {
    ::vexa::Vexa te;
    // The template engine outlives the site here. If the registered helpers held a shared pointer,
    // the publish engine would stay alive after the inner block; instead it is gone, and a later
    // call returns an error.
    std::weak_ptr<engine::PublishEngine> weak;
    {
        MediaSite site;
        register_host_media_vexa(site.engine, te);
        weak = site.engine;
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(te.functions.at("lang")->call(::vexa::Args()).error().to_string(), "publish engine released");
}

}  // namespace
}  // namespace vantle_publish_core::render::media_vexa
