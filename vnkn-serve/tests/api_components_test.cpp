// Component schemas of the service, git and HTTP-layer records and of every success envelope:
// their edge cases byte for byte, their quoted descriptions, their nested lists, and the answer
// records written and read back by their tables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_meta/app_meta.hpp"
#include "base/json/form.hpp"
#include "base/json/schema.hpp"
#include "docx/envelopes.hpp"
#include "envelopes/bare_records.hpp"
#include "find/envelopes.hpp"
#include "fs/envelopes.hpp"
#include "fs/fs_forms.hpp"
#include "git/envelopes.hpp"
#include "lumora/envelopes.hpp"
#include "md_links/envelopes.hpp"
#include "pdf/envelopes.hpp"
#include "preview/envelopes.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"
#include "quillo_config/envelopes.hpp"
#include "quillo_config/quillo_routes.hpp"
#include "render/envelopes.hpp"
#include "render/forms.hpp"
#include "schema_support.hpp"
#include "theme/envelopes.hpp"
#include "vnkn_serve/git/forms.hpp"
#include "workdir/envelopes.hpp"
#include "workdir/workdir_routes.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"

namespace {

using schema_test::nested_names;
using schema_test::schema_text;
using schema_test::SchemaCase;
using schema_test::written;
namespace form = base::json::form;
namespace schema = base::json::schema;
namespace gf = vnkn_serve::git::forms;
using namespace vnkn_serve::httpd;

// Compares the schema text of each record with a literal, so key order, spacing and the presence
// of a keyword all count. In these texts the properties stand in alphabetical order, while
// "required" keeps the order in which the record is written: FileStatOut requires path, isDir,
// mtimeMs, size but lists isDir first among its properties. A new field therefore goes into the
// expected text at its alphabetical place, and into "required" at its place in the record.
TEST(ApiComponents, EdgeCases) {
    // Shared by the six rows whose records hold just a required workDir and path. A change to one
    // of those records means giving its row a text of its own, not editing this one.
    const std::string work_dir_path =
        R"({"type":"object","required":["workDir","path"],"properties":{"path":{"type":"string"},"workDir":{"type":"string"}}})";
    // Expected text of the four forms that carry nothing but the work-dir.
    const std::string work_dir =
        R"({"type":"object","required":["workDir"],"properties":{"workDir":{"type":"string"}}})";
    // Used by the revision diff and restore forms, where both the work-dir and the oid must be
    // sent.
    const std::string work_dir_oid =
        R"({"type":"object","required":["workDir","oid"],"properties":{"oid":{"type":"string"},"workDir":{"type":"string"}}})";
    // Here path may be missing, as it is not in "required", and may also be null, as its type
    // lists "null". ListDirForm below differs: its path may be missing too, but its type is plain
    // "string", so the schema does not admit null.
    const std::string nullable_path =
        R"({"type":"object","required":["workDir"],"properties":{"path":{"type":["string","null"]},"workDir":{"type":"string"}}})";
    // The rows cover the ways a field can be described. A nullable scalar lists "null" in its type
    // (theme), while a nullable record becomes a "oneOf" of null and the reference (auth).
    // Unsigned numbers carry "minimum":0, with a format for size and none for ahead; the signed
    // time of RevItem has a format and no minimum. Config records have no "required" but give a
    // "default" for most fields. OkWorkspaceMeta requires data yet describes it as {}, which
    // admits any JSON value.
    const SchemaCase cases[] = {
        {"ListDirForm", schema_text<ListDirForm>(),
         R"({"type":"object","required":["workDir"],"properties":{"path":{"type":"string"},"workDir":{"type":"string"}}})"},
        {"WriteFileForm", schema_text<WriteFileForm>(),
         R"({"type":"object","required":["workDir","path","content"],"properties":{"content":{"type":"string"},)"
         R"("maintainFrontmatter":{"type":["boolean","null"],"description":"`.md` 时是否按编辑器保存维护 frontmatter。缺省 false：原样落盘（同步等）。"},)"
         R"("path":{"type":"string"},"workDir":{"type":"string"}}})"},
        {"CreateItemForm", schema_text<CreateItemForm>(),
         R"({"type":"object","required":["workDir","path","isDir"],"properties":{"isDir":{"type":"boolean"},"path":{"type":"string"},"workDir":{"type":"string"}}})"},
        {"QuilloPutForm", schema_text<QuilloPutForm>(),
         R"({"type":"object","required":["workDir","config"],"properties":{"config":{"$ref":"#/components/schemas/QuilloConfig",)"
         R"("description":"磁盘契约：内层 key 为 snake_case（见 `QuilloConfig`）。"},"workDir":{"type":"string"}}})"},
        {"WorkdirInitForm", schema_text<WorkdirInitForm>(),
         R"({"type":"object","required":["workDir"],"properties":{"theme":{"type":["string","null"]},"workDir":{"type":"string"}}})"},
        {"GitSyncForm", schema_text<gf::GitSyncForm>(),
         R"({"type":"object","required":["workDir"],"properties":{"auth":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/GitRemoteAuth"}]},)"
         R"("branch":{"type":["string","null"]},"proxyUrl":{"type":["string","null"]},"remoteUrl":{"type":["string","null"]},)"
         R"("workDir":{"type":"string"}}})"},
        {"GitCloneForm", schema_text<gf::GitCloneForm>(),
         R"({"type":"object","required":["url","targetDir"],"properties":{"auth":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/GitRemoteAuth"}]},)"
         R"("proxyUrl":{"type":["string","null"],"description":"Optional HTTP(S) proxy for HTTPS remotes only (e.g. `http://127.0.0.1:7890`)."},)"
         R"("targetDir":{"type":"string"},"url":{"type":"string"}}})"},
        {"GitPathsForm", schema_text<gf::GitPathsForm>(),
         R"({"type":"object","required":["workDir"],"properties":{"all":{"type":["boolean","null"],)"
         R"("description":"Stage all tracked/untracked paths (`index.add_all`); ignores `paths` when true."},)"
         R"("paths":{"type":"array","items":{"type":"string"}},"workDir":{"type":"string"}}})"},
        {"GitIgnoreForm", schema_text<gf::GitIgnoreForm>(),
         R"({"type":"object","required":["workDir","patterns"],"properties":{"patterns":{"type":"array","items":{"type":"string"}},)"
         R"("untrack":{"type":"boolean","description":"When true, drop matching index entries and keep worktree files."},"workDir":{"type":"string"}}})"},
        {"GitRevisionExportFileForm", schema_text<gf::GitRevisionExportFileForm>(),
         R"({"type":"object","required":["workDir","oid","path","destDir"],"properties":{"destDir":{"type":"string"},"oid":{"type":"string"},)"
         R"("overwrite":{"type":["boolean","null"]},"path":{"type":"string"},"workDir":{"type":"string"}}})"},
        {"GitHistoryForm", schema_text<gf::GitHistoryForm>(),
         R"({"type":"object","required":["workDir"],"properties":{"offset":{"type":["string","null"]},"workDir":{"type":"string"}}})"},
        {"RenderMarkdownForm", schema_text<RenderMarkdownForm>(),
         R"({"type":"object","required":["workDir","path"],"properties":{"content":{"type":["string","null"],)"
         R"("description":"可选：客户端 session 内未落盘的正文（优先于磁盘读）。"},"path":{"type":"string"},)"
         R"("revealPrivateZones":{"type":"boolean","description":"为 true 时输出默认 exclude tag（含 `private`）块并打 `vnkn-private-zone`；\n)"
         R"(为 false 时按 publish 规则剪枝剔除（读者所见）。"},"workDir":{"type":"string"}}})"},
        {"WorkspaceLintFixForm", schema_text<WorkspaceLintFixForm>(),
         R"({"type":"object","required":["workDir","scope"],"properties":{"dryRun":{"type":"boolean"},"issueIds":{"type":"array","items":{"type":"string"}},)"
         R"("paths":{"type":"array","items":{"type":"string"}},"scope":{"type":"string"},"skipPaths":{"type":"array","items":{"type":"string"}},)"
         R"("workDir":{"type":"string"}}})"},
        {"WorkspaceEventOut", schema_text<WorkspaceEventOut>(),
         R"({"type":"object","required":["kind","path","indexGeneration"],"properties":{"indexGeneration":{"type":"integer","format":"int64",)"
         R"("description":"仅 `index` 事件保证「索引已达该代际」；文件事件上的值可能滞后","minimum":0},)"
         R"("kind":{"type":"string","description":"`create` | `modify` | `remove` | `rename`：文件变更，`path` 有效。\n)"
         R"(`index`：索引已推进到 `indexGeneration`，客户端据此失效补全 / lint 缓存。\n`reset`：事件通道积压丢事件，客户端需全量刷新。"},)"
         R"("path":{"type":"string","description":"相对 Work-dir 路径；`index` / `reset` 为空串"}}})"},
        {"QuilloConfig", schema_text<vnkn_serve::quillo::QuilloConfig>(),
         R"({"type":"object","description":"磁盘 JSON：key 一律 snake_case；未知字段忽略。","properties":{)"
         R"("git":{"description":"Git remote 等；结构由客户端解释"},)"
         R"("preview":{"oneOf":[{"$ref":"#/components/schemas/PreviewConfig"}],"default":{"reveal_private_zones":true}},)"
         R"("publish":{"oneOf":[{"$ref":"#/components/schemas/PublishConfig","description":"发布（Dist Serve / Push）"}],"default":{}},)"
         R"("qomx_note":{"oneOf":[{"$ref":"#/components/schemas/QomxNoteConfig","description":"QomxNote / Pelmo笔记同步"}],"default":{}}}})"},
        {"PublishConfig", schema_text<vnkn_serve::quillo::PublishConfig>(),
         R"({"type":"object","description":"发布配置（产物预览 + 推送）。","properties":{)"
         R"("branch":{"type":["string","null"],"description":"远程发布分支；空 → `dist`","default":null},)"
         R"("export_before_push":{"type":"boolean","default":false},"force_with_lease":{"type":"boolean","default":false},)"
         R"("listen":{"type":["string","null"],"description":"Dist Serve listen；省略 → 从 [`DIST_SERVE_PORT_PROBE_START`] 探测","default":null},)"
         R"("path":{"type":["string","null"],"description":"仓库内子目录（空=根）","default":null}}})"},
        {"QomxNoteConfig", schema_text<vnkn_serve::quillo::QomxNoteConfig>(),
         R"({"type":"object","description":"QomxNote 同步（工作区意图配置；会话态不进此文件）。","properties":{)"
         R"("sync_subdir":{"type":"string","description":"相对 Work-dir 的同步子目录；空 = 工作区根。禁止 `..` 逃逸。","default":""}}})"},
        {"FileStatOut", schema_text<vnkn_serve::fs::FileStatOut>(),
         R"({"type":"object","required":["path","isDir","mtimeMs","size"],"properties":{"isDir":{"type":"boolean"},)"
         R"("mtimeMs":{"type":"integer","format":"int64","minimum":0},"path":{"type":"string"},"size":{"type":"integer","format":"int64","minimum":0}}})"},
        {"AppMetaOut", schema_text<vnkn_serve::build_meta::AppMetaOut>(),
         R"({"type":"object","required":["version","buildNumber"],"properties":{"buildNumber":{"type":"integer","format":"int32","minimum":0},)"
         R"("version":{"type":"string"}}})"},
        {"ResolveWorkDirOut", schema_text<vnkn_serve::workdir::ResolveWorkDirOut>(),
         R"({"type":"object","required":["workDir","openPath","focusRel"],"properties":{)"
         R"("focusRel":{"type":"string","description":"Relative path from work_dir to open_path (\"\" if same)."},)"
         R"("openPath":{"type":"string","description":"Absolute path the user opened (may be a subdirectory)."},)"
         R"("workDir":{"type":"string","description":"Absolute work-dir (parent of `__vantle`)."}}})"},
        {"GitSyncStatusOut", schema_text<vnkn_serve::git::GitSyncStatusOut>(),
         R"({"type":"object","required":["configured","ahead","behind","state"],"properties":{"ahead":{"type":"integer","minimum":0},)"
         R"("behind":{"type":"integer","minimum":0},"branch":{"type":["string","null"]},"configured":{"type":"boolean"},)"
         R"("conflictedPaths":{"type":["array","null"],"items":{"type":"string"}},)"
         R"("hasTracking":{"type":"boolean","description":"Whether `refs/remotes/origin/<branch>` exists (local mirror)."},)"
         R"("message":{"type":["string","null"]},"state":{"type":"string"}}})"},
        {"GitFileChange", schema_text<vnkn_serve::git::GitFileChange>(),
         R"({"type":"object","required":["path","status"],"properties":{"isDir":{"type":"boolean",)"
         R"("description":"Worktree path is a directory (untracked dir, or a collapsed folder row)."},"oldPath":{"type":["string","null"]},)"
         R"("path":{"type":"string"},"status":{"type":"string"}}})"},
        {"RevItem", schema_text<vnkn_serve::git::RevItem>(),
         R"({"type":"object","required":["oid","time"],"properties":{"message":{"type":["string","null"]},"oid":{"type":"string"},)"
         R"("tags":{"type":["array","null"],"items":{"type":"string"}},"time":{"type":"integer","format":"int64"}}})"},
        {"GitRevisionSeekOut", schema_text<vnkn_serve::git::GitRevisionSeekOut>(),
         R"({"type":"object","properties":{"oid":{"type":["string","null"]}}})"},
        {"GitIgnorePreviewOut", schema_text<vnkn_serve::git::GitIgnorePreviewOut>(),
         R"({"type":"object","required":["tracked"],"properties":{"tracked":{"type":"array","items":{"type":"string"},)"
         R"("description":"Index paths that match any of the patterns (still tracked)."}}})"},
        {"CloneOut", schema_text<vnkn_serve::git::repo::CloneOut>(),
         R"({"type":"object","required":["workDir"],"properties":{"branch":{"type":["string","null"]},"workDir":{"type":"string"}}})"},
        {"OkGitText", schema_text<OkGitText>(),
         R"({"type":"object","required":["ok","data"],"properties":{"data":{"type":"string"},"ok":{"type":"boolean"}}})"},
        {"OkPublishHistory", schema_text<OkPublishHistory>(),
         R"({"type":"object","required":["ok","data"],"properties":{"data":{"type":"array","items":{"$ref":"#/components/schemas/PublishHistoryEntry"}},)"
         R"("ok":{"type":"boolean"}}})"},
        {"OkWorkspaceMeta", schema_text<OkWorkspaceMeta>(),
         R"({"type":"object","required":["ok","data"],"properties":{"data":{},"ok":{"type":"boolean"}}})"},
        // Equal values under their own names.
        {"ReadFileForm", schema_text<ReadFileForm>(), work_dir_path},
        {"StatForm", schema_text<StatForm>(), work_dir_path},
        {"DeleteItemForm", schema_text<DeleteItemForm>(), work_dir_path},
        {"RawFileQuery", schema_text<RawFileQuery>(), work_dir_path},
        {"GitConflictReadForm", schema_text<gf::GitConflictReadForm>(), work_dir_path},
        {"WorkspaceMetaForm", schema_text<WorkspaceMetaForm>(), work_dir_path},
        {"GitWorkDirForm", schema_text<gf::GitWorkDirForm>(), work_dir},
        {"QuilloGetForm", schema_text<QuilloGetForm>(), work_dir},
        {"PublishWorkDirForm", schema_text<PublishWorkDirForm>(), work_dir},
        {"PublishHistoryForm", schema_text<PublishHistoryForm>(), work_dir},
        {"GitDiffForm", schema_text<gf::GitDiffForm>(), nullable_path},
        {"WorkspaceLintForm", schema_text<WorkspaceLintForm>(), nullable_path},
        {"GitRevisionDiffForm", schema_text<gf::GitRevisionDiffForm>(), work_dir_oid},
        {"GitRevisionRestoreForm", schema_text<gf::GitRevisionRestoreForm>(), work_dir_oid},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each differing record; the
    // name is printed because several rows share the same expected text.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    // A schema text does not contain the name of its own record, so the comparison above cannot
    // tell these six equal schemas apart. A table copied from another form with the old name left
    // in it would pass there and be caught here.
    const std::vector<std::string_view> names = {form::component<ReadFileForm>().name(),
                                                 form::component<StatForm>().name(),
                                                 form::component<DeleteItemForm>().name(),
                                                 form::component<RawFileQuery>().name(),
                                                 form::component<gf::GitConflictReadForm>().name(),
                                                 form::component<WorkspaceMetaForm>().name()};
    // The names are compared in the order in which they were collected above. The parentheses
    // around the vector are needed: the preprocessor does not treat braces as grouping, so the
    // commas between the names would otherwise split the macro's arguments.
    EXPECT_EQ(names, (std::vector<std::string_view>{"ReadFileForm", "StatForm", "DeleteItemForm", "RawFileQuery",
                                                    "GitConflictReadForm", "WorkspaceMetaForm"}));
}

