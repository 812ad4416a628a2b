// Inline parsing: code spans, raw HTML, autolinks, links and images, emphasis and the inline
// extensions, over a flat list of nodes that becomes the event stream.

#include "inline_parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/mem/chunk_memory.hpp"
#include "entities.hpp"
#include "scan.hpp"
#include "unicode_class.hpp"
#include "value_list.hpp"

namespace md_parser::detail {
namespace {

// The end of a list, or no such entry. Nodes and delimiters are linked by index and not by
// pointer, so the links stay right when the storage grows and moves.
constexpr std::uint32_t kNil = 0xFFFFFFFFu;

// The buffers of one leaf block grow with it: a long paragraph's grow in huge pages.
template <class T>
using Buffer = std::vector<T, base::mem::HugePageAllocator<T>>;

// Replacements of smart punctuation, by Node::smart.
constexpr std::string_view kSmartText[] = {"", "\u201C", "\u201D", "\u2018", "\u2019", "\u2026"};
// These values index kSmartText and must keep its order. Zero is left free to mean that a node
// shows its own source text.
enum : std::uint8_t { kLeftDouble = 1, kRightDouble = 2, kLeftSingle = 3, kRightSingle = 4, kEllipsis = 5 };

// The kinds given as plain text come first: whether a node is one is a single comparison.
enum class NodeKind : std::uint8_t {
    // The first three kinds come out as Text events, which is how unused delimiters and unmatched
    // brackets end up as literal characters.
    Text,     // content [a, b)
    // Matching eats the range from its inner side; a delimiter that is used up has a == b and
    // gives no event.
    Delim,    // remaining delimiter characters [a, b)
    Bracket,  // an opening "[" or "![" not (yet) matched
    // Text that differs from the source bytes it covers: a decoded character reference, an
    // ellipsis or dashes. The range still points at the original bytes.
    Owned,    // strings[payload]
    Code,     // strings[payload], range [a, b)
    Html,     // raw HTML, content [a, b)
    SoftBreak,
    HardBreak,
    Open,   // container start; pair = index of its Close
    Close,  // container end; pair = index of its Open
    FootnoteRef,
    InlineMath,
    DisplayMath,
    TaskMarker,
};

// Whether `s` holds a backslash or an ampersand: the bytes that unescaping may change. Sixteen
// bytes at a time where the text has as many, the last sixteen overlapping the ones before.
bool has_backslash_or_ampersand(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
#if defined(__SSE2__)
    // Shorter texts must go to the byte loop below, because a load of sixteen bytes would read
    // past their end.
    if (n >= 16) {
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i ampersand = _mm_set1_epi8('&');
        auto window = [&](std::size_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, backslash), _mm_cmpeq_epi8(x, ampersand))) != 0;
        };
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            if (window(i)) return true;
        }
        // With 20 bytes the loop tests 0 to 15 and stops at i = 16, and the last window then tests
        // 4 to 19. With 32 bytes i equals n and nothing is left to test.
        return i < n && window(n - 16);
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == '\\' || p[i] == '&') return true;
    }
    return false;
}

// One piece of the inline content. Reading order is given by prev and next alone: nodes inserted
// later lie at the end of the storage, so an index says nothing about position. Offsets a and b
// refer to the content's text, not to the source.
struct Node {
    std::size_t a = 0, b = 0;
    std::uint32_t prev = kNil, next = kNil;
    std::uint32_t pair = kNil;
    std::uint32_t payload = kNil;  // strings index, or links index for Open
    NodeKind kind = NodeKind::Text;
    TagKind tag = TagKind::Emphasis;
    bool checked = false;
    std::uint8_t smart = 0;  // a typographic replacement for a quote or dash node, see kSmartText
};

// What a Start event of a link or image needs. The strings are moved out when that event is given,
// so a link can be read only once.
struct LinkData {
    LinkType type;
    CowStr dest, title, id;
};

// An entry of the delimiter stack for one run of characters. count falls as the run is used up,
// while orig keeps the first length, which the matching rules need to the end.
struct Delim {
    std::uint32_t node;
    char c;
    bool can_open, can_close;
    std::size_t count, orig;
    std::uint32_t prev = kNil, next = kNil;
};

// One unescaped "$" found by prepare_math(). next_same is an index into dollars_ for the one that
// may close it, or kNil.
struct Dollar {
    std::size_t pos;
    std::uint32_t next_same;
};

// A "$" that no later "$" has closed yet, at its brace depth and group.
struct WaitingDollar {
    std::uint32_t index;
    std::size_t depth;
    std::uint8_t group;
};

// An opening bracket still waiting for its "]". active turns false once a link has been completed
// after it, because a link may not contain another link.
struct BracketEntry {
    std::uint32_t node;
    bool image;
    bool active;
    bool wiki = false;
    std::uint32_t wiki_link = 0xFFFFFFFFu;  // links index of a wiki link with a text part
    std::uint32_t delim_bottom;             // last delimiter when pushed
    std::size_t text_start;                 // content offset after the bracket
};

// Parses one content at a time in a fixed order: reset(), then run(), then next() until it answers
// null. run() scans the text once into a node list. A "]" settles its bracket at once together
// with the emphasis inside it, and the remaining emphasis is matched at the end. Nodes hold
// offsets and borrowed text, so the context, the content and the source must stay alive until the
// last event is read. The buffers are reused between contents, so starting a new one discards the
// old.
class InlineParser {
public:
    void reset(const InlineContext& ctx, const Content& content) {
        ctx_ = &ctx;
        cp_ = &content;
        t_ = content.text();
        // Content that is a slice of the source maps an offset by adding its start.
        const bool slice = !t_.empty() && in_source(t_);
        // A set slice_ pointer is the sign for the fast paths in text_of(), range_of(),
        // set_text_of() and next(): text can then be borrowed and ranges found by one addition.
        slice_ = slice ? t_.data() : nullptr;
        slice_start_ = slice ? static_cast<std::size_t>(t_.data() - ctx.source.data()) : 0;
        nodes_.clear();
        head_ = tail_ = kNil;
        strings_.clear();
        links_.clear();
        delims_.clear();
        delim_head_ = delim_tail_ = kNil;
        brackets_.clear();
        inactive_below_ = 0;
        html_end_misses_ = HtmlEndMisses{};
        // With all bits cleared, the old positions in last_backtick_ count as unset, so that array
        // need not be wiped.
        backtick_runs_seen_ = 0;
        backticks_scanned_ = false;
        // The dollar lists are not cleared here; prepare_math() does so when the first "$" asks
        // for them, and texts without math pay nothing.
        math_ready_ = false;
        last_pair_ = kUnknown;
        // judged_ and first_marked_ are left alone on purpose: plain() sets them before reset(),
        // and run() still wants to use them.
        prepare(ctx.options);
    }

    // Whether `text` holds no byte that may begin inline syntax: it is then one text run.
    // The first marked byte is remembered: the run over the same text starts its scan there.
    bool plain(const Options& options, std::string_view text) {
        prepare(options);
        first_marked_ = skip_to_marked(text, 0, special_);
        // Remembers which text the position belongs to, so that run() does not apply it to another
        // one.
        judged_ = text;
        return first_marked_ == text.size();
    }

    // Marks the bytes that may begin inline syntax under `options`.
    void prepare(const Options& options) {
        // The table depends on the options alone, so blocks parsed under the same options share
        // it.
        if (options_ready_ && options == prepared_for_) return;
        options_ready_ = true;
        prepared_for_ = options;
        special_.fill(false);
        // These bytes are marked under all options. A byte left out of the table is stepped over
        // by skip_to_marked(), so a new case in scan() has no effect until its byte is marked here
        // as well.
        for (char ch : std::string_view("\n\\`*_[]!<&")) special_[static_cast<unsigned char>(ch)] = true;
        const Options& o = options;
        // One "~" may mean subscript and one or two may mean strikethrough, so either option marks
        // the byte; delimiter_flags() later refuses the lengths that are not enabled.
        if (o.contains(Option::Strikethrough) || o.contains(Option::Subscript)) special_['~'] = true;
        if (o.contains(Option::Superscript)) special_['^'] = true;
        if (o.contains(Option::Math)) special_['$'] = true;
        if (o.contains(Option::SmartPunctuation)) {
            for (char ch : std::string_view(".-\"'")) special_[static_cast<unsigned char>(ch)] = true;
        }
    }

