// Glob patterns compiled into a small automaton (Thompson construction) and matched by
// following all of its states at once, so matching never backtracks.

#include <utility>

#include "base/glob/glob.hpp"

namespace base::glob {
namespace {

using Unit = std::uint32_t;
constexpr Unit slash = '/';

// Characters of a text: code points, or bytes; an invalid UTF-8 byte is a unit of its own
// that no character of a pattern written in UTF-8 equals.
Unit next_unit(std::string_view s, std::size_t& i, bool bytes) {
    auto b = static_cast<unsigned char>(s[i]);
    if (bytes || b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte gives the length. 0 marks bytes that cannot start a character: continuation
    // bytes, 0xC0 and 0xC1 (overlong forms only) and anything above 0xF4.
    std::size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    Unit cp = len == 4 ? b & 0x07u : len == 3 ? b & 0x0Fu : b & 0x1Fu;
    bool ok = len != 0 && i + len <= s.size();
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    for (std::size_t k = 1; ok && k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        ok = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // Refuses overlong forms, such as three bytes for a value below 0x800, values above 0x10FFFF,
    // and surrogates.
    ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
    // Only one byte is consumed, so decoding tries again at the very next one. The offset lifts
    // the unit above every code point: 0xFF becomes 0x1100FF.
    if (!ok) {
        ++i;
        return 0x110000u + b;
    }
    i += len;
    return cp;
}

std::vector<Unit> units(std::string_view s, bool bytes) {
    std::vector<Unit> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next_unit(s, i, bytes));
    return out;
}

// A unit written back as text, for messages.
std::string utf8(Unit u) {
    std::string out;
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        // U+00E9 splits into 3 and 0x29, written as C3 A9.
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x110000) {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(u - 0x110000);  // an invalid byte, as it was
    }
    return out;
}

// Ranges include both ends; a single character is a range from itself to itself.
struct Class {
    std::vector<std::pair<Unit, Unit>> ranges;
    bool negated = false;
};

struct Element;
using Seq = std::vector<Element>;

// One parsed piece of a pattern. The notes on the fields say which kinds use them; `cls` is an
// index into the class list that the parser fills.
struct Element {
    enum class Kind { Lit, Any, Run, Class, Alt } kind;
    Unit ch = 0;            // Lit
    bool slash_ok = false;  // Any, Run
    int cls = -1;           // Class
    std::vector<Seq> alts;  // Alt
};

Element lit(Unit c) { return {Element::Kind::Lit, c, false, -1, {}}; }
Element run(bool slash_ok) { return {Element::Kind::Run, 0, slash_ok, -1, {}}; }
Element any(bool slash_ok) { return {Element::Kind::Any, 0, slash_ok, -1, {}}; }
Element alt(std::vector<Seq> alts) { return {Element::Kind::Alt, 0, false, -1, std::move(alts)}; }

constexpr std::size_t kMaxGroupDepth = 64;

// Recursive descent over the units of a pattern, giving a sequence of elements. The options and
// the class list are held by reference, so both must outlive the parser.
class Parser {
public:
    Parser(std::vector<Unit> p, const Options& o, std::vector<Class>& classes)
        : p_(std::move(p)), o_(o), classes_(classes) {}

