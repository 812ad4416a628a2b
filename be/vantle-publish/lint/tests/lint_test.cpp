// The front-matter lint on real files: the block, the keys, the rules across notes, the repaired
// lines and what a write-back leaves on disk.

#include "vantle_publish/lint.hpp"

#include <gtest/gtest.h>

#include <map>

#include "lint/block.hpp"
#include "lint/ids.hpp"
#include "lint/meta.hpp"
#include "lint/note_file.hpp"
#include "lint_support.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantle_publish::lint;
using lint_test::matches;

// `end` is the byte offset just past the closing fence line with its line break, and `lines`
// counts both fences. For "---\nid: a\n---\nbody" that is 4 + 6 + 4 = 14 bytes and 3 lines. With
// CR LF each of the three lines is a byte longer, which gives 17.
TEST(FrontmatterBlock, Fences) {
    struct Case {
        std::string text;
        std::optional<std::string> fence;
        std::size_t end = 0;
        std::size_t lines = 0;
    } cases[] = {
        {"", std::nullopt},
        {"---\nid: a\n---\nbody", "---", 14, 3},
        {" --- \nid: a\n  ---  \nbody", "---", 20, 3},
        {"...\n...\n", "...", 8, 2},
        {"+++\na = 1\n+++", "+++", 13, 3},
        {"---\nid: a\n+++\n---\n", "---", 18, 4},
        {"---\r\nid: a\r\n---\r\nbody", "---", 17, 3},
        {"\xEF\xBB\xBF---\nid: a\n---\n", std::nullopt},
        {"\n---\nid: a\n---\n", std::nullopt},
        {"---\nid: a\n", std::nullopt},
        {"----\nid: a\n----\n", std::nullopt},
        {"id: a\n---\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = find_frontmatter_block(c.text);
        // Both sides must agree on whether there is a block. None is found when the first line is
        // not a fence (a byte order mark, a blank line or four dashes are enough to spoil it) or
        // when no matching fence closes it.
        ASSERT_EQ(found.has_value(), c.fence.has_value()) << c.text;
        if (!found) continue;
        EXPECT_EQ(found->block.open_fence, *c.fence) << c.text;
        // The closing fence has to be of the opening kind: in the case with "+++" inside a "---"
        // block, that line counts as content and the block runs on to 18 bytes and 4 lines.
        EXPECT_EQ(found->block.close_fence, *c.fence) << c.text;
        EXPECT_EQ(found->block.start, 0u) << c.text;
        EXPECT_EQ(found->block.end, c.end) << c.text;
        EXPECT_EQ(found->lines.size(), c.lines) << c.text;
        // The stored lines have lost their CR, although `end` still counts it in the original
        // text.
        EXPECT_EQ(found->lines.back().find('\r'), std::string::npos) << c.text;
    }
}

TEST(FrontmatterKeys, ValuesAndFallbacks) {
    // The has_..._key flags say that a key is present, whatever its value, while the value beside
    // it is set only when it could be used. Thus "date: 1.5" sets has_date_key and leaves
    // created_at empty.
    struct Case {
        std::string yaml;
        MdMetaParsed meta;
    } cases[] = {
        {"id: 42\nslug: 7", {.id = "42"}},
        {"id: abc\nslug: s", {.id = "abc", .slug = "s"}},
        {"id: -3", {.id = "-3"}},
        {"id: 0x1F", {.id = "31"}},
        {"id: 1.5", {.id = "1.5"}},
        {"id: true\nslug: [a]", {}},
        {"date: 0", {.created_at = "1970-01-01T00:00:00+00:00", .has_date_key = true}},
        {"date: 2024-05-01", {.created_at = "2024-05-01", .has_date_key = true}},
        {"date: 1.5", {.has_date_key = true}},
        {"created_at: true\ndate: 2024-01-01", {.has_date_key = true, .has_created_at_key = true}},
        {"created_at: x\ndate: y", {.created_at = "x", .has_date_key = true, .has_created_at_key = true}},
        {"updated: u", {.updated_at = "u", .has_updated_key = true}},
        {"updated_at: 86400\nupdated: u",
         {.updated_at = "1970-01-02T00:00:00+00:00", .has_updated_key = true, .has_updated_at_key = true}},
        {"created_at: 99999999999999999", {.has_created_at_key = true}},
        {"ID: upper", {}},
    };
    // An id may be a number and is kept as text, with 0x1F becoming "31", while a slug must be a
    // string, so "slug: 7" gives none. Whole numbers in date keys are seconds since 1970: 86400 is
    // one day, hence 1970-01-02. A number too large for the calendar gives no value.
    for (const auto& c : cases) {
        const auto parsed = parse_meta("---\n" + c.yaml + "\n---\nbody\n");
        EXPECT_FALSE(parsed.yaml_issue) << c.yaml << ": " << parsed.yaml_issue->message;
        // The old keys are a fallback for an absent new key, not for an unusable one: "created_at:
        // true" beside a good "date" still leaves created_at empty. Keys are matched by exact
        // letter case, so "ID" is not an id.
        EXPECT_EQ(parsed.meta, c.meta) << c.yaml;
        EXPECT_TRUE(parsed.block) << c.yaml;
    }
    // White space alone between the fences is a valid empty block. A lone comment is not, as the
    // next test shows.
    const auto empty = parse_meta("---\n  \n---\n");
    EXPECT_TRUE(empty.block);
    EXPECT_FALSE(empty.yaml_issue);
    EXPECT_EQ(empty.meta, MdMetaParsed{});
    EXPECT_FALSE(parse_meta("no block\n").block);
}

TEST(FrontmatterKeys, YamlThatIsNoMappingIsAFinding) {
    struct Case {
        std::string yaml;
        std::string error;
        std::uint32_t line;
    } cases[] = {
        {"# only a comment", "no YAML document, expected a mapping", 2},
        {"- a\n- b", "invalid type: sequence, expected a mapping at line 1 column 1", 2},
        {"just text", "invalid type: string, expected a mapping at line 1 column 1", 2},
        {"id: a\nid: b", "duplicate field `id` at line 2 column 1", 3},
        {"a: 1\nb: 2\nc: d: e", "mapping values are not allowed in this context at line 3 column 5", 4},
        {"a: 1\nb: \"open",
         "found unexpected end of stream at line 2 column 9, while scanning a quoted scalar at line 2 column 4", 3},
        {"a: 1\n...\nb: 2", "did not find expected <document start> at line 3 column 1", 4},
        // A position past the YAML's last line is clamped to it.
        {"a: [1,", "did not find expected node content at line 2 column 1, while parsing a flow node", 2},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_meta("---\n" + c.yaml + "\n---\n");
        ASSERT_TRUE(parsed.yaml_issue) << c.yaml;
        // `error` is the bare parser text and `message` the same text behind a fixed prefix.
        // Findings show the message and carry the bare text as their raw value.
        EXPECT_EQ(parsed.yaml_issue->error, c.error) << c.yaml;
        EXPECT_EQ(parsed.yaml_issue->message, "parse frontmatter yaml failed: " + c.error) << c.yaml;
        EXPECT_EQ(parsed.yaml_issue->line, c.line) << c.yaml;
        // Broken YAML yields no values at all, not even from the keys before the fault: "a: 1" and
        // its like are not half used.
        EXPECT_EQ(parsed.meta, MdMetaParsed{}) << c.yaml;
    }
}

TEST(FrontmatterKeys, MarkdownPaths) {
    // Letter case does not matter, and something must stand before the ".md": "..md" passes
    // because its stem is ".", while a bare ".md" has no extension.
    for (const char* yes : {"a.md", "A.MD", "notes/Note.Md", "..md"}) EXPECT_TRUE(is_markdown_path(yes)) << yes;
    for (const char* no : {"a.markdown", "a.txt", ".md", "md", "a.md.bak", "a.", "a"})
        EXPECT_FALSE(is_markdown_path(no)) << no;
}

// One lint run over notes written in a temporary folder, in the order given.
class LintRun {
public:
    // Every note is on disk before the first is read, and lint_all runs once after the last is
    // added, since the rules across notes need the full list. The order of `notes` matters: the
    // first holder of an id or slug keeps it.
    explicit LintRun(std::vector<std::pair<std::string, std::string>> notes, bool refresh = false) {
        for (const auto& [rel, text] : notes) dir_.write(rel, text);
        list_.options.refresh_updated_at = refresh;
        for (const auto& [rel, text] : notes) {
            auto added = list_.add_file(dir_ / rel);
            EXPECT_TRUE(added) << added.error().display_chain();
        }
        list_.lint_all();
    }
    // Matches on the full path, as add_file was given it. An unknown name throws, which ends the
    // test instead of handing back a wrong note.
    const MdFileInfo& file(const std::string& rel) const {
        for (const auto& f : list_.files) {
            if (f.path == dir_ / rel) return f;
        }
        throw std::runtime_error("no note " + rel);
    }
    // "action code severity fixable|message" per finding.
    std::vector<std::string> findings(const std::string& rel) const {
        std::vector<std::string> out;
        for (const auto& e : file(rel).meta_issue_entries()) {
            out.push_back(std::string(e.action) + " " + e.code + " " + std::string(e.severity) +
                          (e.fixable ? " fixable" : "") + "|" + e.message);
        }
        return out;
    }
    const test_support::TempDir& dir() const { return dir_; }
    // Returns the file's content after the write-back whether or not anything was written, so the
    // same helper shows repaired notes and untouched ones. The fixes are those found by lint_all
    // in the constructor.
    std::string written(const std::string& rel) const {
        auto hash = file(rel).write_back(dir_.path());
        EXPECT_TRUE(hash) << hash.error().display_chain();
        return dir_.read(rel);
    }

private:
    test_support::TempDir dir_;
    MdFileList list_;
};

using Findings = std::vector<std::string>;

TEST(FrontmatterRules, MissingAndDuplicateIds) {
    // Ids are compared after trimming but with their letter case: " abc " in b.md repeats "abc",
    // and "ABC" does not. An id of blanks only counts as missing. The first note to use an id
    // keeps it without a finding.
    LintRun run({{"a.md", "---\nid: abc\ncreated_at: 2024-01-01\n---\n"},
                 {"b.md", "---\nid: \" abc \"\ncreated_at: 2024-01-01\n---\n"},
                 {"c.md", "---\nid: ABC\ncreated_at: 2024-01-01\n---\n"},
                 {"d.md", "---\nid: \"  \"\ncreated_at: 2024-01-01\n---\n"},
                 {"e.md", "plain\n"},
                 {"f.md", "---\n---\n"}});
    EXPECT_EQ(run.findings("a.md"), Findings{});
    EXPECT_EQ(run.findings("b.md"), Findings{"set_id meta.id.duplicate error fixable|meta.id: repeat"});
    EXPECT_EQ(run.findings("c.md"), Findings{});
    EXPECT_EQ(run.findings("d.md"), Findings{"set_id meta.id.missing error fixable|meta.id: missing"});
    // Without a block the message says so, while f.md, whose block is empty, gets the same actions
    // and codes under the plain message.
    EXPECT_EQ(
        run.findings("e.md"),
        (Findings{"set_id meta.id.missing error fixable|meta.id: missing (no frontmatter)",
                  "set_created_at meta.created_at.missing error fixable|meta.created_at: missing (no frontmatter)"}));
    EXPECT_EQ(run.findings("f.md"),
              (Findings{"set_id meta.id.missing error fixable|meta.id: missing",
                        "set_created_at meta.created_at.missing error fixable|meta.created_at: missing"}));
    // A missing creation time is filled from the file's own time, not from the moment of the lint.
    EXPECT_EQ(*run.file("e.md").issues.created_at->new_value, run.file("e.md").file_time);
    EXPECT_TRUE(matches(run.file("e.md").file_time, "{now}"));
    EXPECT_TRUE(matches(*run.file("b.md").issues.id->new_value, "{id}"));
    // Each note gets an id of its own within the run.
    EXPECT_NE(*run.file("d.md").issues.id->new_value, *run.file("e.md").issues.id->new_value);
}

TEST(FrontmatterRules, ThreeEqualIdsAndAMissingOneThatMeetsThem) {
    LintRun run({{"1.md", "---\nid: same\ncreated_at: x\n---\n"},
                 {"2.md", "---\nid: same\ncreated_at: x\n---\n"},
                 {"3.md", "---\nid: same\ncreated_at: x\n---\n"}});
    // Only the first note keeps the shared id. The second and third each get a fresh one, and
    // those must differ, or the repair would create a new duplicate.
    EXPECT_FALSE(run.file("1.md").issues.id);
    ASSERT_TRUE(run.file("2.md").issues.id);
    ASSERT_TRUE(run.file("3.md").issues.id);
    EXPECT_NE(run.file("2.md").issues.id->new_value, run.file("3.md").issues.id->new_value);
    EXPECT_EQ(run.file("3.md").issues.id->reason, "meta.id: repeat");
}

TEST(FrontmatterRules, Dates) {
    const auto note = [](int n, const std::string& keys) {
        return "---\nid: i" + std::to_string(n) + "\n" + keys + "---\n";
    };
    // Each note has a different id, so that only the date rules can speak. This run leaves refresh
    // off, and the second run below repeats order.md with it on.
    LintRun off(
        {{"migrate.md", note(1, "date: 0\n")},
         {"both.md", note(2, "date: 2024-01-01\ncreated_at: 2024-01-01\n")},
         {"legacy.md", note(3, "created_at: 2024-01-01\nupdated: a\nupdated_at: 2024-01-02\n")},
         {"upd.md", note(4, "created_at: 2024-01-01\nupdated: 2024-02-01\n")},
         {"order.md", note(5, "created_at: 2024-05-02T00:00:00+00:00\nupdated_at: 2024-05-01T00:00:00+00:00\n")},
         {"junk.md", note(6, "created_at: 2024-05-02T00:00:00+00:00\nupdated_at: never\n")},
         {"bad.md", note(7, "created_at: true\n")}});
    EXPECT_EQ(
        off.findings("migrate.md"),
        Findings{"set_created_at meta.created_at.migrate error fixable|meta.created_at: migrate legacy date key"});
    // The proposed value is the parsed one, so "date: 0" migrates as a full date-time rather than
    // as the number.
    EXPECT_EQ(*off.file("migrate.md").issues.created_at->new_value, "1970-01-01T00:00:00+00:00");
    // With both keys present the new one wins and the old line is only to be removed, even when
    // the two values are equal.
    EXPECT_EQ(off.findings("both.md"),
              Findings{"remove_legacy_date meta.created_at.legacy_remove warning fixable|meta.created_at: remove "
                       "duplicate legacy date key"});
    EXPECT_EQ(off.findings("legacy.md"),
              Findings{"remove_legacy_updated meta.updated_at.legacy_remove warning fixable|meta.updated_at: remove "
                       "duplicate legacy updated key"});
    EXPECT_EQ(
        off.findings("upd.md"),
        Findings{"set_updated_at meta.updated_at.migrate warning fixable|meta.updated_at: migrate legacy updated key"});
    // With refresh off there is no new value to offer, so an update time before the creation time
    // is an error without a fix. The pattern checks the form of both times in the message, not
    // their values.
    ASSERT_EQ(off.findings("order.md").size(), 1u);
    EXPECT_TRUE(
        matches(off.findings("order.md")[0],
                "set_updated_at meta.updated_at.invalid error|updated_at ({now}) must be >= created_at ({now})"))
        << off.findings("order.md")[0];
    // "never" cannot be read as a date, so there is nothing to compare with created_at and no
    // finding follows.
    EXPECT_EQ(off.findings("junk.md"), Findings{});
    // A created_at that holds no usable value is treated like an absent one.
    EXPECT_EQ(off.findings("bad.md"),
              Findings{"set_created_at meta.created_at.missing error fixable|meta.created_at: missing"});
    EXPECT_FALSE(off.file("order.md").has_fixable_issue());
    EXPECT_TRUE(off.file("order.md").has_issue());

    LintRun on({{"order.md", note(5, "created_at: 2024-05-02T00:00:00+00:00\nupdated_at: 2024-05-01T00:00:00+00:00\n")},
                {"fine.md", note(6, "created_at: 2024-05-02\n")},
                {"plain.md", "text\n"}},
               true);
    // The same wrong order is now a fixable warning, because the refresh supplies a new update
    // time. It takes the place of the refresh finding, so there is one finding and not two.
    ASSERT_EQ(on.findings("order.md").size(), 1u);
    EXPECT_TRUE(matches(on.findings("order.md")[0],
                        "set_updated_at meta.updated_at.invalid warning fixable|updated_at ({now}) must be >= "
                        "created_at ({now})"));
    EXPECT_TRUE(matches(*on.file("order.md").issues.updated_at->new_value, "{now}"));
    // The prefix of this message is compared letter for letter, so the text here and in the lint
    // have to change together.
    EXPECT_EQ(on.findings("fine.md"),
              Findings{"set_updated_at meta.updated_at.refresh warning fixable|mata.updated_at: force refresh to now"});
    // Without front matter nothing refreshes: the note gets an id and a creation time only.
    EXPECT_EQ(on.findings("plain.md").size(), 2u);
}

TEST(FrontmatterRules, Slugs) {
    const auto note = [](int n, const std::string& slug) {
        return "---\nid: s" + std::to_string(n) + "\ncreated_at: x\nslug: " + slug + "\n---\n";
    };
    // The slug "index" may occur once in each folder: a/two.md repeats a/one.md, while b/three.md
    // is the first in its own folder. Slugs are trimmed before they are compared, so " post "
    // equals "post", and letter case counts, so "Index" and "Post" stand apart.
    LintRun run({{"a/one.md", note(1, "index")},
                 {"a/two.md", note(2, "index")},
                 {"b/three.md", note(3, "index")},
                 {"b/four.md", note(4, "Index")},
                 {"c/five.md", note(5, "\" post \"")},
                 {"c/six.md", note(6, "post")},
                 {"c/seven.md", note(7, "Post")}});
    const Findings none;
    const Findings index_repeat{"remove_slug meta.slug.duplicate warning fixable|meta.slug: repeat (index)"};
    EXPECT_EQ(run.findings("a/one.md"), none);
    EXPECT_EQ(run.findings("a/two.md"), index_repeat);
    EXPECT_EQ(run.findings("b/three.md"), none);
    EXPECT_EQ(run.findings("b/four.md"), none);
    EXPECT_EQ(run.findings("c/five.md"), none);
    EXPECT_EQ(run.findings("c/six.md"), Findings{"remove_slug meta.slug.duplicate warning fixable|meta.slug: repeat"});
    // The new value "remove" is a word for the action, not a slug to write: the repair drops the
    // line.
    EXPECT_EQ(*run.file("c/six.md").issues.slug->new_value, "remove");
    EXPECT_EQ(run.findings("c/seven.md"), none);
}

TEST(FrontmatterRules, BrokenYamlIsTheOnlyFindingAndIsNeverWritten) {
    const std::string broken = "---\nid: a\nid: b\n---\nbody\r\n";
    // Refresh is on to show that even a forced update adds no second finding and no fix to a note
    // whose YAML cannot be read.
    LintRun run({{"broken.md", broken}, {"twin.md", "---\nslug: s\n---\n"}}, true);
    EXPECT_EQ(run.findings("broken.md"),
              Findings{"yaml_parse meta.frontmatter.invalid error|parse frontmatter yaml failed: duplicate field `id` "
                       "at line 2 column 1"});
    const auto entries = run.file("broken.md").meta_issue_entries();
    EXPECT_EQ(entries[0].line, 3u);
    EXPECT_EQ(entries[0].raw, "duplicate field `id` at line 2 column 1");
    EXPECT_FALSE(run.file("broken.md").has_fixable_issue());
    // The text ends in CR LF. A rewrite would have turned that into LF, so equality shows that the
    // file was not written at all.
    EXPECT_EQ(run.written("broken.md"), broken);
}

// A note linted, then its fixes written back: what the file holds afterwards.
TEST(FrontmatterWriteBack, RepairedLines) {
    struct Case {
        std::string text;
        std::string expected;
        // Turns on the forced update time for this case; the others leave updated_at alone unless
        // a legacy key calls for a change.
        bool refresh = false;
    } cases[] = {
        // Without a block, or without a closing fence, a new block goes before the whole text.
        {"Hello", "---\nid: {id}\ncreated_at: {now}\n---\n\n\nHello"},
        {"---\nno close\n", "---\nid: {id}\ncreated_at: {now}\n---\n\n\n---\nno close\n"},
        {"", "---\nid: {id}\ncreated_at: {now}\n---\n\n\n"},
        // Fences alone: the id right after the opening fence, the time after the id.
        {"---\n---\nbody", "---\nid: {id}\ncreated_at: {now}\n---\nbody"},
        // Blank id replaced in place, with its comment; the body right after the fence stays there.
        {"---\nid :   # why\ncreated_at: c\n---\nbody\n", "---\nid: {id} # why\ncreated_at: c\n---\nbody\n"},
        // A body that starts with a blank line keeps it; other keys keep their order.
        {"---\nid: \"\"\ntitle: T\ncreated_at: c\n---\n\nbody\n",
         "---\nid: {id}\ntitle: T\ncreated_at: c\n---\n\nbody\n"},
        // Legacy date migrated on its own line, comment kept.
        {"---\nid: a1\ndate: 0 # old\n---\n", "---\nid: a1\ncreated_at: 1970-01-01T00:00:00+00:00 # old\n---\n"},
        // Both legacy keys beside the new ones: every legacy line goes.
        {"---\nid: a2\ndate: 1\ncreated_at: c\nupdated: u\nupdated_at: v\n---\n",
         "---\nid: a2\ncreated_at: c\nupdated_at: v\n---\n"},
        // Refresh: updated_at replaced in place, or inserted after created_at.
        {"---\nid: a3\ncreated_at: c\nupdated_at: old # keep\n---\n",
         "---\nid: a3\ncreated_at: c\nupdated_at: {now} # keep\n---\n", true},
        {"---\nid: a4\ntitle: t\ncreated_at: c\n---\n",
         "---\nid: a4\ntitle: t\ncreated_at: c\nupdated_at: {now}\n---\n", true},
        {"---\nid: a5\nupdated: u\n---\n", "---\nid: a5\ncreated_at: {now}\nupdated_at: {now}\n---\n", true},
        // CR LF comes back as LF throughout.
        {"---\r\nid: \r\ncreated_at: c\r\n---\r\nbody\r\nmore\r", "---\nid: {id}\ncreated_at: c\n---\nbody\nmore\n"},
        // The closing fence keeps its own spelling.
        {"+++\n+++  \nx", "+++\nid: {id}\ncreated_at: {now}\n+++  \nx"},
    };
    for (const auto& c : cases) {
        // Every case gets its own folder and list, so an id in one case cannot count as a repeat
        // in another.
        LintRun run({{"n.md", c.text}}, c.refresh);
        const std::string after = run.written("n.md");
        // New ids and times differ from run to run, so the expected text is a pattern in which
        // only the placeholders are open; every other character has to match exactly.
        EXPECT_TRUE(matches(after, c.expected)) << "from: " << c.text << "\ngot: " << after;
    }
}

// A fix rewrites only the lines of its own keys, spelt exactly so at the mapping's indentation:
// keys in other letter cases, nested keys and odd YAML stay byte for byte; the legacy keys change
// only where a finding migrates or removes them.
TEST(FrontmatterWriteBack, LeavesEveryOtherLineAsItWas) {
    // In the first case "ID" and "Created_At" do not count as the keys, so new lines go in after
    // the opening fence and the old ones stay. In the third, the indented "created_at:" is text of
    // the `summary` block, so the creation time is still missing and is inserted after the id.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"---\nID: X\nDate: d\nCreated_At: c\nSlug: s\n---\nb",
         "---\nid: {id}\ncreated_at: {now}\nID: X\nDate: d\nCreated_At: c\nSlug: s\n---\nb"},
        {"---\nauthor:\n  id: 7\n  date: x\ntitle: t # keep\n---\n\nb\n",
         "---\nid: {id}\ncreated_at: {now}\nauthor:\n  id: 7\n  date: x\ntitle: t # keep\n---\n\nb\n"},
        {"---\n# head\nid : \"\"\nsummary: |\n  created_at: not a key\nUpdated: u\n---\n",
         "---\n# head\nid: {id}\ncreated_at: {now}\nsummary: |\n  created_at: not a key\nUpdated: u\n---\n"},
        {"---\nid: a\ndate: 2020-01-01\ntags: [x]\n---\n", "---\nid: a\ncreated_at: 2020-01-01\ntags: [x]\n---\n"},
    };
    for (const auto& c : cases) {
        // Each note stands alone with refresh off, so the only fixes are for missing, blank or
        // legacy keys.
        LintRun run({{"n.md", c.text}});
        const std::string written = run.written("n.md");
        EXPECT_TRUE(matches(written, c.expected)) << "from: " << c.text << "\ngot: " << written;
    }
}

