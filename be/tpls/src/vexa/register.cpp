#include "vexa/register.hpp"

#include <memory>

#include "tpls/vexa/filters.hpp"
#include "tpls/vexa/func_data_source.hpp"
#include "tpls/vexa/func_script.hpp"
#include "vexa/translate.hpp"

namespace tpls::vexa {

::vexa::Vexa register_fn(::vexa::Vexa engine, SharedContextHandle shared_context) {
    engine.register_function("asset", std::make_shared<FuncAssets>(shared_context));
    engine.register_function("assets_prefix", std::make_shared<FuncAssetsPrefix>(shared_context));
    engine.register_function("imgsrc", std::make_shared<FuncImgSrc>(shared_context));
    engine.register_function("t", std::make_shared<FuncTranslate>(shared_context));
    engine.register_function("data", std::make_shared<FuncDataSource>(shared_context));
    engine.register_function("script", std::make_shared<FuncScript>(shared_context));
    auto markdown = std::make_shared<FuncMarkdownHtml>();
    engine.register_filter("md_to_html", markdown);
    engine.register_filter("markdown_to_html", markdown);
    engine.register_filter("md2html", markdown);
    engine.register_filter("json", std::make_shared<FuncJson>());
    engine.register_filter("index_of", std::make_shared<FilterIndexOf>());
    engine.register_filter("object_keys", std::make_shared<FilterObjectKeys>());
    engine.register_filter("object_values", std::make_shared<FilterObjectValues>());
    engine.register_filter("regex_replace", std::make_shared<FuncRegexReplace>());
    engine.register_tester("empty", is_empty);
    return engine;
}

}  // namespace tpls::vexa
