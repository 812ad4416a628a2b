/*
 * Reads theme-exists bodies as an object and as an array through the shared helpers, then checks
 * the exact refusal for each incomplete or mistyped one.
 */
#include "theme/forms.hpp"

#include "forms_support.hpp"

namespace {

using namespace forms_test;
using vnkn_serve::httpd::ThemeExistsForm;

TEST(ThemeForms, ExistsFormShapes) {
    auto object = accepted<ThemeExistsForm>(R"({"workDir":"/w","name":"paper","extra":1})");
    EXPECT_EQ(object.work_dir, "/w");
    EXPECT_EQ(object.name, "paper");
    auto array = accepted<ThemeExistsForm>(R"(["/w","paper"])");
    EXPECT_EQ(array.name, "paper");

    // Both fields are demanded in either shape, while the unknown key `extra` above is ignored.
    expect_refusals<ThemeExistsForm>({
        {R"({"workDir":"/w"})", 422, data + "missing field `name` at line 1 column 16"},
        {R"(["/w"])", 422,
         data + "invalid length 1, expected struct ThemeExistsForm with 2 elements at line 1 column 6"},
        {R"({"workDir":"/w","name":null})", 422,
         data + "name: invalid type: null, expected a string at line 1 column 27"},
    });
}

}  // namespace
