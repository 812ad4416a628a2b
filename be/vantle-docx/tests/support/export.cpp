#include "support/export.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace docx_test {

vantle_typst::engine::Engine& shared_engine() {
    static vantle_typst::engine::Engine engine(vantle_typst::engine::Settings::from_env());
    return engine;
}

const std::optional<std::string>& engine_unavailable() {
    static const auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env());
    return reason;
}

void write_fixture_mitex(const std::filesystem::path& cache) {
    auto dir = cache / "typst-packages/preview/mitex-0.2.7";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "typst.toml") << "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\n"
                                         "authors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n";
    std::ofstream(dir / "lib.typ") << "#let mitex-scope = (:)\n";
}

Package export_note(std::string_view markdown, const vantle_docx::ast_prepare::DocxExportOptions& options) {
    auto bytes = vantle_docx::render_markdown_to_docx(markdown, options, shared_engine());
    if (!bytes) {
        ADD_FAILURE() << bytes.error().display_chain();
        return {};
    }
    return read_package(*bytes);
}

}  // namespace docx_test
