// The template grammar, one member function per rule, written with the PEG runtime's
// primitives. Rule kinds: normal (`normal`), atomic (`atomic`), compound-atomic (`compound`),
// non-atomic (`non_atomic`); silent rules are plain functions that match their body in place.

#include "parser/grammar.hpp"

#include "parser/peg/state.hpp"

namespace vexa::parser {
namespace {

using peg::Atomicity;

// Wraps an expression in a lambda so that a primitive decides if and when it runs, which ordered
// choice and repetition depend on. Captures are by reference, including parameters such as `r` or
// `quote`, so such a lambda must not outlive the call that built it.
#define G(...) [&] { return __VA_ARGS__; }

class Grammar {
public:
    explicit Grammar(peg::ParseState& state) : s(state) {}

    // ---- rule kinds and repetition, with implicit whitespace between items ----

    template <class F>
    bool normal(Rule r, F&& body) {
        return s.rule(r, body);
    }
    // The rule is entered before the mode changes, so the rule itself is opened under the caller's
    // mode and just its body runs as Atomic. `compound` and `non_atomic` nest the two calls the
    // other way round; swapping the nesting changes the mode in which the rule is opened.
    template <class F>
    bool atomic(Rule r, F&& body) {
        return s.rule(r, [&] { return s.atomic(Atomicity::Atomic, body); });
    }
    template <class F>
    bool compound(Rule r, F&& body) {
        return s.atomic(Atomicity::CompoundAtomic, [&] { return s.rule(r, body); });
    }
    // Switches the mode before entering the rule, so a non-atomic rule called from an atomic or
    // compound one, such as `logic_expr` inside `if_tag`, sets its own mode instead of inheriting
    // the caller's.
    template <class F>
    bool non_atomic(Rule r, F&& body) {
        return s.atomic(Atomicity::NonAtomic, [&] { return s.rule(r, body); });
    }

    // The fold puts `s.skip()` between neighbouring items, not before the first or after the last,
    // so a caller that wants outer whitespace must match it itself. `&&` stops at the first item
    // that fails, and the enclosing `sequence` treats the items as one unit.
    template <class First, class... Rest>
    bool seq(First&& first, Rest&&... rest) {
        return s.sequence([&] { return first() && ((s.skip() && rest()) && ...); });
    }
    template <class F>
    bool opt(F&& f) {
        return s.optional(f);
    }
    // Skip and item are joined in an inner `sequence`, so whitespace followed by no further item
    // does not count as part of a repetition. The outer `optional` lets zero items succeed. `f` is
    // called repeatedly and therefore has to be reusable.
    template <class F>
    bool star(F&& f) {
        return s.sequence([&] {
            return s.optional(
                [&] { return f() && s.repeat([&] { return s.sequence([&] { return s.skip() && f(); }); }); });
        });
    }
    // Same loop as `star` without the `optional`, so a failing first item fails the whole match.
    template <class F>
    bool plus(F&& f) {
        return s.sequence([&] { return f() && s.repeat([&] { return s.sequence([&] { return s.skip() && f(); }); }); });
    }
    template <class F>
    bool not_(F&& f) {
        return s.lookahead(false, f);
    }
    bool lit(std::string_view text) { return s.literal(text); }
    bool digit() { return s.ascii_range('0', '9'); }
    // Reports success even when there is no whitespace, so it can stand in a `seq` without making
    // that sequence fail.
    bool ws_star() {
        s.skip_whitespace();
        return true;
    }
    bool ws_plus() {
        if (!s.whitespace()) return false;
        s.skip_whitespace();
        return true;
    }

    // ---- end of input, numbers, strings, booleans, operators ----

    bool EOI() { return normal(Rule::EOI, G(s.end_of_input())); }

