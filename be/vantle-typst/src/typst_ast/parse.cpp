// Our parser of Typst markup with embedded code and math: every byte lands in a leaf, so printing
// the nodes gives the input back; what does not parse becomes an error node and parsing goes on.
// Nesting (and chains of calls, fields and operators) deeper than `MAX_PARSE_DEPTH` ends the parse:
// the rest of the text becomes one error node, so neither the parser nor the walks over its tree
// recurse without bound.

#include "vantle_typst/typst_ast.hpp"

#include "typst_ast/nesting.hpp"

#include <array>

namespace vantle_typst::typst_ast {

namespace {

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and all count as letters, so such names
// stay whole without decoding. The cast matters because char may be signed.
bool ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9') || c == '-'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Counts nested expressions and the links of one chain together, see too_deep.
constexpr std::size_t MAX_PARSE_DEPTH = 256;

constexpr std::array<std::string_view, 11> KEYWORDS = {"let", "set",   "show",    "import", "include", "if",
                                                       "for", "while", "context", "return", "else"};

// A higher "prec" binds tighter; "right" marks operators that group from the right, such as
// assignments.
struct Op {
    std::string_view text;
    int prec;
    bool right;
};
// Longest first, so "==" wins over "=".
constexpr std::array<Op, 17> OPS = {{{"not in", 4, false},
                                     {"==", 4, false},
                                     {"!=", 4, false},
                                     {"<=", 4, false},
                                     {">=", 4, false},
                                     {"+=", 0, true},
                                     {"-=", 0, true},
                                     {"*=", 0, true},
                                     {"/=", 0, true},
                                     {"and", 2, false},
                                     {"or", 1, false},
                                     {"in", 4, false},
                                     {"=", 0, true},
                                     {"<", 4, false},
                                     {">", 4, false},
                                     {"+", 5, false},
                                     {"-", 5, false}}};

// Recursive descent over one cursor, without backtracking: the lookahead helpers only read, and
// take() alone moves the cursor, which is what keeps every byte in exactly one leaf. Code inside
// markup enters through embedded(), and markup inside code through content_block(). Parsing
// methods that recurse take a flag for whether a line end may stand inside the expression: true
// within parentheses, false for embedded code and for statements in braces.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // With "nested" set, stops before the "]" that closes the surrounding block and leaves it to
    // content_block(). Plain brackets in the text are counted, so in "[a [b] c]" the inner pair
    // becomes text and only the last "]" ends the run. At top level an unmatched "]" becomes an
    // error leaf.
    Nodes markup(bool nested) {
        Nodes out;
        int depth = 0;
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ']') {
                if (nested && depth == 0) break;
                if (depth > 0) {
                    --depth;
                    out.push_back(take(Kind::Text, 1));
                } else {
                    out.push_back(take(Kind::Error, 1));
                }
            } else if (c == '[') {
                ++depth;
                out.push_back(take(Kind::Text, 1));
            } else if (blank(c)) {
                std::size_t n = 0, lines = 0;
                while (p_ + n < s_.size() && blank(s_[p_ + n])) lines += s_[p_ + n++] == '\n';
                // Two line ends within one run of blanks make a paragraph break, even with spaces
                // between them, as in "a\n  \nb".
                out.push_back(take(lines >= 2 ? Kind::Parbreak : Kind::Space, n));
            } else if (c == '#' && starts_expr(peek(1))) {
                out.push_back(take(Kind::Hash, 1));
                out.push_back(embedded());
            } else if (c == '$') {
                out.push_back(equation());
            } else if (c == '\\') {
                // Takes the backslash and the whole character after it, up to four bytes in UTF-8,
                // so a character is never split between leaves. The minimum covers a backslash
                // that ends the text.
                out.push_back(take(Kind::Escape, std::min<std::size_t>(2 + continuation(p_ + 1), s_.size() - p_)));
            } else if (c == '/' && (peek(1) == '/' || peek(1) == '*')) {
                out.push_back(comment());
            } else {
                // The first byte is taken unconditionally. It may be a "#" or "/" that the
                // branches above turned down, and without this the loop would stand still on it.
                std::size_t n = 1;
                while (p_ + n < s_.size()) {
                    const char d = s_[p_ + n];
                    if (blank(d) || d == '#' || d == '$' || d == '[' || d == ']' || d == '\\') break;
                    // A slash ends the text only where it opens a comment, so "a/b" stays one
                    // leaf.
                    if (d == '/' && p_ + n + 1 < s_.size() && (s_[p_ + n + 1] == '/' || s_[p_ + n + 1] == '*')) break;
                    ++n;
                }
                out.push_back(take(Kind::Text, n));
            }
        }
        return out;
    }

