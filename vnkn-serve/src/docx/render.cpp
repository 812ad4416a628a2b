#include "docx/render.hpp"

#include <fcntl.h>

#include <filesystem>
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/proc/heap.hpp"
#include "doc_export/output.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_docx/walk.hpp"

namespace vnkn_serve::docx {

namespace sfs = std::filesystem;

namespace {

std::unexpected<DocxError> refuse(std::string code, std::string message) {
    return std::unexpected(DocxError{std::move(code), std::move(message)});
}

// The folder of the note, against which its relative images are read: the parent of its
// normalised path, resolved by the path guard inside the work-dir; the work-dir itself when the
// path has no folder or its folder is not inside.
sfs::path note_folder(const sfs::path& root, const std::optional<std::string>& source_path) {
    if (!source_path) return root;
    auto folder = sfs::path(rel_path::normalize_rel_path(*source_path)).lexically_normal().parent_path();
    if (folder.empty() || *folder.begin() == "..") return root;
    auto guarded = fs::safe_join(root, folder.generic_string());
    return guarded ? *guarded : root;
}

// The output folder, opened without following links, and the document's name in it.
struct Output {
    sfs::path cache_root;  // the formula cache
    sfs::path file;        // as the messages and the answer name it
    base::os::UniqueFd folder;
};

std::unexpected<DocxError> create_failed(const std::error_code& ec) {
    return refuse("io", "create docx-export cache: " + base::err::os_error_text(ec));
}

// A cache root the client names is its own choice: made as needed, links included.
std::expected<Output, DocxError> given_output(const std::string& given, const std::string& name) {
    if (given.find('\0') != std::string::npos) return refuse("path", "cacheRoot holds a NUL character");
    sfs::path root(given);
    if (root.is_relative()) return refuse("path", "cacheRoot is not an absolute path: " + given);
    const auto out_dir = root / "docx-export";
    std::error_code ec;
    sfs::create_directories(out_dir, ec);
    if (ec) return create_failed(ec);
    base::os::UniqueFd folder(::open(out_dir.c_str(), fs::kFolderFlags | O_CLOEXEC));
    if (!folder) return create_failed(base::err::errno_code(errno));
    return Output{root, out_dir / name, std::move(folder)};
}

// The work-dir's own cache folder: every level opened (and made) beneath the work-dir's
// descriptor without following a link, so a link at "__vantle", "cache" or "docx-export" cannot
// send the document elsewhere.
std::expected<Output, DocxError> workspace_output(const sfs::path& root, const std::string& work_dir,
                                                  const std::string& name) {
    base::os::UniqueFd at(::open(root.c_str(), fs::kFolderFlags | O_CLOEXEC));
    if (!at) return create_failed(base::err::errno_code(errno));
    fs::MadeDirs made;
    for (const char* level : {"__vantle", "cache", "docx-export"}) {
        auto next = made.descend(at.get(), level);
        if (!next) return create_failed(next.error());
        at = std::move(*next);
    }
    made.keep();
    const auto cache_root = sfs::path(work_dir) / "__vantle" / "cache";
    return Output{cache_root, cache_root / "docx-export" / name, std::move(at)};
}

}  // namespace

std::expected<DocxRenderOut, DocxError> render_docx(const DocxRenderForm& form,
                                                    vantle_typst::engine::Engine& formulas) {
    std::error_code ec;
    if (form.work_dir.find('\0') != std::string::npos || !sfs::is_directory(form.work_dir, ec))
        return refuse("work_dir", "work_dir is not a directory: " + form.work_dir);
    const auto root = sfs::canonical(form.work_dir, ec);
    if (ec) return refuse("work_dir", "work_dir is not a directory: " + form.work_dir);
    const auto name = doc_export::export_stem(form.source_path) + ".docx";
    const auto given = doc_export::given_cache_root(form.cache_root);
    auto output = given ? given_output(*given, name) : workspace_output(root, form.work_dir, name);
    if (!output) return std::unexpected(std::move(output.error()));

    auto options = vantle_docx::ast_prepare::DocxExportOptions{};
    options.image_root = root;
    options.image_base_dir = note_folder(root, form.source_path);
    options.formula_cache_dir = output->cache_root;
    auto bytes = vantle_docx::render_markdown_to_docx(form.markdown, options, formulas);
    if (!bytes) return refuse("render", bytes.error().display_chain());
    auto failed = fs::replace_file_at(output->folder.get(), name, *bytes);
    // The export's working memory goes back to the system instead of staying with the service.
    bytes = {};
    base::proc::release_freed_heap();
    if (failed) return refuse("io", "write " + output->file.string() + ": " + base::err::os_error_text(failed));

    auto rel = doc_export::answer_path(doc_export::answer_base(form.work_dir, form.cache_root), output->file);
    if (!rel) return refuse("path", "output not under work_dir: " + output->file.string());
    return DocxRenderOut{std::move(*rel)};
}

}  // namespace vnkn_serve::docx
