#include "docx/render.hpp"

#include <filesystem>
#include <system_error>

#include "base/err/os_error.hpp"
#include "doc_export/output.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_docx/walk.hpp"

namespace vnkn_serve::docx {

namespace sfs = std::filesystem;

namespace {

// The folder of the note, against which its relative images are read.
sfs::path note_folder(const DocxRenderForm& form) {
    sfs::path work_dir = form.work_dir;
    if (!form.source_path) return work_dir;
    auto rel = rel_path::normalize_rel_path(*form.source_path);
    if (rel.empty()) return work_dir;
    auto note = work_dir / rel;
    return note.has_parent_path() ? note.parent_path() : work_dir;
}

}  // namespace

std::expected<DocxRenderOut, DocxError> render_docx(const DocxRenderForm& form,
                                                    vantle_typst::engine::Engine& formulas) {
    std::error_code ec;
    if (!sfs::is_directory(form.work_dir, ec))
        return std::unexpected(DocxError{"work_dir", "work_dir is not a directory: " + form.work_dir});
    const auto stem = doc_export::export_stem(form.source_path);
    const auto cache_root = doc_export::export_cache_root(form.work_dir, form.cache_root);
    const auto out_dir = cache_root / "docx-export";
    sfs::create_directories(out_dir, ec);
    if (ec) return std::unexpected(DocxError{"io", "create docx-export cache: " + base::err::os_error_text(ec)});
    const auto file = out_dir / (stem + ".docx");

    auto options = vantle_docx::ast_prepare::DocxExportOptions{};
    options.image_base_dir = note_folder(form);
    options.formula_cache_dir = cache_root;
    auto bytes = vantle_docx::render_markdown_to_docx(form.markdown, options, formulas);
    if (!bytes) return std::unexpected(DocxError{"render", bytes.error().display_chain()});
    if (auto failed = fs::replace_file(file, *bytes))
        return std::unexpected(DocxError{"io", "write " + file.string() + ": " + base::err::os_error_text(failed)});

    auto rel = doc_export::answer_path(doc_export::answer_base(form.work_dir, form.cache_root), file);
    if (!rel) return std::unexpected(DocxError{"path", "output not under work_dir: " + file.string()});
    return DocxRenderOut{std::move(*rel)};
}

}  // namespace vnkn_serve::docx