    // A leading zero ends the number: "-12" matches whole, while "012" matches just "0" and leaves
    // "12" for whatever rule comes next.
    bool int_() {
        return atomic(Rule::int_,
                      G(seq(G(opt(G(lit("-")))), G(lit("0") || seq(G(s.ascii_range('1', '9')), G(star(G(digit()))))))));
    }
    // Digits are required on both sides of the point, so "0.5" and "-12.25" match but "1." and
    // ".5" do not. Where both number rules are alternatives this one has to come before `int_`,
    // which would take the "1" of "1.5" and leave ".5" behind.
    bool float_() {
        return atomic(Rule::float_, G(seq(G(opt(G(lit("-")))), G(seq(G(lit("0")), G(lit(".")), G(plus(G(digit())))) ||
                                                                 seq(G(s.ascii_range('1', '9')), G(star(G(digit()))),
                                                                     G(lit(".")), G(plus(G(digit()))))))));
    }
    // The first repeat of the opening quote closes the string, as there is no escape sequence: a
    // backslash is an ordinary character. To hold one kind of quote, a string has to be delimited
    // by another kind, as in "it's". Without a closing quote the rule fails.
    bool quoted(Rule r, std::string_view quote) {
        return atomic(r, G(seq(G(lit(quote)), G(star(G(seq(G(not_(G(lit(quote)))), G(s.any()))))), G(lit(quote)))));
    }
    bool double_quoted_string() { return quoted(Rule::double_quoted_string, "\""); }
    bool single_quoted_string() { return quoted(Rule::single_quoted_string, "'"); }
    bool backquoted_quoted_string() { return quoted(Rule::backquoted_quoted_string, "`"); }
    bool string() {
        return atomic(Rule::string, G(double_quoted_string() || single_quoted_string() || backquoted_quoted_string()));
    }
    bool boolean() { return normal(Rule::boolean, G(lit("true") || lit("false") || lit("True") || lit("False"))); }
    // The whitespace after the word is required and is part of the match. It keeps a word operator
    // from matching the start of a longer name: "or x" matches `op_or`, "order" does not.
    bool word_op(Rule r, std::string_view word) { return atomic(r, G(seq(G(lit(word)), G(s.whitespace())))); }
    bool op_or() { return word_op(Rule::op_or, "or"); }
    bool op_and() { return word_op(Rule::op_and, "and"); }
    bool op_not() { return word_op(Rule::op_not, "not"); }
    bool op_lte() { return normal(Rule::op_lte, G(lit("<="))); }
    bool op_gte() { return normal(Rule::op_gte, G(lit(">="))); }
    bool op_lt() { return normal(Rule::op_lt, G(lit("<"))); }
    bool op_gt() { return normal(Rule::op_gt, G(lit(">"))); }
    bool op_eq() { return normal(Rule::op_eq, G(lit("=="))); }
    bool op_ineq() { return normal(Rule::op_ineq, G(lit("!="))); }
    bool op_plus() { return normal(Rule::op_plus, G(lit("+"))); }
    bool op_minus() { return normal(Rule::op_minus, G(lit("-"))); }
    bool op_times() { return normal(Rule::op_times, G(lit("*"))); }
    bool op_slash() { return normal(Rule::op_slash, G(lit("/"))); }
    bool op_modulo() { return normal(Rule::op_modulo, G(lit("%"))); }
    bool basic_op() { return op_plus() || op_minus() || op_times() || op_slash() || op_modulo(); }
    // The two-character forms come before their one-character prefixes. With `op_lt` first, "<="
    // would match as "<" and the "=" would be left where an operand is expected.
    bool comparison_op() { return op_lte() || op_gte() || op_gt() || op_lt() || op_eq() || op_ineq(); }

    // ---- identifiers and paths ----

