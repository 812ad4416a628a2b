// The PDF and DOCX export routes of a running `quillo httpd` on loopback for a 60 KB note, each
// beside `render_pdf` and `render_docx` called in this process with the same form (the same note,
// work-dir and package cache, its own file name), rounds interleaved, medians. The route's time
// beyond the direct call is the front-end's share: the request, the form, the blocking pool, the
// answer (goal: at most 5% of the export).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "docx/render.hpp"
#include "export_note.hpp"
#include "pdf/render.hpp"
#include "support/quillo_process.hpp"
#include "typst_peer.hpp"

namespace {

using namespace typst_bench;
namespace sfs = std::filesystem;
using base::json::Value;

constexpr int kRounds = 9;

// Creates missing parent folders first, and ends the benchmark if the stream reports a failure.
void write_file(const sfs::path& path, const std::string& bytes) {
    sfs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) die("write " + path.string());
}

// Samples of one document format. The three vectors grow together, one entry per round, so equal
// indexes belong to the same round.
struct Pair {
    const char* name;
    std::vector<double> route, direct, shares;
};

}  // namespace

int main() {
    const auto settings = vantle_typst::engine::Settings::from_env();
    if (auto reason = vantle_typst::engine::unavailable_reason(settings)) die(*reason);
    // mkdtemp writes the final name over the X characters in place, so the template has to be a
    // mutable string.
    std::string tmpl = (sfs::temp_directory_path() / "doc-export-routes-XXXXXX").string();
    const sfs::path ws = sfs::canonical(::mkdtemp(tmpl.data()));
    // The package the preamble imports, in the PDF export folder and in the formula cache.
    for (const char* cache : {"__vantle/cache/pdf-export", "__vantle/cache"}) {
        // A stub of the package, written under both cache roots. Its library defines mitex-scope
        // as an empty dictionary and nothing else.
        const auto package = ws / cache / "typst-packages/preview/mitex-0.2.7";
        write_file(package / "typst.toml",
                   "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\n"
                   "authors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n");
        write_file(package / "lib.typ", "#let mitex-scope = (:)\n");
    }
    const std::string md = export_bench::note(60 * 1024);
    // Held by pointer so that main can stop the server explicitly before it removes the work
    // folder.
    auto server = std::make_unique<test_support::ServerProcess>(std::vector<std::string>{"VNKN_LOG=", "NO_COLOR=1"});
    const std::string api = "http://127.0.0.1:" + std::to_string(server->port()) + "/api";
    vantle_typst::engine::Engine engine(settings);

    // The source path decides the output's name: route.md leads to route.pdf and direct.md to
    // direct.pdf, so the two sides never overwrite each other's file.
    const auto form_for = [&](const char* source) {
        return Value::object({{"workDir", ws.string()}, {"markdown", md}, {"sourcePath", source}});
    };
    // Ends the benchmark unless the answer has status 200 and names the expected output file. This
    // runs inside the timed call, so serializing the form and searching the body count towards the
    // route's time.
    const auto post = [&](const std::string& route, const Value& form, const std::string& want) {
        auto r = base::http::post(api + route, form.dump(), "application/json");
        if (!r || r->status != 200 || r->body.find(want) == std::string::npos)
            die(route + ": " + (r ? r->body : r.error().display_chain()));
    };
    const auto pdf_form = [&](const char* source) {
        vnkn_serve::pdf::PdfRenderForm form;
        form.work_dir = ws.string();
        form.markdown = md;
        form.source_path = source;
        return form;
    };
    const auto direct_pdf = [&] {
        auto out = vnkn_serve::pdf::render_pdf(pdf_form("direct.md"), engine);
        if (!out) die(out.error().message);
    };
    const auto direct_docx = [&] {
        vnkn_serve::docx::DocxRenderForm form{ws.string(), md, "direct.md", std::nullopt};
        auto out = vnkn_serve::docx::render_docx(form, engine);
        if (!out) die(out.error().message);
    };
    const auto route_pdf = [&] { post("/pdf/render", form_for("route.md"), "pdf-export/route.pdf"); };
    const auto route_docx = [&] { post("/docx/render", form_for("route.md"), "docx-export/route.docx"); };

    // Both typesetting workers and every cache warmed once.
    route_pdf(), direct_pdf(), route_docx(), direct_docx();
    // These sizes can be read only after the warm-up calls have written all four files. Equal
    // sizes serve as a quick check that both sides produced the same document; the bytes are not
    // compared.
    const auto pdf_size = sfs::file_size(ws / "__vantle/cache/pdf-export/route.pdf");
    const auto docx_size = sfs::file_size(ws / "__vantle/cache/docx-export/route.docx");
    if (pdf_size != sfs::file_size(ws / "__vantle/cache/pdf-export/direct.pdf") ||
        docx_size != sfs::file_size(ws / "__vantle/cache/docx-export/direct.docx"))
        die("the route and the direct call wrote different documents");

    Pair pairs[] = {{"PDF", {}, {}, {}}, {"DOCX", {}, {}, {}}};
    // The first index is the format, matching pairs; the second is the side, 0 for the route and 1
    // for the direct call, matching ms below.
    const std::function<void()> runs[2][2] = {{route_pdf, direct_pdf}, {route_docx, direct_docx}};
    for (int round = 0; round < kRounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            double ms[2] = {};
            for (int k = 0; k < 2; ++k) {
                // Even rounds run the route first and odd rounds the direct call. Times are stored
                // by side rather than by turn, so the order does not mix them up.
                const int side = round % 2 == 0 ? k : 1 - k;
                const auto t0 = Clock::now();
                runs[kind][side]();
                ms[side] = ms_since(t0);
            }
            pairs[kind].route.push_back(ms[0]);
            pairs[kind].direct.push_back(ms[1]);
            // The part of the route's time that the direct call does not account for: 210 ms
            // against 200 ms gives 10 / 210, about 4.8%. Noise can make it negative when the
            // direct call happens to be slower.
            pairs[kind].shares.push_back((ms[0] - ms[1]) / ms[0]);
        }
    }
    std::printf("Export routes for a %zu KB note (PDF %ju bytes, DOCX %ju bytes), %d rounds, medians\n",
                md.size() / 1024, static_cast<std::uintmax_t>(pdf_size), static_cast<std::uintmax_t>(docx_size),
                kRounds);
    for (const auto& p : pairs) {
        // The first printed share comes from these two medians, the second is the median of the
        // shares per round. They can differ, since the median route and the median direct call may
        // come from different rounds.
        const double r = median(p.route), d = median(p.direct);
        std::printf(
            "  %-5s route %8.1f ms   direct call %8.1f ms   front-end share %5.1f%% (median of rounds %5.1f%%; "
            "goal <= 5%%)\n",
            p.name, r, d, 100.0 * (r - d) / r, 100.0 * median(p.shares));
    }
    // The server works inside this folder, so it is stopped before the folder is deleted.
    server.reset();
    sfs::remove_all(ws);
    return 0;
}