    void run(bool task_marker) {
        std::size_t pos = 0;
        // A marker counts only at the very start, followed by whitespace or the end of the text.
        // For "[x] done" the node covers [0, 3), the blank is skipped and the text run begins at
        // 4.
        if (task_marker && t_.size() >= 3 && t_[0] == '[' && t_[2] == ']' &&
            (t_[1] == ' ' || t_[1] == 'x' || t_[1] == 'X') && (t_.size() == 3 || is_ascii_ws(t_[3]))) {
            std::uint32_t n = append(NodeKind::TaskMarker, 0, 3);
            nodes_[n].checked = t_[1] != ' ';
            pos = 3;
            while (pos < t_.size() && is_space_or_tab(t_[pos])) ++pos;
        }
        // The bytes before the first marked one, found by plain(), hold no syntax.
        const bool judged = judged_.data() == t_.data() && judged_.size() == t_.size();
        // The skipped bytes still belong to the first text run, as text_start stays at pos. After
        // a task marker first_marked_ is 0, the marker's own bracket, so the larger pos wins.
        scan(pos, judged ? std::max(pos, first_marked_) : pos);
        // Forgotten after one use: the text is recognised by address and size only, and a later
        // text could lie at the same address.
        judged_ = {};
        // By now the delimiters within links are gone from the stack, so this matches the ones
        // outside them.
        process_emphasis(kNil);
        cursor_ = head_;
    }

private:
    // ---- node list ----
    // A node at the end. Made where it is called, mostly in the scan: as a call of its own it
    // saved and restored registers that the scan holds anyway.
    [[gnu::always_inline]] std::uint32_t append(NodeKind kind, std::size_t a, std::size_t b) {
        auto idx = static_cast<std::uint32_t>(nodes_.size());
        // Filled where it lies: a node copied in right after its fields were written stalls
        // on the copy's wide reads.
        Node& n = nodes_.emplace_back();
        n.kind = kind;
        n.a = a;
        n.b = b;
        n.prev = tail_;
        if (tail_ != kNil) {
            nodes_[tail_].next = idx;
        } else {
            head_ = idx;
        }
        tail_ = idx;
        return idx;
    }

    // Puts a node behind `at` in reading order, whereas its storage is still at the end of nodes_.
    std::uint32_t insert_after(std::uint32_t at, NodeKind kind, std::size_t a, std::size_t b) {
        auto idx = static_cast<std::uint32_t>(nodes_.size());
        // Read before the node is added, since growing the storage may move the entry at `at`.
        const std::uint32_t next = nodes_[at].next;
        Node& n = nodes_.emplace_back();
        n.kind = kind;
        n.a = a;
        n.b = b;
        n.prev = at;
        n.next = next;
        if (nodes_[idx].next != kNil) {
            nodes_[nodes_[idx].next].prev = idx;
        } else {
            tail_ = idx;
        }
        nodes_[at].next = idx;
        return idx;
    }

    std::uint32_t insert_before(std::uint32_t at, NodeKind kind, std::size_t a, std::size_t b) {
        std::uint32_t prev = nodes_[at].prev;
        // With a node before it, the insertion is the same as one after that node. Only a new
        // first node needs the code below, which moves head_.
        if (prev != kNil) return insert_after(prev, kind, a, b);
        auto idx = static_cast<std::uint32_t>(nodes_.size());
        Node& n = nodes_.emplace_back();
        n.kind = kind;
        n.a = a;
        n.b = b;
        n.next = at;
        nodes_[at].prev = idx;
        head_ = idx;
        return idx;
    }

    void flush_text(std::size_t from, std::size_t to) {
        // Callers flush without checking, so an empty run, as between two adjacent delimiters, has
        // to be dropped here.
        if (to > from) append(NodeKind::Text, from, to);
    }

    std::uint32_t add_string(CowStr s) {
        strings_.push_back(std::move(s));
        return static_cast<std::uint32_t>(strings_.size() - 1);
    }

    // ---- scanning ----
    // Scans from `pos` on; the text run begins at `text_start`.
    void scan(std::size_t text_start, std::size_t pos) {
        // Throughout the loop, [text_start, pos) is text that has been read but is in no node yet.
        // A case that makes a node flushes this run first and then moves text_start behind the
        // node; a case that finds no syntax only moves pos, and the bytes stay in the run.
        const std::size_t n = t_.size();
        while (pos < n) {
            pos = skip_to_marked(t_, pos, special_);
            if (pos >= n) break;
            auto ch = static_cast<unsigned char>(t_[pos]);
            switch (ch) {
                case '\n': {
                    // For "a", two spaces and a newline, sp goes back from 3 to 1, so trailing is
                    // 2 and the result is a hard break over [1, 4). Tabs before those spaces are
                    // cut from the text as well but do not count towards the two.
                    std::size_t sp = pos;
                    while (sp > text_start && t_[sp - 1] == ' ') --sp;
                    std::size_t trailing = pos - sp;
                    std::size_t text_end = sp;
                    while (text_end > text_start && t_[text_end - 1] == '\t') --text_end;
                    flush_text(text_start, text_end);
                    append(trailing >= 2 ? NodeKind::HardBreak : NodeKind::SoftBreak, text_end, pos + 1);
                    ++pos;
                    while (pos < n && is_space_or_tab(t_[pos])) ++pos;
                    // Leading blanks of the next line have been passed over, so they appear
                    // neither in the text nor in the break.
                    text_start = pos;
                    break;
                }
                case '\\':
                    if (pos + 1 < n && t_[pos + 1] == '\n') {
                        flush_text(text_start, pos);
                        append(NodeKind::HardBreak, pos, pos + 2);
                        pos += 2;
                        while (pos < n && is_space_or_tab(t_[pos])) ++pos;
                        text_start = pos;
                    } else if (pos + 1 < n && is_ascii_punct(static_cast<unsigned char>(t_[pos + 1]))) {
                        flush_text(text_start, pos);
                        // The run restarts at the escaped character, which leaves out the
                        // backslash, and pos moves beyond it so that it is not read as syntax. In
                        // "a\*b" the texts are "a" and "*b".
                        text_start = pos + 1;
                        pos += 2;
                    } else {
                        ++pos;
                    }
                    break;
                case '`': {
                    std::size_t run = count_run(pos, '`');
                    std::size_t close = find_backtick_closer(pos + run, run);
                    if (close == std::string_view::npos) {
                        // The whole run becomes text. Going on by a single backtick would let a
                        // shorter part of the run open a code span.
                        pos += run;
                        break;
                    }
                    flush_text(text_start, pos);
                    add_code(pos, run, close);
                    pos = close + run;
                    text_start = pos;
                    break;
                }
                case '*':
                case '_':
                case '~':
                case '^': {
                    std::size_t run = count_run(pos, static_cast<char>(ch));
                    bool can_open = false, can_close = false;
                    // When the run can neither open nor close, nothing is flushed and its
                    // characters remain in the current text.
                    if (delimiter_flags(pos, run, static_cast<char>(ch), can_open, can_close)) {
                        flush_text(text_start, pos);
                        std::uint32_t node = append(NodeKind::Delim, pos, pos + run);
                        push_delim(node, static_cast<char>(ch), run, can_open, can_close);
                        text_start = pos + run;
                    }
                    pos += run;
                    break;
                }
                case '[':
                    if (ctx_->options.contains(Option::WikiLinks) && pos + 1 < n && t_[pos + 1] == '[') {
                        // On success the text before the link has been flushed by the callee; on
                        // failure nothing was changed, and the bracket is handled as an ordinary
                        // one.
                        std::size_t end = try_wiki_link(pos, text_start, false);
                        if (end != std::string_view::npos) {
                            pos = end;
                            text_start = pos;
                            break;
                        }
                    }
                    flush_text(text_start, pos);
                    push_bracket(pos, false);
                    ++pos;
                    text_start = pos;
                    break;
                case '!':
                    if (ctx_->options.contains(Option::WikiLinks) && pos + 2 < n && t_[pos + 1] == '[' &&
                        t_[pos + 2] == '[') {
                        std::size_t end = try_wiki_link(pos, text_start, true);
                        if (end != std::string_view::npos) {
                            pos = end;
                            text_start = pos;
                            break;
                        }
                    }
                    if (pos + 1 < n && t_[pos + 1] == '[') {
                        flush_text(text_start, pos);
                        push_bracket(pos, true);
                        pos += 2;
                        text_start = pos;
                    } else {
                        ++pos;
                    }
                    break;
                case ']': {
                    // The text must be in the list before close_bracket() appends the Close node,
                    // or it would land after the link.
                    flush_text(text_start, pos);
                    std::size_t end = close_bracket(pos);
                    if (end == std::string_view::npos) {
                        // The "]" that closed nothing becomes the first byte of the next text run.
                        text_start = pos;
                        ++pos;
                    } else {
                        pos = end;
                        text_start = pos;
                    }
                    break;
                }
                case '<': {
                    bool email = false;
                    // Autolinks are tried before raw HTML, and a "<" that starts neither stays in
                    // the text.
                    std::size_t end = scan_autolink(t_, pos, email);
                    if (end != std::string_view::npos) {
                        flush_text(text_start, pos);
                        add_autolink(pos, end, email);
                        pos = end;
                        text_start = pos;
                        break;
                    }
                    std::size_t len = scan_inline_html(t_, pos, html_end_misses_);
                    if (len > 0) {
                        flush_text(text_start, pos);
                        append(NodeKind::Html, pos, pos + len);
                        pos += len;
                        text_start = pos;
                        break;
                    }
                    ++pos;
                    break;
                }
                case '&': {
                    std::string decoded;
                    std::size_t len = scan_entity(t_.substr(pos), decoded);
                    if (len > 0) {
                        flush_text(text_start, pos);
                        // The decoded character sits in a node of its own and is not scanned
                        // again, so a reference that yields "*" cannot open emphasis.
                        std::uint32_t node = append(NodeKind::Owned, pos, pos + len);
                        nodes_[node].payload = add_string(CowStr::owned(decoded));
                        pos += len;
                        text_start = pos;
                    } else {
                        ++pos;
                    }
                    break;
                }
                case '"':
                case '\'': {
                    bool can_open = false, can_close = false;
                    quote_flags(pos, can_open, can_close);
                    flush_text(text_start, pos);
                    std::uint32_t node = append(NodeKind::Delim, pos, pos + 1);
                    // What a quote becomes if matching changes nothing: an unpaired double quote
                    // opens, and an unpaired single quote is an apostrophe.
                    nodes_[node].smart = ch == '"' ? kLeftDouble : kRightSingle;
                    push_delim(node, static_cast<char>(ch), 1, can_open, can_close);
                    ++pos;
                    text_start = pos;
                    break;
                }
                case '.':
                    // Takes exactly three dots and then scans on, so four dots give an ellipsis
                    // and a full stop.
                    if (pos + 2 < n && t_[pos + 1] == '.' && t_[pos + 2] == '.') {
                        flush_text(text_start, pos);
                        std::uint32_t node = append(NodeKind::Owned, pos, pos + 3);
                        nodes_[node].payload = add_string(CowStr(kSmartText[kEllipsis]));
                        pos += 3;
                        text_start = pos;
                    } else {
                        ++pos;
                    }
                    break;
                case '-': {
                    std::size_t run = count_run(pos, '-');
                    // A single hyphen remains in the text run, because text_start does not move
                    // for it.
                    if (run >= 2) {
                        flush_text(text_start, pos);
                        std::uint32_t node = append(NodeKind::Owned, pos, pos + run);
                        nodes_[node].payload = add_string(CowStr::owned(dashes(run)));
                        text_start = pos + run;
                    }
                    pos += run;
                    break;
                }
                case '$': {
                    std::size_t end = try_math(pos, text_start);
                    if (end != std::string_view::npos) {
                        pos = end;
                        text_start = pos;
                    } else {
                        ++pos;
                    }
                    break;
                }
                default: ++pos; break;
            }
        }
        flush_text(text_start, n);
    }

