/*
 * Describes the request forms of the file routes as tables of field names and members, and reads
 * the query of the raw-file route by hand. The type_identity tag selects the form_record overload,
 * which returns a table built once. read_raw_file_query splits the query, decodes names and values
 * through form_decode, and words its refusals through query_refusal.
 */
#include "vnkn_serve/httpd/fs_forms.hpp"

#include <algorithm>

#include "quillo_utils/urlencode.hpp"

namespace vnkn_serve::httpd {

// The path may be left out here, unlike in the forms below that act on a single entry.
const form::Record<ListDirForm>& form_record(std::type_identity<ListDirForm>) {
    static const form::Record<ListDirForm> r{"ListDirForm", {
        form::required<&ListDirForm::work_dir>("workDir"),
        form::defaulted<&ListDirForm::path>("path"),
    }};
    return r;
}

const form::Record<ReadFileForm>& form_record(std::type_identity<ReadFileForm>) {
    static const form::Record<ReadFileForm> r{"ReadFileForm", {
        form::required<&ReadFileForm::work_dir>("workDir"),
        form::required<&ReadFileForm::path>("path"),
    }};
    return r;
}

// maintainFrontmatter may be absent; fs_write then takes it as false.
const form::Record<WriteFileForm>& form_record(std::type_identity<WriteFileForm>) {
    static const form::Record<WriteFileForm> r{"WriteFileForm", {
        form::required<&WriteFileForm::work_dir>("workDir"),
        form::required<&WriteFileForm::path>("path"),
        form::required<&WriteFileForm::content>("content"),
        form::defaulted<&WriteFileForm::maintain_frontmatter>("maintainFrontmatter"),
    }};
    return r;
}

const form::Record<CreateItemForm>& form_record(std::type_identity<CreateItemForm>) {
    static const form::Record<CreateItemForm> r{"CreateItemForm", {
        form::required<&CreateItemForm::work_dir>("workDir"),
        form::required<&CreateItemForm::path>("path"),
        form::required<&CreateItemForm::is_dir>("isDir"),
    }};
    return r;
}

const form::Record<RenameItemForm>& form_record(std::type_identity<RenameItemForm>) {
    static const form::Record<RenameItemForm> r{"RenameItemForm", {
        form::required<&RenameItemForm::work_dir>("workDir"),
        form::required<&RenameItemForm::from>("from"),
        form::required<&RenameItemForm::to>("to"),
    }};
    return r;
}

const form::Record<DeleteItemForm>& form_record(std::type_identity<DeleteItemForm>) {
    static const form::Record<DeleteItemForm> r{"DeleteItemForm", {
        form::required<&DeleteItemForm::work_dir>("workDir"),
        form::required<&DeleteItemForm::path>("path"),
    }};
    return r;
}

// Also the form of fs_file_meta, so a change here affects both routes.
const form::Record<StatForm>& form_record(std::type_identity<StatForm>) {
    static const form::Record<StatForm> r{"StatForm", {
        form::required<&StatForm::work_dir>("workDir"),
        form::required<&StatForm::path>("path"),
    }};
    return r;
}

namespace {

// Blanks replace the plus signs before percent-decoding so that an encoded plus survives:
// "a+b%2Bc" becomes "a b+c". In the other order both would end up as blanks.
std::string form_decode(std::string_view text) {
    std::string plus_as_blank(text);
    std::replace(plus_as_blank.begin(), plus_as_blank.end(), '+', ' ');
    return base::urlencode::urldecode(plus_as_blank);
}

form::FormRejection query_refusal(std::string message) {
    return form::FormRejection{400, "Failed to deserialize query string: " + message};
}

}  // namespace

// Names other than workDir and path are ignored. For "workDir=%2Fw&&path=a.md" the empty pair in
// the middle is skipped and the result is "/w" and "a.md".
std::expected<RawFileQuery, form::FormRejection> read_raw_file_query(std::string_view query) {
    std::optional<std::string> work_dir, path;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Without a further ampersand the rest becomes empty, which ends the loop after this pair.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        // Without an equals sign substr takes the whole pair as the name. The value is then empty
        // but present, so a bare "path" counts as given.
        const std::string name = form_decode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        std::optional<std::string>* slot = name == "workDir" ? &work_dir : name == "path" ? &path : nullptr;
        if (!slot) continue;
        // Tests whether the field was set before, not its text, so a repeat is refused even after
        // an empty value.
        if (*slot) return std::unexpected(query_refusal("duplicate field `" + name + "`"));
        *slot = std::move(value);
    }
    // A query that lacks both fields reports workDir, as it is tested first.
    if (!work_dir) return std::unexpected(query_refusal("missing field `workDir`"));
    if (!path) return std::unexpected(query_refusal("missing field `path`"));
    return RawFileQuery{std::move(*work_dir), std::move(*path)};
}

}  // namespace vnkn_serve::httpd
