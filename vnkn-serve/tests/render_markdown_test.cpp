// The editor preview render over HTTP: source ranges in UTF-16 units checked with ICU against the hashes
// and lines of the elements, newline normalisation, private blocks, and rendering without a workspace.

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <regex>
#include <string>

#include "base/hash/siphash.hpp"
#include "service_suite.hpp"

namespace {

using base::json::Value;
using test_support::TempWorkspace;

// Sends Markdown to the service's `/render/markdown` route and checks the HTML and hashes that
// come back. `render` builds the request and `html_of` unwraps the answer. `check_spans` then
// works out each span, hash and line number again from the source text, using ICU rather than the
// service's own conversion. The tests share one running service, so the one that opens a workspace
// closes it again.
std::u16string icu_utf16(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    // The sizing call above has no buffer, so ICU reports an overflow along with the length. The
    // status must be cleared, because ICU functions return at once when handed a failed one.
    status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), length, nullptr, utf8.data(),
                  static_cast<std::int32_t>(utf8.size()), &status);
    // The buffer has no room for a terminator, which ICU reports as a warning; U_SUCCESS accepts
    // warnings. Malformed UTF-8 still fails here.
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

// Converts in two passes like `icu_utf16`. A range that cuts a surrogate pair in half leaves a
// lone surrogate, which ICU rejects, so a misplaced span fails the check at the end.
std::string icu_utf8(const std::u16string& utf16) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    const auto* units = reinterpret_cast<const UChar*>(utf16.data());
    u_strToUTF8(nullptr, 0, &length, units, static_cast<std::int32_t>(utf16.size()), &status);
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, nullptr, units, static_cast<std::int32_t>(utf16.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

// An attribute's value within one opening tag's attribute text.
std::optional<std::string> attr(const std::string& attrs, const std::string& name) {
    std::smatch m;
    // The name must follow a space or the start of the text, so a longer attribute name that
    // merely ends in `name` does not match. Group 2 is the text between the quotes.
    if (!std::regex_search(attrs, m, std::regex("(^| )" + name + "=\"([^\"]*)\""))) return std::nullopt;
    return m[2];
}

// Checks every data-sp of `html` against the UTF-16 form of `normalised` made by ICU: the range lies in
// the text, an element with data-hash hashes exactly the range's bytes and data-line counts its lines.
// Answers how many elements carry data-sp.
std::size_t check_spans(const std::string& html, const std::string& normalised) {
    const std::u16string units = icu_utf16(normalised);
    // Closing tags do not match, since a letter or digit must follow `<`. The attribute text ends
    // at the first `>`, so this relies on attribute values holding no raw `>`.
    const std::regex open_tag("<([a-z0-9]+)((?: [^>]*)?)>");
    std::size_t marked = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), open_tag), end; it != end; ++it) {
        const std::string attrs = (*it)[2];
        const auto sp = attr(attrs, "data-sp");
        if (!sp) continue;
        ++marked;
        // The value has the form "a,b": a half-open range, so b - a is its length in UTF-16 units.
        const auto comma = sp->find(',');
        const std::size_t a = std::stoul(sp->substr(0, comma));
        const std::size_t b = std::stoul(sp->substr(comma + 1));
        EXPECT_LE(a, b) << *sp;
        EXPECT_LE(b, units.size()) << *sp;
        const std::u16string piece = units.substr(a, b - a);
        if (const auto hash = attr(attrs, "data-hash")) {
            EXPECT_EQ(*hash, fmt::format("{:x}", base::hash::siphash13(icu_utf8(piece)))) << (*it)[0];
        }
        if (const auto line = attr(attrs, "data-line")) {
            // The line number is one more than the newlines before the start. In "# a\n\nb" the b
            // is at offset 5 with two newlines before it, so its line is 3.
            const auto breaks = std::count(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(a), u'\n');
            EXPECT_EQ(*line, std::to_string(breaks + 1)) << (*it)[0];
        }
    }
    // Without this count, HTML that carries no spans at all would pass unnoticed.
    return marked;
}