    bool all_chars() { return s.ascii_range('a', 'z') || s.ascii_range('A', 'Z') || lit("_") || digit(); }
    bool ident_start() { return s.ascii_range('a', 'z') || s.ascii_range('A', 'Z') || lit("_"); }
    bool ident() { return atomic(Rule::ident, G(seq(G(ident_start()), G(star(G(all_chars())))))); }
    // Unlike the first segment of a path, a segment after a dot may begin with a digit, so
    // "items.0" is a valid path.
    bool dot_segment() { return seq(G(lit(".")), G(plus(G(all_chars())))); }
    bool dotted_ident() {
        return atomic(Rule::dotted_ident, G(seq(G(ident_start()), G(star(G(all_chars()))), G(star(G(dot_segment()))))));
    }
    // An index is an integer, a string or another path, not a general expression. It recurses into
    // `dotted_square_bracket_ident`, so "a[b[0]].c" matches: the inner path "b[0]" is the index of
    // "a", and ".c" follows as a further segment.
    bool square_brackets() {
        return atomic(Rule::square_brackets,
                      G(seq(G(lit("[")), G(int_() || string() || dotted_square_bracket_ident()), G(lit("]")))));
    }
    bool dotted_square_bracket_ident() {
        return atomic(Rule::dotted_square_bracket_ident,
                      G(seq(G(dotted_ident()), G(star(G(dot_segment() || square_brackets()))))));
    }

    // ---- expressions ----

