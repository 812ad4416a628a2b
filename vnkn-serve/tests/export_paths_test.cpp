// What the PDF and the DOCX route share, over a running service: the file stem, the output root
// and its folder, the answer paths, outputs that cannot be made, and two exports of one note at once.

#include <gtest/gtest.h>

#include <thread>

#include "export_fixture.hpp"
#include "service_suite.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempDir;
using test_support::TempWorkspace;

struct ExportRoute {
    std::string name;    // "pdf", "docx"
    std::string folder;  // the export folder below the cache root
    std::string key;     // the answer's path
    // The answer naming `path`; the PDF's side file is not written.
    std::string answer(const std::string& path) const {
        return R"({"ok":true,"data":{")" + key + R"(":")" + path + (name == "pdf" ? R"(","typPath":null}})" : R"("}})");
    }
    std::string text(const sfs::path& file) const {
        return name == "pdf" ? test_support::pdf_text(file) : test_support::docx_text(file);
    }
};

const ExportRoute kPdf{"pdf", "pdf-export", "pdfPath"};
const ExportRoute kDocx{"docx", "docx-export", "docxPath"};

class ExportPaths : public test_support::ServiceSuite {
protected:
    void SetUp() override {
        if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
            GTEST_SKIP() << *reason;
    }
    // An export of `markdown` by `route`; the PDF without its side file, the package it imports
    // standing in both cache roots.
    test_support::Reply exported(const ExportRoute& route, Value form,
                                 const std::string& markdown = "Hello there.\n") const {
        form.as_object()["markdown"] = markdown;
        if (route.name == "pdf") form.as_object()["options"] = Value::object({{"writeTyp", false}});
        return api().post("/" + route.name + "/render", form);
    }
    static Value form_of(const TempDir& ws) { return Value::object({{"workDir", ws.str()}}); }
};

TEST_F(ExportPaths, Stems) {
    TempWorkspace ws;
    test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
    const std::string letters(200, 'x');
    const std::string cut_at_blank = std::string(79, 'y') + " z";
    const struct {
        Value source;
        std::string stem;
    } cases[] = {
        {nullptr, "untitled"},
        {"", "untitled"},
        {"/", "untitled"},
        {"  ", "untitled"},
        {"notes/My Note.md", "My_Note"},
        {"a/b.c.markdown", "b_c"},
        {"Report.MD", "Report_MD"},
        {"x.markdown.md", "x_markdown"},
        {"__a__.md", "a"},
        {".md", "untitled"},
        {"\u65e5\u8bb0.md", "untitled"},
        {"/notes//Trip.md ", "Trip"},
        {letters + ".md", std::string(80, 'x')},
        {cut_at_blank + ".md", std::string(79, 'y') + "_"},
    };
    for (const auto* route : {&kPdf, &kDocx}) {
        for (const auto& c : cases) {
            auto form = form_of(ws);
            form.as_object()["sourcePath"] = c.source;
            const std::string name = c.stem + (route->name == "pdf" ? ".pdf" : ".docx");
            auto r = exported(*route, form);
            ASSERT_EQ(r.status, 200u) << r.body;
            EXPECT_EQ(r.body, route->answer("__vantle/cache/" + route->folder + "/" + name)) << c.source.dump();
            EXPECT_NE(route->text(ws / "__vantle/cache" / route->folder / name).find("Hello there."), std::string::npos)
                << name;
        }
    }
}

// The output root is the given cache root, trimmed and absolute, else the work-dir's cache; the
// answer is relative to the given root, else to the work-dir as sent.
TEST_F(ExportPaths, OutputRoots) {
    using namespace std::string_literals;
    TempWorkspace ws;
    TempDir cache;
    test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
    test_support::write_mitex_package(cache, "pdf-export");
    for (const auto* route : {&kPdf, &kDocx}) {
        const struct {
            std::string work_dir;
            Value cache_root;
            std::string answer;
            sfs::path file;
        } written[] = {
            {ws.str(), "  ", "__vantle/cache/" + route->folder + "/untitled", ws / "__vantle/cache" / route->folder},
            {ws.str() + "/./", nullptr, "__vantle/cache/" + route->folder + "/untitled",
             ws / "__vantle/cache" / route->folder},
            {ws.str(), " " + cache.str() + " ", route->folder + "/untitled", cache / route->folder},
            {ws.str(), cache.str() + "//", route->folder + "/untitled", cache / route->folder},
        };
        const std::string ext = route->name == "pdf" ? ".pdf" : ".docx";
        for (const auto& w : written) {
            auto form = Value::object({{"workDir", w.work_dir}, {"cacheRoot", w.cache_root}});
            auto r = exported(*route, form);
            ASSERT_EQ(r.status, 200u) << r.body;
            EXPECT_EQ(r.body, route->answer(w.answer + ext));
            EXPECT_NE(route->text(w.file / ("untitled" + ext)).find("Hello there."), std::string::npos);
        }

        const struct {
            std::string root;
            std::string message;
        } refused[] = {
            {"cache", "cacheRoot is not an absolute path: cache"},
            {" ./c ", "cacheRoot is not an absolute path: ./c"},
            {"/tmp/x\0y"s, "cacheRoot holds a NUL character"},
        };
        for (const auto& g : refused) {
            TempWorkspace fresh;
            auto r = exported(*route, Value::object({{"workDir", fresh.str()}, {"cacheRoot", g.root}}));
            EXPECT_EQ(r.status, 400u) << g.root;
            EXPECT_EQ(r.code(), "path") << g.root;
            EXPECT_EQ(r.message(), g.message);
            EXPECT_FALSE(sfs::exists(fresh / "__vantle/cache"));
        }

        // The work-dir's own folders are made beneath it without following links.
        for (const auto& level :
             std::vector<std::string>{"__vantle", "__vantle/cache", "__vantle/cache/" + route->folder}) {
            TempDir outside;
            TempWorkspace linked(true);
            sfs::create_directories((linked / level).parent_path());
            sfs::create_symlink(outside.path(), linked / level);
            auto r = exported(*route, form_of(linked));
            EXPECT_EQ(r.status, 400u) << level;
            EXPECT_EQ(r.code(), "io") << level;
            EXPECT_EQ(r.message().rfind("create " + route->folder + " cache: ", 0), 0u) << r.message();
            EXPECT_TRUE(sfs::is_empty(outside.path())) << level;
        }
    }
}