class RenderMarkdown : public test_support::ServiceSuite {
protected:
    // An absent `content` leaves the key out, which makes the service read the saved file, while
    // an empty string is sent as the text to render. An absent `reveal` is left out likewise.
    static test_support::Reply render(const std::string& work_dir, const std::string& path,
                                      std::optional<std::string> content, std::optional<bool> reveal = std::nullopt) {
        auto body = Value::object({{"workDir", work_dir}, {"path", path}});
        if (content) body.as_object()["content"] = *content;
        if (reveal) body.as_object()["revealPrivateZones"] = *reveal;
        return api().post("/render/markdown", body);
    }
    // Returns a value, so it can't use ASSERT. After a failed status it still goes on, and HTML
    // that is missing comes back as an empty string.
    static std::string html_of(const test_support::Reply& r) {
        EXPECT_EQ(r.status, 200u) << r.body;
        const auto v = r.json();
        const auto* data = v.find("data");
        return data && data->find("html") ? data->find("html")->as_string() : std::string();
    }
};

TEST_F(RenderMarkdown, EmptyTextRendersWithoutReadingTheFile) {
    const auto r = render("/nonexistent", "a.md", "");
    EXPECT_EQ(r.status, 200u);
    // Comparing the whole body also pins the order of the keys and the compact form.
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"html":"","spanEncoding":"utf16","contentsHash":"d1fba762150c532c"}})");
}

TEST_F(RenderMarkdown, AFolderAsPathAnswersTheReadError) {
    TempWorkspace ws;
    std::filesystem::create_directory(ws.root() / "notes");
    const auto r = render(ws.root().string(), "notes", std::nullopt);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "not_a_file");
}

TEST_F(RenderMarkdown, SpansCountUtf16UnitsOfTheNormalisedText) {
    // The characters take different sizes in bytes, code points and UTF-16 units, so offsets
    // counted in the wrong one drift apart. The heading line alone is 13 bytes, 9 code points and
    // 10 units.
    const std::string lf =
        "# Titl\xC3\xA9 \xF0\x9F\x98\x80\n\nPara **b\xC3\xB6ld** and `c\xE2\x82\xAC` [l](u).\n\n"
        "- one\n- two \xF0\x9F\x98\x80\xF0\x9F\x98\x80\n\n> quote\n\n| a | b |\n|---|---|\n| \xE2\x82\xAC | x |\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    const auto from_lf = render("/nonexistent", "a.md", lf);
    const auto from_crlf = render("/nonexistent", "a.md", crlf);
    const std::string html = html_of(from_lf);
    // Spans refer to the normalised text, so CRLF input must give the very same HTML as LF input.
    EXPECT_EQ(html_of(from_crlf), html);
    EXPECT_EQ(from_crlf.json()["data"]["contentsHash"], Value(fmt::format("{:x}", base::hash::siphash13(lf))));
    EXPECT_EQ(from_lf.json()["data"]["contentsHash"], from_crlf.json()["data"]["contentsHash"]);
    EXPECT_EQ(from_lf.json()["data"]["spanEncoding"], Value("utf16"));
    EXPECT_GE(check_spans(html, lf), 12u) << html;
}