    bool concat_operand() { return fn_call() || float_() || int_() || string() || dotted_square_bracket_ident(); }
    // `plus` demands at least one "~", so a lone operand fails here and `string_expr_filter` falls
    // back to `string`.
    bool string_concat() {
        return normal(Rule::string_concat,
                      G(seq(G(concat_operand()), G(plus(G(seq(G(lit("~")), G(concat_operand()))))))));
    }
    // Order matters, since the first match wins. `test_not` precedes `test`, because `test` would
    // read "x is not defined" with "not" as the test's name and leave "defined" over. Tests, macro
    // calls and function calls precede the plain path, which would match just their first name.
    bool basic_val() {
        return boolean() || test_not() || test() || macro_call() || fn_call() || dotted_square_bracket_ident() ||
               float_() || int_();
    }
    // Parentheses are matched in place without a rule of their own; the grouping shows in the tree
    // as a nested `basic_expr`. They hold arithmetic only: filters, comparisons and and/or are not
    // accepted directly inside them.
    bool basic_operand() { return seq(G(lit("(")), G(basic_expr()), G(lit(")"))) || basic_val(); }
    // Operators and operands form one flat list, so "1 + 2 * 3" comes out in source order and
    // precedence is not expressed here. An operator without an operand after it is given back: in
    // "a -}}" the "-" first matches `op_minus`, the operand fails at "}}", and the dash remains
    // for `variable_end`.
    bool basic_expr() {
        return s.memoised(Rule::basic_expr,
                          G(normal(Rule::basic_expr,
                                   G(seq(G(basic_operand()), G(star(G(seq(G(basic_op()), G(basic_operand()))))))))));
    }
    // The result is memoised because `logic_val` tends to ask for it twice at one position:
    // `in_cond` tries it first and, when no "in" follows, `comparison_expr` reaches it again
    // through `comparison_val`.
    bool basic_expr_filter() {
        return s.memoised(Rule::basic_expr_filter,
                          G(non_atomic(Rule::basic_expr_filter, G(seq(G(basic_expr()), G(star(G(filter()))))))));
    }
    // `string_concat` goes first because a plain string is a prefix of it; the other order would
    // stop before the "~".
    bool string_expr_filter() {
        return s.memoised(
            Rule::string_expr_filter,
            G(non_atomic(Rule::string_expr_filter, G(seq(G(string_concat() || string()), G(star(G(filter()))))))));
    }
    // `basic_expr` already takes plain arithmetic, so the loop here picks up operators that come
    // after a filter. In "a + 1 | round * 2" the first operand is "a + 1 | round", with the filter
    // covering the whole sum, and "* 2" is added by this rule.
    bool comparison_val() {
        return s.memoised(
            Rule::comparison_val,
            G(normal(Rule::comparison_val,
                     G(seq(G(basic_expr_filter()), G(star(G(seq(G(basic_op()), G(basic_expr_filter()))))))))));
    }
    // The string form is tried first because a concatenation may begin with a path: for "name ~
    // 'x'" `comparison_val` would accept "name" and leave the rest.
    bool comparison_operand() { return string_expr_filter() || comparison_val(); }
    // At most one comparison is taken, so "a < b < c" stops after "a < b". Without an operator the
    // rule still matches, and a bare value is wrapped in a `comparison_expr` too.
    bool comparison_expr() {
        return normal(Rule::comparison_expr,
                      G(seq(G(comparison_operand()), G(opt(G(seq(G(comparison_op()), G(comparison_operand()))))))));
    }
    bool in_cond_container() {
        return normal(Rule::in_cond_container,
                      G(string_expr_filter() || array_filter() || dotted_square_bracket_ident()));
    }
    // Fails when "in" does not follow the left side, which is the common case and sends
    // `logic_val` on to `comparison_expr`. The optional `op_not` here serves "x not in xs"; a
    // "not" in front of the whole condition belongs to `logic_val`.
    bool in_cond() {
        return non_atomic(Rule::in_cond, G(seq(G(string_expr_filter() || basic_expr_filter()), G(opt(G(op_not()))),
                                               G(lit("in")), G(in_cond_container()))));
    }
    // The leading "not" covers the entire condition, so "not a == b" negates the comparison rather
    // than "a". `in_cond` has to be tried first, since `comparison_expr` would succeed on the "x"
    // of "x in xs".
    bool logic_val() {
        return non_atomic(Rule::logic_val, G(seq(G(opt(G(op_not()))), G(in_cond() || comparison_expr()))));
    }
    // "and" and "or" share one flat list in source order; whoever reads the tree has to apply any
    // precedence between them.
    bool logic_expr() {
        return s.memoised(
            Rule::logic_expr,
            G(non_atomic(Rule::logic_expr,
                         G(seq(G(logic_val()), G(star(G(seq(G(op_or() || op_and()), G(logic_val()))))))))));
    }
    // Accepts "[]" and a trailing comma. For "[1, 2]" the loop takes "1,", then reads "2", finds
    // no comma and gives it back, and the optional element matches it again. Elements are
    // `logic_val`, so an element is neither an array literal nor an and/or expression.
    bool array() {
        return non_atomic(Rule::array, G(seq(G(lit("[")), G(star(G(seq(G(logic_val()), G(lit(",")))))),
                                             G(opt(G(logic_val()))), G(lit("]")))));
    }
    bool array_filter() {
        return s.memoised(Rule::array_filter,
                          G(non_atomic(Rule::array_filter, G(seq(G(array()), G(star(G(filter()))))))));
    }
    bool string_array() {
        return non_atomic(Rule::string_array, G(seq(G(lit("[")), G(star(G(seq(G(string()), G(lit(",")))))),
                                                    G(opt(G(string()))), G(lit("]")))));
    }
    // For an argument such as "a == b" this rule reads "a" and the first "=", then fails on "= b",
    // and `kwargs` falls back to `kwarg_omit_indent`, which reads the whole comparison.
    bool kwarg() { return normal(Rule::kwarg, G(seq(G(ident()), G(lit("=")), G(logic_expr() || array_filter())))); }
    bool kwarg_omit_indent() { return normal(Rule::kwarg_omit_indent, G(logic_expr() || array_filter())); }
    // Just the first argument may omit its name; those after it must be named. "f(x, n=2,)"
    // matches, trailing comma included, while "f(1, 2)" does not, because "2" is not a `kwarg` and
    // the closing parenthesis is not found after the comma.
    bool kwargs() {
        return seq(G(kwarg() || kwarg_omit_indent()), G(star(G(seq(G(lit(",")), G(kwarg()))))), G(opt(G(lit(",")))));
    }
    bool fn_call() {
        return s.memoised(
            Rule::fn_call,
            G(non_atomic(Rule::fn_call, G(seq(G(ident()), G(lit("(")), G(opt(G(kwargs()))), G(lit(")")))))));
    }
    bool filter() { return normal(Rule::filter, G(seq(G(lit("|")), G(fn_call() || ident())))); }
    // A default value is a literal: boolean, string or number. Paths, calls and arrays are not
    // accepted.
    bool macro_def_arg() {
        return compound(
            Rule::macro_def_arg,
            G(seq(G(ident()), G(opt(G(seq(G(lit("=")), G(boolean() || string() || float_() || int_()))))))));
    }
    bool macro_def_args() { return seq(G(macro_def_arg()), G(star(G(seq(G(lit(",")), G(macro_def_arg())))))); }
    bool macro_fn() { return seq(G(ident()), G(lit("(")), G(opt(G(macro_def_args()))), G(lit(")"))); }
    bool macro_fn_wrapper() { return non_atomic(Rule::macro_fn_wrapper, G(macro_fn())); }
    bool macro_call() {
        return s.memoised(Rule::macro_call,
                          G(normal(Rule::macro_call, G(seq(G(ident()), G(lit("::")), G(ident()), G(lit("(")),
                                                           G(opt(G(kwargs()))), G(lit(")")))))));
    }
    bool test_arg() { return normal(Rule::test_arg, G(logic_expr() || array_filter())); }
    bool test_args() { return seq(G(test_arg()), G(star(G(seq(G(lit(",")), G(test_arg())))))); }
    // Parentheses are optional but must hold at least one argument when present. Arguments are
    // positional, and unlike `kwargs` no trailing comma is allowed.
    bool test_call() {
        return non_atomic(Rule::test_call,
                          G(seq(G(ident()), G(opt(G(seq(G(lit("(")), G(test_args()), G(lit(")")))))))));
    }
    bool test_not() {
        return normal(Rule::test_not, G(seq(G(dotted_ident()), G(lit("is")), G(lit("not")), G(test_call()))));
    }
    bool test() { return normal(Rule::test, G(seq(G(dotted_ident()), G(lit("is")), G(test_call())))); }

