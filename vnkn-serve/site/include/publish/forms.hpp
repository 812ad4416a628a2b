#pragma once
// The request forms of the publish routes: the dist file server, the publish push and the
// publish history.

#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"
#include "vnkn_serve/git/forms.hpp"

namespace vnkn_serve::publish::serve {

namespace form = base::json::form;

struct PublishServeStartForm {
    std::string work_dir;
};

struct PublishServeStopForm {
    std::string work_dir;
};

const form::Record<PublishServeStartForm>& form_record(std::type_identity<PublishServeStartForm>);
const form::Record<PublishServeStopForm>& form_record(std::type_identity<PublishServeStopForm>);

}  // namespace vnkn_serve::publish::serve

namespace vnkn_serve::publish::push {

namespace form = base::json::form;

// Every member after the work dir is optional and passed on as sent: an empty tag or message
// is the empty text, not "not given".
struct PublishPushForm {
    std::string work_dir;
    std::optional<std::string> remote_url;
    std::optional<git::forms::GitRemoteAuth> auth;
    std::optional<std::string> proxy_url;
    std::optional<std::string> tag;
    std::optional<std::string> message;
    // Overrides the configured export-before-push setting when given.
    std::optional<bool> export_before_push;
};

const form::Record<PublishPushForm>& form_record(std::type_identity<PublishPushForm>);

}  // namespace vnkn_serve::publish::push

namespace vnkn_serve::httpd {

namespace form = base::json::form;

// Read by the push-cancel and serve-status routes.
struct PublishWorkDirForm {
    std::string work_dir;
};

struct PublishHistoryForm {
    std::string work_dir;
};

const form::Record<PublishWorkDirForm>& form_record(std::type_identity<PublishWorkDirForm>);
const form::Record<PublishHistoryForm>& form_record(std::type_identity<PublishHistoryForm>);

}  // namespace vnkn_serve::httpd