// Each nested block hashes its whole range, so a note nested many thousands of levels deep would
// cost time in the square of its length: past the render's hashing allowance (32 bytes for each
// byte of the note, and 4 MiB) blocks go without data-hash. A note nested as deep as people write
// keeps every hash.
TEST_F(RenderMarkdown, HashesOfDeeplyNestedBlocksStopAtTheRendersAllowance) {
    auto count = [](const std::string& html, const std::string& what) {
        std::size_t n = 0;
        for (auto at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
        return n;
    };
    std::string shallow;
    for (int i = 0; i < 40; ++i) shallow += "> - ";
    shallow += "a\n";
    const std::string shallow_html = html_of(render("/nonexistent", "a.md", shallow));
    EXPECT_EQ(count(shallow_html, "<blockquote"), 40u);
    // Equal counts show that no block with a line number went without its hash at this depth.
    EXPECT_EQ(count(shallow_html, "data-hash="), count(shallow_html, "data-line="));
    EXPECT_EQ(check_spans(shallow_html, shallow), 80u);

    const std::size_t depth = 40000;
    std::string deep;
    for (std::size_t i = 0; i < depth; ++i) deep += "> ";
    deep += "a\n";
    const std::string html = html_of(render("/nonexistent", "a.md", deep));
    // The bounds below assume that every level became a block, so the test stops here if some did
    // not.
    ASSERT_EQ(count(html, "<blockquote"), depth);
    // Level i spans about the bytes from 2i to the end, so the allowance covers about its share of
    // the outermost levels, and the innermost paragraph.
    const std::size_t allowance = 32 * deep.size() + (std::size_t{4} << 20);
    // The note is 2 * 40000 + 2 = 80002 bytes and the allowance 6754368, which covers 84
    // whole-note hashes. Between 83 and 86 are accepted.
    const std::size_t hashes = count(html, "data-hash=");
    EXPECT_GE(hashes, allowance / deep.size() - 1);
    EXPECT_LE(hashes, allowance / deep.size() + 2);
    // The outermost quote spans the whole note, final newline included, and must be among the
    // blocks still hashed.
    const std::string outer = fmt::format("data-hash=\"{:x}\"", base::hash::siphash13(deep));
    EXPECT_NE(html.find(outer), std::string::npos);
}

TEST_F(RenderMarkdown, PrivateBlocksStayOnlyWhenRevealed) {
    const std::string text = "{#private} secret\n\nopen\n";
    // Leaving the flag out must hide the block just as an explicit false does.
    for (const std::optional<bool> reveal : {std::optional<bool>(), std::optional<bool>(false)}) {
        const auto html = html_of(render("/nonexistent", "a.md", text, reveal));
        EXPECT_EQ(html.find("secret"), std::string::npos) << html;
        EXPECT_NE(html.find("open"), std::string::npos) << html;
    }
    const auto shown = html_of(render("/nonexistent", "a.md", text, true));
    EXPECT_NE(shown.find("secret"), std::string::npos) << shown;
    EXPECT_NE(shown.find("vnkn-private-zone"), std::string::npos) << shown;
    check_spans(shown, text);
}

TEST_F(RenderMarkdown, WithoutAnOpenWorkspaceWikiLinksAreBroken) {
    TempWorkspace ws;
    // The first folder exists but was never opened in the service; the second does not exist. Both
    // must still render.
    for (const std::string& work_dir : {ws.root().string(), std::string("/nonexistent")}) {
        const auto html = html_of(render(work_dir, "a.md", "see [[b]]\n"));
        EXPECT_NE(html.find("data-vnk-broken-inner-link=\"1\""), std::string::npos) << html;
    }
}

TEST_F(RenderMarkdown, InTheOpenWorkspaceWikiLinksResolveFromTheNotesPath) {
    TempWorkspace ws;
    std::ofstream(ws.root() / "__vantle/vantle.yaml") << "";
    std::ofstream(ws.root() / "a.md") << "---\ntitle: A\n---\nsee [[b]]\n";
    std::ofstream(ws.root() / "b.md") << "---\ntitle: B\n---\nbody\n";
    ASSERT_EQ(api().post("/workspace/open", Value::object({{"workDir", ws.root().string()}})).status, 200u);
    // Leading slashes in the note's path must not change how its links resolve.
    for (const char* path : {"a.md", "//a.md"}) {
        const auto html = html_of(render(ws.root().string(), path, "see [[b]]\n"));
        EXPECT_EQ(html.find("data-vnk-broken-inner-link"), std::string::npos) << path << ": " << html;
        EXPECT_NE(html.find("<a "), std::string::npos) << path << ": " << html;
    }
    // The service outlives this test, so a workspace left open would carry over into the others.
    api().post("/workspace/close", Value::object({{"workDir", ws.root().string()}}));
}

TEST_F(RenderMarkdown, TheFirstHeadingStaysAndTheSavedNoteIsRead) {
    TempWorkspace ws;
    {
        // Binary mode keeps the CRLF pairs exactly as written, and the enclosing scope closes the
        // file before the service reads it.
        std::ofstream note(ws.root() / "a.md", std::ios::binary);
        note << "---\r\ntitle: a\r\n---\r\n\r\n# a\r\n\r\ntext\r\n";
    }
    const auto r = render(ws.root().string(), "a.md", std::nullopt);
    const auto html = html_of(r);
    EXPECT_NE(html.find("vnkn-block-frontmatter"), std::string::npos) << html;
    // The heading repeats the front matter's title, yet must not be dropped as a duplicate.
    EXPECT_NE(html.find("<h1"), std::string::npos) << html;
    const std::string normalised = "---\ntitle: a\n---\n\n# a\n\ntext\n";
    // The hash covers the whole file after normalisation, front matter included.
    EXPECT_EQ(r.json()["data"]["contentsHash"], Value(fmt::format("{:x}", base::hash::siphash13(normalised))));
    check_spans(html, normalised);
}

}  // namespace