TEST(FrontmatterWriteBack, DuplicatesRepairedWithTheirComments) {
    // The second note repeats both the id and the slug of the first. Its id is replaced on the
    // same line, with the comment kept, and its slug line is taken out.
    LintRun run({{"first.md", "---\nid: dup\ncreated_at: c\nslug: s\n---\n"},
                 {"second.md", "---\nid: dup # mine\nslug: s\ncreated_at: c\n---\nbody"}});
    // The first holder has no fix to apply, so it must read back unchanged.
    EXPECT_EQ(run.written("first.md"), "---\nid: dup\ncreated_at: c\nslug: s\n---\n");
    const std::string second = run.written("second.md");
    EXPECT_TRUE(matches(second, "---\nid: {id} # mine\ncreated_at: c\n---\nbody")) << second;
    // The id on disk is the one proposed at lint time. Had the write-back generated another, the
    // finding shown to the user would not match the file.
    EXPECT_NE(second.find(*run.file("second.md").issues.id->new_value), std::string::npos);
}

TEST(FrontmatterWriteBack, HashOfWhatWasWrittenAndNothingWhenNothingToWrite) {
    LintRun run({{"fix.md", "plain"}, {"fine.md", "---\nid: x\ncreated_at: c\n---\n"}});
    const auto hash = run.file("fix.md").write_back(run.dir().path());
    // Two layers are tested: the call succeeded, and it holds a hash, meaning that the file was
    // written.
    ASSERT_TRUE(hash && *hash);
    // The hash is that of the whole text on disk, block included, so a caller can compare it with
    // a later read.
    EXPECT_EQ(**hash, vantle_publish::lint::hash_contents(run.dir().read("fix.md")));
    const auto none = run.file("fine.md").write_back(run.dir().path());
    // Nothing to write is a success with an empty value, to be told apart from a failure.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(FrontmatterWriteBack, BlockGoneSinceTheLintIsTreatedAsNone) {
    LintRun run({{"n.md", "---\nid: \"\"\n---\nbody\n"}}, false);
    // Replaces the file after the lint, which had seen a block with a blank id. The write-back
    // looks for the block again in the fresh text, finds none, and puts a new one before the plain
    // text instead of cutting at the old offsets.
    run.dir().write("n.md", "now plain\n");
    EXPECT_TRUE(matches(run.written("n.md"), "---\nid: {id}\ncreated_at: {now}\n---\n\n\nnow plain\n"));
}