// The description of a property, inside a "oneOf" where it stands on the reference.
std::string description_of(const schema::Schema& record, std::string_view property) {
    // Properties are searched one after another by their wire name, and the first match decides
    // the result.
    for (const auto& p : record.properties) {
        if (p.name != property) continue;
        // A field such as publish in QuilloConfig keeps its text on the reference inside "oneOf",
        // not on the property. The first member with a non-empty description wins; a member
        // without one, such as the null of a nullable record, is passed over.
        for (const auto& member : p.schema.one_of) {
            if (!member.description.empty()) return member.description;
        }
        // Reached when there is no "oneOf", or when none of its members has a description. For
        // QuilloPutForm.config the text stands directly beside the reference and is found here. An
        // empty result means that the property exists but is not described.
        return p.schema.description;
    }
    // A marker instead of an empty string, so that a misspelt or renamed property shows up in the
    // failure message and is not mistaken for a property without a description.
    return "<no property>";
}

// Checks the descriptions in two ways: against the quoted text and, where a row gives one, against
// a length in bytes. The second number is written independently of the text, so changing a
// description and its quotation alike still fails until the length is changed too.
TEST(ApiComponents, QuotedDescriptionsAndTheirLengths) {
    struct Case {
        // Only a label for the failure message. The record and property actually looked up are the
        // arguments of the next column, so the two have to be kept in step by hand.
        std::string_view where;
        // Owns its text: description_of returns a string by value, and a view of that temporary
        // would dangle once the table is built.
        std::string actual;
        std::string_view text;
        // Length of the description in bytes, not characters; 0 means that the row checks the text
        // alone, as the last three rows do.
        std::size_t bytes;
    };
    // Looks up a property in the schema of a component. The property is given as it stands on the
    // wire, so it is camelCase for the request forms but snake_case for the records of the config
    // file, as in reveal_private_zones.
    const auto of = [](const form::ComponentDesc& c, std::string_view p) { return description_of(c.schema(), p); };
    // Descriptions that contain a line break are quoted with an explicit \n, which counts as one
    // byte in the length. Adjacent literals are joined by the compiler, so the places where a long
    // text is split add nothing to it.
    const Case cases[] = {
        {"WriteFileForm.maintainFrontmatter", of(form::component<WriteFileForm>(), "maintainFrontmatter"),
         "`.md` 时是否按编辑器保存维护 frontmatter。缺省 false：原样落盘（同步等）。", 99},
        {"QuilloPutForm.config", of(form::component<QuilloPutForm>(), "config"),
         "磁盘契约：内层 key 为 snake_case（见 `QuilloConfig`）。", 67},
        {"GitCloneForm.proxyUrl", of(form::component<gf::GitCloneForm>(), "proxyUrl"),
         "Optional HTTP(S) proxy for HTTPS remotes only (e.g. `http://127.0.0.1:7890`).", 77},
        {"GitPathsForm.all", of(form::component<gf::GitPathsForm>(), "all"),
         "Stage all tracked/untracked paths (`index.add_all`); ignores `paths` when true.", 79},
        {"GitIgnoreForm.untrack", of(form::component<gf::GitIgnoreForm>(), "untrack"),
         "When true, drop matching index entries and keep worktree files.", 63},
        {"GitRemoteAuth.mode", of(form::component<gf::GitRemoteAuth>(), "mode"),
         "`system` | `password` | `ssh_key` | `https_token` — omit/`system` = try agent / default keys / git "
         "credential",
         111},
        {"FindForm.domain", of(form::component<FindForm>(), "domain"),
         "`source` (default) = disk text; `readable` = searchable projection (CP).", 72},
        {"RenderMarkdownForm.content", of(form::component<RenderMarkdownForm>(), "content"),
         "可选：客户端 session 内未落盘的正文（优先于磁盘读）。", 75},
        {"RenderMarkdownForm.revealPrivateZones", of(form::component<RenderMarkdownForm>(), "revealPrivateZones"),
         "为 true 时输出默认 exclude tag（含 `private`）块并打 `vnkn-private-zone`；\n为 false 时按 publish "
         "规则剪枝剔除（读者所见）。",
         152},
        {"WorkspaceEventOut.kind", of(form::component<WorkspaceEventOut>(), "kind"),
         "`create` | `modify` | `remove` | `rename`：文件变更，`path` 有效。\n`index`：索引已推进到 `indexGeneration`，"
         "客户端据此失效补全 / lint 缓存。\n`reset`：事件通道积压丢事件，客户端需全量刷新。",
         237},
        {"WorkspaceEventOut.path", of(form::component<WorkspaceEventOut>(), "path"),
         "相对 Work-dir 路径；`index` / `reset` 为空串", 52},
        {"WorkspaceEventOut.indexGeneration", of(form::component<WorkspaceEventOut>(), "indexGeneration"),
         "仅 `index` 事件保证「索引已达该代际」；文件事件上的值可能滞后", 87},
        {"FileMetaOut.hasExplicitId", of(form::component<vnkn_serve::fs::FileMetaOut>(), "hasExplicitId"),
         "frontmatter 是否显式声明 `id`（无则禁止 lumora 发布）", 0},
        {"GitRevisionDiffOut.time", of(form::component<vnkn_serve::git::GitRevisionDiffOut>(), "time"),
         "Commit unix timestamp (seconds).", 0},
        {"PreviewConfig.reveal_private_zones",
         of(form::component<vnkn_serve::quillo::PreviewConfig>(), "reveal_private_zones"),
         "Markdown 预览是否输出默认 exclude tag（含 `private`）并打 `vnkn-private-zone`。", 0},
    };
    // Each row is checked even after a failure in an earlier one, since neither check ends the
    // test.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.text) << c.where;
        // Without this test, a row that leaves the length at 0 would demand an empty description
        // and contradict the text comparison above.
        if (c.bytes != 0) {
            // size() counts UTF-8 bytes. The text of WorkspaceEventOut.path has 36 characters: 28
            // are ASCII with one byte each, and 8 are Chinese characters or full-width punctuation
            // with three bytes each, so 28 + 24 gives 52. For a purely ASCII text such as that of
            // GitIgnoreForm.untrack, the 63 bytes are also 63 characters.
            EXPECT_EQ(c.actual.size(), c.bytes) << c.where;
        }
    }
}

