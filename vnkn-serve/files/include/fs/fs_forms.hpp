#pragma once
// The request forms of the file routes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/form.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;

struct ListDirForm {
    std::string work_dir;
    std::string path;  // absent: the work-dir itself
};

struct ReadFileForm {
    std::string work_dir;
    std::string path;
};

struct WriteFileForm {
    std::string work_dir;
    std::string path;
    std::string content;
    std::optional<bool> maintain_frontmatter;
};

struct CreateItemForm {
    std::string work_dir;
    std::string path;
    bool is_dir = false;
};

struct RenameItemForm {
    std::string work_dir;
    std::string from;
    std::string to;
};

struct DeleteItemForm {
    std::string work_dir;
    std::string path;
};

struct StatForm {
    std::string work_dir;
    std::string path;
};

const form::Record<ListDirForm>& form_record(std::type_identity<ListDirForm>);
const form::Record<ReadFileForm>& form_record(std::type_identity<ReadFileForm>);
const form::Record<WriteFileForm>& form_record(std::type_identity<WriteFileForm>);
const form::Record<CreateItemForm>& form_record(std::type_identity<CreateItemForm>);
const form::Record<RenameItemForm>& form_record(std::type_identity<RenameItemForm>);
const form::Record<DeleteItemForm>& form_record(std::type_identity<DeleteItemForm>);
const form::Record<StatForm>& form_record(std::type_identity<StatForm>);

// The URL query of GET /api/fs/raw, read as an URL-encoded form (`form::read_query`): "+" is a
// blank, "%XX" a byte; undeclared names are skipped. Refused with 400 "Failed to deserialize
// query string: …" for a missing or repeated parameter.
struct RawFileQuery {
    std::string work_dir;
    std::string path;
};

const form::Record<RawFileQuery>& form_record(std::type_identity<RawFileQuery>);

}  // namespace vnkn_serve::httpd