    std::size_t count_run(std::size_t pos, char ch) const {
        std::size_t e = pos;
        while (e < t_.size() && t_[e] == ch) ++e;
        return e - pos;
    }

    // Em dashes first, then en dashes, so that a run of hyphens is used up evenly.
    static std::string dashes(std::size_t run) {
        // By length: 4 gives two en dashes, 5 one em and one en, 6 two em, and 7 one em and two en
        // (3 + 2 + 2). The last branch subtracts 4 from an unsigned number, so run must be at
        // least 2, which the caller ensures.
        std::size_t em = 0, en = 0;
        if (run % 3 == 0) {
            em = run / 3;
        } else if (run % 2 == 0) {
            en = run / 2;
        } else if (run % 3 == 2) {
            en = 1;
            em = (run - 2) / 3;
        } else {
            en = 2;
            em = (run - 4) / 3;
        }
        std::string out;
        for (std::size_t i = 0; i < em; ++i) out += "\u2014";
        for (std::size_t i = 0; i < en; ++i) out += "\u2013";
        return out;
    }

    void quote_flags(std::size_t pos, bool& can_open, bool& can_close) const {
        const FlankClass before = flank_before(t_, pos), after = flank_at(t_, pos + 1);
        bool before_ws = before.space, after_ws = after.space;
        bool before_p = before.punct, after_p = after.punct;
        bool left = !after_ws && (!after_p || before_ws || before_p);
        bool right = !before_ws && (!before_p || after_ws || after_p);
        // A single quote right after a closing bracket or parenthesis never opens (as in "[a]'s").
        bool after_closer = t_[pos] == '\'' && pos > 0 && (t_[pos - 1] == ']' || t_[pos - 1] == ')');
        // A quote between two letters flanks both ways. It is kept from opening and may only
        // close, which turns the one in "don't" into an apostrophe and not into an opening quote.
        can_open = left && !right && !after_closer;
        can_close = right;
    }

    // Finds the next run of exactly `run` backticks from `from` on and answers its start, or npos.
    // What it learns on the way is kept, so that many unclosed runs do not each scan the text to
    // its end.
    std::size_t find_backtick_closer(std::size_t from, std::size_t run) {
        // Once a search has reached the end, the last position of each length below 64 is known.
        // In "``a`b" the first search notes length 1 at offset 3 and fails; the run at 3 then asks
        // from 4 on, and 3 < 4 answers npos without a scan. Longer runs are not recorded and are
        // searched for each time.
        if (backticks_scanned_ && run < last_backtick_.size() &&
            ((backtick_runs_seen_ >> run & 1) == 0 || last_backtick_[run] < from))
            return std::string_view::npos;
        std::size_t i = from;
        while (i < t_.size()) {
            const void* hit = std::memchr(t_.data() + i, '`', t_.size() - i);
            if (hit == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data());
            std::size_t r = count_run(i, '`');
            if (r < last_backtick_.size()) {
                last_backtick_[r] = i;
                backtick_runs_seen_ |= std::uint64_t{1} << r;
            }
            // Only an equal length closes. Other runs are jumped over whole, so that no part of
            // them is counted as a run.
            if (r == run) return i;
            i += r;
        }
        // Set only when the end was reached: after an early return the later runs are not recorded
        // yet.
        backticks_scanned_ = true;
        return std::string_view::npos;
    }

    void add_code(std::size_t pos, std::size_t run, std::size_t close) {
        std::size_t a = pos + run;
        std::size_t b = close;
        std::string_view inner = t_.substr(a, b - a);
        bool has_newline = inner.find('\n') != std::string_view::npos;
        // One blank or newline is taken off each end, but only if both ends have one and something
        // else lies between. "` a `" gives "a", while a span holding nothing but blanks keeps them
        // all.
        bool strip = inner.size() >= 2 && (inner.front() == ' ' || inner.front() == '\n') &&
                     (inner.back() == ' ' || inner.back() == '\n') &&
                     inner.find_first_not_of(" \n") != std::string_view::npos;
        if (strip) {
            ++a;
            --b;
        }
        // The node's range includes the backticks; the text shown is in the payload.
        std::uint32_t node = append(NodeKind::Code, pos, close + run);
        // Newlines turn into spaces, which needs a copy of the text. Without one the text can be
        // borrowed.
        if (has_newline) {
            std::string s(t_.substr(a, b - a));
            for (char& ch : s) {
                if (ch == '\n') ch = ' ';
            }
            nodes_[node].payload = add_string(CowStr::owned(s));
        } else {
            nodes_[node].payload = add_string(text_of(a, b));
        }
    }

