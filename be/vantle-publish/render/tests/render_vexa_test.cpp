/*
 * Checks rendering a page by template name and finding a template by the end of its path. A small
 * engine holds three templates in memory, one of which fails when rendered. The tests tell apart a
 * template that does not exist, one that fails, and an engine that was never set up.
 */
#include "render/vexa.hpp"

#include <gtest/gtest.h>

#include "vantle_publish_core/render/error.hpp"

namespace vantle_publish_core::render::vexa {
namespace {

// The lookup needs just a try_vexa method from its argument, so this type is enough for it.
// Without an engine it gives an error, which is how an unprepared state is tested.
struct Holder {
    std::shared_ptr<const ::vexa::Vexa> engine;
    base::Result<std::shared_ptr<const ::vexa::Vexa>> try_vexa() const {
        if (!engine) return base::err::fail("templates not initialize");
        return engine;
    }
};

std::shared_ptr<const ::vexa::Vexa> engine() {
    auto e = std::make_shared<::vexa::Vexa>();
    // The note template reads a field of a variable that no test defines, so it loads but cannot
    // be rendered.
    EXPECT_TRUE(e->add_raw_templates(std::map<std::string, std::string>{{"blog/index.html", "blog {{ __lang }}"},
                                                                        {"pages/about.html", "about"},
                                                                        {"cards/note.html", "{{ missing.x }}"}}));
    return e;
}

TEST(RenderPage, ExactAndSuffixNames) {
    const auto e = engine();
    ::vexa::Context context;
    context.insert("__lang", "en");
    EXPECT_EQ(*render_page(e, "blog/index.html", context, false), "blog en");
    // With the last argument true, a name that is not found exactly is looked up as a suffix and
    // reaches pages/about.html. With false, the same name is an error.
    EXPECT_EQ(*render_page(e, "about.html", context, true), "about");
    const auto missing = render_page(e, "about.html", context, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "resource not found: template not exist: about.html");
    ASSERT_TRUE(missing.error().find<error::ViewError>());
    EXPECT_TRUE(missing.error().find<error::ViewError>()->as<error::ViewError::PageNotFound>());
    // The failure names the context's variables, not their values (the site configuration).
    context.insert("__config", base::json::Value::object({{"secret", "s3cret-value"}}));
    const auto failed = render_page(e, "cards/note.html", context, false);
    ASSERT_FALSE(failed);
    // The names are listed in sorted order, although __lang was inserted first.
    EXPECT_EQ(failed.error().message(), "render page failed, context: [__config, __lang]");
    EXPECT_EQ(failed.error().display_chain().find("s3cret-value"), std::string::npos) << failed.error().display_chain();
    EXPECT_NE(failed.error().display_chain().find("Failed to render 'cards/note.html'"), std::string::npos)
        << failed.error().display_chain();
    // Only a missing template carries the typed error, so a template that breaks is not mistaken
    // for a page that was not found.
    EXPECT_FALSE(failed.error().find<error::ViewError>());
}

TEST(RenderPage, LookupBySuffix) {
    const Holder holder{engine()};
    EXPECT_EQ(*lookup_tpl_by_suffix(holder, "note.html"), "cards/note.html");
    EXPECT_EQ(*lookup_tpl_by_suffix(holder, "pages/about.html"), "pages/about.html");
    // A suffix has to begin at a path segment: note.html fits cards/note.html, but bout.html does
    // not fit pages/about.html. No match is a successful empty result, not an error.
    EXPECT_EQ(*lookup_tpl_by_suffix(holder, "bout.html"), std::nullopt);
    // The holder's own error is passed on unchanged.
    EXPECT_EQ(lookup_tpl_by_suffix(Holder{}, "a.html").error().message(), "templates not initialize");
}

}  // namespace
}  // namespace vantle_publish_core::render::vexa