    // ---- delimiters, comments, text, raw blocks ----

    bool delimiter(Rule r, std::string_view dashed, std::string_view plain) {
        return normal(r, G(lit(dashed) || lit(plain)));
    }
    bool variable_start() { return delimiter(Rule::variable_start, "{{-", "{{"); }
    bool variable_end() { return delimiter(Rule::variable_end, "-}}", "}}"); }
    bool tag_start() { return delimiter(Rule::tag_start, "{%-", "{%"); }
    bool tag_end() { return delimiter(Rule::tag_end, "-%}", "%}"); }
    bool comment_start() { return delimiter(Rule::comment_start, "{#-", "{#"); }
    bool comment_end() { return delimiter(Rule::comment_end, "-#}", "#}"); }
    bool block_start() { return variable_start() || tag_start() || comment_start(); }
    // A negative look-ahead whose rules can only match at `first`: elsewhere every rule in it
    // fails, which changes neither the failure record nor the matches, so it is skipped.
    template <class F>
    bool not_starting(char first, F&& f) {
        const std::string_view rest = s.text().substr(s.position());
        // At the end of input the check passes; the `s.any()` that follows it in `text` and
        // `raw_text` then has nothing to take, which ends their loops.
        if (rest.empty() || rest.front() != first) return true;
        return not_(f);
    }
    // At least one character is required between the delimiters, so "{##}" is not matched as a
    // comment.
    bool comment_text() { return compound(Rule::comment_text, G(plus(G(seq(G(not_comment_end()), G(s.any())))))); }
    // Does the job of `not_starting` for a delimiter with two possible first characters, "-#}" and
    // "#}". A new spelling of `comment_end` must have its first character added to this test, or
    // comment text would run past it.
    bool not_comment_end() {
        const std::string_view rest = s.text().substr(s.position());
        if (rest.empty() || (rest.front() != '-' && rest.front() != '#')) return true;
        return not_(G(comment_end()));
    }
    bool comment_tag() {
        return compound(Rule::comment_tag, G(seq(G(comment_start()), G(comment_text()), G(comment_end()))));
    }
    // Runs up to the next opening delimiter of any kind. A single "{" that opens none, as in "a {
    // b", stays text. Because it cannot begin at a delimiter, text never swallows a closing tag
    // such as "{% endif %}", and this is what ends the body loops.
    bool text() { return compound(Rule::text, G(plus(G(seq(G(not_starting('{', G(block_start()))), G(s.any())))))); }
    bool raw_tag() { return non_atomic(Rule::raw_tag, G(seq(G(tag_start()), G(lit("raw")), G(tag_end())))); }
    bool endraw_tag() { return non_atomic(Rule::endraw_tag, G(seq(G(tag_start()), G(lit("endraw")), G(tag_end())))); }
    // Stops at the endraw tag alone, so "{{ x }}" or "{% if %}" inside a raw block is kept as
    // characters. `star` permits an empty raw block.
    bool raw_text() {
        return compound(Rule::raw_text, G(star(G(seq(G(not_starting('{', G(endraw_tag()))), G(s.any()))))));
    }
    bool raw() { return compound(Rule::raw, G(seq(G(raw_tag()), G(raw_text()), G(endraw_tag())))); }