    // `end` lies just behind the ">", so the address is [pos + 1, end - 1). It serves both as
    // destination and as visible text, with no escapes resolved, because text_of() takes the bytes
    // as they are.
    void add_autolink(std::size_t pos, std::size_t end, bool email) {
        LinkData link;
        link.type = email ? LinkType::Email : LinkType::Autolink;
        link.dest = text_of(pos + 1, end - 1);
        std::uint32_t open = append(NodeKind::Open, pos, pos + 1);
        nodes_[open].tag = TagKind::Link;
        nodes_[open].payload = add_link(std::move(link));
        append(NodeKind::Text, pos + 1, end - 1);
        std::uint32_t close = append(NodeKind::Close, end - 1, end);
        nodes_[close].tag = TagKind::Link;
        pair(open, close);
    }

    std::uint32_t add_link(LinkData link) {
        links_.push_back(std::move(link));
        return static_cast<std::uint32_t>(links_.size() - 1);
    }

    // Both directions are needed: the Start event reads its end from the Close node, and the End
    // event reads its start from the Open node.
    void pair(std::uint32_t open, std::uint32_t close) {
        nodes_[open].pair = close;
        nodes_[close].pair = open;
    }

    // ---- delimiters ----
    bool delimiter_flags(std::size_t pos, std::size_t run, char ch, bool& can_open, bool& can_close) const {
        // Applies the length rules of the character first and then derives from its neighbours
        // whether the run may open, close or both. False means that the run is plain text.
        const Options& o = ctx_->options;
        if (ch == '~') {
            if (run > 2) return false;
            if (run == 1 && !o.contains(Option::Subscript) && !o.contains(Option::Strikethrough)) return false;
            if (run == 2 && !o.contains(Option::Strikethrough)) return false;
        }
        if (ch == '^' && run != 1) return false;
        const FlankClass before = flank_before(t_, pos), after = flank_at(t_, pos + run);
        bool before_ws = before.space;
        bool after_ws = after.space;
        bool before_p = before.punct;
        bool after_p = after.punct;
        bool left = !after_ws && (!after_p || before_ws || before_p);
        bool right = !before_ws && (!before_p || after_ws || after_p);
        if (ch == '*') {
            can_open = left;
            can_close = right;
        } else if (ch == '~' && run == 2) {
            // A double tilde asks only for a neighbour that is no whitespace, so unlike "_" it
            // also works inside a word.
            can_open = !after_ws;
            can_close = !before_ws;
        } else {
            // For "_", "^" and a single "~" a run that flanks both ways opens only after
            // punctuation and closes only before it. In "a_b" neither holds, so the underscore
            // stays text.
            can_open = left && (!right || before_p);
            can_close = right && (!left || after_p);
        }
        return can_open || can_close;
    }

    void push_delim(std::uint32_t node, char ch, std::size_t run, bool can_open, bool can_close) {
        auto idx = static_cast<std::uint32_t>(delims_.size());
        // The first `run` is what remains, the second the original length; they start equal.
        delims_.emplace_back(node, ch, can_open, can_close, run, run, delim_tail_, kNil);
        if (delim_tail_ != kNil) {
            delims_[delim_tail_].next = idx;
        } else {
            delim_head_ = idx;
        }
        delim_tail_ = idx;
    }

    // Only unlinks: the entry keeps its place and its own links in delims_, so indices held
    // elsewhere remain valid. The node it refers to stays in the node list and shows whatever
    // characters remain.
    void remove_delim(std::uint32_t d) {
        Delim& x = delims_[d];
        if (x.prev != kNil) {
            delims_[x.prev].next = x.next;
        } else {
            delim_head_ = x.next;
        }
        if (x.next != kNil) {
            delims_[x.next].prev = x.prev;
        } else {
            delim_tail_ = x.prev;
        }
    }

    // One slot for each character, ability to open, and original length modulo 3, the properties
    // of a closer that decide which openers it may take. Six characters times 2 times 3 make 36
    // values; the highest is (5 * 2 + 1) * 3 + 2 = 35, which must fit openers_bottom.
    static std::size_t bottom_key(const Delim& d) {
        std::size_t ci = d.c == '*' ? 0 : d.c == '_' ? 1 : d.c == '~' ? 2 : d.c == '^' ? 3 : d.c == '"' ? 4 : 5;
        return (ci * 2 + (d.can_open ? 1 : 0)) * 3 + d.orig % 3;
    }

    // Matches the delimiters above `stack_bottom`. Most texts and link texts have none: that is
    // told in place, without the call.
    void process_emphasis(std::uint32_t stack_bottom) {
        const std::uint32_t closer = stack_bottom == kNil ? first_delim() : delims_[stack_bottom].next;
        if (closer != kNil) match_delimiters(stack_bottom, closer);
    }

    // The delimiters from `closer`, the first above `stack_bottom`, on.
    [[gnu::noinline]] void match_delimiters(std::uint32_t stack_bottom, std::uint32_t closer) {
        // For each kind of closer, the delimiter down to which a search has already failed. A
        // later closer of the same kind stops there, which keeps long rows of unmatched delimiters
        // from costing quadratic time.
        std::array<std::uint32_t, 36> openers_bottom;
        openers_bottom.fill(stack_bottom);
        while (closer != kNil) {
            Delim& cl = delims_[closer];
            if (!cl.can_close) {
                closer = cl.next;
                continue;
            }
            std::size_t key = bottom_key(cl);
            std::uint32_t opener = cl.prev;
            bool found = false;
            // Quotes only choose their glyphs. They make no Open or Close nodes, and the
            // delimiters between a pair stay on the stack, so emphasis can still begin inside the
            // quotes and end outside.
            if (cl.c == '"' || cl.c == '\'') {
                while (opener != kNil && opener != stack_bottom && opener != openers_bottom[key]) {
                    if (delims_[opener].c == cl.c && delims_[opener].can_open) {
                        found = true;
                        break;
                    }
                    opener = delims_[opener].prev;
                }
                bool single = cl.c == '\'';
                nodes_[cl.node].smart = single ? kRightSingle : kRightDouble;
                std::uint32_t next = cl.next;
                if (found) {
                    nodes_[delims_[opener].node].smart = single ? kLeftSingle : kLeftDouble;
                    remove_delim(opener);
                } else {
                    openers_bottom[key] = cl.prev;
                }
                if (found || !cl.can_open) remove_delim(closer);
                closer = next;
                continue;
            }
            while (opener != kNil && opener != stack_bottom && opener != openers_bottom[key]) {
                const Delim& op = delims_[opener];
                if (op.c == cl.c && op.can_open) {
                    if (cl.c == '*' || cl.c == '_') {
                        // If either run can both open and close, lengths that add up to a multiple
                        // of 3 do not match, unless both are such multiples. In "*foo**bar*" the
                        // middle run is refused for the first one (1 + 2 = 3) and again for the
                        // last, so the outer pair encloses "foo**bar".
                        bool odd = (cl.can_open || op.can_close) && (op.orig + cl.orig) % 3 == 0 &&
                                   !(op.orig % 3 == 0 && cl.orig % 3 == 0);
                        if (!odd) {
                            found = true;
                            break;
                        }
                    } else if (op.count == cl.count) {
                        found = true;
                        break;
                    }
                }
                opener = op.prev;
            }
            if (!found) {
                std::uint32_t next = cl.next;
                // Nothing between here and the old bottom suits this kind, so the next closer of
                // the kind need not look there again.
                openers_bottom[key] = cl.prev;
                // It has failed as a closer, but if it can also open it must stay for the closers
                // that follow.
                if (!cl.can_open) remove_delim(closer);
                closer = next;
                continue;
            }
            Delim& op = delims_[opener];
            std::size_t use;
            TagKind tag;
            if (cl.c == '*' || cl.c == '_') {
                // In "***a***" the first round takes two from each side and makes the inner
                // strong. One is left on each side, and the next round with the same closer makes
                // the emphasis around it.
                use = cl.count >= 2 && op.count >= 2 ? 2 : 1;
                tag = use == 2 ? TagKind::Strong : TagKind::Emphasis;
            } else if (cl.c == '~') {
                use = cl.count;
                // A single tilde is subscript where that option is on; with strikethrough alone it
                // strikes through, as two do.
                tag =
                    use == 1 && ctx_->options.contains(Option::Subscript) ? TagKind::Subscript : TagKind::Strikethrough;
            } else {
                use = 1;
                tag = TagKind::Superscript;
            }
            Node& on = nodes_[op.node];
            Node& cn = nodes_[cl.node];
            // The opener gives characters from its right end and the closer from its left, so what
            // remains lies outside the new pair.
            on.b -= use;
            cn.a += use;
            op.count -= use;
            cl.count -= use;
            // Copied out because insert_after() adds a node, which may move the storage and leave
            // `on` and `cn` dangling.
            std::size_t open_a = on.b;
            std::size_t close_b = cn.a;
            // Placed next to the opener's node, before any Open node inserted earlier, so pairs
            // made later enclose those made first.
            std::uint32_t open_node = insert_after(op.node, NodeKind::Open, open_a, open_a + use);
            std::uint32_t close_node = insert_before(cl.node, NodeKind::Close, close_b - use, close_b);
            nodes_[open_node].tag = tag;
            nodes_[close_node].tag = tag;
            pair(open_node, close_node);
            // delimiters between opener and closer are gone
            std::uint32_t d = delims_[opener].next;
            // Whatever lies between can no longer match, since its pair would cross this one. The
            // nodes stay as text.
            while (d != closer) {
                std::uint32_t nx = delims_[d].next;
                remove_delim(d);
                d = nx;
            }
            if (delims_[opener].count == 0) remove_delim(opener);
            // A closer with characters left is not advanced, so the loop tries it again on openers
            // further out.
            if (delims_[closer].count == 0) {
                std::uint32_t next = delims_[closer].next;
                remove_delim(closer);
                closer = next;
            }
        }
        // drop what is left above the bottom
        std::uint32_t d = stack_bottom == kNil ? first_delim() : delims_[stack_bottom].next;
        while (d != kNil) {
            std::uint32_t nx = delims_[d].next;
            remove_delim(d);
            d = nx;
        }
    }

