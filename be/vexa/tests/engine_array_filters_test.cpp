/*
 * Renders short templates against JSON contexts and compares the result of the array filters, or
 * the whole error chain, with an exact string. The rows given to check_cases hold a template, a
 * context and the expected output, and err builds that output for rows where a filter fails. Many
 * rows pipe the result through json_encode, because plain printing would not tell the number 1
 * from the string "1".
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace {

using engine_test::check_cases;

// Builds the three links of a filter failure: the template, the filter call and the filter's own
// message. The template link is constant because the rows render unnamed text.
std::string err(const std::string& filter, const std::string& message) {
    return "ERR Failed to render '__vexa_one_off' | Filter call '" + filter + "' failed | " + message;
}

// An empty array gives empty text from first, last and nth, and nth does not even ask for n then;
// on a filled array a missing n is an error. Indexes start at zero, so n=1 on [1, 2] gives 2 and
// n=5 prints nothing. A float such as 1.0 is refused although it is whole.
TEST(EngineArrayFilters, Picking) {
    // join writes null as empty text, so [1, "a", null, true] with "-" becomes 1-a--true. A
    // backslash and n in the separator stay two characters and do not turn into a line break.
    check_cases({
        {"[{{ e | first }}][{{ e | last }}][{{ e | nth }}]", R"({"e": []})", "[][][]"},
        {"{{ a | first }}{{ a | last }}{{ a | nth(n=1) }}[{{ a | nth(n=5) }}]", R"({"a": [1, 2]})", "122[]"},
        {"{{ a | nth(n=1.0) }}", R"({"a": [1, 2]})",
         err("nth", "Filter `nth` received an incorrect type for arg `n`: got `1.0` but expected a usize")},
        {"{{ a | nth }}", R"({"a": [1, 2]})", err("nth", "The `nth` filter has to have an `n` argument")},
        {"{{ 1 | first }}", "{}",
         err("first", "Filter `first` was called on an incorrect value: got `1` but expected a Vec<Value>")},
        {"[{{ e | join }}]{{ a | join(sep='-') }}", R"({"e": [], "a": [1, "a", null, true]})", "[]1-a--true"},
        {"{{ a | join(sep='\\n') }}", R"({"a": [1, 2]})", "1\\n2"},
        {"{{ a | join(sep=1) }}", R"({"a": [1]})",
         err("join", "Filter `join` received an incorrect type for arg `sep`: got `1` but expected a String")},
    });
}

// The first element fixes the type that sort expects, so [1, "x"] fails on "x", and a single
// object is refused even with nothing to compare. Strings sort by character code, "B" before "a",
// and arrays by length, [3] before [1,2]. Equal keys keep their order: the elements with n=2 stay
// as i=0, then i=2.
TEST(EngineArrayFilters, Sorting) {
    // unique keeps the first of equal values and ignores case unless told otherwise. With an
    // attribute, elements that lack it are dropped, while a key of another type than the first is
    // an error.
    check_cases({
        {"{{ a | sort | json_encode }}", R"({"a": ["b", "B", "a"]})", "[\"B\",\"a\",\"b\"]"},
        {"{{ a | sort | json_encode }}", R"({"a": [true, false, true]})", "[false,true,true]"},
        {"{{ a | sort | json_encode }}", R"({"a": [[1, 2], [3]]})", "[[3],[1,2]]"},
        {"{{ a | sort | json_encode }}", R"({"a": [2, 1.5, 10]})", "[1.5,2,10]"},
        {"{{ a | sort(attribute='n') | map(attribute='i') | json_encode }}",
         R"({"a": [{"n": 2, "i": 0}, {"n": 1, "i": 1}, {"n": 2, "i": 2}]})", "[1,0,2]"},
        {"{{ a | sort(attribute='n') }}", R"({"a": [{"n": 2}, {}]})",
         err("sort", "attribute 'n' does not reference a field")},
        {"{{ a | sort }}", R"({"a": [1, "x"]})", err("sort", "expected number got \"x\"")},
        {"{{ a | sort }}", R"({"a": [{}]})", err("sort", "Object is not a sortable value")},
        {"{{ a | sort }}", R"({"a": [null, 1]})", err("sort", "Null is not a sortable value")},
        {"{{ a | unique | json_encode }}", R"({"a": ["a", "A", "b"]})", "[\"a\",\"b\"]"},
        {"{{ a | unique(case_sensitive=true) | json_encode }}", R"({"a": ["a", "A", "b"]})", "[\"a\",\"A\",\"b\"]"},
        {"{{ a | unique }}", R"({"a": [1, 1.5]})", err("unique", "expected number got 1.5")},
        {"{{ a | unique }}", R"({"a": [1.5, 1]})", err("unique", "Unique floats are not implemented")},
        {"{{ a | unique(attribute='k') }}", R"({"a": [{"k": 1}, {}, {"k": 1}, {"k": "1"}]})",
         err("unique", "unique filter can't compare multiple types")},
        {"{{ a | unique(attribute='k') | json_encode }}", R"({"a": [{"k": 1}, {}, {"k": 1}, {"k": 2}]})",
         "[{\"k\":1},{\"k\":2}]"},
    });
}

// group_by skips null and missing attributes and turns keys into text, so 1 and "1" share one
// group. It accepts an empty array without an attribute, whereas concat demands its argument even
// then.
TEST(EngineArrayFilters, SlicingGroupingSelecting) {
    // Values are one more than their indexes: start=1, end=-1 means indexes 1 up to 4, giving 2,
    // 3, 4. Bounds outside the array are clamped and 1.7 is cut to 1.
    const char* five = R"({"a": [1, 2, 3, 4, 5]})";
    // In filter and map a null attribute counts as missing. filter(value=1) does not match 1.0.
    // concat unpacks an array by one level and appends anything else, null included, as one
    // element.
    check_cases({
        {"{{ a | slice(start=1, end=-1) | json_encode }}", five, "[2,3,4]"},
        {"{{ a | slice(start=-2) | json_encode }}", five, "[4,5]"},
        {"{{ a | slice(end=10) | json_encode }}", five, "[1,2,3,4,5]"},
        {"{{ a | slice(start=3, end=2) | json_encode }}", five, "[]"},
        {"{{ a | slice(start=1.7) | json_encode }}", five, "[2,3,4,5]"},
        {"{{ a | slice(start=-10) | json_encode }}", five, "[1,2,3,4,5]"},
        {"{{ a | slice(start='x') }}", five,
         err("slice", "Filter `slice` received an incorrect type for arg `start`: got `\"x\"` but expected a f64")},
        {"{{ a | group_by(attribute='t') | json_encode }}",
         R"({"a": [{"t": "b"}, {"t": "a"}, {"t": "b", "x": 1}, {"t": null}, {}]})",
         "{\"a\":[{\"t\":\"a\"}],\"b\":[{\"t\":\"b\"},{\"t\":\"b\",\"x\":1}]}"},
        {"{{ a | group_by(attribute='t') | json_encode }}", R"({"a": [{"t": 1}, {"t": "1"}]})",
         "{\"1\":[{\"t\":1},{\"t\":\"1\"}]}"},
        {"{{ e | group_by | json_encode }}", R"({"e": []})", "{}"},
        {"{{ a | group_by }}", five, err("group_by", "The `group_by` filter has to have an `attribute` argument")},
        {"{{ a | filter(attribute='a') | json_encode }}", R"({"a": [{"a": 1}, {"a": null}, {}]})", "[{\"a\":1}]"},
        {"{{ a | filter(attribute='a', exclude=true) | json_encode }}", R"({"a": [{"a": 1}, {"a": null}, {}]})",
         "[{\"a\":null},{}]"},
        {"{{ a | filter(value=1) | json_encode }}|{{ a | filter(value=1, exclude=true) | json_encode }}",
         R"({"a": [1, 2, 1]})", "[1,1]|[2]"},
        {"{{ a | filter(value=1) | json_encode }}", R"({"a": [1.0]})", "[]"},
        {"{{ a | map(attribute='a') | json_encode }}", R"({"a": [{"a": 1}, {"a": null}, {}]})", "[1]"},
        {"{{ a | concat(with=w) | json_encode }}|{{ a | concat(with=n) | json_encode }}",
         R"({"a": [1], "w": [2, [3]], "n": null})", "[1,2,[3]]|[1,null]"},
        {"{{ e | concat }}", R"({"e": []})", err("concat", "The `concat` filter has to have a `with` argument")},
        {"{{ o | get(key='a.b.1') }}|{{ o | get(key='x', default='d') }}|{{ l | get(key='1') }}",
         R"({"o": {"a": {"b": [10, 20]}}, "l": [5, 6]})", "20|d|6"},
        {"{{ o | get(key='x') }}", R"({"o": {}})", err("get", "Filter `get` tried to get key `x` but it wasn't found")},
        {"{{ o | get }}", R"({"o": {}})", err("get", "The `get` filter has to have an `key` argument")},
    });
}

}  // namespace