// Nothing is made for a work-dir that is no folder; an export folder or a file that cannot be
// made is refused, and a link at the document's name is replaced, not written through.
TEST_F(ExportPaths, OutputsThatCannotBeMade) {
    for (const auto* route : {&kPdf, &kDocx}) {
        TempWorkspace ws;
        ws.write("file.md", "x");
        for (const auto& dir : {ws.str() + "/file.md", ws.str() + "/missing", ws.str() + std::string(1, '\0')}) {
            auto r = exported(*route, Value::object({{"workDir", dir}}));
            EXPECT_EQ(r.status, 400u);
            EXPECT_EQ(r.code(), "work_dir");
            EXPECT_EQ(r.message(), "work_dir is not a directory: " + dir);
        }
        EXPECT_FALSE(sfs::exists(ws / "__vantle/cache"));
        EXPECT_FALSE(sfs::exists(ws / "missing"));

        const auto folder = ws / "__vantle/cache" / route->folder;
        ws.write("__vantle/cache/" + route->folder, "in the way");
        auto blocked = exported(*route, form_of(ws));
        EXPECT_EQ(blocked.status, 400u);
        EXPECT_EQ(blocked.code(), "io");
        EXPECT_EQ(blocked.message(), "create " + route->folder + " cache: Not a directory (os error 20)");
        EXPECT_EQ(ws.read("__vantle/cache/" + route->folder), "in the way");

        sfs::remove(folder);
        test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
        const auto file = folder / (route->name == "pdf" ? "untitled.pdf" : "untitled.docx");
        sfs::create_directories(file / "held");
        auto unwritable = exported(*route, form_of(ws));
        EXPECT_EQ(unwritable.status, 400u);
        // The PDF exporter writes its own file; the DOCX route writes the bytes it is given.
        EXPECT_EQ(unwritable.code(), route->name == "pdf" ? "render" : "io");
        EXPECT_EQ(unwritable.message().rfind("write " + file.string() + ": ", 0), 0u) << unwritable.message();
        EXPECT_TRUE(sfs::is_directory(file / "held"));

        sfs::remove_all(file);
        TempDir outside;
        outside.write("victim", "keep");
        sfs::create_symlink(outside / "victim", file);
        auto replaced = exported(*route, form_of(ws));
        ASSERT_EQ(replaced.status, 200u) << replaced.body;
        EXPECT_EQ(outside.read("victim"), "keep");
        EXPECT_FALSE(sfs::is_symlink(file));
        EXPECT_NE(route->text(file).find("Hello there."), std::string::npos);
    }
}

// Two exports of one note at once each replace the document whole: it is one of the two, complete,
// and nothing else is left in the folder.
TEST_F(ExportPaths, TwoExportsOfOneNoteAtOnce) {
    for (const auto* route : {&kPdf, &kDocx}) {
        TempWorkspace ws;
        test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
        auto form = form_of(ws);
        form.as_object()["sourcePath"] = "notes/Same.md";
        std::string body[2];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 400; ++j)
                body[i] += "Paragraph " + std::to_string(j) + " of export " + "AB"[i] + ".\n\n";
        test_support::Reply replies[2];
        {
            std::jthread first([&] { replies[0] = exported(*route, form, body[0]); });
            std::jthread second([&] { replies[1] = exported(*route, form, body[1]); });
        }
        for (const auto& r : replies) EXPECT_EQ(r.status, 200u) << r.body;
        const auto folder = ws / "__vantle/cache" / route->folder;
        const auto name = route->name == "pdf" ? "Same.pdf" : "Same.docx";
        const auto text = route->text(folder / name);
        const bool a = text.find("Paragraph 399 of export A.") != std::string::npos;
        const bool b = text.find("Paragraph 399 of export B.") != std::string::npos;
        EXPECT_NE(a, b) << text.substr(0, 200);
        EXPECT_NE(text.find(a ? "Paragraph 0 of export A." : "Paragraph 0 of export B."), std::string::npos);
        std::vector<std::string> files;
        for (const auto& entry : sfs::directory_iterator(folder))
            if (!entry.is_directory()) files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{name});
    }
}

}  // namespace