    std::uint32_t first_delim() const { return delim_head_; }

    // ---- brackets and links ----
    void push_bracket(std::size_t pos, bool image) {
        std::uint32_t node = append(NodeKind::Bracket, pos, pos + (image ? 2 : 1));
        // Recording delim_tail_ marks which delimiters belong to the bracket's text: those pushed
        // after it.
        brackets_.emplace_back(node, image, true, false, kNil, delim_tail_, pos + (image ? 2 : 1));
    }

    // Offsets into the content's text. Angle brackets around the destination and the quotes around
    // the title are left out of the ranges.
    struct InlineLink {
        std::size_t end = 0;
        std::size_t dest_a = 0, dest_b = 0, title_a = 0, title_b = 0;
        bool has_title = false;
    };

    // Reads "(destination "title")" from the "(" at p without changing any state, so a failure
    // costs nothing. For the text (/u "t") with p = 0, the destination is [1, 3), the title [5, 6)
    // and end is 8.
    bool parse_inline_link(std::size_t p, InlineLink& out) const {
        // p at '('
        std::size_t i = p + 1;
        auto skip_ws = [&](std::size_t k) {
            while (k < t_.size() && (is_space_or_tab(t_[k]) || t_[k] == '\n')) ++k;
            return k;
        };
        i = skip_ws(i);
        if (i >= t_.size()) return false;
        // Empty parentheses are a valid link with an empty destination.
        if (t_[i] == ')') {
            out.end = i + 1;
            out.dest_a = out.dest_b = i;
            return true;
        }
        bool angle = false;
        std::size_t de = scan_link_destination(t_, i, angle);
        if (de == std::string_view::npos) return false;
        out.dest_a = angle ? i + 1 : i;
        out.dest_b = angle ? de - 1 : de;
        std::size_t j = skip_ws(de);
        // Requiring j > de means that whitespace must separate the title from the destination. If
        // no title can be read, j stays on the quote and the check for ")" below rejects the
        // whole.
        if (j < t_.size() && j > de && (t_[j] == '"' || t_[j] == '\'' || t_[j] == '(')) {
            std::size_t te = scan_link_title(t_, j);
            if (te != std::string_view::npos) {
                out.has_title = true;
                out.title_a = j + 1;
                out.title_b = te - 1;
                j = skip_ws(te);
            }
        }
        if (j >= t_.size() || t_[j] != ')') return false;
        out.end = j + 1;
        return true;
    }

    // [a, b) with escapes and character references resolved, borrowed from the source when they
    // change nothing.
    CowStr cow(std::size_t a, std::size_t b) const {
        std::string_view raw = t_.substr(a, b - a);
        if (has_backslash_or_ampersand(raw)) {
            bool changed = false;
            std::string un = unescape(raw, changed);
            // Finding a backslash or an ampersand does not prove a change, as with a backslash
            // before a letter, so only a text that did change is copied.
            if (changed) return CowStr::owned(un);
        }
        return text_of(a, b);
    }

    const ReferenceDefinition* lookup(std::string_view label) const {
        // Without definitions there is no point in normalizing the label, which builds a string.
        if (ctx_->tree->reference_index.empty()) return nullptr;
        std::string key = normalize_label(label);
        if (key.empty()) return nullptr;
        auto it = ctx_->tree->reference_index.find(key);
        if (it == ctx_->tree->reference_index.end()) return nullptr;
        return &ctx_->tree->references[it->second];
    }

    // Whether "[label]" at `pos` names a link reference definition.
    bool defined_reference_at(std::size_t pos) const {
        if (pos >= t_.size() || t_[pos] != '[') return false;
        std::size_t end = scan_link_label(t_, pos);
        // The label scan ends behind the "]", hence the 2 taken off the length: for "[ab]" at 0,
        // end is 4 and the label has 2 bytes.
        return end != std::string_view::npos && lookup(t_.substr(pos + 1, end - pos - 2)) != nullptr;
    }

    // Handles "]" at pos; returns the position after the link, or npos when it stays text.
    std::size_t close_bracket(std::size_t pos) {
        if (brackets_.empty()) return std::string_view::npos;
        // Copied, as the entry is popped below while its values are still needed.
        const BracketEntry opener = brackets_.back();
        if (opener.wiki) [[unlikely]]
            return close_wiki_bracket(opener, pos);
        // A link has already closed inside this bracket, so it can only be text. Popping it lets
        // the next "]" go to the bracket further out.
        if (!opener.active) {
            pop_bracket();
            nodes_[opener.node].kind = NodeKind::Text;
            return std::string_view::npos;
        }
        const std::size_t after = pos + 1;
        InlineLink il;
        // The inline form is tried first, so "(...)" directly after the bracket wins over a
        // reference with the same text.
        const bool inline_link = after < t_.size() && t_[after] == '(' && parse_inline_link(after, il);
        // A footnote reference, unless an inline link or a defined full reference follows.
        if (!inline_link && ctx_->options.footnotes() && pos - opener.text_start > 1 && t_[opener.text_start] == '^') {
            const std::size_t footnote_end = close_footnote_ref(opener, pos);
            if (footnote_end != std::string_view::npos) return footnote_end;
        }
        LinkData link;
        std::size_t end = std::string_view::npos;
        if (inline_link) {
            link.type = LinkType::Inline;
            link.dest = cow(il.dest_a, il.dest_b);
            if (il.has_title) link.title = cow(il.title_a, il.title_b);
            end = il.end;
        } else {
            end = reference_link(opener, pos, link);
        }
        if (end == std::string_view::npos) {
            // The bracket is given up, but its delimiters stay on the stack: emphasis may then run
            // across the literal brackets.
            pop_bracket();
            nodes_[opener.node].kind = NodeKind::Text;
            return std::string_view::npos;
        }
        pop_bracket();
        TagKind tag = opener.image ? TagKind::Image : TagKind::Link;
        std::uint32_t payload = add_link(std::move(link));
        // The bracket's node becomes the start of the link where it stands, so everything scanned
        // since is already inside.
        nodes_[opener.node].kind = NodeKind::Open;
        nodes_[opener.node].tag = tag;
        nodes_[opener.node].payload = payload;
        std::uint32_t close = append(NodeKind::Close, pos, end);
        nodes_[close].tag = tag;
        pair(opener.node, close);
        // Emphasis within the link is settled now, down to the delimiter that was last when the
        // bracket opened. Left for later, a "*" in the link text could pair with one outside and
        // cross the link's border.
        process_emphasis(opener.delim_bottom);
        // An image may lie within a link, so completing one does not rule out the brackets around
        // it.
        if (!opener.image) deactivate_link_openers();
        return end;
    }

