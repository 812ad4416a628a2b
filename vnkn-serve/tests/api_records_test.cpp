// The answer records of the workspace, search, preview, publish, export and editor-service
// routes: their component schemas, their written bytes and write-then-read round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/schema.hpp"
#include "docx/forms.hpp"
#include "docx/records.hpp"
#include "lumora/forms.hpp"
#include "lumora/records.hpp"
#include "md_links/records.hpp"
#include "pdf/forms.hpp"
#include "pdf/records.hpp"
#include "preview/records.hpp"
#include "publish/forms.hpp"
#include "publish/records.hpp"
#include "render/records.hpp"
#include "schema_support.hpp"
#include "theme/records.hpp"
#include "vnkn_serve/find/forms.hpp"
#include "vnkn_serve/find/records.hpp"
#include "workspace/forms.hpp"
#include "workspace/records.hpp"

namespace {

using schema_test::nested_names;
using schema_test::schema_text;
using schema_test::SchemaCase;
using schema_test::written;
namespace form = base::json::form;
namespace schema = base::json::schema;
namespace ws = vnkn_serve::workspace;

// Properties described with their texts, nullable members left out of "required", counts
// without a format, enumerations with their descriptions.
TEST(ApiRecords, SchemasWorthPinning) {
    // Each row holds a label, the text generated for the type and the full expected text, cut into
    // raw string literals that the compiler joins. Position matters: "required" keeps its own
    // order, while "properties" are sorted by byte value, which puts "fixPreview" before "fixable"
    // because 'P' sorts below 'a'. A reference that may be null becomes a "oneOf" with the null
    // type first and the "$ref" second, and the member's description sits on that second branch.
    // Members that are not nullable can also be missing from "required", as "includeDraft" and
    // "recursive" in WorkspacePostsForm show.
    const SchemaCase cases[] = {
        {"WorkspaceOpenOut", schema_text<ws::WorkspaceOpenOut>(),
         R"({"type":"object","required":["workDir","indexGeneration","postCount"],"properties":{)"
         R"("indexGeneration":{"type":"integer","format":"int64","minimum":0},"postCount":{"type":"integer","minimum":0},)"
         R"("workDir":{"type":"string"}}})"},
        {"WorkspaceStatusOut", schema_text<ws::WorkspaceStatusOut>(),
         R"({"type":"object","required":["ready","workDir","indexGeneration","postCount","previewReady","previewActive"],)"
         R"("properties":{"indexGeneration":{"type":"integer","format":"int64","minimum":0},)"
         R"("postCount":{"type":"integer","minimum":0},"previewActive":{"type":"boolean"},"previewReady":{"type":"boolean"},)"
         R"("previewUrl":{"type":["string","null"]},"ready":{"type":"boolean"},"workDir":{"type":"string"}}})"},
        {"WorkspaceReloadOut", schema_text<ws::WorkspaceReloadOut>(),
         R"({"type":"object","required":["reloaded"],"properties":{)"
         R"("previewUrl":{"type":["string","null"],"description":"重建后仍在跑的预览地址；重建会沿用原端口，重试换端口时由这里回传"},)"
         R"("reloaded":{"type":"boolean","description":"是否真的重建了会话（`false` = 配置未变，空操作）"}}})"},
        {"WorkspaceResetOut", schema_text<ws::WorkspaceResetOut>(),
         R"({"type":"object","required":["workDir","preview"],"properties":{)"
         R"("preview":{"$ref":"#/components/schemas/PreviewStartOut"},"workDir":{"type":"string"}}})"},
        {"WorkspacePostsForm", schema_text<ws::posts::WorkspacePostsForm>(),
         R"({"type":"object","description":"`FetchPostsArgs` 的宿主可见子集。无 Base / 多站参数（对齐 Plan §9.1）。",)"
         R"("required":["workDir"],"properties":{"dir":{"type":["string","null"],"description":"逻辑目录，如 `/cook/`；缺省为全库"},)"
         R"("includeDraft":{"type":"boolean","description":"是否含 draft"},"limit":{"type":["integer","null"],"minimum":0},)"
         R"("offset":{"type":["integer","null"],"minimum":0},)"
         R"("orderBy":{"type":["string","null"],"description":"`default` | `updated_at` | `created_at` | `title`"},)"
         R"("orderDirection":{"type":["string","null"],"description":"`asc` | `desc`"},)"
         R"("recursive":{"type":"boolean","description":"是否递归子目录"},)"
         R"("tags":{"type":["array","null"],"items":{"type":"string"},"description":"标签过滤，多个标签为 AND 语义"},)"
         R"("workDir":{"type":"string"}}})"},
        {"WorkspacePostsOut", schema_text<ws::posts::WorkspacePostsOut>(),
         R"({"type":"object","required":["total","items","indexGeneration"],"properties":{)"
         R"("indexGeneration":{"type":"integer","format":"int64","description":"结果对应的索引代际，便于客户端与 SSE `index` 事件对账","minimum":0},)"
         R"("items":{"type":"array","items":{"$ref":"#/components/schemas/WorkspacePostItem"}},)"
         R"("total":{"type":"integer","minimum":0}}})"},
        {"WorkspacePostItem", schema_text<ws::posts::WorkspacePostItem>(),
         R"({"type":"object","required":["id","title","logicalPath","dir","slug","summary","createdAt","updatedAt","draft","tags","weight"],)"
         R"("properties":{"createdAt":{"type":"integer","format":"int64"},"dir":{"type":"string"},"draft":{"type":"boolean"},)"
         R"("id":{"type":"string"},"logicalPath":{"type":"string","description":"相对 Work-dir 的逻辑路径"},"slug":{"type":"string"},)"
         R"("summary":{"type":"string"},"tags":{"type":"array","items":{"type":"string"}},"title":{"type":"string"},)"
         R"("updatedAt":{"type":"integer","format":"int64"},"weight":{"type":"integer","format":"int64"}}})"},
        {"LintIssueOut", schema_text<ws::lint::LintIssueOut>(),
         R"({"type":"object","required":["id","code","severity","path","line","message","fixable"],"properties":{)"
         R"("code":{"type":"string"},"column":{"type":["integer","null"],"format":"int32","minimum":0},)"
         R"("endColumn":{"type":["integer","null"],"format":"int32","description":"1-based exclusive end column（内链 `[[...]]` span）","minimum":0},)"
         R"("fixPreview":{"type":["string","null"]},"fixable":{"type":"boolean"},"id":{"type":"string"},)"
         R"("line":{"type":"integer","format":"int32","minimum":0},"message":{"type":"string"},"path":{"type":"string"},)"
         R"("raw":{"type":["string","null"]},"severity":{"type":"string"}}})"},
        {"WorkspaceLintFixOutSchema", schema_text<ws::lint::WorkspaceLintFixOutSchema>(),
         R"({"type":"object","required":["fixedFiles","fixedIssues","skipped","lint"],"properties":{)"
         R"("fixedFiles":{"type":"integer","format":"int32","minimum":0},"fixedIssues":{"type":"integer","format":"int32","minimum":0},)"
         R"("lint":{"$ref":"#/components/schemas/WorkspaceLintOutSchema"},)"
         R"("skipped":{"type":"array","items":{"$ref":"#/components/schemas/LintFixSkippedOut"}}}})"},
        {"BacklinksOut", schema_text<ws::backlinks::BacklinksOut>(),
         R"({"type":"object","required":["indexGeneration","total","items"],"properties":{)"
         R"("indexGeneration":{"type":"integer","format":"int64","minimum":0},)"
         R"("items":{"type":"array","items":{"$ref":"#/components/schemas/BacklinkItemOut"}},"total":{"type":"integer","minimum":0}}})"},
        {"BacklinkItemOut", schema_text<ws::backlinks::BacklinkItemOut>(),
         R"({"type":"object","required":["sourcePath","line","raw","snippet"],"properties":{"fragment":{"type":["string","null"]},)"
         R"("line":{"type":"integer","format":"int32","minimum":0},"raw":{"type":"string"},"snippet":{"type":"string"},)"
         R"("sourcePath":{"type":"string"}}})"},
        {"CompletionLinkForm", schema_text<ws::completion::CompletionLinkForm>(),
         R"({"type":"object","required":["workDir","keyword"],"properties":{"fromFile":{"type":["string","null"]},)"
         R"("keyword":{"type":"string"},"kind":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/CompletionLinkKind",)"
         R"("description":"缺省时按 keyword 形状猜测（旧客户端过渡）；新前端必须传。"}]},)"
         R"("pos":{"type":["integer","null"],"minimum":0},"workDir":{"type":"string"}}})"},
        {"CompletionLinkKind", schema_text<ws::completion::CompletionLinkKind>(),
         R"({"type":"string","description":"链接补全通道（与前端向前匹配权威一致）。","enum":["wiki","md-link","md-image"]})"},
        {"CompletionItem", schema_text<ws::completion::CompletionItem>(),
         R"({"type":"object","required":["uri"],"properties":{"caption":{"type":["string","null"]},"uri":{"type":"string"}}})"},
        {"ResolveLinkForm", schema_text<ws::link_resolve::ResolveLinkForm>(),
         R"({"type":"object","required":["workDir","fromFile","raw"],"properties":{"fromFile":{"type":"string"},)"
         R"("raw":{"type":"string","description":"Wikilink target、`[text](url)` 的 url，或 `#anchor`（同页锚点）。"},)"
         R"("workDir":{"type":"string"}}})"},
        {"ResolveLinkOut", schema_text<ws::link_resolve::ResolveLinkOut>(),
         R"({"type":"object","properties":{)"
         R"("externalUrl":{"type":["string","null"],"description":"外链 URL（`http(s)://`）；客户端应交给系统浏览器。"},)"
         R"("fragment":{"type":["string","null"],"description":"目标页内锚点 id（来自 `#fragment`）。"},)"
         R"("path":{"type":["string","null"],"description":"Work-dir 相对路径；同页纯锚点或外链时为 `None`。"}}})"},
        {"FindForm", schema_text<vnkn_serve::httpd::FindForm>(),
         R"({"type":"object","required":["workDir","keyword"],"properties":{"domain":{"oneOf":[{"type":"null"},)"
         R"({"$ref":"#/components/schemas/FindDomain","description":"`source` (default) = disk text; `readable` = searchable projection (CP)."}]},)"
         R"("files":{"type":["array","null"],"items":{"type":"string"}},"includeDirs":{"type":["string","null"]},)"
         R"("keyword":{"type":"string"},"opts":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/FindOption"}]},)"
         R"("workDir":{"type":"string"}}})"},
        {"FindDomain", schema_text<vnkn_serve::find::FindDomain>(),
         R"({"type":"string","description":"CP readable-text search vs sidebar source search.","enum":["source","readable"]})"},
        {"FindOption", schema_text<vnkn_serve::find::FindOption>(),
         R"({"type":"object","properties":{"caseSensitive":{"type":"boolean"},"regex":{"type":"boolean"},"wholeWord":{"type":"boolean"}}})"},
        {"FindedMatchFile", schema_text<vnkn_serve::find::FindedMatchFile>(),
         R"({"type":"object","required":["path"],"properties":{"matched":{"type":["array","null"],)"
         R"("items":{"$ref":"#/components/schemas/MatchedPosition"}},"path":{"type":"string"}}})"},
        {"PdfRenderForm", schema_text<vnkn_serve::pdf::PdfRenderForm>(),
         R"({"type":"object","required":["workDir","markdown"],"properties":{)"
         R"("cacheRoot":{"type":["string","null"],"description":"Guest / loose 导出缓存根；禁止 fallback 到 work_dir/__vantle/cache"},)"
         R"("markdown":{"type":"string","description":"编辑器 buffer 全文（含未保存）"},)"
         R"("options":{"$ref":"#/components/schemas/PdfRenderOptionsIn"},)"
         R"("sourcePath":{"type":["string","null"],"description":"相对 work-dir；用于 stem / 相对图解析上下文"},"workDir":{"type":"string"}}})"},
        {"PdfRenderOptionsIn", schema_text<vnkn_serve::pdf::PdfRenderOptionsIn>(),
         R"({"type":"object","properties":{"codeLineNumbers":{"type":"boolean"},)"
         R"("columns":{"type":"integer","format":"int32","description":"整页分栏数；仅允许 1..=3；默认 1","minimum":0},)"
         R"("fontSize":{"type":["integer","null"],"format":"int32","description":"正文基础字号（pt，8–18）；omit / null = Typst 默认","minimum":0},)"
         R"("headingNumbering":{"type":"boolean"},"landscape":{"type":"boolean","description":"横向输出；默认 false"},)"
         R"("loadSystemFonts":{"type":"boolean"},"locale":{"type":["string","null"]},)"
         R"("marginMm":{"type":["integer","null"],"format":"int32","description":"null / omit = 页宽 10% 自动边距","minimum":0},)"
         R"("pageFooter":{"type":"boolean"},"pageHeightMm":{"type":["integer","null"],"format":"int32","minimum":0},)"
         R"("pagePreset":{"type":"string"},"pageWidthMm":{"type":["integer","null"],"format":"int32","minimum":0},)"
         R"("writeTyp":{"type":"boolean"}}})"},
        {"PdfRenderOut", schema_text<vnkn_serve::pdf::PdfRenderOut>(),
         R"({"type":"object","required":["pdfPath"],"properties":{"pdfPath":{"type":"string","description":"相对 work-dir（POSIX）"},)"
         R"("typPath":{"type":["string","null"]}}})"},
        {"DocxRenderForm", schema_text<vnkn_serve::docx::DocxRenderForm>(),
         R"({"type":"object","required":["workDir","markdown"],"properties":{"cacheRoot":{"type":["string","null"]},)"
         R"("markdown":{"type":"string","description":"编辑器 buffer 全文（含未保存）"},)"
         R"("sourcePath":{"type":["string","null"],"description":"相对 work-dir；用于 stem / 相对图解析上下文"},"workDir":{"type":"string"}}})"},
        {"ThemeExistsOut", schema_text<vnkn_serve::theme::ThemeExistsOut>(),
         R"({"type":"object","required":["exists"],"properties":{"exists":{"type":"boolean"},"relPath":{"type":["string","null"]}}})"},
        {"LumoraPrepareAssetsForm", schema_text<vnkn_serve::lumora_thumbs::LumoraPrepareAssetsForm>(),
         R"({"type":"object","required":["cacheRoot","items"],"properties":{)"
         R"("cacheRoot":{"type":"string","description":"全局缓存根（如 Electron userData/lumora-thumbs）"},)"
         R"("items":{"type":"array","items":{"$ref":"#/components/schemas/LumoraPrepareAssetItem"}}}})"},
        {"LumoraPreparedVariant", schema_text<vnkn_serve::lumora_thumbs::LumoraPreparedVariant>(),
         R"({"type":"object","required":["maxSide","path","contentType","passthrough"],"properties":{"contentType":{"type":"string"},)"
         R"("maxSide":{"type":"integer","format":"int32","minimum":0},"passthrough":{"type":"boolean"},)"
         R"("path":{"type":"string","description":"缓存文件或透传原图绝对路径"}}})"},
        {"MdLinkDestOut", schema_text<vnkn_serve::md::qomx_links::MdLinkDestOut>(),
         R"({"type":"object","required":["dest","kind","destStart","destEnd"],"properties":{"dest":{"type":"string"},)"
         R"("destEnd":{"type":"integer","minimum":0},"destStart":{"type":"integer","minimum":0},"kind":{"type":"string"}}})"},
        {"PublishServeStatusOut", schema_text<vnkn_serve::publish::serve::PublishServeStatusOut>(),
         R"({"type":"object","required":["running"],"properties":{"distDir":{"type":["string","null"]},)"
         R"("listen":{"type":["string","null"]},"running":{"type":"boolean"},"url":{"type":["string","null"]}}})"},
        {"PublishPushForm", schema_text<vnkn_serve::publish::push::PublishPushForm>(),
         R"({"type":"object","required":["workDir"],"properties":{"auth":{"oneOf":[{"type":"null"},)"
         R"({"$ref":"#/components/schemas/GitRemoteAuth"}]},)"
         R"("exportBeforePush":{"type":["boolean","null"],"description":"Export the site before pushing"},)"
         R"("message":{"type":["string","null"],"description":"可选：发布分支 commit message；空则使用默认时间戳文案"},)"
         R"("proxyUrl":{"type":["string","null"]},"remoteUrl":{"type":["string","null"]},)"
         R"("tag":{"type":["string","null"],"description":"可选：推送成功后在 tip 上打 tag 并一并 push"},)"
         R"("workDir":{"type":"string"}}})"},
        {"PublishPushOut", schema_text<vnkn_serve::publish::push::PublishPushOut>(),
         R"({"type":"object","required":["ok","branch","message","noChange"],"properties":{"branch":{"type":"string"},)"
         R"("message":{"type":"string"},"noChange":{"type":"boolean"},"ok":{"type":"boolean"},)"
         R"("shortSha":{"type":["string","null"]},"tag":{"type":["string","null"]}}})"},
        {"PublishHistoryEntry", schema_text<vnkn_serve::publish::push::PublishHistoryEntry>(),
         R"({"type":"object","required":["at","shortSha","branch","ok"],"properties":{"at":{"type":"string"},)"
         R"("branch":{"type":"string"},"message":{"type":["string","null"]},"ok":{"type":"boolean"},"shortSha":{"type":"string"}}})"},
    };
    // The texts are compared whole, so a changed description, key order or space fails the row.
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all differing schemas,
    // and the label tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The one length a Part gives for these texts, in bytes of UTF-8.
TEST(ApiRecords, DescriptionLength) {
    // Kept in a local because the iterator found below points into its properties, and the end()
    // it is compared with has to come from the same container.
    const auto s = form::component<vnkn_serve::httpd::FindForm>().schema();
    // The projection compares the name of each property, so the search does not depend on where
    // "domain" stands in the list.
    const auto domain = std::ranges::find(s.properties, std::string("domain"), &schema::Property::name);
    // ASSERT, not EXPECT: a failed search gives end(), and the lines below would dereference it.
    ASSERT_NE(domain, s.properties.end());
    // "domain" is a nullable reference, so it has two branches, the null type at index 0 and the
    // "$ref" at index 1. The check must stop the test on any other size, because index 1 is read
    // next.
    ASSERT_EQ(domain->schema.one_of.size(), 2u);
    // The expected 72 counts the text "`source` (default) = disk text; `readable` = searchable
    // projection (CP)." with its backticks and final full stop. The text is plain ASCII, so bytes
    // and characters agree here; in the Chinese descriptions size() would give more bytes than
    // there are characters.
    EXPECT_EQ(domain->schema.one_of[1].description.size(), 72u);
}

// A schema names other types as "#/components/schemas/X", and such a reference resolves only if X
// is published as a component too. These cases pin which types each component brings along. The
// vectors are compared element by element, so order counts as well as content, and the type that
// is asked about does not appear in its own list.
TEST(ApiRecords, NestedLists) {
    using V = std::vector<std::string>;
    // The order is level by level. The two types the record refers to directly come first,
    // LintFixSkippedOut and WorkspaceLintOutSchema, then the two that the lint report refers to,
    // and last LintIssueOut, which is reached through LintFileResultOut. A depth-first walk would
    // put LintIssueOut before LintSummaryOut. The first two also show that the sorted property
    // order is not used, since "lint" sorts before "skipped".
    EXPECT_EQ(
        nested_names(form::component<ws::lint::WorkspaceLintFixOutSchema>()),
        (V{"LintFixSkippedOut", "WorkspaceLintOutSchema", "LintFileResultOut", "LintSummaryOut", "LintIssueOut"}));
    // A chain of two: the variant is not referred to by the outer record but by the asset, and
    // still has to be listed.
    EXPECT_EQ(nested_names(form::component<vnkn_serve::lumora_thumbs::LumoraPrepareAssetsOut>()),
              (V{"LumoraPreparedAsset", "LumoraPreparedVariant"}));
    // The plain case, a single required member that is itself a record.
    EXPECT_EQ(nested_names(form::component<ws::WorkspaceResetOut>()), (V{"PreviewStartOut"}));
    // An enumeration counts as a component of its own, although its schema is only a string with a
    // list of values. The reference is found even though it sits inside the "oneOf" of a nullable
    // member.
    EXPECT_EQ(nested_names(form::component<ws::completion::CompletionLinkForm>()), (V{"CompletionLinkKind"}));
    // Here the reference is the element type of a list rather than the member itself.
    EXPECT_EQ(nested_names(form::component<ws::completion::CompletionLinkOut>()), (V{"CompletionItem"}));
    // A nullable record is listed like a required one; "auth" may be absent from a request, but
    // its "$ref" still needs a target.
    EXPECT_EQ(nested_names(form::component<vnkn_serve::publish::push::PublishPushForm>()), (V{"GitRemoteAuth"}));
    EXPECT_EQ(nested_names(form::component<vnkn_serve::theme::ThemeCatalogOut>()), (V{"ThemeCatalogItem"}));
    EXPECT_EQ(nested_names(form::component<vnkn_serve::md::qomx_links::ListLinkDestsOut>()), (V{"MdLinkDestOut"}));
    // FindOption comes before FindDomain although the schema prints "domain" before "opts", so
    // this list does not follow the sorted properties either.
    EXPECT_EQ(nested_names(form::component<vnkn_serve::httpd::FindForm>()), (V{"FindOption", "FindDomain"}));
}

// Absent members: left out where the record's rule says so, written as null elsewhere.
TEST(ApiRecords, WrittenWithAbsentMembers) {
    namespace push = vnkn_serve::publish::push;
    namespace serve = vnkn_serve::publish::serve;
    // The name and the expected text are views of string literals, which live as long as the
    // program. The actual text is an owned string, so it stays valid after the expression that
    // produced it has ended.
    struct Case {
        std::string_view name;
        std::string actual;
        std::string_view expected;
    };
    // The initialisers are positional: id, code, severity, path, line, column, endColumn, message,
    // raw, fixable, fixPreview. The four empty braces are column, endColumn, raw and fixPreview,
    // and none of those keys may appear in the expected text. A new member in the middle of the
    // record would shift the values after it.
    ws::lint::LintIssueOut front_matter{
        "a.md#meta.id.missing#1", "meta.id.missing", "error", "a.md", 1, {}, {}, "no id", {}, true, {}};
    // The counterpart of the issue above: column 5, endColumn 12 and raw are set and must be
    // written between their neighbours, and only fixPreview is left out.
    ws::lint::LintIssueOut wiki{
        "a.md#inner_link#3:5", "inner-link.unresolved", "warning", "a.md", 3, 5, 12, "unresolved", "[[x]]", false, {}};
    // Keys are written in member order, not sorted as in the schema texts. The schema does not
    // reveal which rule a record follows for absent members: "relPath" of ThemeExistsOut and
    // "typPath" of PdfRenderOut are both described as string or null and both missing from
    // "required", yet the first is dropped and the second is written as null. The lint, publish
    // and theme rows drop the key; the status, pdf, backlink, completion and link-resolve rows
    // write null. A client that tests for the key would notice a switch from one to the other.
    const Case cases[] = {
        {"status not ready", written(ws::WorkspaceStatusOut{false, "/w", 0, 0, false, false, {}}),
         R"({"ready":false,"workDir":"/w","indexGeneration":0,"postCount":0,"previewReady":false,"previewActive":false,"previewUrl":null})"},
        {"reload", written(ws::WorkspaceReloadOut{true, "http://127.0.0.1:1/"}),
         R"({"reloaded":true,"previewUrl":"http://127.0.0.1:1/"})"},
        {"reset", written(ws::WorkspaceResetOut{"/w", {"http://127.0.0.1:1/", "127.0.0.1:1"}}),
         R"({"workDir":"/w","preview":{"url":"http://127.0.0.1:1/","listen":"127.0.0.1:1"}})"},
        {"serve stopped", written(serve::PublishServeStatusOut{}), R"({"running":false})"},
        {"serve running", written(serve::PublishServeStatusOut{true, "http://127.0.0.1:2/", "127.0.0.1:2", "/w/dist"}),
         R"({"running":true,"url":"http://127.0.0.1:2/","listen":"127.0.0.1:2","distDir":"/w/dist"})"},
        {"push unchanged", written(push::PublishPushOut{true, {}, "dist", "无变更", true, {}}),
         R"({"ok":true,"branch":"dist","message":"无变更","noChange":true})"},
        {"push tagged", written(push::PublishPushOut{true, "abc1234", "dist", "推送成功", false, "v1"}),
         R"({"ok":true,"shortSha":"abc1234","branch":"dist","message":"推送成功","noChange":false,"tag":"v1"})"},
        {"history row", written(push::PublishHistoryEntry{"2025-03-01T08:15:02Z", "-", "dist", false, {}}),
         R"({"at":"2025-03-01T08:15:02Z","shortSha":"-","branch":"dist","ok":false})"},
        {"theme absent", written(vnkn_serve::theme::ThemeExistsOut{}), R"({"exists":false})"},
        {"catalogue row", written(vnkn_serve::theme::ThemeCatalogItem{"paper", "1.0.0", "q", {}}),
         R"({"name":"paper","version":"1.0.0","owner":"q"})"},
        {"pdf without typ", written(vnkn_serve::pdf::PdfRenderOut{"a.pdf", {}}),
         R"({"pdfPath":"a.pdf","typPath":null})"},
        {"issue front matter", written(front_matter),
         R"({"id":"a.md#meta.id.missing#1","code":"meta.id.missing","severity":"error","path":"a.md","line":1,"message":"no id","fixable":true})"},
        {"issue wiki link", written(wiki),
         R"({"id":"a.md#inner_link#3:5","code":"inner-link.unresolved","severity":"warning","path":"a.md","line":3,)"
         R"("column":5,"endColumn":12,"message":"unresolved","raw":"[[x]]","fixable":false})"},
        {"skipped", written(ws::lint::LintFixSkippedOut{"a.md", {}, "not_fixable"}),
         R"({"path":"a.md","reason":"not_fixable"})"},
        {"backlink", written(ws::backlinks::BacklinkItemOut{"b.md", 2, "a", {}, "see [[a]]"}),
         R"({"sourcePath":"b.md","line":2,"raw":"a","fragment":null,"snippet":"see [[a]]"})"},
        {"completion", written(ws::completion::CompletionItem{"a.md", {}}), R"({"uri":"a.md","caption":null})"},
        {"anchor", written(ws::link_resolve::ResolveLinkOut{{}, "top", {}}),
         R"({"path":null,"fragment":"top","externalUrl":null})"},
    };
    // As with the schemas, the loop runs to the end, so one wrong record does not hide the others.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// What the table writes, the same table reads back to a record that writes the same bytes.
template <class T>
void expect_round_trip(const T& record) {
    // The first text is kept because it serves three times: as input for the reader, as context in
    // the failure message and as the value the second text must equal.
    const std::string text = written(record);
    // T is passed explicitly, since the text alone does not say which record it should be read
    // into.
    auto back = form::read<T>(text);
    // ASSERT_TRUE returns from this helper only, so the calling test goes on with its next record;
    // it also requires the helper to return void. Without the stop, the next line would
    // dereference a failed result. The streamed message is evaluated only when the check fails, so
    // error() is not asked of a successful read.
    ASSERT_TRUE(back) << text << ": " << base::json::form::failure_text(text, back.error());
    // Comparing texts instead of records means the types need no equality operator. It shows that
    // reader and writer agree with each other; the exact bytes are pinned in
    // WrittenWithAbsentMembers.
    EXPECT_EQ(written(*back), text);
}

// Values that share a type are mostly given different contents within a record, so that a reader
// which put one into the place of another would change the second text. Optional members appear
// both set and empty across the cases.
TEST(ApiRecords, RoundTrips) {
    namespace lint = ws::lint;
    // All members are set, so no key is dropped. Line, column and endColumn are 1, 2 and 3, which
    // makes a mix-up between them visible.
    lint::LintIssueOut issue{"a.md#x#1", "x", "warning", "a.md", 1, 2, 3, "m", "r", false, "p"};
    // The file entry holds two issues, the filled one and a value-initialised one. The same list
    // therefore contains an object with all its keys next to one whose optional keys are left out.
    lint::WorkspaceLintOutSchema report{7, {{"a.md", {issue, {}}}}, {0, 2, 0}};
    // The deepest nesting in this test: the fix result holds the report, the report a file entry,
    // and that entry the issues. The skipped entry has its middle member set here, while
    // WrittenWithAbsentMembers leaves it out.
    expect_round_trip(lint::WorkspaceLintFixOutSchema{1, 0, {{"a.md", "a.md#x#1", "dirty_open"}}, report});
    expect_round_trip(ws::WorkspaceStatusOut{true, "/w", 3, 9, true, true, "http://127.0.0.1:1/"});
    // The empty record covers the null path: "previewUrl" is written as null, and the reader has
    // to turn that back into an absent member instead of rejecting it or storing a text.
    expect_round_trip(ws::WorkspaceStatusOut{});
    expect_round_trip(ws::WorkspaceOpenOut{"/w", 1, 2});
    // Two short, different strings are enough to show that the nested preview object is read
    // member by member.
    expect_round_trip(ws::WorkspaceResetOut{"/w", {"u", "l"}});
    // createdAt is -5 and weight is -1. Both are signed 64-bit members with no minimum in the
    // schema, so negative values must survive, unlike for the counts. The updatedAt value and the
    // two tags cover a larger number and a list of plain strings.
    expect_round_trip(
        ws::posts::WorkspacePostsOut{1, {{"id", "T", "/a", "/", "a", "s", -5, 1700000000, false, {"x", "y"}, -1}}, 4});
    // "fragment" is set here; its null form is pinned in the "backlink" row above.
    expect_round_trip(ws::backlinks::BacklinksOut{2, 1, {{"b.md", 1, "a", "f", "s"}}});
    // One item has a caption and the other writes null, so each element must be read on its own
    // without keeping anything from the one before. The outermost braces belong to the record, the
    // next pair to its list.
    expect_round_trip(ws::completion::CompletionLinkOut{{{"a", "A"}, {"b", {}}}});
    expect_round_trip(ws::completion::CompletionAttrsOut{{"#private", ".c"}});
    // The null comes first and the set members follow, so the reader must carry on after a null.
    // The slashes in the address also have to come back unchanged.
    expect_round_trip(ws::link_resolve::ResolveLinkOut{{}, "f", "https://e.org/"});
    // The tag is absent, so its key is missing from the text altogether. The reader has to accept
    // a missing key as an absent member, which is a different path from reading null.
    expect_round_trip(vnkn_serve::publish::push::PublishPushOut{true, "abc1234", "dist", "m", false, {}});
    expect_round_trip(vnkn_serve::publish::push::PublishHistoryEntry{"t", "-", "dist", true, "m"});
    expect_round_trip(vnkn_serve::publish::serve::PublishServeStartOut{"u", "l", "d"});
    // The gap is in the middle. The text is {"running":true,"url":"u","distDir":"d"}, so members
    // must be matched by key; matching by position would put "d" into the listen member and change
    // the second text.
    expect_round_trip(vnkn_serve::publish::serve::PublishServeStatusOut{true, "u", {}, "d"});
    expect_round_trip(vnkn_serve::preview::PreviewExportOut{true, "/w/dist"});
    expect_round_trip(vnkn_serve::pdf::PdfRenderOut{"a.pdf", "a.typ"});
    expect_round_trip(vnkn_serve::docx::DocxRenderOut{"a.docx"});
    // The two rows differ in their last member: the first writes it and the second drops the key,
    // so objects in one list need not have the same keys.
    expect_round_trip(vnkn_serve::theme::ThemeCatalogOut{{{"n", "v", "o", "https://d/"}, {"m", "w", "p", {}}}});
    expect_round_trip(vnkn_serve::theme::ThemeExistsOut{true, "theme/paper"});
    // Three levels of braces around the data: the record, its list of assets, and inside the one
    // asset its list of variants. The variant takes maxSide, path, contentType and passthrough in
    // that order.
    expect_round_trip(vnkn_serve::lumora_thumbs::LumoraPrepareAssetsOut{
        {{"/a.png", {{320, "/c/ab/cd/x-320-webp80.webp", "image/webp", false}}}}});
    // destStart and destEnd are 4 and 5; being different, they would show a swap of the two
    // offsets.
    expect_round_trip(vnkn_serve::md::qomx_links::ListLinkDestsOut{{{"b", "link", 4, 5}}});
    expect_round_trip(vnkn_serve::md::qomx_links::RewriteLinkDestsOut{"x"});
    // The markup contains angle brackets and a slash, which must come back the same however the
    // writer chooses to spell them. "1f" is text and has to stay a string.
    expect_round_trip(vnkn_serve::md::render::RenderMarkdownOut{"<p>a</p>", "utf16", "1f"});
}

}  // namespace
