#include "docx/render.hpp"

#include <filesystem>

#include "base/err/os_error.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"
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

}  // namespace

std::expected<DocxRenderOut, DocxError> render_docx(const DocxRenderForm& form,
                                                    vantle_typst::engine::Engine& formulas) {
    auto root = pdf::export_work_root(form.work_dir);
    if (!root) return std::unexpected(std::move(root.error()));
    const auto name = pdf::export_stem(form.source_path) + ".docx";
    auto folder = pdf::open_export_folder(*root, form.work_dir, form.cache_root, "docx-export");
    if (!folder) return std::unexpected(std::move(folder.error()));
    const auto file = folder->path / name;

    auto options = vantle_docx::ast_prepare::DocxExportOptions{};
    options.image_root = *root;
    options.image_base_dir = note_folder(*root, form.source_path);
    options.formula_cache_dir = folder->cache_root;
    options.note = form.source_path.value_or("");
    // The file is written as the export makes it, never held whole, and takes its name once done.
    auto staged = fs::StagedFile::begin_at(folder->fd.get(), name);
    if (!staged) return refuse("io", "write " + file.string() + ": " + base::err::os_error_text(staged.error()));
    std::error_code failed;
    auto done = vantle_docx::write_markdown_to_docx(form.markdown, options, formulas,
                                                    [&](std::string_view bytes) -> base::Result<void> {
                                                        failed = staged->append(bytes);
                                                        if (failed) return base::err::fail("write");
                                                        return {};
                                                    });
    if (done && !failed) failed = staged->commit();
    if (failed) return refuse("io", "write " + file.string() + ": " + base::err::os_error_text(failed));
    if (!done) return refuse("render", done.error().display_chain());

    auto rel = pdf::to_posix_rel(pdf::answer_base(form.work_dir, form.cache_root), file);
    if (!rel) return std::unexpected(std::move(rel.error()));
    return DocxRenderOut{std::move(*rel)};
}

}  // namespace vnkn_serve::docx