    // The "]]" closing a wiki link whose text was parsed as inlines.
    [[gnu::noinline]] std::size_t close_wiki_bracket(const BracketEntry& opener, std::size_t pos) {
        if (!opener.active) {
            pop_bracket();
            return std::string_view::npos;
        }
        // A lone "]" is text here and the entry stays on the stack, still waiting for its "]]".
        if (pos + 1 >= t_.size() || t_[pos + 1] != ']') return std::string_view::npos;
        pop_bracket();
        TagKind tag = opener.image ? TagKind::Image : TagKind::Link;
        nodes_[opener.node].kind = NodeKind::Open;
        nodes_[opener.node].tag = tag;
        // The link was stored when the opening part was read; only now does a node refer to it.
        nodes_[opener.node].payload = opener.wiki_link;
        std::uint32_t close = append(NodeKind::Close, pos, pos + 2);
        nodes_[close].tag = tag;
        pair(opener.node, close);
        process_emphasis(opener.delim_bottom);
        deactivate_link_openers();
        return pos + 2;
    }

    // The footnote reference "[^label]" closed at `pos`: in the older syntax whatever its label,
    // else only when its label is a footnote's; after "!" the "!" stays text. Out of line, as few
    // brackets hold one.
    [[gnu::noinline]] std::size_t close_footnote_ref(const BracketEntry& opener, std::size_t pos) {
        const std::size_t after = pos + 1;
        const std::string_view bracket_text = t_.substr(opener.text_start, pos - opener.text_start);
        // A label holds no blanks, newlines or brackets. A defined reference right after it also
        // rules the footnote out, and the bracket is then read as the text of a full reference
        // link.
        if (std::any_of(bracket_text.begin(), bracket_text.end(),
                        [](char c) { return is_space_or_tab(c) || c == '\n' || c == '[' || c == ']'; }) ||
            defined_reference_at(after))
            return std::string_view::npos;
        if (!ctx_->options.contains(Option::OldFootnotes) &&
            !ctx_->tree->footnote_labels.contains(normalize_label(bracket_text.substr(1))))
            return std::string_view::npos;
        pop_bracket();
        std::uint32_t ref = opener.node;
        if (opener.image) {
            nodes_[ref].kind = NodeKind::Text;
            // For "![^a]" the bracket node shrinks to the "!" and the reference gets a node of its
            // own behind it.
            nodes_[ref].b = nodes_[ref].a + 1;
            ref = insert_after(ref, NodeKind::FootnoteRef, nodes_[ref].b, pos + 1);
        }
        Node& n = nodes_[ref];
        n.kind = NodeKind::FootnoteRef;
        n.b = pos + 1;
        n.payload = add_string(text_of(opener.text_start + 1, pos));
        // Cuts off the nodes scanned inside the label, as the label now lives in the payload;
        // otherwise its text would appear a second time.
        n.next = kNil;
        tail_ = ref;
        // Delimiters from the label, as the "*" in "[^a*b]", refer to nodes that are no longer in
        // the list and must not be matched.
        truncate_delims_after(opener.delim_bottom);
        return pos + 1;
    }

    // The full, collapsed or shortcut reference link whose text the bracket at `pos` closes, in
    // `link`: its end, or npos when its label has no definition.
    [[gnu::noinline]] std::size_t reference_link(const BracketEntry& opener, std::size_t pos, LinkData& link) {
        const std::size_t after = pos + 1;
        std::size_t end = std::string_view::npos;
        std::size_t label_a = 0, label_b = 0;
        LinkType type = LinkType::Shortcut;
        std::size_t ref_end = after;
        bool full_syntax = false;
        // With footnotes on, a "[^" right behind is left for the scan to read as a footnote and is
        // not taken as this link's label.
        bool footnote_next = ctx_->options.footnotes() && after + 1 < t_.size() && t_[after + 1] == '^';
        if (after < t_.size() && t_[after] == '[' && !footnote_next) {
            std::size_t le = scan_link_label(t_, after);
            if (le != std::string_view::npos) {
                full_syntax = true;
                label_a = after + 1;
                label_b = le - 1;
                type = LinkType::Reference;
                ref_end = le;
            } else if (after + 1 < t_.size() && t_[after + 1] == ']') {
                type = LinkType::Collapsed;
                ref_end = after + 2;
            }
        }
        // In the collapsed and shortcut forms the link text itself is the label.
        if (!full_syntax) {
            label_a = opener.text_start;
            label_b = pos;
            if (label_b - label_a > 999) label_b = label_a;  // too long to be a label
        }
        std::string_view label = t_.substr(label_a, label_b - label_a);
        // For such a label, the scan from the opening bracket must end exactly at this "]". It
        // fails or ends elsewhere if the text is no valid label, for instance because of inner
        // brackets.
        bool valid_label = !label.empty() && (full_syntax || scan_link_label(t_, opener.text_start - 1) == pos + 1);
        const ReferenceDefinition* def = valid_label ? lookup(label) : nullptr;
        if (def != nullptr) {
            // Each use of a definition repeats its destination and title in the output, so their
            // size is charged to a budget held outside this parser. With 100 left, a definition of
            // 70 bytes works once and leaves 30; the second use finds no link and stays text.
            std::size_t cost = def->dest.size() + def->title.size();
            std::size_t& budget = *ctx_->reference_budget;
            if (cost > budget)
                def = nullptr;
            else
                budget -= cost;
        }
        // The callback is asked only about labels without a definition. The second lookup in its
        // condition sees to this, as `def` is also null when the budget refused a definition that
        // exists.
        if (def != nullptr) {
            link.type = type;
            link.dest = def->dest;
            link.title = def->title;
            link.id = cow(label_a, label_b);
            end = ref_end;
        } else if (ctx_->broken_link != nullptr && *ctx_->broken_link && valid_label && !lookup(label) &&
                   !normalize_label(label).empty()) {
            LinkType unknown = type == LinkType::Reference   ? LinkType::ReferenceUnknown
                               : type == LinkType::Collapsed ? LinkType::CollapsedUnknown
                                                             : LinkType::ShortcutUnknown;
            BrokenLinkRequest req{Range{cp_->source_start(nodes_[opener.node].a), cp_->source_end(ref_end)}, unknown,
                                  cp_->source_view(label_a, label_b)};
            auto answer = (*ctx_->broken_link)(req);
            // Without an answer `end` stays npos, and the caller turns the bracket into text.
            if (answer) {
                link.type = unknown;
                link.dest = std::move(answer->first);
                link.title = std::move(answer->second);
                link.id = cow(label_a, label_b);
                end = ref_end;
            }
        }
        return end;
    }

    void pop_bracket() {
        brackets_.pop_back();
        // Keeps the mark within the stack; brackets pushed later at the same depth would otherwise
        // count as handled.
        inactive_below_ = std::min(inactive_below_, brackets_.size());
    }

    // Unlinks all delimiters above `bottom` without trying to match them.
    void truncate_delims_after(std::uint32_t bottom) {
        std::uint32_t d = bottom == kNil ? first_delim() : delims_[bottom].next;
        while (d != kNil) {
            std::uint32_t nx = delims_[d].next;
            remove_delim(d);
            d = nx;
        }
    }

    void deactivate_link_openers() {
        // Entries below the mark were handled by an earlier link, so each bracket is visited about
        // once, however many links follow. Image brackets stay active, since alt text may contain
        // links.
        for (std::size_t i = brackets_.size(); i > inactive_below_; --i) {
            if (!brackets_[i - 1].image) brackets_[i - 1].active = false;
        }
        inactive_below_ = brackets_.size();
    }

    // "[[target]]" or "[[target|text]]" (with "!" before for an image); the text part is parsed
    // as inlines up to the closing "]]".
    std::size_t try_wiki_link(std::size_t pos, std::size_t text_start, bool image) {
        std::size_t open_len = image ? 3 : 2;
        std::size_t i = pos + open_len;
        while (i < t_.size()) {
            char ch = t_[i];
            // The target runs to the first "|" or "]]". A newline or a single bracket before that
            // means this is no wiki link.
            if (ch == '|' || (ch == ']' && i + 1 < t_.size() && t_[i + 1] == ']')) break;
            if (ch == '[' || ch == '\n' || ch == ']') return std::string_view::npos;
            ++i;
        }
        if (i >= t_.size() || i == pos + open_len) return std::string_view::npos;
        bool with_text = t_[i] == '|';
        // Checked before anything is appended: without a later "]]" the opening could not be
        // closed, and the brackets should be read as ordinary ones.
        if (with_text && !has_closing_pair(i + 1)) return std::string_view::npos;
        flush_text(text_start, pos);
        LinkData link;
        link.type = with_text ? LinkType::WikiLinkWithText : LinkType::WikiLink;
        link.dest = text_of(pos + open_len, i);
        link.id = link.dest;
        TagKind tag = image ? TagKind::Image : TagKind::Link;
        if (with_text) {
            // The whole opening, target and bar included, is one node. In "[[a|b]]" it covers [0,
            // 4), the scan goes on with "b", and the "]" at 5 closes the link over [5, 7).
            std::uint32_t node = append(NodeKind::Bracket, pos, i + 1);
            BracketEntry entry{node, image, true, true, add_link(std::move(link)), delim_tail_, i + 1};
            brackets_.push_back(entry);
            return i + 1;
        }
        std::uint32_t open = append(NodeKind::Open, pos, pos + open_len);
        nodes_[open].tag = tag;
        nodes_[open].payload = add_link(std::move(link));
        // Without a text part the target doubles as the visible text.
        append(NodeKind::Text, pos + open_len, i);
        std::uint32_t close = append(NodeKind::Close, i, i + 2);
        nodes_[close].tag = tag;
        pair(open, close);
        if (!image) deactivate_link_openers();
        return i + 2;
    }