// Checks which other components a record reaches through its fields, directly or through further
// records. The record itself is not in its list, and the elements of an array count like a single
// reference, as OkPublishHistory shows.
TEST(ApiComponents, NestedLists) {
    using V = std::vector<std::string>;
    struct Case {
        std::string_view record;
        // Names as nested_names gives them, in its order and with repetitions; neither side is
        // sorted or made unique before the comparison.
        V actual;
        // Names in the expected order, a record before those it refers to: QuilloGetOut, then
        // QuilloConfig, then the three config sections. An empty list is a real expectation, that
        // of a record whose fields refer to no component.
        V expected;
    };
    // Repetitions matter: GitFileChange stands three times for OkGitStatusDetail, so dropping
    // duplicates would fail that row. OkWorkspaceLintFix shows a deeper chain, as it contains the
    // whole lint report and so ends with the same four names that make up the list of
    // OkWorkspaceLint. When adding a row, keep a single pair of braces around the names: with a
    // second pair, two literals would be taken as the begin and end of one string.
    const Case cases[] = {
        {"ErrFs", nested_names(form::component<ErrFs>()), {"FsError"}},
        {"AppResponseInitErr", nested_names(form::component<AppResponseInitErr>()), {"WorkdirInitErr"}},
        {"OkList", nested_names(form::component<OkList>()), {"ListDirOut", "DirEntryOut"}},
        {"OkQuilloGet",
         nested_names(form::component<OkQuilloGet>()),
         {"QuilloGetOut", "QuilloConfig", "PreviewConfig", "PublishConfig", "QomxNoteConfig"}},
        {"QuilloPutForm",
         nested_names(form::component<QuilloPutForm>()),
         {"QuilloConfig", "PreviewConfig", "PublishConfig", "QomxNoteConfig"}},
        {"OkFind", nested_names(form::component<OkFind>()), {"FindOut", "FoundedItem", "MatchedItem"}},
        {"ReplaceForm",
         nested_names(form::component<ReplaceForm>()),
         {"FindOption", "FindedMatchFile", "MatchedPosition"}},
        {"FindPreviewForm", nested_names(form::component<FindPreviewForm>()), {"FindOption", "PreviewSourceItem"}},
        {"GitCloneForm", nested_names(form::component<gf::GitCloneForm>()), {"GitRemoteAuth"}},
        {"GitSyncForm", nested_names(form::component<gf::GitSyncForm>()), {"GitRemoteAuth"}},
        {"OkGitStatusDetail",
         nested_names(form::component<OkGitStatusDetail>()),
         {"GitStatusDetailOut", "GitFileChange", "GitFileChange", "GitFileChange"}},
        {"OkGitHistory", nested_names(form::component<OkGitHistory>()), {"GitHistoryOut", "RevItem"}},
        {"OkWorkspaceLint",
         nested_names(form::component<OkWorkspaceLint>()),
         {"WorkspaceLintOutSchema", "LintFileResultOut", "LintSummaryOut", "LintIssueOut"}},
        {"OkWorkspaceLintFix",
         nested_names(form::component<OkWorkspaceLintFix>()),
         {"WorkspaceLintFixOutSchema", "LintFixSkippedOut", "WorkspaceLintOutSchema", "LintFileResultOut",
          "LintSummaryOut", "LintIssueOut"}},
        {"OkWorkspaceReset",
         nested_names(form::component<OkWorkspaceReset>()),
         {"WorkspaceResetOut", "PreviewStartOut"}},
        {"OkLumoraPrepareAssets",
         nested_names(form::component<OkLumoraPrepareAssets>()),
         {"LumoraPrepareAssetsOut", "LumoraPreparedAsset", "LumoraPreparedVariant"}},
        {"OkPublishHistory", nested_names(form::component<OkPublishHistory>()), {"PublishHistoryEntry"}},
        {"OkGitText", nested_names(form::component<OkGitText>()), {}},
        {"OkWorkspaceMeta", nested_names(form::component<OkWorkspaceMeta>()), {}},
        {"OkEmpty", nested_names(form::component<OkEmpty>()), {}},
        {"WorkspaceEventOut", nested_names(form::component<WorkspaceEventOut>()), {}},
    };
    // A mismatch prints both lists under the record's name, which shows whether a name is missing,
    // added or merely in another place.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.record;
}

