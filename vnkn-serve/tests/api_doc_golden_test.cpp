// The whole API description against its committed copy, and through the external OpenAPI
// validator: the printed document, the served one, and a copy with a reference to nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/http/client.hpp"
#include "base/proc/proc.hpp"
#include "support/build_paths.hpp"
#include "support/quillo_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path kGolden = test_support::source_dir() / "vnkn-serve" / "tests" / "golden" / "openapi.json";
const stdfs::path kValidator = test_support::source_dir() / "tools" / "node_modules" / ".bin" / "validate-api";

std::string read_text(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string printed_document() {
    auto printed = test_support::run_quillo({"openapi"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    return printed.out;
}

// The validator's verdict on a file: its exit status and what it printed.
base::proc::Output validate(const stdfs::path& file) {
    auto run = base::proc::run({.argv = {kValidator.string(), file.string()}, .timeout = std::chrono::seconds(120)});
    EXPECT_TRUE(run) << run.error().display_chain();
    return run ? *run : base::proc::Output{};
}

// Refresh with: build/vnkn-serve/quillo openapi > vnkn-serve/tests/golden/openapi.json
TEST(ApiDocGolden, PrintedDocumentIsTheCommittedOne) {
    ASSERT_TRUE(stdfs::exists(kGolden)) << kGolden;
    EXPECT_TRUE(printed_document() == read_text(kGolden))
        << "the API description changed; review it and refresh " << kGolden;
}

TEST(ApiDocGolden, ValidatorAcceptsThePrintedAndServedDocuments) {
    ASSERT_TRUE(stdfs::exists(kValidator)) << kValidator << " is missing: run `npm ci` in tools/ (scripts/setup.sh)";
    // A folder of this run's own: suites run side by side on one machine must not share the files.
    const test_support::TempDir dir("quillo-api-doc");
    const auto printed = validate(dir.write("openapi_printed.json", printed_document()));
    EXPECT_TRUE(printed.success()) << printed.out << printed.err;

    test_support::ServerProcess server;
    auto got = base::http::get("http://127.0.0.1:" + std::to_string(server.port()) + "/api/openapi.json");
    ASSERT_TRUE(got) << got.error().display_chain();
    ASSERT_EQ(got->status, 200u);
    const auto served = validate(dir.write("openapi_served.json", got->body));
    EXPECT_TRUE(served.success()) << served.out << served.err;
}

TEST(ApiDocGolden, ValidatorRefusesAReferenceToNothing) {
    ASSERT_TRUE(stdfs::exists(kValidator)) << kValidator << " is missing: run `npm ci` in tools/ (scripts/setup.sh)";
    std::string text = printed_document();
    const std::string ref = "\"#/components/schemas/OkGitTag\"";
    const auto at = text.find(ref);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, ref.size(), "\"#/components/schemas/OkGitTagGone\"");
    const test_support::TempDir dir("quillo-api-doc");
    const auto verdict = validate(dir.write("openapi_dangling.json", text));
    EXPECT_FALSE(verdict.success());
    EXPECT_NE((verdict.out + verdict.err).find("OkGitTagGone"), std::string::npos) << verdict.out << verdict.err;
}

}  // namespace