    bool has_closing_pair(std::size_t from) {
        // One search from the back serves the whole content: any "]]" at or after `from` exists
        // exactly if the last one does.
        if (last_pair_ == kUnknown) last_pair_ = t_.rfind("]]");
        return last_pair_ != std::string_view::npos && last_pair_ >= from;
    }

    // Display math "$$...$$" or inline math "$...$" starting at pos; returns the end or npos
    // (the caller then takes this "$" as text and tries again at the next one). Braces nest:
    // a "$" closes only at the brace depth of its opener, and not after a "}" below it.
    std::size_t try_math(std::size_t pos, std::size_t text_start) {
        if (!math_ready_) prepare_math();
        while (dollar_cursor_ < dollars_.size() && dollars_[dollar_cursor_].pos < pos) ++dollar_cursor_;
        // A "$" that prepare_math() skipped as escaped has no entry, so it cannot open math. The
        // cursor only moves forward, which works because the scan asks at rising positions.
        if (dollar_cursor_ >= dollars_.size() || dollars_[dollar_cursor_].pos != pos) return std::string_view::npos;
        const std::size_t k = dollar_cursor_;
        const std::size_t n = t_.size();
        std::size_t close = std::string_view::npos;
        bool display = false;
        if (pos + 1 < n && t_[pos + 1] == '$' && k + 1 < dollars_.size()) {
            // The second "$" of the opening looks for the closer. In "$$x$$" the one at 1 leads to
            // the one at 3, which is followed by another "$", so close is 3, the content is [2, 3)
            // and the end is 5.
            std::uint32_t j = dollars_[k + 1].next_same;
            if (j != kNil && dollars_[j].pos + 1 < n && t_[dollars_[j].pos + 1] == '$') {
                close = dollars_[j].pos;
                display = true;
            }
        }
        if (!display) {
            // Inline math may not begin or end with whitespace, so in "$5 and $6" the blank before
            // the second "$" keeps both as text.
            if (pos + 1 >= n || t_[pos + 1] == '$' || is_ascii_ws(t_[pos + 1])) return std::string_view::npos;
            std::uint32_t j = dollars_[k].next_same;
            if (j == kNil || is_ascii_ws(t_[dollars_[j].pos - 1])) return std::string_view::npos;
            close = dollars_[j].pos;
        }
        std::size_t a = pos + (display ? 2 : 1);
        std::size_t end = close + (display ? 2 : 1);
        flush_text(text_start, pos);
        std::uint32_t node = append(display ? NodeKind::DisplayMath : NodeKind::InlineMath, pos, end);
        nodes_[node].payload = add_string(text_of(a, close));
        return end;
    }

    // For every "$" of the text: the "$" that may close it, the next one in the same brace
    // group unless a "$" at a shallower depth comes first. Groups are told apart by an 8-bit
    // number: each "{" opens a group with the next number, its "}" returns to the enclosing
    // group's number, and a "}" with no group open starts a fresh one. Below kMathNestedGroups
    // open groups, "{" and "}" only step the number up and down, so a "$" at the same depth
    // there closes even across "}{". Linear in the text.
    void prepare_math() {
        static constexpr std::size_t kMathNestedGroups = 25;
        static constexpr std::array<bool, 256> kMathMarks = [] {
            std::array<bool, 256> marks{};
            for (unsigned char ch : std::string_view("\\{}$")) marks[ch] = true;
            return marks;
        }();
        math_ready_ = true;
        dollars_.clear();
        dollar_cursor_ = 0;
        // For each group number, the latest "$" that still waits for a partner.
        std::array<std::uint32_t, 256> last;
        last.fill(kNil);
        std::array<std::uint8_t, kMathNestedGroups> enclosing{};
        std::size_t depth = 0;
        std::uint8_t group = 0;
        std::uint8_t next_group = 1;
        waiting_dollars_.clear();
        for (std::size_t i = 0; (i = skip_to_marked(t_, i, kMathMarks)) < t_.size(); ++i) {
            char ch = t_[i];
            // An escaped character is passed over, so "\$" and "\{" neither pair nor nest.
            if (ch == '\\' && i + 1 < t_.size() && is_ascii_punct(static_cast<unsigned char>(t_[i + 1]))) {
                ++i;
            } else if (ch == '{') {
                if (depth < kMathNestedGroups) {
                    enclosing[depth] = group;
                    group = next_group++;
                } else {
                    ++group;
                }
                ++depth;
            } else if (ch == '}') {
                if (depth == 0) {
                    group = next_group++;
                } else if (--depth < kMathNestedGroups) {
                    group = enclosing[depth];
                } else {
                    --group;
                }
            } else if (ch == '$') {
                auto idx = static_cast<std::uint32_t>(dollars_.size());
                dollars_.push_back(Dollar{i, kNil});
                // A "$" ends the wait of every "$" nested deeper than itself.
                while (!waiting_dollars_.empty() && waiting_dollars_.back().depth > depth) {
                    const WaitingDollar w = waiting_dollars_.back();
                    waiting_dollars_.pop_back();
                    // In "${$}$" the last "$" ends the wait of the one in braces, and the two
                    // outer ones pair. The slot must be emptied because group numbers recur, and a
                    // later group with the same number would otherwise link to the old "$".
                    if (last[w.group] == w.index) last[w.group] = kNil;
                }
                // A "$" links to the next one of its group and is then replaced by it, so every
                // "$" can be tried as an opener, whatever became of the one before.
                if (last[group] != kNil) dollars_[last[group]].next_same = idx;
                last[group] = idx;
                waiting_dollars_.push_back(WaitingDollar{idx, depth, group});
            }
        }
    }

    // ---- events ----
    Range range_of(std::size_t a, std::size_t b) const {
        // A slice maps by adding its start; other content has to look up where each end came from.
        if (slice_ != nullptr) return Range{slice_start_ + a, slice_start_ + b};
        return Range{cp_->source_start(a), cp_->source_end(b)};
    }

    // [a, b) of the content, borrowed from the source where the content's view of it lies there
    // (it lies in the content's own copy when it spans lines of a copied content).
    CowStr text_of(std::size_t a, std::size_t b) const {
        if (slice_ != nullptr) return CowStr(std::string_view(slice_ + a, b - a));
        const std::string_view view = cp_->source_view(a, b);
        if (in_source(view)) return CowStr(view);
        return CowStr::owned(view);
    }

    // The event's text and range are [a, b) of the content: text_of() and range_of() at once,
    // with one look-up of the line in content copied out of several lines.
    void set_text_of(Event& ev, std::size_t a, std::size_t b) const {
        if (slice_ != nullptr) {
            ev.text = CowStr(std::string_view(slice_ + a, b - a));
            ev.range = Range{slice_start_ + a, slice_start_ + b};
            return;
        }
        Range range;
        const std::string_view view = cp_->source_span(a, b, range);
        ev.text = in_source(view) ? CowStr(view) : CowStr::owned(view);
        ev.range = range;
    }