// Every success envelope: its name and what its data refers to.
TEST(ApiComponents, SuccessEnvelopes) {
    struct Case {
        // Refers to the component's descriptor, from which both the name and the schema are taken
        // in the loop below.
        const form::ComponentDesc& envelope;
        // The expected component name, written as a literal so that it is checked against the
        // table and not derived from the type.
        std::string_view name;
        std::string_view data;  // the referenced component
    };
    // The data column cannot be worked out from the envelope's name: OkList refers to ListDirOut,
    // OkEntry to DirEntryOut, OkGitClone to CloneOut, and the two lint envelopes to records ending
    // in OutSchema. Only envelopes whose data is a plain reference belong here, because the loop
    // builds the same schema text for each row.
    const Case cases[] = {
        {form::component<OkList>(), "OkList", "ListDirOut"},
        {form::component<OkFile>(), "OkFile", "FileContentOut"},
        {form::component<OkStat>(), "OkStat", "FileStatOut"},
        {form::component<OkEntry>(), "OkEntry", "DirEntryOut"},
        {form::component<OkFileMeta>(), "OkFileMeta", "FileMetaOut"},
        {form::component<OkQuilloGet>(), "OkQuilloGet", "QuilloGetOut"},
        {form::component<OkThemeExists>(), "OkThemeExists", "ThemeExistsOut"},
        {form::component<OkThemeCatalog>(), "OkThemeCatalog", "ThemeCatalogOut"},
        {form::component<OkPdfRender>(), "OkPdfRender", "PdfRenderOut"},
        {form::component<OkDocxRender>(), "OkDocxRender", "DocxRenderOut"},
        {form::component<OkLumoraPrepareAssets>(), "OkLumoraPrepareAssets", "LumoraPrepareAssetsOut"},
        {form::component<OkPreviewStart>(), "OkPreviewStart", "PreviewStartOut"},
        {form::component<OkPreviewExport>(), "OkPreviewExport", "PreviewExportOut"},
        {form::component<OkPublishServeStart>(), "OkPublishServeStart", "PublishServeStartOut"},
        {form::component<OkPublishServeStatus>(), "OkPublishServeStatus", "PublishServeStatusOut"},
        {form::component<OkPublishPush>(), "OkPublishPush", "PublishPushOut"},
        {form::component<OkGitStatus>(), "OkGitStatus", "GitStatusOut"},
        {form::component<OkGitStatusDetail>(), "OkGitStatusDetail", "GitStatusDetailOut"},
        {form::component<OkGitDiff>(), "OkGitDiff", "GitDiffOut"},
        {form::component<OkGitClone>(), "OkGitClone", "CloneOut"},
        {form::component<OkGitHistory>(), "OkGitHistory", "GitHistoryOut"},
        {form::component<OkGitRevisionDiff>(), "OkGitRevisionDiff", "GitRevisionDiffOut"},
        {form::component<OkGitRevisionSeek>(), "OkGitRevisionSeek", "GitRevisionSeekOut"},
        {form::component<OkGitRevisionExport>(), "OkGitRevisionExport", "GitRevisionExportOut"},
        {form::component<OkGitRevisionExportFile>(), "OkGitRevisionExportFile", "GitRevisionExportFileOut"},
        {form::component<OkGitSyncStatus>(), "OkGitSyncStatus", "GitSyncStatusOut"},
        {form::component<OkGitSync>(), "OkGitSync", "GitSyncOut"},
        {form::component<OkGitTag>(), "OkGitTag", "GitTagOut"},
        {form::component<OkGitConflictRead>(), "OkGitConflictRead", "GitConflictReadOut"},
        {form::component<OkGitIgnorePreview>(), "OkGitIgnorePreview", "GitIgnorePreviewOut"},
        {form::component<OkFind>(), "OkFind", "FindOut"},
        {form::component<OkReplace>(), "OkReplace", "ReplaceOut"},
        {form::component<OkPreview>(), "OkPreview", "PreviewOut"},
        {form::component<OkWorkspaceOpen>(), "OkWorkspaceOpen", "WorkspaceOpenOut"},
        {form::component<OkWorkspaceStatus>(), "OkWorkspaceStatus", "WorkspaceStatusOut"},
        {form::component<OkWorkspaceReload>(), "OkWorkspaceReload", "WorkspaceReloadOut"},
        {form::component<OkWorkspaceReset>(), "OkWorkspaceReset", "WorkspaceResetOut"},
        {form::component<OkWorkspacePosts>(), "OkWorkspacePosts", "WorkspacePostsOut"},
        {form::component<OkWorkspaceLint>(), "OkWorkspaceLint", "WorkspaceLintOutSchema"},
        {form::component<OkWorkspaceLintFix>(), "OkWorkspaceLintFix", "WorkspaceLintFixOutSchema"},
        {form::component<OkBacklinks>(), "OkBacklinks", "BacklinksOut"},
        {form::component<OkResolveLink>(), "OkResolveLink", "ResolveLinkOut"},
        {form::component<OkCompletionLink>(), "OkCompletionLink", "CompletionLinkOut"},
        {form::component<OkCompletionAttrs>(), "OkCompletionAttrs", "CompletionAttrsOut"},
        {form::component<OkRenderMarkdown>(), "OkRenderMarkdown", "RenderMarkdownOut"},
        {form::component<OkListLinkDests>(), "OkListLinkDests", "ListLinkDestsOut"},
        {form::component<OkRewriteLinkDests>(), "OkRewriteLinkDests", "RewriteLinkDestsOut"},
    };
    // The table has 47 rows, and the three envelopes named beside the check bring the total to 50.
    // Those three have data that is a string, an array and an open value, so they do not fit the
    // text built below, and EdgeCases compares them instead. The check counts rows of this table
    // only: a new envelope needs its own row here, and the total has to be raised with it.
    EXPECT_EQ(std::size(cases) + 3, 50u);  // with OkGitText, OkPublishHistory and OkWorkspaceMeta
    for (const auto& c : cases) {
        // Checked apart from the schema, whose text names the referenced record but not the
        // envelope.
        EXPECT_EQ(c.envelope.name(), c.name);
        // The expected text is put together around the name of the referenced record: the first
        // raw literal stops right after "schemas/", and the second begins with the quote that
        // closes the reference. For OkGitClone this gives "#/components/schemas/CloneOut". As
        // elsewhere, data comes before ok among the properties, while "required" lists ok first.
        EXPECT_EQ(schema::to_string(c.envelope.schema()),
                  R"({"type":"object","required":["ok","data"],"properties":{"data":{"$ref":"#/components/schemas/)" +
                      std::string(c.data) + R"("},"ok":{"type":"boolean"}}})")
            << c.name;
    }
}