private:
    // Gives a NUL past the end, which matches none of the characters tested for, so scanning loops
    // stop there without a bounds check.
    char peek(std::size_t k = 0) const { return p_ + k < s_.size() ? s_[p_ + k] : '\0'; }
    bool at(std::string_view text) const { return s_.substr(p_, text.size()) == text; }
    // Counts the UTF-8 continuation bytes after the byte at this position, not the byte itself: 0
    // for "a", 1 for a two-byte character, 2 for a three-byte one.
    std::size_t continuation(std::size_t at) const {
        std::size_t n = 0;
        while (at + 1 + n < s_.size() && (static_cast<unsigned char>(s_[at + 1 + n]) & 0xC0) == 0x80) ++n;
        return n;
    }
    // A chain such as "a.b.c" is parsed in a loop, but each link wraps the tree one level deeper,
    // and walks like append_source recurse over that. So links count on top of the current depth:
    // at depth 10, the 246th link reaches the limit.
    bool too_deep(std::size_t extra = 0) const { return depth_ + extra >= MAX_PARSE_DEPTH; }
    // The nodes built so far and the rest of the text, as the error node that ends the parse.
    Node give_up(Nodes before) {
        gave_up_ = true;
        // Moves the cursor to the end of the text, so the loops of all callers see no more input
        // and unwind.
        before.push_back(take(Kind::Text, s_.size() - p_));
        return Node::node(Kind::Error, std::move(before));
    }
    // The closing delimiter, or an error leaf where it is missing (none once the parse gave up:
    // that error stands for the rest).
    void close(Nodes& out, char c, Kind kind) {
        if (peek() == c) {
            out.push_back(take(kind, 1));
        } else if (!gave_up_) {
            // The leaf is empty, so the tree records the missing delimiter while the printed
            // source still equals the input.
            out.push_back(Node::leaf(Kind::Error, ""));
        }
    }

    // Clamps the length to what is left, so the cursor never passes the end and the substr calls
    // that start from it stay in range.
    Node take(Kind kind, std::size_t n) {
        n = std::min(n, s_.size() - p_);
        Node node = Node::leaf(kind, std::string(s_.substr(p_, n)));
        p_ += n;
        return node;
    }
    // Signs are not in the set, so "#-1" in markup stays text.
    static bool starts_expr(char c) {
        return ident_start(c) || c == '(' || c == '[' || c == '{' || c == '"' || digit(c);
    }
    // Reads the name at the cursor without consuming it; callers take its size afterwards. Empty
    // when no name starts here. For "a-" the result is "a", and the hyphen is left over.
    std::string_view word() const {
        std::size_t n = 0;
        if (!ident_start(peek())) return {};
        while (p_ + n < s_.size() && ident_char(s_[p_ + n])) ++n;
        // A name never ends in a hyphen.
        while (n > 1 && s_[p_ + n - 1] == '-') --n;
        return s_.substr(p_, n);
    }

    Node comment() {
        if (peek(1) == '/') {
            std::size_t n = 2;
            while (p_ + n < s_.size() && s_[p_ + n] != '\n') ++n;
            // The line end is left out of the comment, since code_space and the paragraph break
            // count need to see it.
            return take(Kind::LineComment, n);
        }
        const auto end = s_.find("*/", p_ + 2);
        if (end == std::string_view::npos) return take(Kind::Error, s_.size() - p_);
        return take(Kind::BlockComment, end + 2 - p_);
    }

    // Blanks (and comments) of code; without `newlines` a line end stops them.
    void code_space(Nodes& out, bool newlines) {
        for (;;) {
            std::size_t n = 0;
            while (p_ + n < s_.size() && blank(s_[p_ + n]) && (newlines || s_[p_ + n] != '\n')) ++n;
            if (n) out.push_back(take(Kind::Space, n));
            if (peek() == '/' && (peek(1) == '/' || peek(1) == '*')) {
                out.push_back(comment());
                continue;
            }
            return;
        }
    }
    // Whether only blanks (not crossing a line end unless `newlines`) stand before `text`.
    bool ahead(std::string_view text, bool newlines) const {
        // Comments are not skipped here, unlike in code_space, and nothing is consumed.
        std::size_t q = p_;
        while (q < s_.size() && blank(s_[q]) && (newlines || s_[q] != '\n')) ++q;
        return s_.substr(q, text.size()) == text;
    }

    Node string() {
        std::size_t n = 1;
        while (p_ + n < s_.size() && s_[p_ + n] != '"') n += s_[p_ + n] == '\\' ? 2 : 1;
        // A backslash skips two bytes, so the length can run one past the end when it is the last
        // byte; the comparison covers that as well as a missing quote.
        if (p_ + n >= s_.size()) return take(Kind::Error, s_.size() - p_);
        return take(Kind::Str, n + 1);
    }

    // "2" gives Int, "2.5" Float, and "2em" or "50%" Numeric, whatever lowercase letters the unit
    // has.
    Node number() {
        std::size_t n = 0;
        bool fraction = false;
        while (digit(peek(n))) ++n;
        // The dot belongs to the number only with a digit behind it; in "1.max" it is left for
        // postfix() as a field access.
        if (peek(n) == '.' && digit(peek(n + 1))) {
            fraction = true;
            ++n;
            while (digit(peek(n))) ++n;
        }
        std::size_t unit = 0;
        if (peek(n) == '%') {
            unit = 1;
        } else {
            while ((peek(n + unit) >= 'a' && peek(n + unit) <= 'z')) ++unit;
        }
        if (unit) return take(Kind::Numeric, n + unit);
        return take(fraction ? Kind::Float : Kind::Int, n);
    }

    // "(", items separated by commas (named pairs, spreads, expressions), ")".
    Nodes items(bool& named_seen, std::size_t& count, bool& trailing_comma) {
        // The three reference parameters report what was seen, from which paren() picks the node's
        // kind; args() ignores them.
        Nodes out{take(Kind::LeftParen, 1)};
        for (;;) {
            code_space(out, true);
            if (peek() == ')') {
                out.push_back(take(Kind::RightParen, 1));
                return out;
            }
            // A closer of another kind most likely belongs to an enclosing construct, so it is
            // left in place and only this list ends, with an error leaf for the missing ")".
            if (p_ >= s_.size() || peek() == ']' || peek() == '}') {
                close(out, ')', Kind::RightParen);
                return out;
            }
            trailing_comma = false;
            ++count;
            // A bare colon, as in the empty dictionary "(:)", is not an item, so the count is
            // taken back. A pair whose key is neither a name nor a string also gets here: the key
            // was added as a plain value in the round before.
            if (peek() == ':') {
                out.push_back(take(Kind::Colon, 1));
                named_seen = true;
                --count;
                continue;
            }
            if (at("..")) {
                Nodes spread{take(Kind::Dots, 2)};
                // The operand is optional, since a parameter list may hold a bare "..".
                if (starts_expr(peek()) || peek() == '-') spread.push_back(expr(0, true));
                out.push_back(Node::node(Kind::Spread, std::move(spread)));
            } else {
                const std::size_t before = p_;
                Node value = expr(0, true);
                // The key is parsed as an ordinary expression first and becomes a pair only once
                // the colon shows up, so no step back is needed.
                if (ahead(":", true) && (value.kind == Kind::Ident || value.kind == Kind::Str)) {
                    Nodes pair{std::move(value)};
                    code_space(pair, true);
                    pair.push_back(take(Kind::Colon, 1));
                    code_space(pair, true);
                    pair.push_back(expr(0, true));
                    out.push_back(Node::node(Kind::Named, std::move(pair)));
                    named_seen = true;
                } else {
                    out.push_back(std::move(value));
                }
                // On a character that starts no expression, such as "@", expr() returns an empty
                // error leaf and consumes nothing. Taking one character as an error keeps the loop
                // moving.
                if (p_ == before) out.push_back(take(Kind::Error, 1 + continuation(p_)));
            }
            code_space(out, true);
            if (peek() == ',') {
                out.push_back(take(Kind::Comma, 1));
                // The next item resets this, so at ")" it is true only when the list ended with a
                // comma.
                trailing_comma = true;
            }
        }
    }

    // Parentheses are optional and content blocks must follow directly: no blanks are skipped,
    // because a blank ends the call. "f(1)[a][b]" gives one Args node with all three groups.
    Node args() {
        bool named = false, trailing = false;
        std::size_t count = 0;
        Nodes out;
        if (peek() == '(') out = items(named, count, trailing);
        while (peek() == '[') out.push_back(content_block());
        return Node::node(Kind::Args, std::move(out));
    }

    Node content_block() {
        Nodes out{take(Kind::LeftBracket, 1)};
        out.push_back(Node::node(Kind::Markup, markup(true)));
        close(out, ']', Kind::RightBracket);
        return Node::node(Kind::ContentBlock, std::move(out));
    }

    // Line ends are skipped between statements but not within them, so "{ a\n-b }" holds "a" and
    // then a unary minus, not a subtraction.
    Node code_block() {
        Nodes out{take(Kind::LeftBrace, 1)};
        Nodes code;
        for (;;) {
            code_space(code, true);
            if (peek() == ';') {
                code.push_back(take(Kind::Semicolon, 1));
                continue;
            }
            if (peek() == '}' || p_ >= s_.size()) break;
            // Unlike items(), stray closers are consumed as errors here and the block goes on to
            // its "}".
            if (peek() == ')' || peek() == ']') {
                code.push_back(take(Kind::Error, 1));
                continue;
            }
            const std::size_t before = p_;
            code.push_back(expr(0, false));
            // Same guard against standing still as in items().
            if (p_ == before) code.push_back(take(Kind::Error, 1 + continuation(p_)));
        }
        out.push_back(Node::node(Kind::Code, std::move(code)));
        close(out, '}', Kind::RightBrace);
        return Node::node(Kind::CodeBlock, std::move(out));
    }

    // Math is only split into blanks, escapes, embedded code and runs of other text; its structure
    // is not parsed.
    Node equation() {
        Nodes out{take(Kind::Dollar, 1)};
        Nodes math;
        while (p_ < s_.size() && peek() != '$') {
            const char c = peek();
            if (c == '#' && starts_expr(peek(1))) {
                math.push_back(take(Kind::Hash, 1));
                math.push_back(embedded());
            } else if (c == '\\') {
                // Taking the next character along keeps an escaped "$" from ending the equation.
                math.push_back(take(Kind::Escape, 2 + continuation(p_ + 1)));
            } else if (blank(c)) {
                std::size_t n = 0;
                while (blank(peek(n))) ++n;
                math.push_back(take(Kind::Space, n));
            } else {
                std::size_t n = 1;
                while (p_ + n < s_.size() && !blank(s_[p_ + n]) && s_[p_ + n] != '#' && s_[p_ + n] != '$' &&
                       s_[p_ + n] != '\\')
                    ++n;
                math.push_back(take(Kind::Text, n));
            }
        }
        out.push_back(Node::node(Kind::Math, std::move(math)));
        close(out, '$', Kind::Dollar);
        return Node::node(Kind::Equation, std::move(out));
    }

    // Calls, trailing content blocks and field accesses written right after an expression.
    Node postfix(Node node) {
        for (std::size_t links = 1;; ++links) {
            // A dot counts only before a name, so the full stop in "see #x." stays in the markup.
            const bool more = peek() == '(' || peek() == '[' || (peek() == '.' && ident_start(peek(1)));
            if (more && too_deep(links)) return give_up({std::move(node)});
            if (peek() == '(' || peek() == '[') {
                // Elements in braces are evaluated left to right, so the callee is moved into the
                // list before args() reads on. Each round wraps the node so far, which nests
                // "a.b(c)" as a call around a field access.
                node = Node::node(Kind::FuncCall, {std::move(node), args()});
            } else if (peek() == '.' && ident_start(peek(1))) {
                Nodes access{std::move(node), take(Kind::Dot, 1)};
                access.push_back(take(Kind::Ident, word().size()));
                node = Node::node(Kind::FieldAccess, std::move(access));
            } else {
                return node;
            }
        }
    }

    // A closure when "=>" follows the parameters.
    Node maybe_closure(Node params, bool newlines) {
        if (!ahead("=>", newlines)) return params;
        Nodes out{std::move(params)};
        code_space(out, newlines);
        out.push_back(take(Kind::Arrow, 2));
        code_space(out, newlines);
        // The body is a full expression, so "x => y => x" nests the second closure in the first.
        out.push_back(expr(0, newlines));
        return Node::node(Kind::Closure, std::move(out));
    }

    Node paren(bool newlines) {
        bool named = false, trailing = false;
        std::size_t count = 0;
        Nodes inner = items(named, count, trailing);
        // "(a: 1)" and "(:)" are dictionaries, "(a)" is a value in parentheses, and "(a,)", "(a,
        // b)" and "()" are arrays. Parameters of a closure keep whichever of these kinds they got.
        Kind kind = named || (inner.size() == 3 && inner[1].kind == Kind::Colon) ? Kind::Dict
                    : count == 1 && !trailing                                    ? Kind::Parenthesized
                                                                                 : Kind::Array;
        return maybe_closure(Node::node(kind, std::move(inner)), newlines);
    }

    // The caller has only looked at the keyword; it is consumed here. Blanks, keywords and parts
    // go into one list in source order, which printing relies on.
    Node keyword_statement(std::string_view kw, bool newlines) {
        if (too_deep()) return give_up({});
        const Deeper deeper(depth_);
        Nodes out{take(Kind::Keyword, kw.size())};
        const auto space = [&] { code_space(out, newlines); };
        const auto rest = [&](int prec) { out.push_back(expr(prec, newlines)); };
        if (kw == "let") {
            space();
            // Reads the pattern without operators, because expr() would take the "=" as an
            // assignment and leave none for the binding.
            out.push_back(postfix_only(newlines));
            if (ahead("=", newlines) && !ahead("==", newlines) && !ahead("=>", newlines)) {
                space();
                out.push_back(take(Kind::Eq, 1));
                space();
                rest(0);
            }
            return Node::node(Kind::LetBinding, std::move(out));
        }
        if (kw == "set") {
            space();
            out.push_back(postfix_only(newlines));
            // The blank in the text keeps a name that merely starts with "if" from matching.
            if (ahead("if ", newlines)) {
                space();
                out.push_back(take(Kind::Keyword, 2));
                space();
                rest(0);
            }
            return Node::node(Kind::SetRule, std::move(out));
        }
        if (kw == "show") {
            space();
            // The selector may be missing, as in "show: rest".
            if (peek() != ':') out.push_back(postfix_only(newlines));
            space();
            if (peek() == ':') {
                out.push_back(take(Kind::Colon, 1));
                space();
                rest(0);
            } else {
                out.push_back(Node::leaf(Kind::Error, ""));
            }
            return Node::node(Kind::ShowRule, std::move(out));
        }
        if (kw == "import") {
            space();
            out.push_back(postfix_only(newlines));
            if (ahead(":", newlines)) {
                space();
                out.push_back(take(Kind::Colon, 1));
                Nodes names;
                for (;;) {
                    code_space(names, newlines);
                    const auto name = word();
                    if (!name.empty()) {
                        names.push_back(take(Kind::Ident, name.size()));
                    } else if (peek() == '*') {
                        names.push_back(take(Kind::Star, 1));
                    } else {
                        // Also ends the list after a trailing comma, when no further name follows.
                        break;
                    }
                    if (!ahead(",", newlines)) break;
                    code_space(names, newlines);
                    names.push_back(take(Kind::Comma, 1));
                }
                out.push_back(Node::node(Kind::ImportItems, std::move(names)));
            }
            return Node::node(Kind::ModuleImport, std::move(out));
        }
        if (kw == "return") {
            // A return without a value: looking for an expression here would find none and add an
            // error leaf.
            if (ahead("\n", false) || ahead("}", newlines) || ahead(";", newlines) || p_ >= s_.size())
                return Node::node(Kind::FuncReturn, std::move(out));
            space();
            rest(0);
            return Node::node(Kind::FuncReturn, std::move(out));
        }
        if (kw == "include" || kw == "context") {
            space();
            rest(0);
            return Node::node(kw == "include" ? Kind::ModuleInclude : Kind::Contextual, std::move(out));
        }
        if (kw == "if" || kw == "while") {
            space();
            rest(0);
            space();
            // A content block needs a blank before it: in "if x[y]" the bracket directly after "x"
            // is already taken as call arguments, and block() then finds no body.
            out.push_back(block());
            if (kw == "if" && ahead("else", newlines)) {
                space();
                out.push_back(take(Kind::Keyword, 4));
                space();
                if (word() == "if") {
                    // "else if" nests a whole conditional in the last place of this one, so a long
                    // chain counts against the depth limit.
                    out.push_back(keyword_statement("if", newlines));
                } else {
                    out.push_back(block());
                }
            }
            return Node::node(kw == "if" ? Kind::Conditional : Kind::WhileLoop, std::move(out));
        }
        if (kw == "for") {
            space();
            // Read without operators, since expr() would take "in" as the membership operator.
            out.push_back(postfix_only(newlines));
            space();
            if (word() == "in") out.push_back(take(Kind::Keyword, 2));
            space();
            rest(0);
            space();
            out.push_back(block());
            return Node::node(Kind::ForLoop, std::move(out));
        }
        // Of the listed keywords only "else" gets here, where no "if" claimed it.
        out.push_back(Node::leaf(Kind::Error, ""));
        return Node::node(Kind::Code, std::move(out));
    }

    Node block() {
        if (peek() == '{') return code_block();
        if (peek() == '[') return content_block();
        // Consumes nothing, so whatever stands in place of the body is parsed by the caller.
        return Node::leaf(Kind::Error, "");
    }

    // A primary with what is written right after it, no operators.
    Node postfix_only(bool newlines) {
        if (too_deep()) return give_up({});
        const Deeper deeper(depth_);
        const char c = peek();
        if (c == '(') return postfix(paren(newlines));
        if (c == '[') return postfix(content_block());
        if (c == '{') return postfix(code_block());
        if (c == '"') return postfix(string());
        if (c == '$') return postfix(equation());
        if (digit(c)) return postfix(number());
        const auto name = word();
        if (name.empty()) return Node::leaf(Kind::Error, "");
        // The whole word is compared, so "letter" is a name and not a "let". Statements and the
        // constants below return without postfix(), so a "(" right after them is not read as a
        // call.
        for (auto kw : KEYWORDS)
            if (name == kw) return keyword_statement(name, newlines);
        if (name == "none") return take(Kind::None, 4);
        if (name == "auto") return take(Kind::Auto, 4);
        if (name == "true" || name == "false") return take(Kind::Bool, name.size());
        Node id = take(Kind::Ident, name.size());
        if (ahead("=>", newlines)) return maybe_closure(std::move(id), newlines);
        return postfix(std::move(id));
    }

    // Only looks: the caller consumes the blanks and the operator once it has accepted the
    // precedence.
    std::optional<Op> binary_ahead(bool newlines) const {
        std::size_t q = p_;
        while (q < s_.size() && blank(s_[q]) && (newlines || s_[q] != '\n')) ++q;
        const std::string_view rest = s_.substr(q);
        // The arrow belongs to maybe_closure; without this check its "=" would match as an
        // assignment.
        if (rest.starts_with("=>")) return std::nullopt;
        for (const auto& op : OPS) {
            if (!rest.starts_with(op.text)) continue;
            // Word operators stand alone.
            if (ident_start(op.text[0]) && rest.size() > op.text.size() && ident_char(rest[op.text.size()])) continue;
            return op;
        }
        // Tested after the table, so "*=" and "/=" win over the single characters. The returned
        // text is a view into the input.
        if (rest.starts_with("*") || rest.starts_with("/")) {
            if (rest.starts_with("//") || rest.starts_with("/*")) return std::nullopt;
            return Op{rest.substr(0, 1), 6, false};
        }
        return std::nullopt;
    }

    // Precedence climbing: takes operators of at least "min_prec" and leaves weaker ones to the
    // caller. In "1 + 2 * 3" the right side of "+" (5) is parsed with 6, so it includes the "*"
    // (6). In "1 - 2 - 3" the right side stops at the second "-", and the loop groups from the
    // left.
    Node expr(int min_prec, bool newlines) {
        if (too_deep()) return give_up({});
        const Deeper deeper(depth_);
        Node lhs = Node::leaf(Kind::Error, "");
        if (peek() == '-' || peek() == '+' || (word() == "not" && !ahead("not in", false))) {
            Nodes unary{take(Kind::Op, peek() == 'n' ? 3 : 1)};
            code_space(unary, newlines);
            // 7 is above every binary operator, so the operand takes none of them: "-a * b"
            // multiplies the negated "a".
            unary.push_back(expr(7, newlines));
            lhs = Node::node(Kind::Unary, std::move(unary));
        } else {
            lhs = postfix_only(newlines);
        }
        for (std::size_t links = 1; auto op = binary_ahead(newlines); ++links) {
            if (op->prec < min_prec) break;
            if (too_deep(links)) return give_up({std::move(lhs)});
            Nodes bin{std::move(lhs)};
            code_space(bin, newlines);
            bin.push_back(take(op->text == "=" ? Kind::Eq : Kind::Op, op->text.size()));
            code_space(bin, newlines);
            // A right-grouping operator passes its own precedence on, so in "a = b = c" the right
            // side includes the second assignment.
            bin.push_back(expr(op->right ? op->prec : op->prec + 1, newlines));
            lhs = Node::node(Kind::Binary, std::move(bin));
        }
        return lhs;
    }

    // The expression after "#" in markup or math: a statement, or a primary with its calls and
    // field accesses.
    Node embedded() { return postfix_only(false); }

    // A view into the caller's text, which must outlive the parser; the nodes hold copies.
    std::string_view s_;
    std::size_t p_ = 0;
    std::size_t depth_ = 0;
    // Never reset: once set, no more input is left, and missing closers are no longer reported.
    bool gave_up_ = false;
};

}  // namespace