    bool in_source(std::string_view v) const {
        // Compared as integers, because ordering pointers into different buffers with the built-in
        // operators gives no specified result.
        const auto at = reinterpret_cast<std::uintptr_t>(v.data());
        const auto source_at = reinterpret_cast<std::uintptr_t>(ctx_->source.data());
        return at >= source_at && at + v.size() <= source_at + ctx_->source.size();
    }

public:
    // Writes the next event over `ev` (the event given before, or a default one) and moves on;
    // answers `ev`, or null once every event is given. Nodes that give no event, text emptied by emphasis, are
    // passed over.
    Event* next(Event& ev) {
        // Works on a local copy of the position; cursor_ is written once a node is found that
        // gives an event.
        std::uint32_t at = cursor_;
        while (at != kNil) {
            const Node& n = nodes_[at];
            at = n.next;
            if (n.kind <= NodeKind::Bracket && n.b <= n.a) continue;
            cursor_ = at;
            // Most events are text of a slice of the source, over an event that owns nothing.
            if (n.kind <= NodeKind::Bracket && n.smart == 0 && slice_ != nullptr && !ev.tag.has_payload() &&
                !ev.text.is_owned()) {
                // Must leave the event in the state that reset() and fill() would. It is taken
                // only when `ev` holds no payload and no owned text, as there is then nothing to
                // give back or release.
                ev.kind = EventKind::Text;
                ev.checked = false;
                ev.tag.kind = TagKind::Paragraph;
                ev.tag.link_type = LinkType::Inline;
                ev.text = CowStr(std::string_view(slice_ + n.a, n.b - n.a));
                ev.range = Range{slice_start_ + n.a, slice_start_ + n.b};
                return &ev;
            }
            return fill(ev, n);
        }
        cursor_ = kNil;
        return nullptr;
    }

private:
    // Back to the members of a default event that the events here may leave set.
    void reset(Event& ev) const {
        ev.checked = false;
        // The payload goes back to the store from which fill() takes those of links and images, to
        // be used again.
        if (ev.tag.has_payload()) ctx_->payloads->recycle(ev.tag);
        ev.tag.kind = TagKind::Paragraph;
        ev.tag.link_type = LinkType::Inline;
    }

    // The event of any node, over the one before; answers `ev`. Kept out of line, and called
    // last, so that the common text events need no registers saved.
    [[gnu::noinline, gnu::returns_nonnull]] Event* fill(Event& ev, const Node& n) {
        reset(ev);
        ev.text = CowStr();
        switch (n.kind) {
            case NodeKind::Text:
            case NodeKind::Bracket:
            case NodeKind::Delim:
                ev.kind = EventKind::Text;
                if (n.smart != 0) {
                    // The glyph is static text, while the range still covers the quote in the
                    // source.
                    ev.text = CowStr(kSmartText[n.smart]);
                    ev.range = range_of(n.a, n.b);
                } else {
                    set_text_of(ev, n.a, n.b);
                }
                break;
            case NodeKind::Owned:
                ev.kind = EventKind::Text;
                // Moved, not copied, so each node can give its event only once.
                ev.text = std::move(strings_[n.payload]);
                ev.range = range_of(n.a, n.b);
                break;
            case NodeKind::Code:
            case NodeKind::InlineMath:
            case NodeKind::DisplayMath:
            case NodeKind::FootnoteRef:
                ev.kind = n.kind == NodeKind::Code          ? EventKind::Code
                          : n.kind == NodeKind::InlineMath  ? EventKind::InlineMath
                          : n.kind == NodeKind::DisplayMath ? EventKind::DisplayMath
                                                            : EventKind::FootnoteReference;
                ev.text = std::move(strings_[n.payload]);
                ev.range = range_of(n.a, n.b);
                break;
            case NodeKind::Html:
                ev.kind = EventKind::InlineHtml;
                set_text_of(ev, n.a, n.b);
                break;
            case NodeKind::SoftBreak:
            case NodeKind::HardBreak:
                ev.kind = n.kind == NodeKind::SoftBreak ? EventKind::SoftBreak : EventKind::HardBreak;
                ev.range = range_of(n.a, n.b);
                break;
            case NodeKind::TaskMarker:
                ev.kind = EventKind::TaskListMarker;
                ev.checked = n.checked;
                ev.range = range_of(n.a, n.b);
                break;
            case NodeKind::Open: {
                const Node& close = nodes_[n.pair];
                ev.kind = EventKind::Start;
                ev.tag.kind = n.tag;
                // A Start event covers the element from its opening to the end of its closing
                // part, and the End event has the same range.
                ev.range = range_of(n.a, close.b);
                if (n.tag == TagKind::Link || n.tag == TagKind::Image) {
                    LinkData& link = links_[n.payload];
                    ev.tag.link_type = link.type;
                    md_parser::TagPayload& payload = ctx_->payloads->payload_of(ev.tag);
                    payload.dest_url = std::move(link.dest);
                    payload.title = std::move(link.title);
                    payload.id = std::move(link.id);
                }
                break;
            }
            case NodeKind::Close: {
                const Node& open = nodes_[n.pair];
                ev.kind = EventKind::End;
                // The End event names only the kind; destination, title and id come with the Start
                // event alone.
                ev.tag.kind = n.tag;
                ev.range = range_of(open.a, n.b);
                break;
            }
        }
        return &ev;
    }

private:
    const InlineContext* ctx_ = nullptr;
    const Content* cp_ = nullptr;
    std::string_view t_;
    HtmlEndMisses html_end_misses_;  // of t_
    const char* slice_ = nullptr;  // t_'s bytes when they are the source's at slice_start_
    std::size_t slice_start_ = 0;
    bool options_ready_ = false;
    Options prepared_for_;
    std::string_view judged_;       // the text plain() looked at last, until run() takes it
    std::size_t first_marked_ = 0;  // its first marked byte
    // Indexed by the byte as unsigned; with a signed char, bytes from 0x80 up would give negative
    // indices.
    std::array<bool, 256> special_{};
    // Kept with its memory from block to block: once grown, appending only writes the node.
    ValueList<Node> nodes_;
    std::uint32_t head_ = kNil, tail_ = kNil;
    std::uint32_t cursor_ = kNil;  // next node to give an event
    ValueList<CowStr> strings_;
    ValueList<LinkData> links_;
    ValueList<Delim> delims_;
    std::uint32_t delim_head_ = kNil, delim_tail_ = kNil;
    ValueList<BracketEntry> brackets_;
    // Below this index the brackets that are not images are inactive already.
    std::uint32_t inactive_below_ = 0;
    // Position of the last backtick run of each length seen, where its bit is set in
    // backtick_runs_seen_.
    std::array<std::size_t, 64> last_backtick_{};
    std::uint64_t backtick_runs_seen_ = 0;
    // A value apart from npos, which is a real answer here: the text has no "]]".
    static constexpr std::size_t kUnknown = std::string_view::npos - 1;
    std::size_t last_pair_ = kUnknown;
    Buffer<Dollar> dollars_;
    Buffer<WaitingDollar> waiting_dollars_;  // depths rising from the bottom
    std::size_t dollar_cursor_ = 0;
    bool math_ready_ = false;
    // True once a search has read to the end, and only then does a missing bit in
    // backtick_runs_seen_ prove that a length does not occur.
    bool backticks_scanned_ = false;
};

}  // namespace

struct InlineWorkspace::Impl {
    InlineParser parser;
};

// The members below are defaulted here and not in the class, since unique_ptr needs the complete
// Impl to destroy it.
InlineWorkspace::InlineWorkspace() : impl_(std::make_unique<Impl>()) {}
InlineWorkspace::~InlineWorkspace() = default;
InlineWorkspace::InlineWorkspace(InlineWorkspace&&) noexcept = default;
InlineWorkspace& InlineWorkspace::operator=(InlineWorkspace&&) noexcept = default;

void InlineWorkspace::parse(const InlineContext& ctx, const Content& content, bool task_marker, EventBatch& out) {
    start(ctx, content, task_marker);
    // Every round adds a slot before it is known whether an event is left. The last slot stays
    // unused and is taken off again below.
    while (impl_->parser.next(out.push()) != nullptr) {}
    out.pop_back();
}

// Prepares the events for next(). The whole text is parsed here, so next() only walks the finished
// node list.
void InlineWorkspace::start(const InlineContext& ctx, const Content& content, bool task_marker) {
    impl_->parser.reset(ctx, content);
    impl_->parser.run(task_marker);
}

// An optional step before start(): if the text then does get parsed, run() begins its scan at the
// first marked byte found here.
bool InlineWorkspace::plain(const InlineContext& ctx, std::string_view text) {
    return impl_->parser.plain(ctx.options, text);
}

// Expects the event it filled last, or a default one, because it reuses or gives back what that
// event holds.
Event* InlineWorkspace::next(Event& ev) { return impl_->parser.next(ev); }

}  // namespace md_parser::detail