// The user's save lands between the fix's re-read and its write: the save stays.
TEST(FrontmatterWriteBack, SaveAfterTheReReadIsKept) {
    test_support::TempDir dir;
    const fs::path note = dir.write("n.md", "---\nid: a\n---\n");
    // The first save differs from the text read in length. The second has the same length and
    // differs in one letter, so comparing sizes would not notice it.
    const std::string saves[] = {"---\nid: a\ntitle: longer now\n---\n", "---\nid: b\n---\n"};
    for (const auto& saved : saves) {
        dir.write("n.md", "---\nid: a\n---\n");
        // Read again in each round, because `seen` describes the file as it was at that read, and
        // the loop has just put the starting text back.
        auto read = read_note(note);
        ASSERT_TRUE(read);
        // The second save is as long as the text read; written through a new file renamed over it.
        const fs::path staged = dir.write("staged.tmp", saved);
        // The rename puts a different file under the same name, the way many editors save.
        fs::rename(staged, note);
        auto written = write_if_unchanged(note, read->seen, "fixed", dir.path());
        ASSERT_TRUE(written) << written.error().display_chain();
        // Losing to a save is not an error: the call succeeds with false and leaves the saved text
        // in place.
        EXPECT_FALSE(*written);
        EXPECT_EQ(dir.read("n.md"), saved);
    }
    // The counterpart: with a fresh read and no save in between, the same call writes. Without it,
    // a function that always refused would pass the loop above.
    auto read = read_note(note);
    ASSERT_TRUE(read);
    auto written = write_if_unchanged(note, read->seen, "fixed", dir.path());
    ASSERT_TRUE(written && *written);
    EXPECT_EQ(dir.read("n.md"), "fixed");
}

TEST(FrontmatterRead, Failures) {
    test_support::TempDir dir;
    MdFileList list;
    const auto missing = list.add_file(dir / "gone.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "read file failed: " + (dir / "gone.md").string());
    // The first cause carries the system's own reason, while the message names the file.
    EXPECT_EQ(missing.error().causes().at(0), "No such file or directory (os error 2)");
    // A lone E9 byte is an accented letter in Latin-1 but an unfinished sequence in UTF-8, so the
    // read fails instead of replacing the byte.
    dir.write("bad.md", "caf\xe9");
    const auto not_utf8 = list.add_file(dir / "bad.md");
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().display_chain(),
              "read file failed: " + (dir / "bad.md").string() + ": stream did not contain valid UTF-8");
    // A file that cannot be read is not added, so a failed add_file leaves no half-filled entry
    // for lint_all to meet.
    EXPECT_TRUE(list.files.empty());
}

}  // namespace
