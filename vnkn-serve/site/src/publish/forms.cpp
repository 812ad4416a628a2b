/*
 * Ties request field names to the members of the publish forms, for the dist server, the push and
 * the routes that need only a folder. Each overload sits in the namespace of its form, because
 * argument-dependent lookup on std::type_identity of the form searches there; moving one elsewhere
 * would hide it from unqualified calls. The records are function-local statics, built at the first
 * call and shared afterwards.
 */
#include "publish/forms.hpp"

namespace vnkn_serve::publish::serve {

const form::Record<PublishServeStartForm>& form_record(std::type_identity<PublishServeStartForm>) {
    static const form::Record<PublishServeStartForm> r{"PublishServeStartForm",
                                                       {
                                                           form::required<&PublishServeStartForm::work_dir>("workDir"),
                                                       }};
    return r;
}

const form::Record<PublishServeStopForm>& form_record(std::type_identity<PublishServeStopForm>) {
    static const form::Record<PublishServeStopForm> r{"PublishServeStopForm",
                                                      {
                                                          form::required<&PublishServeStopForm::work_dir>("workDir"),
                                                      }};
    return r;
}

}  // namespace vnkn_serve::publish::serve

namespace vnkn_serve::publish::push {

// Only workDir is required; the other six fields are declared with a default. An exportBeforePush
// left out has to remain without a value, because registered_push then takes the choice from the
// workspace's configuration; a default of false would switch the configured export off.
const form::Record<PublishPushForm>& form_record(std::type_identity<PublishPushForm>) {
    static const form::Record<PublishPushForm> r{
        "PublishPushForm",
        {
            form::required<&PublishPushForm::work_dir>("workDir"),
            form::defaulted<&PublishPushForm::remote_url>("remoteUrl"),
            form::defaulted<&PublishPushForm::auth>("auth"),
            form::defaulted<&PublishPushForm::proxy_url>("proxyUrl"),
            form::defaulted<&PublishPushForm::tag>("tag").describe("可选：推送成功后在 tip 上打 tag 并一并 push"),
            form::defaulted<&PublishPushForm::message>("message").describe(
                "可选：发布分支 commit message；空则使用默认时间戳文案"),
            form::defaulted<&PublishPushForm::export_before_push>("exportBeforePush")
                .describe("Export the site before pushing"),
        }};
    return r;
}

}  // namespace vnkn_serve::publish::push

namespace vnkn_serve::httpd {

// Shared by two routes, the dist server's status and the cancelling of a push, so a field added or
// made required here changes both.
const form::Record<PublishWorkDirForm>& form_record(std::type_identity<PublishWorkDirForm>) {
    static const form::Record<PublishWorkDirForm> r{"PublishWorkDirForm",
                                                    {
                                                        form::required<&PublishWorkDirForm::work_dir>("workDir"),
                                                    }};
    return r;
}

const form::Record<PublishHistoryForm>& form_record(std::type_identity<PublishHistoryForm>) {
    static const form::Record<PublishHistoryForm> r{"PublishHistoryForm",
                                                    {
                                                        form::required<&PublishHistoryForm::work_dir>("workDir"),
                                                    }};
    return r;
}

}  // namespace vnkn_serve::httpd
