/*
 * Supplies record types with their JSON descriptions for the tests of the form reader and writer.
 * A type is tied to its keys by an overload of form_record or form_variants, chosen by a
 * type_identity tag, so no object is needed to find the description. The order of fields in a
 * description matters: it is the order in which they are written and in which the items of an
 * array stand for them. Each description is built on first use and then shared by reference for
 * the rest of the program. Records nest by naming other described types as members.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

// Test forms shaped like the service's request forms.
namespace sample {

namespace form = base::json::form;

// A described record as the form writes it.
template <class T>
std::string written(const T& record) {
    // The writer puts its text into this string, so it has to be declared before the writer and
    // outlive it.
    std::string out;
    base::json::Writer w(out);
    form::write(w, record);
    return out;
}

// The smallest mix of the two common kinds: workDir must be present, while path may be left out
// and then stays an empty string.
struct ListDirForm {
    std::string work_dir;
    std::string path;
};
// The tag parameter has no name because just its type matters. inline lets several test files
// include the definition, and the local static gives them one shared object whose reference stays
// valid after the call.
inline const form::Record<ListDirForm>& form_record(std::type_identity<ListDirForm>) {
    static const form::Record<ListDirForm> r{"ListDirForm",
                                             {
                                                 form::required<&ListDirForm::work_dir>("workDir"),
                                                 form::defaulted<&ListDirForm::path>("path"),
                                             }};
    return r;
}

// maintain_frontmatter has three states: true, false, and not given. A plain bool would lose the
// last.
struct WriteFileForm {
    std::string work_dir, path, content;
    std::optional<bool> maintain_frontmatter;
};
inline const form::Record<WriteFileForm>& form_record(std::type_identity<WriteFileForm>) {
    static const form::Record<WriteFileForm> r{
        "WriteFileForm",
        {
            form::required<&WriteFileForm::work_dir>("workDir"),
            form::required<&WriteFileForm::path>("path"),
            form::required<&WriteFileForm::content>("content"),
            form::defaulted<&WriteFileForm::maintain_frontmatter>("maintainFrontmatter"),
        }};
    return r;
}

// Exactly two fields, both required. A test passes a three-item array to get the refusal for too
// many items, so adding a field here would change what that test checks.
struct GitCommitForm {
    std::string work_dir, message;
};
inline const form::Record<GitCommitForm>& form_record(std::type_identity<GitCommitForm>) {
    static const form::Record<GitCommitForm> r{"GitCommitForm",
                                               {
                                                   form::required<&GitCommitForm::work_dir>("workDir"),
                                                   form::required<&GitCommitForm::message>("message"),
                                               }};
    return r;
}

// A record with a single field, the simplest description there is.
struct QuilloGetForm {
    std::string work_dir;
};
inline const form::Record<QuilloGetForm>& form_record(std::type_identity<QuilloGetForm>) {
    static const form::Record<QuilloGetForm> r{"QuilloGetForm", {form::required<&QuilloGetForm::work_dir>("workDir")}};
    return r;
}

// No field is required, so an empty object gives a record with nothing set. That differs from an
// absent record, which GitSyncForm keeps apart through its own optional.
struct GitRemoteAuth {
    std::optional<std::string> mode, username, password, ssh_key, ssh_key_passphrase;
};
inline const form::Record<GitRemoteAuth>& form_record(std::type_identity<GitRemoteAuth>) {
    // An array fills these by position: four items reach from mode to sshKey and leave
    // sshKeyPassphrase without one. Reordering the list would change the meaning of such input.
    static const form::Record<GitRemoteAuth> r{
        "GitRemoteAuth",
        {
            form::optional<&GitRemoteAuth::mode>("mode"),
            form::optional<&GitRemoteAuth::username>("username"),
            form::optional<&GitRemoteAuth::password>("password"),
            form::optional<&GitRemoteAuth::ssh_key>("sshKey"),
            form::optional<&GitRemoteAuth::ssh_key_passphrase>("sshKeyPassphrase"),
        }};
    return r;
}

// A nested record inside an optional. GitRemoteAuth has to be defined above, since std::optional
// stores it in place and needs the complete type.
struct GitSyncForm {
    std::string work_dir;
    std::optional<std::string> remote_url, branch;
    std::optional<GitRemoteAuth> auth;
    std::optional<std::string> proxy_url;
};
inline const form::Record<GitSyncForm>& form_record(std::type_identity<GitSyncForm>) {
    static const form::Record<GitSyncForm> r{"GitSyncForm",
                                             {
                                                 form::required<&GitSyncForm::work_dir>("workDir"),
                                                 form::defaulted<&GitSyncForm::remote_url>("remoteUrl"),
                                                 form::defaulted<&GitSyncForm::branch>("branch"),
                                                 form::defaulted<&GitSyncForm::auth>("auth"),
                                                 form::defaulted<&GitSyncForm::proxy_url>("proxyUrl"),
                                             }};
    return r;
}

// A missing paths key leaves the vector empty, so the record cannot tell it from a written []. all
// is an optional and does keep "not given" apart from false.
struct GitPathsForm {
    std::string work_dir;
    std::vector<std::string> paths;
    std::optional<bool> all;
};
inline const form::Record<GitPathsForm>& form_record(std::type_identity<GitPathsForm>) {
    static const form::Record<GitPathsForm> r{"GitPathsForm",
                                              {
                                                  form::required<&GitPathsForm::work_dir>("workDir"),
                                                  form::defaulted<&GitPathsForm::paths>("paths"),
                                                  form::defaulted<&GitPathsForm::all>("all"),
                                              }};
    return r;
}

// path is bound with form::optional, while GitSyncForm binds members of the same type with
// form::defaulted, so the samples cover both ways of describing an optional member.
struct WorkspaceLintForm {
    std::string work_dir;
    std::optional<std::string> path;
};
inline const form::Record<WorkspaceLintForm>& form_record(std::type_identity<WorkspaceLintForm>) {
    static const form::Record<WorkspaceLintForm> r{"WorkspaceLintForm",
                                                   {
                                                       form::required<&WorkspaceLintForm::work_dir>("workDir"),
                                                       form::optional<&WorkspaceLintForm::path>("path"),
                                                   }};
    return r;
}

// Values are named in JSON by the lower-case names in the table below. The name may also come as
// the key of an object: {"source":1} is refused for its content 1, where a unit is expected, and
// not for its shape.
enum class FindDomain { Source, Readable };
inline const form::Variants<FindDomain>& form_variants(std::type_identity<FindDomain>) {
    // A new enumerator needs a row here, or it has no JSON name to be read from or written as.
    static const form::Variants<FindDomain> v{{"source", FindDomain::Source}, {"readable", FindDomain::Readable}};
    return v;
}

// The initializers carry meaning: a key that is left out keeps the member's initial value, so
// without them a plain bool would be left indeterminate.
struct FindOption {
    bool case_sensitive = false, whole_word = false, regex = false;
};
inline const form::Record<FindOption>& form_record(std::type_identity<FindOption>) {
    static const form::Record<FindOption> r{"FindOption",
                                            {
                                                form::defaulted<&FindOption::case_sensitive>("caseSensitive"),
                                                form::defaulted<&FindOption::whole_word>("wholeWord"),
                                                form::defaulted<&FindOption::regex>("regex"),
                                            }};
    return r;
}

// files distinguishes a missing list from an empty one, unlike paths in GitPathsForm. include_dirs
// is one string and not a list, in spite of its plural name.
struct FindForm {
    std::string work_dir, keyword;
    std::optional<FindOption> opts;
    std::optional<std::vector<std::string>> files;
    std::optional<std::string> include_dirs;
    std::optional<FindDomain> domain;
};
inline const form::Record<FindForm>& form_record(std::type_identity<FindForm>) {
    static const form::Record<FindForm> r{"FindForm",
                                          {
                                              form::required<&FindForm::work_dir>("workDir"),
                                              form::required<&FindForm::keyword>("keyword"),
                                              form::defaulted<&FindForm::opts>("opts"),
                                              form::defaulted<&FindForm::files>("files"),
                                              form::defaulted<&FindForm::include_dirs>("includeDirs"),
                                              form::defaulted<&FindForm::domain>("domain"),
                                          }};
    return r;
}

// The JSON names join words with a hyphen, so MdLink is md-link. They are spelled out in the table
// and not derived from the enumerators.
enum class CompletionLinkKind { Wiki, MdLink, MdImage };
inline const form::Variants<CompletionLinkKind>& form_variants(std::type_identity<CompletionLinkKind>) {
    static const form::Variants<CompletionLinkKind> v{{"wiki", CompletionLinkKind::Wiki},
                                                      {"md-link", CompletionLinkKind::MdLink},
                                                      {"md-image", CompletionLinkKind::MdImage}};
    return v;
}

// pos takes whole numbers from 0 to 18446744073709551615. The form tests feed it 1.0, -1 and "5",
// which are a floating point number, a negative one and a string.
struct CompletionLinkForm {
    std::string work_dir, keyword;
    std::optional<std::string> from_file;
    std::optional<std::uint64_t> pos;
    std::optional<CompletionLinkKind> kind;
};
inline const form::Record<CompletionLinkForm>& form_record(std::type_identity<CompletionLinkForm>) {
    static const form::Record<CompletionLinkForm> r{"CompletionLinkForm",
                                                    {
                                                        form::required<&CompletionLinkForm::work_dir>("workDir"),
                                                        form::required<&CompletionLinkForm::keyword>("keyword"),
                                                        form::optional<&CompletionLinkForm::from_file>("fromFile"),
                                                        form::optional<&CompletionLinkForm::pos>("pos"),
                                                        form::defaulted<&CompletionLinkForm::kind>("kind"),
                                                    }};
    return r;
}

// summary is required, so its key has to be there even when the list has nothing in it.
struct PreviewSourceItem {
    std::string path;
    std::vector<std::string> summary;
};
inline const form::Record<PreviewSourceItem>& form_record(std::type_identity<PreviewSourceItem>) {
    static const form::Record<PreviewSourceItem> r{"PreviewSourceItem",
                                                   {
                                                       form::required<&PreviewSourceItem::path>("path"),
                                                       form::required<&PreviewSourceItem::summary>("summary"),
                                                   }};
    return r;
}

// Combines a record inside an optional with a list of records. FindOption is shared with FindForm
// and ReplaceForm, so a change to its fields is felt in all three.
struct FindPreviewForm {
    std::string keyword;
    std::optional<FindOption> opts;
    std::string replaced;
    std::vector<PreviewSourceItem> source;
};
inline const form::Record<FindPreviewForm>& form_record(std::type_identity<FindPreviewForm>) {
    // opts may be left out of an object, but it stands second in the list, so in the array form
    // the replaced text is the third item and not the second.
    static const form::Record<FindPreviewForm> r{"FindPreviewForm",
                                                 {
                                                     form::required<&FindPreviewForm::keyword>("keyword"),
                                                     form::defaulted<&FindPreviewForm::opts>("opts"),
                                                     form::required<&FindPreviewForm::replaced>("replaced"),
                                                     form::required<&FindPreviewForm::source>("source"),
                                                 }};
    return r;
}

// All four keys are required. The initializers give the members defined values before reading
// fills them, and also when a test builds one in code.
struct MatchedPosition {
    std::uint64_t start = 0, end = 0;
    bool replace = false, exclude = false;
};
inline const form::Record<MatchedPosition>& form_record(std::type_identity<MatchedPosition>) {
    static const form::Record<MatchedPosition> r{"MatchedPosition",
                                                 {
                                                     form::required<&MatchedPosition::start>("start"),
                                                     form::required<&MatchedPosition::end>("end"),
                                                     form::required<&MatchedPosition::replace>("replace"),
                                                     form::required<&MatchedPosition::exclude>("exclude"),
                                                 }};
    return r;
}

// matched may be missing, which stays distinct from an empty list of positions.
struct FindedMatchFile {
    std::string path;
    std::optional<std::vector<MatchedPosition>> matched;
};
inline const form::Record<FindedMatchFile>& form_record(std::type_identity<FindedMatchFile>) {
    static const form::Record<FindedMatchFile> r{"FindedMatchFile",
                                                 {
                                                     form::required<&FindedMatchFile::path>("path"),
                                                     form::defaulted<&FindedMatchFile::matched>("matched"),
                                                 }};
    return r;
}

// The most deeply nested list form here: files holds records, and each of these may hold a list of
// positions. A fault at the bottom has a path that mixes keys and indexes, in the style of
// files[0].matched[1].start.
struct ReplaceForm {
    std::string work_dir, keyword;
    std::optional<FindOption> opts;
    std::optional<std::string> replaced;
    std::vector<FindedMatchFile> files;
};
inline const form::Record<ReplaceForm>& form_record(std::type_identity<ReplaceForm>) {
    static const form::Record<ReplaceForm> r{"ReplaceForm",
                                             {
                                                 form::required<&ReplaceForm::work_dir>("workDir"),
                                                 form::required<&ReplaceForm::keyword>("keyword"),
                                                 form::defaulted<&ReplaceForm::opts>("opts"),
                                                 form::defaulted<&ReplaceForm::replaced>("replaced"),
                                                 form::required<&ReplaceForm::files>("files"),
                                             }};
    return r;
}

// The u32 element type sets the accepted range to 0 through 4294967295. The form tests go just
// past both ends with -1 and 4294967296.
struct LumoraPrepareAssetItem {
    std::string local_path;
    std::vector<std::uint32_t> max_sides;
};
inline const form::Record<LumoraPrepareAssetItem>& form_record(std::type_identity<LumoraPrepareAssetItem>) {
    static const form::Record<LumoraPrepareAssetItem> r{
        "LumoraPrepareAssetItem",
        {
            form::required<&LumoraPrepareAssetItem::local_path>("localPath"),
            form::required<&LumoraPrepareAssetItem::max_sides>("maxSides"),
        }};
    return r;
}

// Puts a list of numbers inside a list of records, so a fault in one number needs two indexes to
// be found, such as items[1].maxSides[0].
struct LumoraPrepareAssetsForm {
    std::string cache_root;
    std::vector<LumoraPrepareAssetItem> items;
};
inline const form::Record<LumoraPrepareAssetsForm>& form_record(std::type_identity<LumoraPrepareAssetsForm>) {
    static const form::Record<LumoraPrepareAssetsForm> r{
        "LumoraPrepareAssetsForm",
        {
            form::required<&LumoraPrepareAssetsForm::cache_root>("cacheRoot"),
            form::required<&LumoraPrepareAssetsForm::items>("items"),
        }};
    return r;
}

// lazy_img starts as true, so leaving the key out does not mean false; the form tests rely on
// this. The record can be read from an empty object.
struct PreviewConfig {
    std::optional<std::string> listen;
    bool lazy_img = true;
    std::uint64_t export_workers = 0;
};
inline const form::Record<PreviewConfig>& form_record(std::type_identity<PreviewConfig>) {
    // These keys use underscores, unlike the camel case of workDir and its like. Input must spell
    // them exactly so.
    static const form::Record<PreviewConfig> r{"PreviewConfig",
                                               {
                                                   form::defaulted<&PreviewConfig::listen>("listen"),
                                                   form::defaulted<&PreviewConfig::lazy_img>("lazy_img"),
                                                   form::defaulted<&PreviewConfig::export_workers>("export_workers"),
                                               }};
    return r;
}

// preview is a plain member, so without its key it holds the initial values of PreviewConfig. git
// is a raw JSON value with no description of its own, so its content is kept and not checked
// against fields.
struct QuilloConfig {
    PreviewConfig preview;
    std::optional<base::json::Value> git;
};
inline const form::Record<QuilloConfig>& form_record(std::type_identity<QuilloConfig>) {
    static const form::Record<QuilloConfig> r{"QuilloConfig",
                                              {
                                                  form::defaulted<&QuilloConfig::preview>("preview"),
                                                  form::defaulted<&QuilloConfig::git>("git"),
                                              }};
    return r;
}

// config is required although everything inside it has a default, so the smallest object that
// reads has workDir and an empty config.
struct QuilloPutForm {
    std::string work_dir;
    QuilloConfig config;
};
inline const form::Record<QuilloPutForm>& form_record(std::type_identity<QuilloPutForm>) {
    static const form::Record<QuilloPutForm> r{"QuilloPutForm",
                                               {
                                                   form::required<&QuilloPutForm::work_dir>("workDir"),
                                                   form::required<&QuilloPutForm::config>("config"),
                                               }};
    return r;
}

// Has the same members as ListDirForm, but here path is required too, so leaving it out is a fault
// and not an empty string.
struct RawFileQuery {
    std::string work_dir, path;
};
inline const form::Record<RawFileQuery>& form_record(std::type_identity<RawFileQuery>) {
    static const form::Record<RawFileQuery> r{"RawFileQuery",
                                              {
                                                  form::required<&RawFileQuery::work_dir>("workDir"),
                                                  form::required<&RawFileQuery::path>("path"),
                                              }};
    return r;
}

}  // namespace sample