    // ---- tags ----

    // tag_start WHITESPACE* keyword WHITESPACE+ ... WHITESPACE* tag_end
    template <class F>
    bool keyword_tag(Rule r, std::string_view keyword, F&& arguments) {
        return s.settled(G(compound(r, G(seq(G(tag_start()), G(ws_star()), G(lit(keyword)), G(ws_plus()),
                                             G(arguments()), G(ws_star()), G(tag_end()))))));
    }
    bool ignore_missing() { return normal(Rule::ignore_missing, G(lit("optional"))); }
    bool include_tag() {
        return keyword_tag(Rule::include_tag, "include",
                           G(seq(G(string() || string_array()), G(ws_star()), G(opt(G(ignore_missing()))))));
    }
    bool block_tag() { return keyword_tag(Rule::block_tag, "block", G(ident())); }
    bool macro_tag() { return keyword_tag(Rule::macro_tag, "macro", G(macro_fn_wrapper())); }
    bool if_tag() { return keyword_tag(Rule::if_tag, "if", G(logic_expr())); }
    bool elif_tag() { return keyword_tag(Rule::elif_tag, "elif", G(logic_expr())); }
    // Takes one loop name or two, as in "for v in xs" and "for k, v in xs". `array_filter` covers
    // array literals, which `basic_expr_filter` cannot start with; a string literal is accepted by
    // neither.
    bool for_tag() {
        return keyword_tag(Rule::for_tag, "for",
                           G(seq(G(ident()), G(opt(G(seq(G(lit(",")), G(ws_star()), G(ident()))))), G(ws_plus()),
                                 G(lit("in")), G(ws_plus()), G(basic_expr_filter() || array_filter()))));
    }
    bool filter_tag() { return keyword_tag(Rule::filter_tag, "filter", G(fn_call() || ident())); }
    bool assignment() {
        return seq(G(ident()), G(ws_star()), G(lit("=")), G(ws_star()), G(logic_expr() || array_filter()));
    }
    bool set_tag() { return keyword_tag(Rule::set_tag, "set", G(assignment())); }
    bool set_global_tag() { return keyword_tag(Rule::set_global_tag, "set_global", G(assignment())); }

