/*
 * Checks how the shared template context cleans paths, reads files and finds them by suffix, and
 * how call arguments become typed records. The file tests put small files into three temporary
 * folders, one per source, and build a context over them; what they expect fixes which source
 * answers and which failures end a search. The argument test registers a probe function in a
 * template engine and reads its effect both from the rendered text and from a captured string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/embed/embed.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"
#include "tpls/shared_context.hpp"
#include "tpls/vexa/args.hpp"

namespace {

using tpls::shared_context::SharedContext;

TEST(ToolkitFileAccess, PathDedot) {
    struct Case {
        std::string path;
        std::optional<std::string> base;
        std::string want;
    };
    // A base applies to relative paths alone: ../data/menu.json under /blog drops blog and gives
    // data/menu.json, while /a/./b.json ignores its base. A .. with nothing left to drop vanishes,
    // and the results carry no slash at either end.
    const Case cases[] = {
        {"../data/menu.json", "/blog", "data/menu.json"},
        {"../../x.json", std::nullopt, "x.json"},
        {"/a/./b.json", "/ignored", "a/b.json"},
        {"c/./../d.json", "blog/2024", "blog/2024/d.json"},
        {"..", "/", ""},
        {"a//b/", std::nullopt, "a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SharedContext::path_dedot(c.path, c.base ? std::optional<std::string_view>(*c.base) : std::nullopt),
                  c.want)
            << c.path;
    }
}

// The context is built from the paths of these folders, so keep the Sources alive as long as it is
// used.
struct Sources {
    test_support::TempDir local, embedded, tpl;
    SharedContext context() const {
        SharedContext c;
        c.custom.data_dir = local.str() + "/";
        c.custom.data_embed = std::make_shared<base::embed::Folder>(embedded.str());
        c.tpl_dir = tpl.str();
        return c;
    }
};

TEST(ToolkitFileAccess, ReadTextTriesSourcesInOrder) {
    Sources s;
    s.local.write("data/en.json", "local-en");
    s.embedded.write("data/menu.json", "embedded-plain");
    s.embedded.write("data/bad.json", "\xff");
    s.tpl.write("data/only.json", "tpl");
    // A folder under a file's name can be found but not read, which provokes a failure other than
    // "not found".
    s.local.mkdir("data/folder.json");
    auto c = s.context();
    auto read = [&](std::vector<std::string> candidates) {
        auto r = c.read_text(candidates);
        return r ? *r : "ERR: " + r.error().display_chain();
    };
    EXPECT_EQ(read({"data/en.json", "data/menu.json"}), "local-en");
    EXPECT_EQ(read({"data/menu.en.json", "data/menu.json"}), "embedded-plain");
    EXPECT_EQ(read({"/data/only.json"}), "tpl");
    EXPECT_EQ(read({"data/bad.json"}), "ERR: invalid utf-8 file: data/bad.json: invalid utf-8 sequence");
    // A failed read ends the search: data/en.json is readable but is not reached.
    EXPECT_EQ(read({"data/folder.json", "data/en.json"}),
              "ERR: failed to read " + s.local.str() + "/data/folder.json: Is a directory (os error 21)");
    EXPECT_EQ(read({"/x.json", "y.json"}), R"(ERR: not found file: ["/x.json", "y.json"])");

    SharedContext bare;
    bare.tpl_dir = s.tpl.str();
    EXPECT_EQ(bare.read_text(std::vector<std::string>{"/data/only.json"}).value(), "tpl");
    EXPECT_EQ(bare.read_text(std::vector<std::string>{"data/only.json"}).value(), "tpl");
}

TEST(ToolkitFileAccess, FindPathBySuffix) {
    Sources s;
    s.local.write("data/menu.json");
    s.local.write("data/mainmenu.yaml");
    // Has no slash before menu.yaml, just like the local mainmenu.yaml, yet the embedded search
    // matches it by its plain ending.
    s.embedded.write("x/mainmenu.yaml");
    auto c = s.context();
    EXPECT_EQ(c.find_path_by_suffix("/menu.json"), "data/menu.json");
    EXPECT_EQ(c.find_path_by_suffix("menu.yaml"), "x/mainmenu.yaml");  // the glob needs a folder boundary
    EXPECT_EQ(c.find_path_by_suffix("nothing"), std::nullopt);
}

struct Args {
    std::string src;
    std::uint32_t limit = 10;
    std::optional<base::json::Value> post;
};
// The parameter carries only the type, so the overload can be chosen without an Args at hand. It
// sits in the namespace of Args, where argument-dependent lookup can find it.
const base::json::form::Record<Args>& form_record(std::type_identity<Args>) {
    namespace form = base::json::form;
    static const form::Record<Args> r{"Args",
                                      {
                                          form::required<&Args::src>("src"),
                                          form::defaulted<&Args::limit>("limit"),
                                          form::optional<&Args::post>("__post"),
                                      }};
    return r;
}

TEST(ToolkitArgs, ReadsRecordsFromCallArguments) {
    ::vexa::Vexa engine;
    std::string seen;
    engine.register_function("probe", [&](const ::vexa::Args& args) -> ::vexa::Result<base::json::Value> {
        auto parsed = tpls::vexa::deserialize_vexa_args<Args>(args);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        seen = tpls::vexa::redacted_args_json(args);
        return base::json::Value(parsed->src + ":" + std::to_string(parsed->limit) + ":" +
                                 (parsed->post ? parsed->post->dump() : "-"));
    });
    const std::string ctx = R"({"__post":{"id":1},"__lang":"en"})";
    EXPECT_EQ(tpls_test::render(engine, "{{ probe(src='a', other=1, bearer='secret') }}", ctx), R"(a:10:{"id":1})");
    EXPECT_EQ(seen, R"({"__lang":"en","__post":{"id":1},"bearer":"[redacted]","other":1,"src":"a"})");
    // A positional argument does not fill src, so the record lacks its required field.
    EXPECT_EQ(tpls_test::render(engine, "{{ probe('a', limit=3) }}"),
              "ERR: Function call 'probe' failed | missing field `src`");
    EXPECT_EQ(tpls_test::render(engine, "{{ probe(src=1) }}"),
              "ERR: Function call 'probe' failed | src: invalid type: integer `1`, expected a string");
}

}  // namespace
