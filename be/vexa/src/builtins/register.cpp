/*
 * Binds the names of the built-in filters and functions to the C++ functions that carry them out.
 * Each entry wraps a plain function with make_filter or make_function and hands it to the engine
 * under a string, and that string, not the C++ name, is what the engine knows it by. Both entry
 * points change nothing but the engine passed in. The testers have their own entry point beside
 * their code, so an engine needs three calls to get the full set.
 */
#include "builtins/register.hpp"

#include "builtins/filters/filters.hpp"
#include "builtins/functions.hpp"
#include "vexa/builtins/filters/common.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins {

// A new filter needs a line here as well as its body; without it the engine doesn't learn the
// name. The string may differ from the C++ name, so renaming a function leaves the registered name
// alone, while changing the string breaks whatever uses it.
void register_vexa_filters(Vexa& engine) {
    namespace f = filters;
    engine.register_filter("upper", make_filter(f::upper, true));
    engine.register_filter("lower", make_filter(f::lower, true));
    engine.register_filter("trim", make_filter(f::trim, true));
    engine.register_filter("trim_start", make_filter(f::trim_start, true));
    engine.register_filter("trim_end", make_filter(f::trim_end, true));
    engine.register_filter("trim_start_matches", make_filter(f::trim_start_matches, true));
    engine.register_filter("trim_end_matches", make_filter(f::trim_end_matches, true));
    engine.register_filter("truncate", make_filter(f::truncate, true));
    engine.register_filter("wordcount", make_filter(f::wordcount, true));
    engine.register_filter("replace", make_filter(f::replace, true));
    engine.register_filter("capitalize", make_filter(f::capitalize, true));
    engine.register_filter("title", make_filter(f::title, true));
    engine.register_filter("linebreaksbr", make_filter(f::linebreaksbr, true));
    // A second name for linebreaksbr. Both run the same function, so a change to it shows under
    // both names.
    engine.register_filter("nl2br", make_filter(f::linebreaksbr, true));
    engine.register_filter("striptags", make_filter(f::striptags, true));
    engine.register_filter("spaceless", make_filter(f::spaceless, true));
    engine.register_filter("urlencode", make_filter(f::urlencode, true));
    engine.register_filter("urlencode_strict", make_filter(f::urlencode_strict, true));
    engine.register_filter("escape", make_filter(f::escape, true));
    engine.register_filter("escape_xml", make_filter(f::escape_xml, true));
    engine.register_filter("slugify", make_filter(f::slugify, true));
    engine.register_filter("addslashes", make_filter(f::addslashes, true));
    engine.register_filter("split", make_filter(f::split, true));
    // `int` and `float` are C++ keywords, so the functions behind these two names are called
    // to_int and to_float.
    engine.register_filter("int", make_filter(f::to_int, true));
    engine.register_filter("float", make_filter(f::to_float, true));
    engine.register_filter("first", make_filter(f::first, true));
    engine.register_filter("last", make_filter(f::last, true));
    engine.register_filter("nth", make_filter(f::nth, true));
    engine.register_filter("join", make_filter(f::join, true));
    engine.register_filter("sort", make_filter(f::sort, true));
    engine.register_filter("unique", make_filter(f::unique, true));
    engine.register_filter("slice", make_filter(f::slice, true));
    engine.register_filter("group_by", make_filter(f::group_by, true));
    engine.register_filter("filter", make_filter(f::filter, true));
    engine.register_filter("map", make_filter(f::map, true));
    engine.register_filter("concat", make_filter(f::concat, true));
    engine.register_filter("pluralize", make_filter(f::pluralize, true));
    engine.register_filter("round", make_filter(f::round, true));
    engine.register_filter("filesizeformat", make_filter(f::filesizeformat, true));
    engine.register_filter("length", make_filter(f::length, true));
    engine.register_filter("reverse", make_filter(f::reverse, true));
    // The one filter here that comes from the nested `common` namespace, which has its own header.
    engine.register_filter("date", make_filter(filters::common::date, true));
    engine.register_filter("json_encode", make_filter(f::json_encode, true));
    engine.register_filter("as_str", make_filter(f::as_str, true));
    engine.register_filter("get", make_filter(f::get, true));
}

// Works as the filters' registration does, with make_function as the wrapper.
void register_vexa_functions(Vexa& engine) {
    namespace fn = functions;
    engine.register_function("range", make_function(fn::range, true));
    engine.register_function("now", make_function(fn::now, true));
    // `oops` and `throw` share one body, whose argument errors speak of `throw` under either name.
    // The body is called throw_error because `throw` is a C++ keyword.
    engine.register_function("oops", make_function(fn::throw_error, true));
    engine.register_function("throw", make_function(fn::throw_error, true));
    engine.register_function("random", make_function(fn::random, true));
    engine.register_function("env", make_function(fn::env, true));
}

}  // namespace vexa::builtins