    // tag_start keyword tag_end, with implicit whitespace
    bool bare_tag(Rule r, std::string_view keyword) {
        return non_atomic(r, G(seq(G(tag_start()), G(lit(keyword)), G(tag_end()))));
    }
    bool else_tag() { return bare_tag(Rule::else_tag, "else"); }
    bool endif_tag() { return bare_tag(Rule::endif_tag, "endif"); }
    bool endfor_tag() { return bare_tag(Rule::endfor_tag, "endfor"); }
    bool endfilter_tag() { return bare_tag(Rule::endfilter_tag, "endfilter"); }
    bool break_tag() { return bare_tag(Rule::break_tag, "break"); }
    bool continue_tag() { return bare_tag(Rule::continue_tag, "continue"); }
    // The name after the keyword is optional and is not compared with the name in `block_tag`; a
    // mismatch still parses.
    bool endblock_tag() {
        return non_atomic(Rule::endblock_tag,
                          G(seq(G(tag_start()), G(lit("endblock")), G(opt(G(ident()))), G(tag_end()))));
    }
    bool endmacro_tag() {
        return non_atomic(Rule::endmacro_tag,
                          G(seq(G(tag_start()), G(lit("endmacro")), G(opt(G(ident()))), G(tag_end()))));
    }
    bool variable_tag() {
        return s.settled(G(non_atomic(
            Rule::variable_tag, G(seq(G(variable_start()), G(logic_expr() || array_filter()), G(variable_end()))))));
    }
    // "super()" is matched as one literal, so no whitespace may stand inside it. `block_content`
    // must try this before `variable_tag`, which would accept the same text as an ordinary
    // function call; other bodies do not list this rule and read it that way.
    bool super_tag() {
        return non_atomic(Rule::super_tag, G(seq(G(variable_start()), G(lit("super()")), G(variable_end()))));
    }

    // ---- structures and bodies ----

    template <class Body>
    bool if_chain(Rule r, Body&& body) {
        return compound(r, G(seq(G(if_tag()), G(star(body)), G(star(G(seq(G(elif_tag()), G(star(body)))))),
                                 G(opt(G(seq(G(else_tag()), G(star(body)))))), G(endif_tag()))));
    }
    bool content_if() { return if_chain(Rule::content_if, G(content())); }
    bool block_if() { return if_chain(Rule::block_if, G(block_content())); }
    // Uses `for_content` for its branches so that break and continue stay available in an if
    // nested in a loop.
    bool for_if() { return if_chain(Rule::for_if, G(for_content())); }
    bool macro_if() { return if_chain(Rule::macro_if, G(macro_content())); }
    bool filter_section_if() { return if_chain(Rule::filter_section_if, G(filter_section_content())); }

    bool block() {
        return compound(Rule::block, G(seq(G(block_tag()), G(star(G(block_content()))), G(endblock_tag()))));
    }
    bool macro_definition() {
        return compound(Rule::macro_definition, G(seq(G(macro_tag()), G(star(G(macro_content()))), G(endmacro_tag()))));
    }
    bool filter_section() {
        return compound(Rule::filter_section,
                        G(seq(G(filter_tag()), G(star(G(filter_section_content()))), G(endfilter_tag()))));
    }
    bool forloop() {
        return compound(Rule::forloop,
                        G(seq(G(for_tag()), G(star(G(for_content()))),
                              G(star(G(seq(G(else_tag()), G(star(G(for_content()))))))), G(endfor_tag()))));
    }

    // The body rules differ in what they admit: macro definitions are listed here and in no other
    // body, `super_tag` just in `block_content`, break and continue just in `for_content`. A new
    // tag has to be added to each body that should allow it.
    bool content() {
        return atomic(Rule::content, G(include_tag() || variable_tag() || comment_tag() || set_tag() ||
                                       set_global_tag() || macro_definition() || block() || content_if() || forloop() ||
                                       filter_section() || raw() || text()));
    }
    bool block_content() {
        return atomic(Rule::block_content,
                      G(include_tag() || super_tag() || variable_tag() || comment_tag() || set_tag() ||
                        set_global_tag() || block() || block_if() || forloop() || filter_section() || raw() || text()));
    }
    bool for_content() {
        return atomic(Rule::for_content,
                      G(include_tag() || variable_tag() || comment_tag() || set_tag() || set_global_tag() || for_if() ||
                        forloop() || break_tag() || continue_tag() || filter_section() || raw() || text()));
    }
    bool macro_content() {
        return atomic(Rule::macro_content,
                      G(include_tag() || variable_tag() || comment_tag() || set_tag() || set_global_tag() ||
                        macro_if() || forloop() || filter_section() || raw() || text()));
    }
    bool filter_section_content() {
        return atomic(Rule::filter_section_content,
                      G(include_tag() || variable_tag() || comment_tag() || set_tag() || set_global_tag() || block() ||
                        forloop() || filter_section_if() || raw() || filter_section() || text()));
    }

