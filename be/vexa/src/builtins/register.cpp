#include "builtins/register.hpp"

#include "builtins/filters/filters.hpp"
#include "builtins/functions.hpp"
#include "vexa/builtins/filters/common.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins {

void register_vexa_filters(Vexa& engine) {
    namespace f = filters;
    engine.register_filter("upper", f::upper);
    engine.register_filter("lower", f::lower);
    engine.register_filter("trim", f::trim);
    engine.register_filter("trim_start", f::trim_start);
    engine.register_filter("trim_end", f::trim_end);
    engine.register_filter("trim_start_matches", f::trim_start_matches);
    engine.register_filter("trim_end_matches", f::trim_end_matches);
    engine.register_filter("truncate", f::truncate);
    engine.register_filter("wordcount", f::wordcount);
    engine.register_filter("replace", f::replace);
    engine.register_filter("capitalize", f::capitalize);
    engine.register_filter("title", f::title);
    engine.register_filter("linebreaksbr", f::linebreaksbr);
    engine.register_filter("nl2br", f::linebreaksbr);
    engine.register_filter("striptags", f::striptags);
    engine.register_filter("spaceless", f::spaceless);
    engine.register_filter("urlencode", f::urlencode);
    engine.register_filter("urlencode_strict", f::urlencode_strict);
    engine.register_filter("escape", f::escape);
    engine.register_filter("escape_xml", f::escape_xml);
    engine.register_filter("slugify", f::slugify);
    engine.register_filter("addslashes", f::addslashes);
    engine.register_filter("split", f::split);
    engine.register_filter("int", f::to_int);
    engine.register_filter("float", f::to_float);
    engine.register_filter("first", f::first);
    engine.register_filter("last", f::last);
    engine.register_filter("nth", f::nth);
    engine.register_filter("join", f::join);
    engine.register_filter("sort", f::sort);
    engine.register_filter("unique", f::unique);
    engine.register_filter("slice", f::slice);
    engine.register_filter("group_by", f::group_by);
    engine.register_filter("filter", f::filter);
    engine.register_filter("map", f::map);
    engine.register_filter("concat", f::concat);
    engine.register_filter("pluralize", f::pluralize);
    engine.register_filter("round", f::round);
    engine.register_filter("filesizeformat", f::filesizeformat);
    engine.register_filter("length", f::length);
    engine.register_filter("reverse", f::reverse);
    engine.register_filter("date", filters::common::date);
    engine.register_filter("json_encode", f::json_encode);
    engine.register_filter("as_str", f::as_str);
    engine.register_filter("get", f::get);
}

void register_vexa_functions(Vexa& engine) {
    namespace fn = functions;
    engine.register_function("range", fn::range);
    engine.register_function("now", fn::now);
    engine.register_function("oops", fn::throw_error);
    engine.register_function("throw", fn::throw_error);
    engine.register_function("random", fn::random);
    engine.register_function("env", fn::env);
}

}  // namespace vexa::builtins
