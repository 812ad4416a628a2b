// Variable paths with square-bracket subscripts.
#include <charconv>

#include "base/text/number.hpp"
#include "base/text/replace.hpp"
#include "renderer/processor.hpp"

namespace vexa::renderer {

namespace {

// Accepts an optional `+` and then digits that fit in 64 unsigned bits, with nothing after them.
// `12` and `+3` pass; `-1`, `1a`, an empty text and a number too large do not, so the caller takes
// those for variable paths.
bool is_plain_index(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && ptr == digits.data() + digits.size();
}

}  // namespace

// Only the outermost level is cut out: `a[b[c]][2][d]` gives `b[c]` and `d`. Inner brackets stay
// in the text for `process_path` to resolve by recursion.
std::vector<std::string> pull_out_square_bracket(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] != '[') {
            ++i;
            continue;
        }
        if (i + 1 < path.size() && (path[i + 1] == '"' || path[i + 1] == '\'')) {
            i += 2;
            continue;
        }
        std::size_t depth = 1;
        std::size_t start = i + 1;
        std::size_t j = start;
        for (; j < path.size(); ++j) {
            if (path[j] == '[')
                ++depth;
            else if (path[j] == ']' && --depth == 0)
                break;
        }
        // A bracket that is never closed ends the scan; the subscripts found before it are still
        // returned.
        if (j >= path.size()) break;
        std::string_view inner = path.substr(start, j - start);
        if (!is_plain_index(inner)) out.emplace_back(inner);
        i = j + 1;
    }
    return out;
}

// Each variable subscript is resolved first, by a recursive call on a strictly shorter text, and
// its value is written into a dotted path for one final lookup. With `i` = 2, `a[i].b` is looked
// up as `a.2.b`. A path without `[` ends the recursion.
Result<ValueHandle> process_path(std::string_view path, const CallStack& call_stack) {
    if (path.find('[') == std::string_view::npos) {
        if (auto found = call_stack.lookup(path)) return std::move(*found);
        return fail(Error("Variable `" + std::string(path) + "` not found in context while rendering '" +
                          call_stack.current_template().name + "'"));
    }
    std::string working(path);
    for (const auto& sub : pull_out_square_bracket(path)) {
        auto value = process_path(sub, call_stack);
        if (!value)
            return fail(
                Error("Variable " + std::string(path) + " can not be evaluated because: " + value.error().to_string()));
        std::string replacement;
        const Value& v = value->get();
        if (v.is_string()) {
            replacement = "\"" + v.as_string() + "\"";
        } else if (v.is_u64()) {
            replacement = base::text::u64_text(v.as_u64());
        } else if (v.kind() == base::json::Kind::Int) {
            replacement = base::text::i64_text(v.as_i64());
        } else if (v.is_float()) {
            replacement = base::text::float_json(v.as_f64());
        } else {
            return fail(Error("Only variables evaluating to String or Number can be used as index (`" + sub + "` of `" +
                              std::string(path) + "`)"));
        }
        std::string bracketed = "[" + sub + "]";
        // A repeated subscript is listed once per occurrence and each pass replaces the leftmost
        // one left: with `i` = 0, `a[i][i]` becomes `a.0[i]`, then `a.0.0`.
        auto at = working.find(bracketed);
        if (at != std::string::npos)
            working.replace(at, bracketed.size(), "." + replacement);
        else
            working += "." + replacement;
    }
    // Runs after the substitution, so slashes in substituted strings become `~1` too, the JSON
    // Pointer escape. The quoted forms must go before the bare brackets, or their quotes would not
    // be normalised: `a['x/y'][0]` ends as `a."x~1y".0`.
    working = base::text::replace_all(working, "/", "~1");
    working = base::text::replace_all(working, "['", ".\"");
    working = base::text::replace_all(working, "[\"", ".\"");
    working = base::text::replace_all(working, "[", ".");
    working = base::text::replace_all(working, "']", "\"");
    working = base::text::replace_all(working, "\"]", "\"");
    working = base::text::replace_all(working, "]", "");
    if (auto found = call_stack.lookup(working)) return std::move(*found);
    return fail(Error("Variable `" + std::string(path) + "` not found in context while rendering '" +
                      call_stack.current_template().name + "': the evaluated version was `" + working +
                      "`. Maybe the index is out of bounds?"));
}

}  // namespace vexa::renderer
