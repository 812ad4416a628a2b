/*
 * Reads literal JSON bodies into the PDF, DOCX and thumbnail forms and pins both the values that
 * come out and the refusals for bodies that do not fit. A form can arrive as an object with
 * camelCase keys or as an array in field order, and the tests send both. A refusal row holds a
 * body, a status and the full message: 422 with the data prefix when the body does not match the
 * form, 400 with the syntax prefix for array elements past the last field. The messages carry a
 * path and a column, so renaming or reordering fields breaks these rows.
 */
#include "docx/forms.hpp"
#include "lumora/forms.hpp"
#include "pdf/forms.hpp"

#include "forms_support.hpp"

namespace {

using namespace forms_test;
using vnkn_serve::docx::DocxRenderForm;
using vnkn_serve::lumora_thumbs::LumoraPrepareAssetsForm;
using vnkn_serve::pdf::PdfRenderForm;
using vnkn_serve::pdf::PdfRenderOptionsIn;

TEST(ExportForms, PdfOptionDefaults) {
    // The default record is checked field by field first, because the bodies below are compared
    // with it as a whole.
    const PdfRenderOptionsIn defaults;
    EXPECT_EQ(defaults.page_preset, "a4");
    EXPECT_TRUE(defaults.heading_numbering);
    EXPECT_FALSE(defaults.page_footer);
    EXPECT_TRUE(defaults.code_line_numbers);
    EXPECT_TRUE(defaults.load_system_fonts);
    EXPECT_TRUE(defaults.write_typ);
    EXPECT_EQ(defaults.columns, 1);
    EXPECT_FALSE(defaults.landscape);
    EXPECT_EQ(defaults.page_width_mm, std::nullopt);
    EXPECT_EQ(defaults.margin_mm, std::nullopt);
    EXPECT_EQ(defaults.locale, std::nullopt);
    EXPECT_EQ(defaults.font_size, std::nullopt);

    // An absent, empty or partial options record reads key by key to the same values.
    for (const char* body : {
             R"({"workDir":"/w","markdown":"# t"})",
             R"({"workDir":"/w","markdown":"# t","options":{}})",
             R"({"workDir":"/w","markdown":"# t","options":[]})",
             R"(["/w","# t"])",
             R"(["/w","# t",null,null,{}])",
             R"(["/w","# t",null,null,["a4"]])",
         }) {
        auto f = accepted<PdfRenderForm>(body);
        EXPECT_EQ(f.options, defaults) << body;
        EXPECT_EQ(f.source_path, std::nullopt) << body;
        EXPECT_EQ(f.cache_root, std::nullopt) << body;
    }

    // Comparing the whole record shows that sending one key leaves the other options at their
    // defaults. The markdown key must be present, but its text may be empty.
    auto landscape = accepted<PdfRenderForm>(R"({"workDir":"/w","markdown":"","options":{"landscape":true}})");
    PdfRenderOptionsIn want;
    want.landscape = true;
    EXPECT_EQ(landscape.options, want);

    // All thirteen options differ from their defaults here, so a position that was dropped would
    // fail a check. Array order is part of the contract: 210, 297 and 15 land in width, height and
    // margin.
    auto positional = accepted<PdfRenderForm>(
        R"(["/w","m","n.md","/c",["letter",210,297,15,false,true,false,"de",false,false,4,true,12]])");
    EXPECT_EQ(positional.source_path, "n.md");
    EXPECT_EQ(positional.cache_root, "/c");
    const auto& o = positional.options;
    EXPECT_EQ(o.page_preset, "letter");
    EXPECT_EQ(o.page_width_mm, 210);
    EXPECT_EQ(o.page_height_mm, 297);
    EXPECT_EQ(o.margin_mm, 15);
    EXPECT_FALSE(o.heading_numbering);
    EXPECT_TRUE(o.page_footer);
    EXPECT_FALSE(o.code_line_numbers);
    EXPECT_EQ(o.locale, "de");
    EXPECT_FALSE(o.load_system_fonts);
    EXPECT_FALSE(o.write_typ);
    EXPECT_EQ(o.columns, 4);  // read as sent; the export refuses what it cannot lay out
    EXPECT_TRUE(o.landscape);
    EXPECT_EQ(o.font_size, 12);

    // For an optional number, null means the same as leaving the key out. Options that merely have
    // a default refuse null, as the pagePreset row below shows.
    EXPECT_EQ(
        accepted<PdfRenderForm>(R"({"workDir":"/w","markdown":"","options":{"fontSize":null}})").options.font_size,
        std::nullopt);
}

TEST(ExportForms, PdfRefusals) {
    const std::string head = R"({"workDir":"/w","markdown":"",)";
    // Columns count from 1. The head is 30 characters and `"options":{"columns":` adds 21, so 256
    // ends at column 54. That value is one past what a u8 holds, and 70000 is past the u16 limit
    // of 65535. Trailing characters are reported at the first character of the surplus element
    // instead, such as column 24 for the sixth value of a five-field form.
    expect_refusals<PdfRenderForm>({
        {R"({"workDir":"/w"})", 422, data + "missing field `markdown` at line 1 column 16"},
        {R"(["/w"])", 422, data + "invalid length 1, expected struct PdfRenderForm with 5 elements at line 1 column 6"},
        {head + R"("options":null})", 422,
         data + "options: invalid type: null, expected struct PdfRenderOptionsIn at line 1 column 44"},
        {head + R"("options":{"pagePreset":null}})", 422,
         data + "options.pagePreset: invalid type: null, expected a string at line 1 column 58"},
        {head + R"("options":{"columns":256}})", 422,
         data + "options.columns: invalid value: integer `256`, expected u8 at line 1 column 54"},
        {head + R"("options":{"columns":-1}})", 422,
         data + "options.columns: invalid value: integer `-1`, expected u8 at line 1 column 53"},
        {head + R"("options":{"fontSize":12.5}})", 422,
         data + "options.fontSize: invalid type: floating point `12.5`, expected u8 at line 1 column 56"},
        {head + R"("options":{"marginMm":70000}})", 422,
         data + "options.marginMm: invalid value: integer `70000`, expected u16 at line 1 column 57"},
        {R"(["/w","m",null,null,null])", 422,
         data + "[4]: invalid type: null, expected struct PdfRenderOptionsIn at line 1 column 24"},
        {R"(["/w","m",null,null,[],null])", 400, syntax + "trailing characters at line 1 column 24"},
        {R"(["/w","m",null,null,["a4",1,2,3,true,true,true,null,true,true,1,true,null,0]])", 400,
         syntax + "[4]: trailing characters at line 1 column 75"},
    });
}

TEST(ExportForms, Docx) {
    auto f = accepted<DocxRenderForm>(R"({"workDir":"/w","markdown":"m","options":{"landscape":true}})");
    EXPECT_EQ(f.markdown, "m");
    EXPECT_EQ(f.source_path, std::nullopt);
    // Three elements are enough for this four-field form, because the last position has a default.
    // One element is refused below, since markdown has none.
    EXPECT_EQ(accepted<DocxRenderForm>(R"(["/w","m","a.md"])").source_path, "a.md");
    expect_refusals<DocxRenderForm>({
        {R"(["/w"])", 422,
         data + "invalid length 1, expected struct DocxRenderForm with 4 elements at line 1 column 6"},
        {R"(["/w","m",null,null,null])", 400, syntax + "trailing characters at line 1 column 21"},
    });
}

TEST(ExportForms, Thumbnails) {
    auto f = accepted<LumoraPrepareAssetsForm>(
        R"({"cacheRoot":"/c","items":[{"localPath":"a.png","maxSides":[320,0]},["b.jpg",[]]]})");
    EXPECT_EQ(f.cache_root, "/c");
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(f.items.size(), 2u);
    // A side of 0 is read as sent. The parentheses keep the macro from splitting its arguments at
    // the comma inside the braces.
    EXPECT_EQ(f.items[0].max_sides, (std::vector<std::uint32_t>{320, 0}));
    EXPECT_EQ(f.items[1].local_path, "b.jpg");
    EXPECT_TRUE(f.items[1].max_sides.empty());
    EXPECT_TRUE(accepted<LumoraPrepareAssetsForm>(R"(["/c",[]])").items.empty());
    // The path follows the shape that was sent: keys for objects, as in items[1].maxSides[3], and
    // indexes for arrays, as in items[0][1][0]. 4294967296 is 2^32, one more than a u32 can hold.
    expect_refusals<LumoraPrepareAssetsForm>({
        {R"({"cacheRoot":"/c","items":[{"localPath":"a"}]})", 422,
         data + "items[0]: missing field `maxSides` at line 1 column 44"},
        {R"({"cacheRoot":"/c","items":[{"localPath":"a","maxSides":[]},{"localPath":"b","maxSides":[1,2,3,-1]}]})", 422,
         data + "items[1].maxSides[3]: invalid value: integer `-1`, expected u32 at line 1 column 96"},
        {R"({"cacheRoot":"/c","items":[["a",[4294967296]]]})", 422,
         data + "items[0][1][0]: invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
        {R"({"cacheRoot":"/c"})", 422, data + "missing field `items` at line 1 column 18"},
    });
}

}  // namespace
