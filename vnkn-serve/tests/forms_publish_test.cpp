/*
 * Checks the preview and publish forms, most of which carry a work directory and nothing else. One
 * template runs the same accepted and refused bodies over all of those, with the type name passed
 * in because it appears in the messages. The preview start and publish push forms have further
 * fields and get tests of their own, which also show that a field optional in an object is not
 * always optional in an array.
 */
#include "preview/forms.hpp"
#include "publish/forms.hpp"

#include "forms_support.hpp"

namespace {

using namespace forms_test;
using vnkn_serve::httpd::PublishHistoryForm;
using vnkn_serve::httpd::PublishWorkDirForm;
using vnkn_serve::preview::PreviewExportCancelForm;
using vnkn_serve::preview::PreviewExportForm;
using vnkn_serve::preview::PreviewStartForm;
using vnkn_serve::preview::PreviewStopForm;
using vnkn_serve::publish::push::PublishPushForm;
using vnkn_serve::publish::serve::PublishServeStartForm;
using vnkn_serve::publish::serve::PublishServeStopForm;

// Every single-key form is a type of its own and names itself in its refusals.
template <class F>
void single_key_form(const std::string& name) {
    EXPECT_EQ(accepted<F>(R"({"workDir":"/w"})").work_dir, "/w");
    EXPECT_EQ(accepted<F>(R"(["/w"])").work_dir, "/w");
    // The message uses the singular "element" for a single field. A second element is a syntax
    // refusal at column 7, where it starts, while a null body is well-formed JSON of the wrong
    // type and gives 422.
    expect_refusals<F>({
        {"[]", 422, data + "invalid length 0, expected struct " + name + " with 1 element at line 1 column 2"},
        {"{}", 422, data + "missing field `workDir` at line 1 column 2"},
        {R"(["/w","x"])", 400, syntax + "trailing characters at line 1 column 7"},
        {"null", 422, data + "invalid type: null, expected struct " + name + " at line 1 column 4"},
    });
}

TEST(PublishForms, SingleKeyForms) {
    // The name must match the type exactly; a form that reported another form's name would fail
    // here.
    single_key_form<PreviewStopForm>("PreviewStopForm");
    single_key_form<PreviewExportForm>("PreviewExportForm");
    single_key_form<PreviewExportCancelForm>("PreviewExportCancelForm");
    single_key_form<PublishServeStartForm>("PublishServeStartForm");
    single_key_form<PublishServeStopForm>("PublishServeStopForm");
    single_key_form<PublishWorkDirForm>("PublishWorkDirForm");
    single_key_form<PublishHistoryForm>("PublishHistoryForm");
}

TEST(PublishForms, PreviewStart) {
    // An absent key and an explicit null both leave listen unset.
    EXPECT_EQ(accepted<PreviewStartForm>(R"({"workDir":"/w"})").listen, std::nullopt);
    EXPECT_EQ(accepted<PreviewStartForm>(R"({"workDir":"/w","listen":null})").listen, std::nullopt);
    EXPECT_EQ(accepted<PreviewStartForm>(R"(["/w",null])").listen, std::nullopt);
    EXPECT_EQ(accepted<PreviewStartForm>(R"(["/w","127.0.0.1:4000"])").listen, "127.0.0.1:4000");
    // The array form must still carry its second position, even if null, so one element is refused
    // although the object without the key is accepted. A bare port number is refused because
    // listen is read as text.
    expect_refusals<PreviewStartForm>({
        {R"(["/w"])", 422,
         data + "invalid length 1, expected struct PreviewStartForm with 2 elements at line 1 column 6"},
        {R"({"workDir":"/w","listen":4000})", 422,
         data + "listen: invalid type: integer `4000`, expected a string at line 1 column 29"},
    });
}

TEST(PublishForms, PublishPush) {
    auto bare = accepted<PublishPushForm>(R"({"workDir":"/w"})");
    EXPECT_EQ(bare.remote_url, std::nullopt);
    EXPECT_FALSE(bare.auth);
    EXPECT_EQ(bare.export_before_push, std::nullopt);
    // Here one element is enough, unlike the preview start form: every position after the work
    // directory has a default.
    auto short_array = accepted<PublishPushForm>(R"(["/w"])");
    EXPECT_EQ(short_array.work_dir, "/w");
    EXPECT_EQ(short_array.tag, std::nullopt);

    // Empty texts and false are values in their own right and must not collapse into unset. The
    // nested credentials are positional too, so "p" in third place is the password.
    auto full = accepted<PublishPushForm>(R"(["/w","https://h/r.git",["token",null,"p",null,null],null,"","",false])");
    EXPECT_EQ(full.remote_url, "https://h/r.git");
    ASSERT_TRUE(full.auth);
    EXPECT_EQ(full.auth->mode, "token");
    EXPECT_EQ(full.auth->password, "p");
    EXPECT_EQ(full.tag, "");
    EXPECT_EQ(full.message, "");
    EXPECT_EQ(full.export_before_push, false);

    EXPECT_EQ(accepted<PublishPushForm>(R"({"workDir":"/w","exportBeforePush":null})").export_before_push,
              std::nullopt);
    // Null for the whole credentials record is accepted and means none were sent.
    EXPECT_FALSE(accepted<PublishPushForm>(R"({"workDir":"/w","auth":null})").auth);
    // A repeated key is refused at the end of its second name, column 39, before its value is
    // read, so neither value wins. The form has seven fields, and the last row's eighth element
    // starts at column 37.
    expect_refusals<PublishPushForm>({
        {R"({"workDir":"/w","auth":"x"})", 422,
         data + R"(auth: invalid type: string "x", expected struct GitRemoteAuth at line 1 column 26)"},
        {R"({"workDir":"/w","auth":{"username":1}})", 422,
         data + "auth.username: invalid type: integer `1`, expected a string at line 1 column 36"},
        {R"({"workDir":"/w","message":"a","message":"b"})", 422,
         data + "duplicate field `message` at line 1 column 39"},
        {R"(["/w",null,null,null,null,null,null,null])", 400, syntax + "trailing characters at line 1 column 37"},
    });
}

}  // namespace