// The table writes the wire of the records the hand writers wrote, and reads it back.
template <class T>
void expect_round_trip(const T& record, std::string_view wire) {
    // Written once and kept, because the same text is compared with the wire, read back, and
    // compared again at the end.
    const std::string text = written(record);
    // An exact comparison, so the order of the keys and the choice between a null and a missing
    // key are part of what is checked. A mismatch does not stop the helper, and the text is still
    // read back.
    EXPECT_EQ(text, wire);
    auto back = form::read<T>(text);
    // Has to come before *back, which holds no record when reading failed. ASSERT returns from
    // this helper only, not from the test that called it, so the records that follow are still
    // checked. The message shows the text together with the reader's account of the failure.
    ASSERT_TRUE(back) << text << ": " << form::failure_text(text, back.error());
    // Compares the second writing with the first instead of comparing two records, so T needs no
    // equality operator. A value that was lost or altered in reading shows up as a different text,
    // provided that the writer puts it out.
    EXPECT_EQ(written(*back), text);
}

// Writes one filled record after another and reads it back. The values are given by position, so a
// member moved or inserted in a record shifts what they mean here, and the initialisers have to be
// adapted along with the expected text.
TEST(ApiComponents, AnswerRecordsRoundTrip) {
    namespace git = vnkn_serve::git;
    namespace fs = vnkn_serve::fs;
    namespace quillo = vnkn_serve::quillo;
    // A list of nested records: the inner braces give one entry with its name, path and isDir. The
    // false is written out, not left away.
    expect_round_trip(fs::ListDirOut{"n", {{"a.md", "n/a.md", false}}},
                      R"({"path":"n","entries":[{"name":"a.md","path":"n/a.md","isDir":false}]})");
    // The size is 2^64 - 1, the largest unsigned 64-bit value. It must come through digit for
    // digit: a detour through a double would round it up to 18446744073709551616, and a signed
    // 64-bit integer could not hold it.
    expect_round_trip(fs::FileStatOut{"a", true, 5, 18446744073709551615u},
                      R"({"path":"a","isDir":true,"mtimeMs":5,"size":18446744073709551615})");
    // The tags are written as an array even for a single element, and hasExplicitId appears
    // although it is false.
    expect_round_trip(fs::FileMetaOut{"i", "t", "s", {"x"}, false},
                      R"({"id":"i","title":"t","summary":"s","tags":["x"],"hasExplicitId":false})");
    // The version is text and the build number a bare number. On the wire version comes first,
    // although the schema lists buildNumber first among its properties.
    expect_round_trip(vnkn_serve::build_meta::AppMetaOut{"0.8.1", 21}, R"({"version":"0.8.1","buildNumber":21})");
    // Two kinds of empty field in one record: the branch has no value and is written as null,
    // while the last two members are left empty and get no key at all. The zero in behind is an
    // ordinary value and stays.
    expect_round_trip(git::GitSyncOut{true, {}, 1, 0, "ok", {}, {}},
                      R"({"configured":true,"branch":null,"ahead":1,"behind":0,"state":"ok"})");
    // With its optional members filled, message and conflictedPaths do appear. The keys follow the
    // record's own order, configured first and conflictedPaths last, not the alphabetical order of
    // its schema.
    expect_round_trip(git::GitSyncStatusOut{false, "main", 0, 2, true, "idle", "m", std::vector<std::string>{"a"}},
                      R"({"configured":false,"branch":"main","ahead":0,"behind":2,"hasTracking":true,"state":"idle",)"
                      R"("message":"m","conflictedPaths":["a"]})");
    // The schema does not require branch, yet the writer still puts it out as null when it is
    // empty, and the reader has to accept that null.
    expect_round_trip(git::repo::CloneOut{{}, "/w"}, R"({"branch":null,"workDir":"/w"})");
    // A file event carries all three fields, with the generation written as a plain number.
    expect_round_trip(WorkspaceEventOut{"modify", "a.md", 3}, R"({"kind":"modify","path":"a.md","indexGeneration":3})");

    // The config starts from its defaults, so the expected text below also shows what an untouched
    // section looks like.
    quillo::QuilloGetOut got{"__vantle/quillo/quillo.json", true, {}};
    // The only publish value that is set, and the only one on the wire: the other four fields of
    // that section keep their defaults and are left out.
    got.config.publish.branch = "pages";
    // The git section has no fixed structure, as its schema states no type, so an arbitrary JSON
    // value is put in and has to come back unchanged.
    got.config.git = base::json::Value::object({{"remote", base::json::Value("x")}});
    // Defaults are not treated alike: reveal_private_zones is written as true although nothing set
    // it, whereas the untouched qomx_note section is missing altogether. The sections come in the
    // order preview, publish, git, unlike the alphabetical order of the schema.
    expect_round_trip(
        got, R"({"path":"__vantle/quillo/quillo.json","exists":true,"config":{"preview":{"reveal_private_zones":true},)"
             R"("publish":{"branch":"pages"},"git":{"remote":"x"}}})");
}

}  // namespace
