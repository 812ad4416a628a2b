// The editor's link services over a real service and a workspace of small notes: link
// resolution, backlinks, link completion and attribute completion.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "service_suite.hpp"
#include "workspace/completion.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// Creates missing parent folders and replaces an existing file. Binary mode keeps line endings as
// given, and the temporary stream closes at the end of its statement, so the file is complete on
// return.
void write(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A note with its id, title and update date in its front matter, then its body.
void note(const sfs::path& root, const std::string& rel, const std::string& id, const std::string& title,
          const std::string& body, const std::string& updated = "2024-01-01", const std::string& extra = "") {
    write(root / rel, "---\nid: " + id + "\ntitle: " + title + "\ncreated_at: 2023-01-01T00:00:00Z\nupdated_at: " +
                          updated + "T00:00:00Z\n" + extra + "---\n" + body);
}

// With an empty key the items themselves are taken, otherwise that member of each item. The member
// must exist, as the pointer is used at once; a value that is not a string becomes the text null.
std::vector<std::string> strings(const Value& items, std::string_view key = {}) {
    std::vector<std::string> out;
    for (const auto& item : items.as_array()) {
        const Value* v = key.empty() ? &item : item.find(key);
        out.push_back(v->is_string() ? v->as_string() : "null");
    }
    return out;
}

class LinkServices : public test_support::ServiceSuite {
protected:
    static Reply call(const std::string& route, Value body) { return api().post("/workspace/" + route, body); }
    // Writes an empty configuration file and then opens the workspace. Tests put their notes in
    // place before this call. ASSERT_EQ needs a function returning void and leaves just this one,
    // so after a failed opening the calling test runs on.
    static void open(const TempWorkspace& ws) {
        write(ws.root() / "__vantle/vantle.yaml", "");
        Reply r = call("open", Value::object({{"workDir", ws.root().string()}}));
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    static Reply resolve(const TempWorkspace& ws, const std::string& from, const std::string& raw) {
        return call("link/resolve", Value::object({{"workDir", ws.root().string()}, {"fromFile", from}, {"raw", raw}}));
    }
    static Reply complete_link(const TempWorkspace& ws, const std::string& keyword, const std::string& from,
                               const char* kind = nullptr) {
        Value body = Value::object({{"workDir", ws.root().string()}, {"keyword", keyword}, {"fromFile", from}});
        // Without a kind the key is left out of the request altogether, so that the service infers
        // the channel from the keyword.
        if (kind)
            body = Value::object(
                {{"workDir", ws.root().string()}, {"keyword", keyword}, {"fromFile", from}, {"kind", kind}});
        return call("completion/link", body);
    }
    // Falls back to an empty array when the answer has no items, so that an error reply shows up
    // as a failed comparison rather than a null access. The result is a copy, since the parsed
    // reply ends with this function.
    static Value items(const Reply& r) {
        EXPECT_EQ(r.status, 200u) << r.body;
        const Value v = r.json();
        const Value* data = v.find("data");
        return data && data->find("items") ? *data->find("items") : Value::array();
    }
};

// ---------------------------------------------------------------- link resolution

void resolve_notes(const sfs::path& root) {
    // The index note stands for its folder, which is why the link /docs/ leads to docs/index.md.
    note(root, "docs/intro.md", "intro", "Intro", "# Intro\n\n## Setup\n");
    note(root, "docs/index.md", "docs", "Docs", "docs home\n");
    note(root, "notes/a.md", "a", "Alpha", "text\n");
    note(root, "other.md", "other", "Other", "text\n");
}

TEST_F(LinkServices, ResolvesAnchorsOutsideAddressesAndPostsOrSaysWhyNot) {
    TempWorkspace ws;
    resolve_notes(ws.root());
    open(ws);

    struct Case {
        std::string raw, body;
    } cases[] = {
        {"##intro", R"({"ok":true,"data":{"path":null,"fragment":"intro","externalUrl":null}})"},
        {"#a b", R"({"ok":true,"data":{"path":null,"fragment":"a b","externalUrl":null}})"},
        {"  #x \t", R"({"ok":true,"data":{"path":null,"fragment":"x","externalUrl":null}})"},
        {"https://example.com/p#",
         R"({"ok":true,"data":{"path":null,"fragment":null,"externalUrl":"https://example.com/p"}})"},
        {"https://example.com/p#x#y",
         R"({"ok":true,"data":{"path":null,"fragment":"x#y","externalUrl":"https://example.com/p"}})"},
        {"/docs/intro.md#setup",
         R"({"ok":true,"data":{"path":"docs/intro.md","fragment":"setup","externalUrl":null}})"},
        {"Intro", R"({"ok":true,"data":{"path":"docs/intro.md","fragment":null,"externalUrl":null}})"},
        {"/docs/", R"({"ok":true,"data":{"path":"docs/index.md","fragment":null,"externalUrl":null}})"},
        {"HTTPS://example.com",
         R"({"ok":false,"error":{"code":"skipped","message":"link not followable: `HTTPS://example.com`"}})"},
        {"~/nowhere/",
         R"({"ok":false,"error":{"code":"unresolved","message":"cannot map URL to workspace path: `/nowhere/`"}})"},
        {" \t", R"({"ok":false,"error":{"code":"raw","message":"empty link"}})"},
        {"###", R"({"ok":false,"error":{"code":"raw","message":"empty anchor"}})"},
    };
    for (const auto& c : cases) {
        Reply r = resolve(ws, "notes/a.md", c.raw);
        EXPECT_EQ(r.body, c.body) << c.raw;
        // The expected status is derived from the expected body: 200 for ok, 400 for any of the
        // errors.
        EXPECT_EQ(r.status, c.body.find(R"("ok":true)") != std::string::npos ? 200u : 400u) << c.raw;
    }

    // A "[[" makes the text a link for the resolver, its "#" included, not a same-page anchor.
    Reply wiki = resolve(ws, "notes/a.md", "#see [[Other]]");
    EXPECT_EQ(wiki.status, 400u) << wiki.body;
    EXPECT_EQ(wiki.code(), "unresolved");

    Reply missing = resolve(ws, "notes/a.md", "Missing");
    EXPECT_EQ(missing.code(), "unresolved");
    EXPECT_NE(missing.message().find("Missing"), std::string::npos) << missing.message();

    // All three values are empty once slashes and blanks are removed. A same-page anchor could be
    // resolved without a source note, yet the source is still required.
    for (const std::string from : {"", " // ", "///"}) {
        Reply r = resolve(ws, from, "#x");
        EXPECT_EQ(r.code(), "from_file") << from;
        EXPECT_EQ(r.message(), "from_file is required");
    }
}

// Following or listing a link to an image beside a note copies nothing into the site's output.
TEST_F(LinkServices, LinksToMediaFilesAreUnresolvedAndPublishNothing) {
    TempWorkspace ws;
    note(ws.root(), "notes/a.md", "a", "Alpha", "see [[pic.png]]\n");
    write(ws.root() / "notes/pic.png", "\x89PNG\r\n\x1a\n");
    open(ws);
    // Counts the regular files below the output folder. With the error code overloads a missing
    // folder gives zero instead of an exception, and the walk ends at the first error.
    auto published = [&] {
        std::size_t files = 0;
        std::error_code ec;
        for (sfs::recursive_directory_iterator it(ws.root() / "__vantle/dist", ec), end; !ec && it != end;
             it.increment(ec))
            files += it->is_regular_file();
        return files;
    };
    // Counted after opening, so that whatever opening itself writes is not blamed on the link
    // calls.
    const std::size_t before = published();
    Reply r = resolve(ws, "notes/a.md", "pic.png");
    EXPECT_EQ(r.code(), "unresolved") << r.body;
    // The note holds a wiki link to the image, so listing backlinks makes the service consider
    // that link too.
    Reply b = call("backlinks", Value::object({{"workDir", ws.root().string()}, {"targetFile", "notes/a.md"}}));
    EXPECT_EQ(b.status, 200u) << b.body;
    EXPECT_EQ(published(), before);
}

TEST_F(LinkServices, EveryRouteLooksUpTheSessionFirst) {
    TempWorkspace closed;
    const std::string dir = closed.root().string();
    // The first three bodies also carry an empty or absent file name, which an open workspace
    // would refuse with another code. Getting workspace_not_open for them shows that the session
    // is looked up before the input is checked.
    const std::pair<std::string, Value> calls[] = {
        {"link/resolve", Value::object({{"workDir", dir}, {"fromFile", ""}, {"raw", ""}})},
        {"backlinks", Value::object({{"workDir", dir}, {"targetFile", ""}})},
        {"completion/link", Value::object({{"workDir", dir}, {"keyword", ""}})},
        {"completion/attrs", Value::object({{"workDir", dir}, {"keyword", ""}})},
    };
    for (const auto& [route, body] : calls) {
        Reply r = call(route, body);
        EXPECT_EQ(r.status, 400u) << route;
        EXPECT_EQ(r.body,
                  R"({"ok":false,"error":{"code":"workspace_not_open","message":"call /workspace/open first"}})")
            << route;
    }
}

// ---------------------------------------------------------------- backlinks

void backlink_notes(const sfs::path& root) {
    // The target links to itself, and the others reach it by id or by title, with and without a
    // heading or an alias. The link in beta.md leads elsewhere and must not be counted.
    note(root, "notes/target.md", "target", "Target", "# Setup\n\nsee [[Target]] here\n");
    note(root, "Zeta.md", "zeta", "Zeta", "Links: [[target#setup]] and [[Target|the target]]\n");
    note(root, "alpha.md", "alpha", "Alpha", "first line\n[[target#Other Part]]\n");
    note(root, "beta.md", "beta", "Beta", "[[Alpha]] only\n");
}

struct Backlink {
    std::string source, raw, fragment;
    friend bool operator==(const Backlink&, const Backlink&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Backlink& b) {
        return os << b.source << " " << b.raw << " #" << b.fragment;
    }
};

TEST_F(LinkServices, BacklinksListTheWikiLinksThatLeadToANote) {
    TempWorkspace ws;
    backlink_notes(ws.root());
    open(ws);
    const std::string dir = ws.root().string();
    // An absent fragment is left out of the request rather than sent as null. The total in the
    // answer is checked against the number of items on each call.
    auto backlinks = [&](const std::string& target, std::optional<std::string> fragment) {
        Value body = fragment ? Value::object({{"workDir", dir}, {"targetFile", target}, {"fragment", *fragment}})
                              : Value::object({{"workDir", dir}, {"targetFile", target}});
        Reply r = call("backlinks", body);
        EXPECT_EQ(r.status, 200u) << r.body;
        const Value v = r.json();
        const Value& data = *v.find("data");
        std::vector<Backlink> out;
        for (const auto& item : data.find("items")->as_array()) {
            const Value* f = item.find("fragment");
            out.push_back({item.find("sourcePath")->as_string(), item.find("raw")->as_string(),
                           f->is_null() ? "null" : f->as_string()});
        }
        EXPECT_EQ(data.find("total")->as_u64(), out.size());
        return out;
    };

    // Sources are in byte order, so the capital Z comes before the small letters. Within Zeta.md
    // the order is not that of the text, where target#setup stands first. The raw text is kept as
    // written, while the heading Other Part is turned into the fragment other-part.
    const std::vector<Backlink> all = {{"Zeta.md", "Target", "null"},
                                       {"Zeta.md", "target#setup", "setup"},
                                       {"alpha.md", "target#Other Part", "other-part"},
                                       {"notes/target.md", "Target", "null"}};
    EXPECT_EQ(backlinks("notes/target.md", std::nullopt), all);
    // A blank fragment counts as none. The two calls after it show that backslashes, leading
    // slashes and doubled slashes in the target path are evened out before the look-up.
    EXPECT_EQ(backlinks("notes/target.md", " "), all);
    EXPECT_EQ(backlinks("notes\\target.md", std::nullopt), all);
    EXPECT_EQ(backlinks("//notes//target.md", std::nullopt), all);
    // A fragment filter keeps the links with that fragment and also those with none, since they
    // lead to the whole note.
    EXPECT_EQ(backlinks("notes/target.md", "setup"), (std::vector<Backlink>{all[0], all[1], all[3]}));
    // The filter is compared exactly and is not turned into a heading slug first, so Setup does
    // not match setup and just the links without a fragment remain.
    EXPECT_EQ(backlinks("notes/target.md", "Setup"), (std::vector<Backlink>{all[0], all[3]}));

    // The line, snippet and generation of one answer.
    Reply r = call("backlinks", Value::object({{"workDir", dir}, {"targetFile", "alpha.md"}}));
    const Value one = r.json();
    const Value& item = one.find("data")->find("items")->as_array().at(0);
    EXPECT_EQ(item.find("sourcePath")->as_string(), "beta.md");
    EXPECT_EQ(item.find("line")->as_u64(), 7u);
    EXPECT_EQ(item.find("snippet")->as_string(), "[[Alpha]] only");
    Reply status = call("status", Value::object({{"workDir", dir}}));
    // The value is copied out within the full expression, because the parsed reply it points into
    // is a temporary that ends with it. No note changes between the two calls, so both must report
    // the same generation.
    const Value generation = *status.json().find("data")->find("indexGeneration");
    EXPECT_EQ(*one.find("data")->find("indexGeneration"), generation);

    // A target that does not exist is no error; it gets an empty list with the current generation.
    // A target that is blank after clean-up is refused below.
    Reply none = call("backlinks", Value::object({{"workDir", dir}, {"targetFile", "missing.md"}}));
    EXPECT_EQ(none.body, R"({"ok":true,"data":{"indexGeneration":)" + generation.dump() + R"(,"total":0,"items":[]}})");

    Reply blank = call("backlinks", Value::object({{"workDir", dir}, {"targetFile", " // "}}));
    EXPECT_EQ(blank.body, R"({"ok":false,"error":{"code":"target_file","message":"target_file is required"}})");
}

// ---------------------------------------------------------------- link completion

TEST(LinkCompletionText, ChannelsTermsAndRelativePaths) {
    using namespace vnkn_serve::workspace::completion;
    // An opening parenthesis selects Markdown links, and anything else falls back to wiki links.
    // An unfinished [Some text is therefore still a wiki keyword until its parenthesis is typed.
    const std::pair<std::string_view, CompletionLinkKind> kinds[] = {
        {"", CompletionLinkKind::Wiki},           {"see [[x", CompletionLinkKind::Wiki},
        {"[Some text", CompletionLinkKind::Wiki}, {"[Some text](", CompletionLinkKind::MdLink},
        {"a(b", CompletionLinkKind::MdLink},      {"Project", CompletionLinkKind::Wiki}};
    for (const auto& [keyword, kind] : kinds) EXPECT_EQ(infer_kind_legacy(keyword), kind) << keyword;

    // The term starts after the last opening mark and ends at a | or #, so "[[a]] [[ b ]]" gives
    // b. Blanks are trimmed only when some mark was found: " x #y" gives x, while " x " comes back
    // unchanged.
    const std::pair<std::string_view, std::string_view> terms[] = {{"see [[Project Plan|plan", "Project Plan"},
                                                                   {"[[Notes#Intro", "Notes"},
                                                                   {"![^x", "x"},
                                                                   {"Project", "Project"},
                                                                   {"[[a]] [[ b ]]", "b"},
                                                                   {" x #y", "x"},
                                                                   {" x ", " x "}};
    for (const auto& [keyword, term] : terms) EXPECT_EQ(extract_inner_term(keyword), term) << keyword;

    const std::tuple<std::string_view, std::string_view, std::string_view> paths[] = {
        {"a/x.md", "a/y.md", "y.md"},          {"a/x.md", "a/c/y.md", "c/y.md"},
        {"a/x.md", "b/y.md", "b/y.md"},        {"a/x.md", "y.md", "y.md"},
        {"a/b/x.md", "a/c/y.md", "../c/y.md"}, {"x.md", "b/y.md", "b/y.md"},
        {"/a/b/x.md", "/a/y.md", "../y.md"},   {"", "b/y.md", "b/y.md"}};
    for (const auto& [from, to, link] : paths) EXPECT_EQ(rel_path_between(from, to), link) << from << " " << to;
}

void completion_notes(const sfs::path& root) {
    // The update dates alone set the order by recency. The hidden note and the index note have the
    // two latest dates, so they would head the list if they were not left out.
    note(root, "notes/project-plan.md", "plan", "Project Plan", "x\n", "2024-03-01");
    note(root, "notes/my-project.md", "mine", "My Project", "x\n", "2024-05-01");
    note(root, "archive/project-old.md", "old", "Old", "x\n", "2024-02-01");
    note(root, "dup1.md", "dup", "Dup One", "x\n", "2024-06-01");
    note(root, "drafts/wip.md", "wip", "Wip Project", "x\n", "2024-04-01", "draft: true\n");
    note(root, "blog/_private/hidden.md", "hidden", "Hidden Project", "x\n", "2024-07-01");
    note(root, "notes/index.md", "notes-index", "Notes Index Project", "x\n", "2024-08-01");
}

TEST_F(LinkServices, LinkCompletionOffersPostsByTitlePathAndRecency) {
    TempWorkspace ws;
    completion_notes(ws.root());
    open(ws);

    // Most recently updated first, one per id; drafts offered, "/_" and folder index posts not.
    const std::vector<std::string> recent = {"[[Dup One]]", "[[My Project]]", "[[Wip Project]]", "[[Project Plan]]",
                                             "[[Old]]"};
    // An opening mark with nothing after it and an empty keyword give the same full list. The
    // source note notes/today.md is not written in this workspace, so it need not exist.
    EXPECT_EQ(strings(items(complete_link(ws, "[[", "notes/today.md")), "uri"), recent);
    EXPECT_EQ(strings(items(complete_link(ws, "", "notes/today.md")), "uri"), recent);
    // Project Plan comes first although My Project is newer, because its title begins with the
    // keyword. Titles that contain it follow by date, and Old comes last, as it matches through
    // its path alone.
    EXPECT_EQ(strings(items(complete_link(ws, "Project", "")), "uri"),
              (std::vector<std::string>{"[[Project Plan]]", "[[My Project]]", "[[Wip Project]]", "[[Old]]"}));
    EXPECT_EQ(strings(items(complete_link(ws, "[[my pro", "")), "caption"),
              (std::vector<std::string>{"My Project · notes/my-project.md"}));

    // Markdown links: every post, shared ids included, linked from the note being edited.
    EXPECT_EQ(strings(items(complete_link(ws, "[Some text](", "notes/today.md")), "uri"),
              (std::vector<std::string>{"dup1.md", "my-project.md", "drafts/wip.md", "project-plan.md",
                                        "archive/project-old.md"}));
    // An empty source is accepted as long as the field is present; the last call in this test
    // leaves the field out and is refused.
    EXPECT_EQ(strings(items(complete_link(ws, "[x](Dup", "")), "caption"),
              (std::vector<std::string>{"Dup One · dup1.md"}));
    // The keyword is compared with the path from the workspace root and without regard to case,
    // while the link offered is relative to the source note.
    EXPECT_EQ(strings(items(complete_link(ws, "[x](NOTES/", "notes/today.md")), "uri"),
              (std::vector<std::string>{"my-project.md", "project-plan.md"}));

    Reply absent = call("completion/link", Value::object({{"workDir", ws.root().string()}, {"keyword", ""}}));
    EXPECT_EQ(absent.body, R"({"ok":false,"error":{"code":"from_file","message":"from_file is required"}})");
}

// Where the resolver finds a bare link path: the note at that path from the workspace root, else
// the one note whose path ends with it; none when several do.
std::optional<std::string> found_by_suffix(const std::vector<std::string>& paths, const std::string& uri) {
    // A path from the root wins even when other notes end with the same text. Otherwise the added
    // slash makes whole path parts match, so top.md would not match a file named stop.md. For y.md
    // both b/y.md and a/b/y.md qualify, and the result is empty.
    if (std::find(paths.begin(), paths.end(), uri) != paths.end()) return uri;
    std::vector<std::string> ending;
    for (const auto& p : paths)
        if (p.ends_with("/" + uri)) ending.push_back(p);
    if (ending.size() == 1) return ending.front();
    return std::nullopt;
}

TEST_F(LinkServices, OfferedMarkdownLinksLeadToTheNoteTheSuffixLookUpFinds) {
    TempWorkspace ws;
    const std::vector<std::string> paths = {"top.md",      "a/x.md",     "a/sib.md", "a/c/deep.md",
                                            "a/b/from.md", "b/other.md", "b/y.md",   "a/b/y.md"};
    for (const auto& rel : paths) {
        // Derives a distinct id and title from each path, so that a/c/deep.md becomes a-c-deep. No
        // two notes can then be confused by name.
        std::string id = sfs::path(rel).replace_extension().string();
        std::replace(id.begin(), id.end(), '/', '-');
        note(ws.root(), rel, id, id, "x\n");
    }
    open(ws);
    // Counts the offered links that the suffix look-up takes to a note other than the one named in
    // the caption.
    std::size_t elsewhere = 0;
    for (const std::string from : {"a/x.md", "a/b/from.md", "top.md"}) {
        const Value offered = items(complete_link(ws, "[x](", from, "md-link"));
        // Every note is offered, the source note included, so that the loop below covers each
        // pair.
        ASSERT_EQ(offered.as_array().size(), paths.size()) << from;
        for (const auto& item : offered.as_array()) {
            const std::string uri = item.find("uri")->as_string();
            const std::string caption = item.find("caption")->as_string();
            // The caption ends with the target path after the last separator. Its size is taken
            // from the string because the middle dot takes more than one byte in UTF-8.
            const std::string target = caption.substr(caption.rfind(" · ") + std::string(" · ").size());
            Reply r = resolve(ws, from, uri);
            // Links that step upward are resolved from the source note's folder and must reach the
            // captioned note. The rest are bare paths, for which the look-up above foretells the
            // answer: ambiguous, or one note.
            if (uri.starts_with("../")) {
                ASSERT_EQ(r.status, 200u) << from << " -> " << uri << ": " << r.body;
                EXPECT_EQ(r.json().find("data")->find("path")->as_string(), target) << from << " -> " << uri;
                continue;
            }
            const auto found = found_by_suffix(paths, uri);
            if (!found) {
                EXPECT_EQ(r.code(), "ambiguous") << from << " -> " << uri << ": " << r.body;
                continue;
            }
            ASSERT_EQ(r.status, 200u) << from << " -> " << uri << ": " << r.body;
            EXPECT_EQ(r.json().find("data")->find("path")->as_string(), *found) << from << " -> " << uri;
            if (*found != target) ++elsewhere;
        }
    }
    // a/b/y.md is offered to a/x.md as b/y.md, which is the path of the note b/y.md from the root.
    const Value from_x = items(complete_link(ws, "[x](a/b/y", "a/x.md", "md-link"));
    EXPECT_EQ(strings(from_x, "uri"), std::vector<std::string>{"b/y.md"});
    EXPECT_EQ(resolve(ws, "a/x.md", "b/y.md").json().find("data")->find("path")->as_string(), "b/y.md");
    // The pair just shown is the only one: from the other two sources each bare link is ambiguous
    // or finds its own note.
    EXPECT_EQ(elsewhere, 1u);
    // From a/b/from.md, its neighbour a/b/y.md is offered as y.md, which both notes named y.md end with.
    EXPECT_EQ(resolve(ws, "a/b/from.md", "y.md").code(), "ambiguous");
}

TEST_F(LinkServices, ImageCompletionWalksTheWorkspaceForImages) {
    TempWorkspace ws;
    const auto root = ws.root();
    note(root, "notes/today.md", "today", "Today", "x\n");
    const auto base_time = sfs::file_time_type::clock::now();
    int age = 0;
    // Each file is made one hour older than the one before it, so newest first is the order of
    // this list and does not depend on how fast the files are written.
    for (const char* rel :
         {"assets/a.png", "notes/img/a.png", "images/.x.png", "images/B.PNG", "images/c.jpeg", "images/d.bmp",
          "images/e.tiff", ".cache/f.png", "node_modules/g.png", "__vantle/dist/h.png", "theme/i.png"}) {
        write(root / rel, "img");
        sfs::last_write_time(root / rel, base_time - std::chrono::hours(++age));
    }
    open(ws);
    // The capital extension and the dot file are accepted, while .bmp and .tiff are not. Images in
    // the dot folder, node_modules, the output folder and the theme folder are left out as well.
    // The image beside the source note is linked as img/a.png.
    EXPECT_EQ(
        strings(items(complete_link(ws, "![](", "notes/today.md", "md-image")), "uri"),
        (std::vector<std::string>{"assets/a.png", "img/a.png", "images/.x.png", "images/B.PNG", "images/c.jpeg"}));
    // The keyword matches part of the file name without regard to case, so A. finds both files
    // named a.png, the newer first. The next call matches through the folder name instead.
    EXPECT_EQ(strings(items(complete_link(ws, "![](A.", "", "md-image")), "caption"),
              (std::vector<std::string>{"a.png · assets/a.png", "a.png · notes/img/a.png"}));
    EXPECT_EQ(strings(items(complete_link(ws, "![](ima", "", "md-image")), "uri"),
              (std::vector<std::string>{"images/.x.png", "images/B.PNG", "images/c.jpeg"}));
    // IMG/ is found in notes/img/a.png but not in images/, where other letters stand before the
    // slash.
    EXPECT_EQ(strings(items(complete_link(ws, "![](IMG/", "notes/x.md", "md-image")), "uri"),
              (std::vector<std::string>{"img/a.png"}));
}

TEST_F(LinkServices, ImageWalkStopsInAFolderOfManyImages) {
    TempWorkspace ws;
    // The files are empty, so what is offered depends on the name and not on the content. Nine
    // thousand of them are far more than an answer may hold, and the count must equal the cap
    // exactly.
    for (int i = 0; i < 9000; ++i) write(ws.root() / "many" / ("p" + std::to_string(i) + ".png"), "");
    open(ws);
    const Value offered = items(complete_link(ws, "", "x.md", "md-image"));
    EXPECT_EQ(offered.as_array().size(), vnkn_serve::workspace::completion::kMaxLinkItems);
}

// ---------------------------------------------------------------- attribute completion

TEST_F(LinkServices, AttributeCompletionRanksTheWorkspaceVocabulary) {
    TempWorkspace ws;
    note(ws.root(), "a.md", "a", "A", "{#project #reproduce .card .cool color=red Color=blue}\nPara\n", "2024-01-01",
         "tags: [project]\n");
    note(ws.root(), "b.md", "b", "B", "{#proj-x .card .accent COLOR=\"dark red\" w=10}\nPara\n", "2024-01-01",
         "tags: [project, beta]\n");
    open(ws);
    auto attrs = [&](const std::string& keyword) {
        return strings(
            items(call("completion/attrs", Value::object({{"workDir", ws.root().string()}, {"keyword", keyword}}))));
    };
    using L = std::vector<std::string>;
    // Uses are counted over ids and tags together: project has three, from one id and two tags,
    // and so leads. The others have one each and are in byte order. #private occurs in neither
    // note and ranks after the used ones.
    EXPECT_EQ(attrs("#"), (L{"#project", "#beta", "#proj-x", "#reproduce", "#private"}));
    // Case is ignored, and names that begin with the term come before those that merely contain
    // it, as reproduce does. The class list below follows the same rule, with .accent last.
    EXPECT_EQ(attrs("#PRO"), (L{"#project", "#proj-x", "#reproduce"}));
    EXPECT_EQ(attrs(".c"), (L{".card", ".cool", ".accent"}));
    // Values are pooled over color, Color and COLOR, without their quotes. The outer blanks of the
    // keyword are trimmed first, so nothing is left after the equals sign and all three values are
    // listed.
    EXPECT_EQ(attrs(" Color= "), (L{"blue", "dark red", "red"}));
    // The blank after the equals sign is kept, so the term is " re". That occurs in dark red but
    // not in red.
    EXPECT_EQ(attrs("color= re"), (L{"dark red"}));
    EXPECT_EQ(attrs("#a=b"), L{});
    // An empty keyword lists attribute names. Unlike the values, the three spellings of color stay
    // apart, in byte order. The four names used in the notes come first, followed by names that
    // occur in neither note, in alphabetical order.
    EXPECT_EQ(attrs(""), (L{"COLOR", "Color",  "color",   "w",          "bgcolor",   "block", "corner", "font",
                            "h",     "inline", "new-tab", "new-window", "pa",        "px",    "py",     "target",
                            "tc",    "tl",     "tr",      "ul",         "underline", "wh"}));
}

TEST_F(LinkServices, AttributeCompletionAnswersAtMost64) {
    TempWorkspace ws;
    std::string tags = "tags: [";
    // Builds t100 to t169. With three digits each, the order by text is also the order by number.
    for (int i = 0; i < 70; ++i) tags += (i ? ", t" : "t") + std::to_string(100 + i);
    note(ws.root(), "a.md", "a", "A", "x\n", "2024-01-01", tags + "]\n");
    open(ws);
    const auto answer =
        strings(items(call("completion/attrs", Value::object({{"workDir", ws.root().string()}, {"keyword", "#"}}))));
    // Seventy tags are cut to 64. Tags in use rank ahead of #private, so it falls beyond the cut.
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer.front(), "#t100");
    EXPECT_EQ(std::count(answer.begin(), answer.end(), "#private"), 0);
}

}  // namespace