// The nodes own their text, so the input may go away after the call.
Nodes parse_markup_exprs(std::string_view text) { return Parser(text).markup(false); }

std::string_view kind_name(Kind kind) {
    // Indexed by the enum's value, so the order must match Kind exactly. A kind added at the end
    // without a name here prints as "Error"; one added in the middle shifts every name after it.
    static constexpr std::array<std::string_view, 71> NAMES = {
        "Text",         "Space",        "Parbreak",      "Escape",        "Hash",         "Ident",
        "Str",          "Bool",         "Int",           "Float",         "Numeric",      "None",
        "Auto",         "LeftParen",    "RightParen",    "LeftBracket",   "RightBracket", "LeftBrace",
        "RightBrace",   "Comma",        "Colon",         "Semicolon",     "Dot",          "Dots",
        "Arrow",        "Eq",           "Plus",          "Minus",         "Star",         "Slash",
        "Op",           "Keyword",      "Dollar",        "HeadingMarker", "ListMarker",   "EnumMarker",
        "LineComment",  "BlockComment", "Error",         "Markup",        "Code",         "Math",
        "Equation",     "ContentBlock", "CodeBlock",     "FuncCall",      "Args",         "Named",
        "Spread",       "Array",        "Dict",          "Parenthesized", "FieldAccess",  "Unary",
        "Binary",       "Closure",      "Params",        "LetBinding",    "SetRule",      "ShowRule",
        "ModuleImport", "ImportItems",  "ModuleInclude", "Conditional",   "ForLoop",      "WhileLoop",
        "Contextual",   "FuncReturn",   "Heading",       "ListItem",      "EnumItem"};
    const auto i = static_cast<std::size_t>(kind);
    return i < NAMES.size() ? NAMES[i] : "Error";
}

}  // namespace vantle_typst::typst_ast