    Result<Seq> parse() {
        auto seq = sequence(false);
        if (!seq) return seq;
        // The outer sequence stops before the end only at a "}" that no group opened.
        if (i_ < p_.size()) return err::fail("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
        return seq;
    }

private:
    bool at(Unit c) const { return i_ < p_.size() && p_[i_] == c; }

    Result<Seq> sequence(bool in_braces) {
        Seq seq;
        // Where this sequence begins, so that a "**" can tell whether it opens the pattern or an
        // alternative.
        std::size_t start = i_;
        while (i_ < p_.size()) {
            Unit c = p_[i_];
            // A comma separates only inside a group; elsewhere it falls through to a literal.
            if (in_braces && (c == ',' || c == '}')) break;
            if (c == '}' && o_.braces) return seq;  // the caller reports it
            ++i_;
            if (c == '*') {
                stars(seq, in_braces, start);
            } else if (c == '?') {
                seq.push_back(any(!o_.literal_separator));
            } else if (c == '[' && o_.classes) {
                auto r = klass();
                if (!r) return std::unexpected(r.error());
                seq.push_back(Element{Element::Kind::Class, 0, false, *r, {}});
            } else if (c == '{' && o_.braces) {
                // Each group is parsed, compiled and freed one call deeper: the depth is bounded so
                // that the stack is.
                if (depth_ == kMaxGroupDepth) return err::fail("alternate groups nested more than 64 deep");
                ++depth_;
                std::vector<Seq> alts;
                // Each round reads one alternative up to "," or "}". An empty one is kept: "{a,}"
                // gives "a" and the empty sequence.
                for (;;) {
                    auto a = sequence(true);
                    if (!a) return a;
                    alts.push_back(std::move(*a));
                    if (at(',')) {
                        ++i_;
                        continue;
                    }
                    if (at('}')) {
                        ++i_;
                        break;
                    }
                    return err::fail("unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)");
                }
                // Errors return without this step, which is harmless because they end the whole
                // parse.
                --depth_;
                seq.push_back(alt(std::move(alts)));
            } else if (c == '\\' && o_.escapes) {
                if (i_ >= p_.size()) return err::fail("dangling '\\'");
                seq.push_back(lit(p_[i_++]));
            } else {
                seq.push_back(lit(c));
            }
        }
        return seq;
    }

    // Called with the first star already consumed, hence the step back to find its index.
    void stars(Seq& seq, bool in_braces, std::size_t seq_start) {
        std::size_t first = i_ - 1;
        if (!at('*')) {
            seq.push_back(run(!o_.literal_separator));
            return;
        }
        if (o_.double_star == DoubleStar::Anywhere) {
            ++i_;  // exactly two stars; a third starts over
            seq.push_back(run(true));
            if (at(slash)) ++i_;
            return;
        }
        while (at('*')) ++i_;
        // The loop above took every further star, so "***" is treated like "**". It is a whole
        // segment only with a slash or an edge of the sequence on both sides; in "a**" the left
        // side fails and it acts as one "*".
        bool at_start = first == seq_start;
        bool after_slash = first > 0 && p_[first - 1] == slash;
        bool at_end = i_ == p_.size() || (in_braces && (at(',') || at('}')));
        bool before_slash = at(slash);
        if (!(at_start || after_slash) || !(at_end || before_slash)) {
            seq.push_back(run(!o_.literal_separator));
            return;
        }
        if (at_start && !after_slash) {
            if (at_end) {
                seq.push_back(run(true));  // "**": everything
            } else {
                ++i_;  // "**/": no folders, or any run of them
                seq.push_back(alt({Seq{}, Seq{lit(slash)}, Seq{run(true), lit(slash)}}));
            }
            return;
        }
        if (!seq.empty() && seq.back().kind == Element::Kind::Lit && seq.back().ch == slash) seq.pop_back();
        if (at_end) {
            seq.push_back(lit(slash));  // "/**": anything below
            seq.push_back(run(true));
        } else {
            ++i_;  // "/**/": one slash, or any folders between two
            seq.push_back(alt({Seq{lit(slash)}, Seq{lit(slash), run(true), lit(slash)}}));
        }
    }

    // Reads a class whose "[" is already consumed and returns its index in the class list. A
    // backslash in it is an ordinary member.
    Result<int> klass() {
        Class k;
        if (at('!') || at('^')) {
            k.negated = true;
            ++i_;
        }
        bool first = true;
        for (;;) {
            if (i_ >= p_.size()) return err::fail("unclosed character class; missing ']'");
            Unit c = p_[i_];
            // In first place "]" is a member, so "[]a]" holds "]" and "a", and "[]" is unclosed.
            if (c == ']' && !first) {
                ++i_;
                break;
            }
            first = false;
            ++i_;
            // A "-" makes a range only if something other than "]" follows: "[a-z]" is one range,
            // "[a-]" holds "a" and "-".
            if (at('-') && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
                Unit hi = p_[i_ + 1];
                if (hi < c) return err::fail("invalid range; '" + utf8(c) + "' > '" + utf8(hi) + "'");
                i_ += 2;
                k.ranges.emplace_back(c, hi);
            } else {
                k.ranges.emplace_back(c, c);
            }
        }
        classes_.push_back(std::move(k));
        return static_cast<int>(classes_.size() - 1);
    }

    std::vector<Unit> p_;
    const Options& o_;
    std::vector<Class>& classes_;
    // Index of the next unread unit, shared by all nested calls.
    std::size_t i_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

// The automaton. States refer to each other by index, which stays valid while the vector grows.
// Char, Any and Class consume one unit and go on to `out`; Split consumes nothing and leads to
// both `out` and `out1`.
struct Pattern::Program {
    struct State {
        enum class Op { Char, Any, Class, Split, Match } op;
        Unit ch = 0;
        bool slash_ok = false;
        int cls = -1;
        int out = -1, out1 = -1;
    };
    std::vector<State> states;
    std::vector<Class> classes;
    int start = 0;
    bool bytes = false;
    bool literal_separator = true;

    int add(State s) {
        states.push_back(s);
        return static_cast<int>(states.size() - 1);
    }

    // Builds `seq` in front of the state `next`; returns its first state.
    int build(const Seq& seq, int next) {
        // Built back to front because an element needs its successor's index. For "ab" the match
        // state is 0, "b" becomes 1 leading to 0, and "a" becomes 2 leading to 1.
        for (auto it = seq.rbegin(); it != seq.rend(); ++it) next = build(*it, next);
        return next;
    }

    int build(const Element& e, int next) {
        using Op = State::Op;
        switch (e.kind) {
            case Element::Kind::Lit: return add({Op::Char, e.ch, false, -1, next, -1});
            case Element::Kind::Any: return add({Op::Any, 0, e.slash_ok, -1, next, -1});
            case Element::Kind::Class: return add({Op::Class, 0, false, e.cls, next, -1});
            case Element::Kind::Run: {
                // The split either enters the step or leaves for `next`, so a run may be empty.
                // The step leads back to the split, so the split is added first and its `out`
                // filled in afterwards.
                int split = add({Op::Split, 0, false, -1, -1, next});
                int step = add({Op::Any, 0, e.slash_ok, -1, split, -1});
                states[split].out = step;
                return split;
            }
            case Element::Kind::Alt: {
                // The last alternative needs no split; each earlier one gets a split choosing
                // between it and those after it. There must be at least one alternative, which the
                // parser ensures even for "{}". An empty one is simply `next`.
                int first = build(e.alts.back(), next);
                for (auto it = e.alts.rbegin() + 1; it != e.alts.rend(); ++it)
                    first = add({Op::Split, 0, false, -1, build(*it, next), first});
                return first;
            }
        }
        return next;
    }

    bool accepts(const State& s, Unit u) const {
        switch (s.op) {
            case State::Op::Char: return s.ch == u;
            case State::Op::Any: return s.slash_ok || u != slash;
            case State::Op::Class: {
                const Class& k = classes[s.cls];
                bool in = false;
                for (auto [lo, hi] : k.ranges) in = in || (u >= lo && u <= hi);
                // Under literal_separator "[!a]" refuses "/", while a plain class that contains
                // "/" still accepts it.
                if (k.negated) return !in && !(literal_separator && u == slash);
                return in;
            }
            default: return false;
        }
    }
};

Result<Pattern> Pattern::compile(std::string_view pattern, const Options& options) {
    auto program = std::make_shared<Program>();
    program->bytes = options.bytes;
    program->literal_separator = options.literal_separator;
    // The parser writes straight into the program's class list, so the indices in its elements
    // hold for the finished automaton.
    Parser parser(units(pattern, options.bytes), options, program->classes);
    auto seq = parser.parse();
    if (!seq) return err::fail("error parsing glob '" + std::string(pattern) + "': " + seq.error().message());
    // The match state comes first, since building needs a state to lead to.
    int match = program->add({Program::State::Op::Match});
    program->start = program->build(*seq, match);
    return Pattern(std::string(pattern), std::move(program));
}

// Keeps the set of states reachable after each unit, so the time grows with the text length times
// the number of states. The working sets are local and the shared program is only read.
bool Pattern::matches(std::string_view text) const {
    const Program& p = *program_;
    const auto n = p.states.size();
    std::vector<int> current, following, stack;
    current.reserve(n);
    following.reserve(n);
    std::vector<std::size_t> seen(n, 0);
    std::size_t generation = 0;
    // Adds a state to the set, following splits with an explicit stack instead of recursion. Only
    // states that consume a unit, and the match state, end up in the list, each at most once per
    // generation.
    auto add = [&](std::vector<int>& list, int s) {
        stack.push_back(s);
        while (!stack.empty()) {
            int t = stack.back();
            stack.pop_back();
            if (t < 0 || seen[t] == generation) continue;
            seen[t] = generation;
            const auto& st = p.states[t];
            if (st.op == Program::State::Op::Split) {
                stack.push_back(st.out1);
                stack.push_back(st.out);
            } else {
                list.push_back(t);
            }
        }
    };
    // Raising the generation forgets all marks without clearing the vector. It has to happen
    // before the first add: the marks start at 0, so at generation 0 every state would look
    // already added.
    ++generation;
    add(current, p.start);
    for (std::size_t i = 0; i < text.size();) {
        Unit u = next_unit(text, i, p.bytes);
        ++generation;
        following.clear();
        for (int s : current)
            if (p.accepts(p.states[s], u)) add(following, p.states[s].out);
        std::swap(current, following);
        // An empty set can never fill again, so the rest of the text need not be read.
        if (current.empty()) return false;
    }
    // The match state counts only after the last unit, as it accepts none itself; this makes the
    // whole text match. For "a*b" on "ab", the set after "a" holds the run's step and "b", and
    // after "b" also the match state.
    for (int s : current)
        if (p.states[s].op == Program::State::Op::Match) return true;
    return false;
}

// "a*b" becomes "a[*]b". A "]" outside a class is literal already, and a comma separates only
// within a group, which cannot open once "{" is wrapped.
std::string literal_pattern(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '{' || c == '}' || c == '\\') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace base::glob