    // ---- the template ----

    // WHITESPACE* tag_start WHITESPACE* keyword WHITESPACE+ ... WHITESPACE* tag_end WHITESPACE*
    template <class F>
    bool head_tag(Rule r, std::string_view keyword, F&& arguments) {
        return s.settled(G(compound(r, G(seq(G(ws_star()), G(tag_start()), G(ws_star()), G(lit(keyword)), G(ws_plus()),
                                             G(arguments()), G(ws_star()), G(tag_end()), G(ws_star()))))));
    }
    bool extends_tag() { return head_tag(Rule::extends_tag, "extends", G(string())); }
    bool import_macro_tag() {
        return head_tag(Rule::import_macro_tag, "import",
                        G(seq(G(string()), G(ws_plus()), G(lit("as")), G(ws_plus()), G(ident()))));
    }
    // Nothing before the end of an item of the template is ever parsed again: the sequence of
    // `template` can only fail as a whole, which fails the parse.
    template <class F>
    bool item(F&& f) {
        return f() && s.emit();
    }
    // The extends tag may stand before or after the imports, not between them. For import,
    // extends, import the second alternative takes the first two; the last import is not a form of
    // `content`, so the template is rejected at `EOI`.
    bool top_imports() {
        return seq(G(item(G(extends_tag()))), G(star(G(item(G(import_macro_tag())))))) ||
               seq(G(plus(G(item(G(import_macro_tag()))))), G(opt(G(item(G(extends_tag()))))));
    }
    // Everything before `EOI` may be empty, so unmatched input surfaces at the end: a stray "{%
    // endif %}" stops the content loop and then fails the end-of-input check.
    bool template_() {
        return compound(Rule::template_,
                        G(seq(G(s.start_of_input()), G(star(G(item(G(comment_tag()))))), G(opt(G(top_imports()))),
                              G(star(G(item(G(content()))))), G(item(G(EOI()))))));
    }

private:
    // The sole member: position, mode and results live in the state, which must outlive this
    // object.
    peg::ParseState& s;
};

#undef G

}  // namespace

namespace {

// Runs the grammar from `template`; false when the text was rejected, with `failure` set.
bool run_template(peg::ParseState& state, GrammarFailure& failure) {
    try {
        // Other exception types are not caught here and pass through to the caller.
        if (Grammar(state).template_()) return true;
    } catch (const peg::DepthExceeded& stop) {
        // Nested input, for example many opening parentheses, recurses through the rule functions.
        // When the depth limit stops that, the position comes from the exception and
        // `state.failure()` is not consulted.
        failure.position = stop.position;
        failure.too_deep = true;
        return false;
    }
    failure = state.failure();
    return false;
}

}  // namespace

std::expected<MatchTree, GrammarFailure> VexaParser::parse(std::string_view text, const GrammarOptions& options) {
    peg::ParseState state(text, options);
    GrammarFailure failure;
    if (!run_template(state, failure)) return std::unexpected(std::move(failure));
    // The tree is moved out of the local state, which is not used again.
    return std::move(state).take_tree();
}

std::expected<void, GrammarFailure> VexaParser::parse_items(std::string_view text, const TemplateItemSink& sink,
                                                            const GrammarOptions& options) {
    peg::ParseState state(text, options);
    // Has to be set before the grammar runs, because items are emitted while parsing is under way.
    // A sink may thus have received items from a text that is later rejected, so the caller should
    // check the result before relying on them.
    state.set_sink(&sink);
    GrammarFailure failure;
    if (!run_template(state, failure)) return std::unexpected(std::move(failure));
    return {};
}

}  // namespace vexa::parser
