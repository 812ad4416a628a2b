// The block pass: lines into a tree of containers and leaf blocks.

#include <algorithm>
#include <array>
#include <cstring>

#include "block_tree.hpp"
#include "content.hpp"
#include "line_breaks.hpp"
#include "scan.hpp"
#include "unicode_class.hpp"

namespace md_parser::detail {
namespace {

enum class Continue { Matched, Failed, LineDone };

// The bytes that may begin a block on a line that is not indented as code.
constexpr std::array<bool, 256> kBlockStartBytes = [] {
    std::array<bool, 256> marks{};
    for (char c : std::string_view(">#`~<=-|:*_[+0123456789")) marks[static_cast<unsigned char>(c)] = true;
    return marks;
}();

class BlockParser {
public:
    BlockParser(std::string_view text, Options options)
        : s_(text),
          opts_(options),
          metadata_(options.contains(Option::YamlStyleMetadataBlocks) ||
                    options.contains(Option::PlusesDelimitedMetadataBlocks)),
          table_cells_left_(kTableCellAllowance + text.size()) {}

    BlockTree run() {
        // Room for the lines of a short note. Paragraphs of one line give theirs back, so most
        // notes hold few at a time; the list grows as a note needs, never reserving room for
        // lines that may not come, which would be resident a huge page at a time.
        t_.segments.reserve(1024);
        Block doc;
        doc.kind = BlockKind::Document;
        t_.blocks.push_back(doc);
        tip_ = 0;
        open_.push_back(OpenBlock{0, 0});
        std::size_t pos = 0;
        // Most texts have no carriage return at all: then lines need not be searched for one.
        // An empty view may have no bytes at all behind it, which memchr may not be given.
        const bool has_cr = !s_.empty() && std::memchr(s_.data(), '\r', s_.size()) != nullptr;
        LineBreaks breaks(s_, has_cr);
        const std::size_t n = s_.size();
        // The end of the line at `from`, its line ending taken in; `nl` is where the ending begins.
        const auto line_at = [&](std::size_t from, std::size_t& nl) {
            nl = breaks.next(from);
            std::size_t eol = nl;
            if (eol < n) {
                if (has_cr && s_[eol] == '\r' && eol + 1 < n && s_[eol + 1] == '\n') ++eol;
                ++eol;
            }
            return eol;
        };
        while (pos < n) {
            std::size_t nl = 0;
            std::size_t eol = line_at(pos, nl);
            if (!take_top_leaf_line(pos, nl, eol)) {
                incorporate_line(pos, nl, eol);
                // A metadata block took in the lines up to skip_until_: they are counted, not read.
                // Asked only here, where the block can open, not at every line.
                while (eol < skip_until_) [[unlikely]] {
                    ++line_no_;
                    eol = line_at(eol, nl);
                }
            }
            pos = eol;
            ++line_no_;
        }
        while (tip_ != kNoBlock) finalize(tip_, line_no_ > 0 ? line_no_ - 1 : 0);
        t_.footnote_labels.seal();
        return std::move(t_);
    }

private:
    // An open block, with what the pass needs of its children while they come.
    struct OpenBlock {
        std::uint32_t block = 0;
        std::uint32_t start_line = 0;  // the block's first line; not kept for a definition list opened again
        std::uint32_t last_child = kNoBlock;
        std::uint32_t last_end_line = 0;       // of the last child
        std::uint32_t before_last = kNoBlock;  // the child before the last one
        std::uint32_t before_last_end_line = 0;
        // Where in open_ the run of blocks that take a blank line as it stands (takes_blank_line)
        // and ends with this one begins; this block's own index + 1 when it takes none.
        std::uint32_t blank_run_from = 0;
    };
    // The code fence of the open fenced code block.
    struct Fence {
        char ch = 0;
        std::size_t indent = 0;  // below 4
        std::size_t len = 0;
    };

    Block& b(std::uint32_t i) { return t_.blocks[i]; }

    // ---- line state ----
    // The first byte from `i` on, before `le`, that is no space or tab, with `cols` moved on by
    // the columns passed (a tab to the next stop of four). Text that begins with a byte above the
    // space, as most does, is told so by one compare. Inlined where it is used, in the line loops.
    [[gnu::always_inline]] std::size_t skip_indentation(std::size_t i, std::size_t le, std::size_t& cols) const {
        if (i >= le || static_cast<unsigned char>(s_[i]) > ' ') return i;
        for (; i < le; ++i) {
            const char c = s_[i];
            if (c == ' ') {
                ++cols;
            } else if (c == '\t') {
                cols += 4 - cols % 4;
            } else {
                break;
            }
        }
        return i;
    }
    // The first byte at or after pos_ that is no space or tab. Its position and column do not
    // depend on where in the white space the scan begins, so an earlier scan of the same white
    // space stands: each open container does not scan the indentation again.
    void find_next_nonspace() {
        if (scanned_from_ <= pos_ && pos_ <= nn_) {
            indent_ = nn_col_ - col_;
            indented_ = indent_ >= 4;
            return;
        }
        scanned_from_ = pos_;
        std::size_t cols = col_;
        const std::size_t i = skip_indentation(pos_, le_, cols);
        blank_ = i >= le_;
        nn_ = i;
        nn_col_ = cols;
        indent_ = nn_col_ - col_;
        indented_ = indent_ >= 4;
    }

    void advance_offset(std::size_t count, bool columns) {
        while (count > 0 && pos_ < le_) {
            char c = s_[pos_];
            if (c == '\t') {
                std::size_t to_tab = 4 - (col_ % 4);
                if (columns) {
                    partial_tab_ = to_tab > count;
                    std::size_t adv = to_tab > count ? count : to_tab;
                    col_ += adv;
                    if (!partial_tab_) ++pos_;
                    count -= adv;
                } else {
                    partial_tab_ = false;
                    col_ += to_tab;
                    ++pos_;
                    count -= 1;
                }
            } else {
                partial_tab_ = false;
                ++pos_;
                ++col_;
                count -= 1;
            }
        }
    }

    // Moves `count` columns (at most indent_) into the indentation before nn_. Where it takes
    // as many bytes as columns, every byte is a space or a tab one column wide, and the
    // position moves in one step.
    void advance_indentation(std::size_t count) {
        if (nn_ - pos_ == indent_) {
            pos_ += count;
            col_ += count;
            partial_tab_ = false;
        } else {
            advance_offset(count, true);
        }
    }

    void advance_next_nonspace() {
        pos_ = nn_;
        col_ = nn_col_;
        partial_tab_ = false;
    }

    char peek(std::size_t i) const { return i < le_ ? s_[i] : '\n'; }

    // A block's offset: the text is at most kLongestBlockText bytes.
    static std::uint32_t offset(std::size_t pos) { return static_cast<std::uint32_t>(pos); }

    // ---- tree ----
    // A new block under the tip, which it becomes; it begins at byte `start` of line `start_line`.
    [[gnu::always_inline]] std::uint32_t add_child(BlockKind kind, std::size_t start) {
        return add_child(kind, start, static_cast<std::uint32_t>(line_no_));
    }
    [[gnu::always_inline]] std::uint32_t add_child(BlockKind kind, std::size_t start, std::uint32_t start_line) {
        while (!can_contain(b(tip_).kind, kind)) finalize(tip_, line_no_ > 0 ? line_no_ - 1 : 0);
        auto idx = static_cast<std::uint32_t>(t_.blocks.size());
        // Filled where it lies: a block copied in right after its fields were written stalls on
        // the copy's wide reads.
        Block& nb = t_.blocks.emplace_back();
        nb.kind = kind;
        nb.parent = tip_;
        nb.start = offset(start);
        nb.end = offset(eol_);
        if (made_as_leaf(kind)) nb.seg_begin = nb.seg_end = static_cast<std::uint32_t>(t_.segments.size());
        switch (kind) {
            case BlockKind::BlockQuote: nb.alert = -1; break;
            case BlockKind::Heading: nb.attrs_index = kNoBlock; break;
            case BlockKind::FootnoteDefinition: nb.label_len = 0; break;
            case BlockKind::List: nb.start_number = 1; break;
            case BlockKind::DefinitionList: nb.judged_child = kNoBlock; break;
            case BlockKind::Item: nb.task_offset = kNoBlock; break;
            default: break;
        }
        const OpenBlock& parent = open_.back();
        if (parent.last_child != kNoBlock && parent.last_end_line + 1 != start_line) nb.blank_before = true;
        append_to_tip(idx);
        open_.push_back(OpenBlock{idx, start_line});
        judge_blank_run();
        tip_ = idx;
        return idx;
    }

    // Links block `idx` in as the tip's last child.
    void append_to_tip(std::uint32_t idx) {
        OpenBlock& parent = open_.back();
        if (parent.last_child == kNoBlock) {
            b(parent.block).first_child = idx;
            judge_blank_run();
        } else {
            b(parent.last_child).next = idx;
        }
        parent.before_last = parent.last_child;
        parent.before_last_end_line = parent.last_end_line;
        parent.last_child = idx;
    }

    // Opens the closed definition list `list`, the tip's last child, again as the tip. Its last
    // child is the one judged when it closed, and its end line that child's.
    void reopen_definition_list(std::uint32_t list) {
        b(list).open = true;
        const std::uint32_t end_line = open_.back().last_end_line;
        open_.push_back(OpenBlock{list, 0, b(list).judged_child, end_line});
        judge_blank_run();
        tip_ = list;
    }

    // Whether an open block continues with a blank line, the position moved at most to the
    // line's end (see continue_block).
    static bool takes_blank_line(const Block& blk) {
        switch (blk.kind) {
            case BlockKind::Document:
            case BlockKind::List:
            case BlockKind::DefinitionList:
            case BlockKind::FootnoteDefinition: return true;
            case BlockKind::Item:
            case BlockKind::DefinitionListDefinition: return blk.first_child != kNoBlock;
            default: return false;
        }
    }

    // Works out blank_run_from of the last open block, after it opened or its children changed.
    void judge_blank_run() {
        const auto i = static_cast<std::uint32_t>(open_.size() - 1);
        OpenBlock& entry = open_[i];
        if (!takes_blank_line(b(entry.block))) {
            entry.blank_run_from = i + 1;
        } else {
            entry.blank_run_from = i > 0 && open_[i - 1].blank_run_from < i ? open_[i - 1].blank_run_from : i;
        }
    }

    // The entry of `block`, which is open.
    OpenBlock& open_entry(std::uint32_t block) {
        auto it = std::find_if(open_.rbegin(), open_.rend(), [&](const OpenBlock& e) { return e.block == block; });
        return *it;
    }

    static bool can_contain(BlockKind parent, BlockKind child) {
        switch (parent) {
            case BlockKind::Document:
            case BlockKind::BlockQuote:
            case BlockKind::Item:
            case BlockKind::FootnoteDefinition:
            case BlockKind::DefinitionListDefinition:
                return child != BlockKind::Item && child != BlockKind::DefinitionListTitle &&
                       child != BlockKind::DefinitionListDefinition;
            case BlockKind::List: return child == BlockKind::Item;
            case BlockKind::DefinitionList:
                return child == BlockKind::DefinitionListTitle || child == BlockKind::DefinitionListDefinition;
            default: return false;
        }
    }

    static bool accepts_lines(BlockKind k) {
        return k == BlockKind::Paragraph || k == BlockKind::CodeBlock || k == BlockKind::HtmlBlock ||
               k == BlockKind::Table;
    }

    // The tip takes in the rest of the line. The segment is worked out in locals and written
    // once: a byte stored into it could be any object to the compiler, which would then read
    // the parser's state again.
    [[gnu::always_inline]] void add_line() {
        Block& tip = b(tip_);
        std::size_t start = pos_;
        std::uint8_t extra_spaces = 0;
        if (tip.kind == BlockKind::Paragraph || tip.kind == BlockKind::Table) {
            // Leading white space, a partly consumed tab with it, is no part of the text.
            while (start < le_ && is_space_or_tab(s_[start])) ++start;
        } else if (partial_tab_) {
            start = pos_ + 1;
            extra_spaces = static_cast<std::uint8_t>(4 - (col_ % 4));
        }
        if (start > le_) start = le_;
        t_.segments.push_back(Segment{start, le_, eol_, extra_spaces});
        tip.seg_end = static_cast<std::uint32_t>(t_.segments.size());
    }

    // The block takes in the current line. Its open ancestors take their ends from their last
    // children when they are finalized, so the chain up to the root is not walked for each line.
    void extend(std::uint32_t idx) {
        if (b(idx).end < eol_) b(idx).end = offset(eol_);
    }

    // Closes the tip, `idx`, whose last line is `line`.
    void finalize(std::uint32_t idx, std::size_t line) {
        Block& blk = b(idx);
        std::uint32_t parent = blk.parent;
        const OpenBlock entry = open_.back();
        open_.pop_back();
        blk.open = false;
        auto end_line = static_cast<std::uint32_t>(line);
        switch (blk.kind) {
            case BlockKind::Paragraph:
                finalize_paragraph(idx);
                fold_own_line(blk);
                break;
            case BlockKind::CodeBlock:
                if (!blk.fenced) {
                    while (blk.seg_end > blk.seg_begin) {
                        const Segment& seg = t_.segments[blk.seg_end - 1];
                        bool blank = true;
                        for (std::size_t i = seg.start(); i < seg.end(); ++i) {
                            if (!is_space_or_tab(s_[i])) {
                                blank = false;
                                break;
                            }
                        }
                        if (!blank) break;
                        --blk.seg_end;
                    }
                    if (blk.seg_end > blk.seg_begin) blk.end = offset(t_.segments[blk.seg_end - 1].eol());
                }
                break;
            case BlockKind::Item:
            case BlockKind::FootnoteDefinition:
            case BlockKind::DefinitionListDefinition:
                end_line = entry.last_child != kNoBlock ? entry.last_end_line : entry.start_line;
                break;
            case BlockKind::List:
                finalize_list(idx);
                if (entry.last_child != kNoBlock) end_line = entry.last_end_line;
                break;
            case BlockKind::DefinitionList:
                finalize_definition_list(idx, entry.last_child);
                if (entry.last_child != kNoBlock) end_line = entry.last_end_line;
                break;
            default: break;
        }
        if (entry.last_child != kNoBlock) blk.end = std::max(blk.end, b(entry.last_child).end);
        if (parent != kNoBlock) open_.back().last_end_line = end_line;
        tip_ = parent;
    }

    // Whether the children of `parent` follow each other without a blank line between.
    bool children_adjoin(const Block& parent) {
        if (parent.first_child == kNoBlock) return true;
        for (std::uint32_t i = b(parent.first_child).next; i != kNoBlock; i = b(i).next) {
            if (b(i).blank_before) return false;
        }
        return true;
    }

    void finalize_list(std::uint32_t idx) {
        Block& list = b(idx);
        // Loose when a blank line comes between two items or between two blocks of an item. Each
        // block is looked up once, as the one after its predecessor.
        bool tight = true;
        if (list.first_child != kNoBlock) {
            const Block* item = &b(list.first_child);
            for (;;) {
                if (!children_adjoin(*item)) {
                    tight = false;
                    break;
                }
                if (item->next == kNoBlock) break;
                const Block* next = &b(item->next);
                if (next->blank_before) {
                    tight = false;
                    break;
                }
                item = next;
            }
        }
        list.tight = tight;
    }

    // Loose when a blank line comes before a definition or between the blocks of one.
    // The list is closed again each time a definition reopens it: children judged at an earlier
    // close keep their verdict, so each child is looked at once.
    void finalize_definition_list(std::uint32_t idx, std::uint32_t last_child) {
        bool tight = b(idx).tight;
        std::uint32_t judged = b(idx).judged_child;
        std::uint32_t from = judged == kNoBlock ? b(idx).first_child : b(judged).next;
        for (std::uint32_t c = from; c != kNoBlock && tight; c = b(c).next) {
            if (b(c).kind != BlockKind::DefinitionListDefinition) continue;
            if (b(c).blank_before || !children_adjoin(b(c))) tight = false;
        }
        b(idx).tight = tight;
        if (last_child != kNoBlock) b(idx).judged_child = last_child;
    }

    // Reference definitions at the start of a paragraph; an emptied paragraph is dropped. Most
    // paragraphs do not begin with "[" and are told so in place.
    [[gnu::always_inline]] void finalize_paragraph(std::uint32_t idx) {
        const Block& para = b(idx);
        if (para.seg_begin != para.seg_end && s_[t_.segments[para.seg_begin].start()] == '[')
            take_reference_definitions(idx);
    }

    // A paragraph of one line that begins where the block does gives its segment back, the last
    // one: the line runs on to the block's end less the line ending, and the walk makes it again
    // from the block. A list of short items keeps no segments. (A paragraph emptied by reference
    // definitions and given a line again keeps its first start.)
    void fold_own_line(Block& para) {
        if (para.seg_end != t_.segments.size() || para.seg_end != para.seg_begin + 1) return;
        if (t_.segments.back().start() != para.start) return;
        t_.segments.pop_back();
        para.seg_end = para.seg_begin;
        para.own_line = true;
    }

    [[gnu::noinline]] void take_reference_definitions(std::uint32_t idx) {
        Block& para = b(idx);
        if (!holds_label_colon(para)) return;
        definitions_.assign(s_, segments_of(t_.segments, para), false);
        std::size_t consumed = parse_reference_definitions(definitions_, t_);
        if (consumed == 0) return;
        std::uint32_t lines = definitions_.lines_before(consumed);
        Block& p = b(idx);
        p.seg_begin += lines;
        if (p.seg_begin >= p.seg_end) {
            p.seg_begin = p.seg_end;
        } else {
            p.start = offset(t_.segments[p.seg_begin].start());
        }
    }

    // Whether a line of the paragraph holds "]:", which every definition's label ends with.
    // Colons are rare in text: the library's search finds them, and the byte before is looked at.
    bool holds_label_colon(const Block& para) const {
        for (std::uint32_t i = para.seg_begin; i < para.seg_end; ++i) {
            const Segment& seg = t_.segments[i];
            const char* const start = s_.data() + seg.start();
            const char* const end = s_.data() + seg.end();
            for (const char* from = start; from < end;) {
                const auto* colon =
                    static_cast<const char*>(std::memchr(from, ':', static_cast<std::size_t>(end - from)));
                if (colon == nullptr) break;
                if (colon > start && colon[-1] == ']') return true;
                from = colon + 1;
            }
        }
        return false;
    }

    // ---- continuation ----
    // Whether the open block `blk` (of `entry`) goes on with the line.
    Continue continue_block(const OpenBlock& entry, Block& blk) {
        const std::uint32_t idx = entry.block;
        switch (blk.kind) {
            case BlockKind::Document:
            case BlockKind::List:
            case BlockKind::DefinitionList: return Continue::Matched;
            case BlockKind::BlockQuote:
                if (!indented_ && peek(nn_) == '>') {
                    advance_next_nonspace();
                    advance_offset(1, false);
                    if (is_space_or_tab(peek(pos_))) advance_offset(1, true);
                    return Continue::Matched;
                }
                // The line after an alert marker continues the quote lazily.
                if (blk.alert >= 0 && blk.first_child == kNoBlock && entry.start_line + 1 == line_no_ && !blank_ &&
                    !interrupts_paragraph() && !starts_list_item())
                    return Continue::Matched;
                return Continue::Failed;
            case BlockKind::Item:
            case BlockKind::DefinitionListDefinition:
                if (blank_) {
                    if (blk.first_child == kNoBlock) return Continue::Failed;
                    advance_next_nonspace();
                    return Continue::Matched;
                }
                if (indent_ >= blk.marker.offset + blk.marker.padding) {
                    advance_indentation(blk.marker.offset + blk.marker.padding);
                    return Continue::Matched;
                }
                return Continue::Failed;
            case BlockKind::FootnoteDefinition:
                if (blank_) {
                    advance_next_nonspace();
                    return Continue::Matched;
                }
                if (indent_ >= 4) {
                    advance_indentation(4);
                    return Continue::Matched;
                }
                // The older syntax also continues with any line right after a non-blank one.
                if (opts_.contains(Option::OldFootnotes) && !prev_line_blank_) return Continue::Matched;
                return Continue::Failed;
            case BlockKind::CodeBlock:
                if (blk.fenced) {
                    if (!indented_ && peek(nn_) == fence_.ch) {
                        std::size_t i = nn_;
                        while (i < le_ && s_[i] == fence_.ch) ++i;
                        std::size_t n = i - nn_;
                        while (i < le_ && is_space_or_tab(s_[i])) ++i;
                        if (n >= fence_.len && i >= le_) {
                            blk.end = offset(eol_);
                            extend(idx);
                            finalize(idx, line_no_);
                            return Continue::LineDone;
                        }
                    }
                    std::size_t i = fence_.indent;
                    while (i > 0 && is_space_or_tab(peek(pos_))) {
                        advance_offset(1, true);
                        --i;
                    }
                    return Continue::Matched;
                }
                if (indent_ >= 4) {
                    advance_indentation(4);
                    return Continue::Matched;
                }
                if (blank_) {
                    advance_next_nonspace();
                    return Continue::Matched;
                }
                return Continue::Failed;
            case BlockKind::HtmlBlock:
                return blank_ && (blk.html_type == 6 || blk.html_type == 7) ? Continue::Failed : Continue::Matched;
            case BlockKind::Paragraph: return blank_ ? Continue::Failed : Continue::Matched;
            case BlockKind::Table: {
                if (blank_ || interrupts_paragraph()) return Continue::Failed;
                // A lone pipe is no row.
                std::size_t e = le_;
                while (e > nn_ && is_space_or_tab(s_[e - 1])) --e;
                if (e == nn_ + 1 && s_[nn_] == '|') return Continue::Failed;
                if (!table_has_room(blk)) return Continue::Failed;
                if (starts_list_item()) return Continue::Failed;
                if (opts_.footnotes() && peek(nn_) == '[' && peek(nn_ + 1) == '^' && starts_footnote_definition())
                    return Continue::Failed;
                return Continue::Matched;
            }
            default: return Continue::Failed;
        }
    }

    // ---- block starts ----
    // Whether the line from `at` on is a thematic break. The line's tail is read once per marker
    // character from its end, so nested list markers on one line do not each rescan the rest.
    bool is_thematic_break(std::size_t at) {
        char c = peek(at);
        if (c != '*' && c != '-' && c != '_') return false;
        BreakTail& tail = break_tails_[c == '*' ? 0 : c == '-' ? 1 : 2];
        if (tail.line != line_no_ + 1) {
            tail.line = line_no_ + 1;
            tail.third_last = kNotScanned;
            std::size_t i = le_;
            std::size_t count = 0;
            for (; i > ls_; --i) {
                char ch = s_[i - 1];
                if (ch == c) {
                    if (++count == 3) tail.third_last = i - 1;
                } else if (!is_space_or_tab(ch)) {
                    break;
                }
            }
            tail.from = i;
        }
        return at >= tail.from && tail.third_last != kNotScanned && at <= tail.third_last;
    }

    std::size_t atx_level(std::size_t at) const {
        std::size_t i = at;
        while (i < le_ && s_[i] == '#' && i - at < 7) ++i;
        std::size_t n = i - at;
        if (n == 0 || n > 6) return 0;
        if (i < le_ && !is_space_or_tab(s_[i])) return 0;
        return n;
    }

    bool fence_start(std::size_t at, char& fc, std::size_t& len) const {
        char c = peek(at);
        if (c != '`' && c != '~') return false;
        std::size_t i = at;
        while (i < le_ && s_[i] == c) ++i;
        if (i - at < 3) return false;
        if (c == '`' && std::memchr(s_.data() + i, '`', le_ - i) != nullptr) return false;
        fc = c;
        len = i - at;
        return true;
    }

    // Whether the line at nn_ would interrupt a paragraph (ends a table too).
    bool interrupts_paragraph() {
        if (indented_) return false;
        char c = peek(nn_);
        if (c == '>') return true;
        if (c == '#' && atx_level(nn_) > 0) return true;
        char fc;
        std::size_t fl;
        if (fence_start(nn_, fc, fl)) return true;
        if (c == '<' && html_block_start(s_.substr(nn_, le_ - nn_), true) != 0) return true;
        if (is_thematic_break(nn_)) return true;
        return false;
    }

    // Whether the line at nn_ begins with a list marker followed by a blank or the line end.
    bool starts_list_item() const {
        if (indented_) return false;
        std::size_t i = nn_;
        char c = peek(i);
        if (c == '*' || c == '+' || c == '-') {
            ++i;
        } else {
            std::size_t d = 0;
            while (i < le_ && is_ascii_digit(s_[i]) && d < 10) {
                ++i;
                ++d;
            }
            if (d == 0 || d > 9 || i >= le_ || (s_[i] != '.' && s_[i] != ')')) return false;
            ++i;
        }
        return i >= le_ || is_space_or_tab(s_[i]);
    }

    // "[ ]", "[x]" or "[X]" at `at`, followed by spaces or tabs (at least one) up to the line end.
    bool task_box_alone(std::size_t at) const {
        if (at + 4 > le_ || s_[at] != '[' || s_[at + 2] != ']') return false;
        char mark = s_[at + 1];
        if (mark != ' ' && mark != 'x' && mark != 'X') return false;
        for (std::size_t i = at + 3; i < le_; ++i) {
            if (!is_space_or_tab(s_[i])) return false;
        }
        return true;
    }

    struct ListMarker {
        bool ordered = false;
        char ch = 0;
        std::uint64_t start = 1;
        std::size_t len = 0;
    };

    bool parse_list_marker(std::uint32_t container, ListMarker& m) {
        if (indent_ >= 4) return false;
        std::size_t i = nn_;
        char c = peek(i);
        bool interrupting = b(container).kind == BlockKind::Paragraph;
        if (c == '*' || c == '+' || c == '-') {
            m.ch = c;
            m.len = 1;
            ++i;
        } else if (is_ascii_digit(c)) {
            std::uint64_t v = 0;
            std::size_t d = 0;
            while (i < le_ && is_ascii_digit(s_[i]) && d < 10) {
                v = v * 10 + static_cast<std::uint64_t>(s_[i] - '0');
                ++i;
                ++d;
            }
            if (d > 9 || i >= le_ || (s_[i] != '.' && s_[i] != ')')) return false;
            if (interrupting && v != 1) return false;
            m.ordered = true;
            m.ch = s_[i];
            m.start = v;
            m.len = d + 1;
            ++i;
        } else {
            return false;
        }
        if (i < le_ && !is_space_or_tab(s_[i])) return false;
        if (interrupting) {
            std::size_t j = i;
            while (j < le_ && is_space_or_tab(s_[j])) ++j;
            if (j >= le_) return false;
        }
        return true;
    }

    // Tries the block starts; returns 0 (none), 1 (container started), 2 (leaf started).
    // Most lines are text: nothing can start at them, and they are turned away here, in the
    // caller, without the call and the register saves of the full tests.
    int try_starts(std::uint32_t& container) {
        if (!indented_ && !kBlockStartBytes[static_cast<unsigned char>(peek(nn_))]) return 0;
        return try_starts_at(container);
    }

    // Each byte leads only to the starts that can begin with it, tried in the same order as
    // ever: a start that fails may still have changed the paragraph it would interrupt.
    [[gnu::noinline]] int try_starts_at(std::uint32_t& container) {
        if (indented_) {
            if (b(tip_).kind == BlockKind::Paragraph || blank_) return 0;
            std::size_t start = pos_;
            advance_offset(4, true);
            close_unmatched();
            container = add_child(BlockKind::CodeBlock, start);
            return 2;
        }
        const char c = peek(nn_);
        switch (c) {
            case '>': start_block_quote(container); return 1;
            case '#': {
                std::size_t level = atx_level(nn_);
                if (level == 0) return 0;
                start_atx_heading(level);
                container = tip_;
                return 2;
            }
            case '`':
            case '~': return try_fenced_code(container) ? 2 : 0;
            case '<': {
                int type = html_block_start(s_.substr(nn_, le_ - nn_), b(container).kind == BlockKind::Paragraph);
                if (type == 0) return 0;
                close_unmatched();
                std::uint32_t idx = add_child(BlockKind::HtmlBlock, pos_);
                b(idx).html_type = static_cast<std::uint8_t>(type);
                container = idx;
                return 2;
            }
            case '=': return b(container).kind == BlockKind::Paragraph && try_setext(container) ? 2 : 0;
            case '-':
                if (b(container).kind == BlockKind::Paragraph &&
                    (try_setext(container) || (opts_.contains(Option::Tables) && try_table(container))))
                    return 2;
                if (is_thematic_break(nn_)) {
                    start_thematic_break(container);
                    return 2;
                }
                return try_list_item(container) ? 1 : 0;
            case '|':
            case ':':
                if (opts_.contains(Option::Tables) && b(container).kind == BlockKind::Paragraph && try_table(container))
                    return 2;
                return c == ':' && opts_.contains(Option::DefinitionList) && try_definition(container) ? 1 : 0;
            case '*':
            case '_':
                if (is_thematic_break(nn_)) {
                    start_thematic_break(container);
                    return 2;
                }
                return c == '*' && try_list_item(container) ? 1 : 0;
            case '[': return opts_.footnotes() && peek(nn_ + 1) == '^' && try_footnote_definition(container) ? 1 : 0;
            default: return try_list_item(container) ? 1 : 0;
        }
    }

    void start_block_quote(std::uint32_t& container) {
        advance_next_nonspace();
        std::size_t start = pos_;
        advance_offset(1, false);
        if (is_space_or_tab(peek(pos_))) advance_offset(1, true);
        close_unmatched();
        container = add_child(BlockKind::BlockQuote, start);
        if (opts_.contains(Option::GfmAlerts)) detect_alert(container);
    }

    bool try_fenced_code(std::uint32_t& container) {
        char fc;
        std::size_t fl;
        if (!fence_start(nn_, fc, fl)) return false;
        close_unmatched();
        std::uint32_t idx = add_child(BlockKind::CodeBlock, nn_);
        Block& cb = b(idx);
        cb.fenced = true;
        fence_ = Fence{fc, indent_, fl};
        std::size_t i = nn_ + fl;
        while (i < le_ && is_space_or_tab(s_[i])) ++i;
        std::size_t e = le_;
        while (e > i && is_space_or_tab(s_[e - 1])) --e;
        bool changed = false;
        std::string_view raw = s_.substr(i, e - i);
        std::string un = unescape(raw, changed);
        cb.info_index = static_cast<std::uint32_t>(t_.strings.size());
        append_record(t_.strings, changed ? CowStr::owned(un) : CowStr(raw));
        pos_ = le_;
        container = idx;
        skip_add_ = true;
        return true;
    }

    void start_thematic_break(std::uint32_t& container) {
        close_unmatched();
        container = add_child(BlockKind::ThematicBreak, nn_);
        pos_ = le_;
        finalize(container, line_no_);
        container = tip_;
    }

    bool try_list_item(std::uint32_t& container) {
        ListMarker m;
        if (!parse_list_marker(container, m)) return false;
        std::size_t marker_offset = indent_;
        advance_next_nonspace();
        std::size_t item_start = pos_;
        advance_offset(m.len, true);
        std::size_t spaces_start_col = col_;
        std::size_t spaces_start_pos = pos_;
        bool spaces_partial = partial_tab_;
        do {
            advance_offset(1, true);
        } while (col_ - spaces_start_col < 5 && is_space_or_tab(peek(pos_)));
        bool blank_item = pos_ >= le_;
        std::size_t spaces_after = col_ - spaces_start_col;
        std::size_t padding;
        if (spaces_after >= 5 || spaces_after < 1 || blank_item) {
            padding = m.len + 1;
            col_ = spaces_start_col;
            pos_ = spaces_start_pos;
            partial_tab_ = spaces_partial;
            if (is_space_or_tab(peek(pos_))) advance_offset(1, true);
        } else {
            padding = m.len + spaces_after;
        }
        // A task-list box alone on the line is the item's whole first line: the item goes
        // on as one that began with a blank line.
        const std::size_t task_at = pos_;
        const bool task_only = !blank_item && opts_.contains(Option::TaskLists) && task_box_alone(task_at);
        close_unmatched();
        const Block& open = b(tip_);
        if (open.kind != BlockKind::List || open.ordered != m.ordered || open.list_char != m.ch) {
            Block& list = b(add_child(BlockKind::List, item_start));
            list.ordered = m.ordered;
            list.list_char = m.ch;
            list.start_number = static_cast<std::uint32_t>(m.start);
        }
        std::uint32_t item = add_child(BlockKind::Item, item_start);
        Block& it = b(item);
        it.ordered = m.ordered;
        it.marker = MarkerFields{static_cast<std::uint8_t>(marker_offset), static_cast<std::uint8_t>(padding)};
        if (task_only) {
            it.task_offset = static_cast<std::uint32_t>(task_at - item_start);
            it.checked = s_[task_at + 1] != ' ';
            pos_ = le_;
            partial_tab_ = false;
        }
        container = item;
        return true;
    }

    void detect_alert(std::uint32_t quote) {
        std::size_t i = pos_;
        while (i < le_ && is_space_or_tab(s_[i])) ++i;
        std::size_t e = le_;
        while (e > i && is_space_or_tab(s_[e - 1])) --e;
        std::string_view rest = s_.substr(i, e - i);
        static constexpr std::string_view kNames[] = {"[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]", "[!CAUTION]"};
        for (std::size_t k = 0; k < 5; ++k) {
            if (rest.size() != kNames[k].size()) continue;
            bool eq = true;
            for (std::size_t j = 0; j < rest.size(); ++j) {
                char a = rest[j];
                if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
                if (a != kNames[k][j]) {
                    eq = false;
                    break;
                }
            }
            if (eq) {
                b(quote).alert = static_cast<std::int8_t>(k);
                pos_ = le_;
                nn_ = le_;
                nn_col_ = col_;
                scanned_from_ = le_;
                blank_ = true;
                alert_line_ = true;
                return;
            }
        }
    }

    void start_atx_heading(std::size_t level) {
        close_unmatched();
        std::uint32_t idx = add_child(BlockKind::Heading, nn_);
        b(idx).level = static_cast<std::uint8_t>(level);
        std::size_t cs = nn_ + level;
        while (cs < le_ && is_space_or_tab(s_[cs])) ++cs;
        std::size_t ce = le_;
        while (ce > cs && is_space_or_tab(s_[ce - 1])) --ce;
        if (opts_.contains(Option::HeadingAttributes)) ce = cut_heading_attributes(idx, cs, ce);
        // closing sequence
        std::size_t k = ce;
        while (k > cs && s_[k - 1] == '#') --k;
        if (k < ce && (k == cs || is_space_or_tab(s_[k - 1]))) {
            ce = k;
            while (ce > cs && is_space_or_tab(s_[ce - 1])) --ce;
        }
        t_.segments.emplace_back(cs, ce, ce);
        b(idx).seg_end = static_cast<std::uint32_t>(t_.segments.size());
        pos_ = le_;
        finalize(idx, line_no_);
    }

    // Cuts a trailing "{...}" attribute block off [cs, ce); returns the new end.
    std::size_t cut_heading_attributes(std::uint32_t idx, std::size_t cs, std::size_t ce) {
        if (ce <= cs || s_[ce - 1] != '}') return ce;
        if (ce - 1 > cs && s_[ce - 2] == '\\') return ce;
        // The last "{" before the closing "}", found by the library's backward search.
        const void* brace = memrchr(s_.data() + cs, '{', ce - 1 - cs);
        if (brace == nullptr) return ce;
        const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(brace) - s_.data());
        std::string_view inner = s_.substr(open + 1, ce - 1 - open - 1);
        if (std::any_of(inner.begin(), inner.end(), [](char c) { return c == '}' || c == '<'; })) return ce;
        auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
        HeadingAttrs attrs;
        attrs.classes_begin = static_cast<std::uint32_t>(t_.heading_classes.size());
        std::size_t i = 0;
        while (i < inner.size()) {
            while (i < inner.size() && is_sep(inner[i])) ++i;
            std::size_t j = i;
            while (j < inner.size() && !is_sep(inner[j])) ++j;
            if (j == i) break;
            std::string_view word = inner.substr(i, j - i);
            i = j;
            if (word[0] == '#') {
                if (word.size() > 1) attrs.id = CowStr(word.substr(1));
            } else if (word[0] == '.') {
                if (word.size() > 1) append_record(t_.heading_classes, word.substr(1));
            } else {
                std::size_t eq = word.find('=');
                if (eq == std::string_view::npos) {
                    attrs.attributes.push_back({CowStr(word), std::nullopt});
                } else {
                    attrs.attributes.push_back({CowStr(word.substr(0, eq)), CowStr(word.substr(eq + 1))});
                }
            }
        }
        std::size_t end = open;
        while (end > cs && is_space_or_tab(s_[end - 1])) --end;
        attrs.classes_end = static_cast<std::uint32_t>(t_.heading_classes.size());
        b(idx).attrs_index = static_cast<std::uint32_t>(t_.heading_attrs.size());
        append_record(t_.heading_attrs, std::move(attrs));
        return end;
    }

    bool try_setext(std::uint32_t para) {
        char c = peek(nn_);
        std::size_t i = nn_;
        while (i < le_ && s_[i] == c) ++i;
        while (i < le_ && is_space_or_tab(s_[i])) ++i;
        if (i < le_) return false;
        finalize_paragraph(para);
        Block& p = b(para);
        if (p.seg_begin == p.seg_end) return false;
        close_unmatched();
        p.kind = BlockKind::Heading;
        p.attrs_index = kNoBlock;
        p.setext = true;
        p.level = c == '=' ? 1 : 2;
        p.start = offset(t_.segments[p.seg_begin].start());
        // trailing white space of the last content line
        Segment& last = t_.segments[p.seg_end - 1];
        std::size_t end = last.end();
        while (end > last.start() && is_space_or_tab(s_[end - 1])) --end;
        if (opts_.contains(Option::HeadingAttributes)) end = cut_heading_attributes(para, last.start(), end);
        last.cut_at(end);
        b(para).end = offset(eol_);
        extend(para);
        pos_ = le_;
        finalize(para, line_no_);
        return true;
    }

    // Whether table `table` may take one more row: every row holds one cell per column, a short
    // one filled up with empty cells, so the text's rows may hold kTableCellAllowance cells and
    // one more per byte of the text in all. Past that a wide table of short rows would make
    // cells without bound from few bytes; the line that finds no room ends its table instead.
    bool table_has_room(const Block& table) const {
        return t_.tables[table.table_index].columns <= table_cells_left_;
    }
    void count_table_row(const Block& table) { table_cells_left_ -= t_.tables[table.table_index].columns; }

    // The number of cells of table row `row`.
    std::size_t cell_count(const Segment& row) const {
        TableRowCells cells(s_, row.start(), row.end());
        std::size_t count = 0;
        for (std::size_t a = 0, z = 0; cells.next(a, z);) ++count;
        return count;
    }

    bool try_table(std::uint32_t para) {
        Block& p = b(para);
        if (p.seg_begin == p.seg_end) return false;
        // delimiter row
        if (std::memchr(s_.data() + nn_, '|', le_ - nn_) == nullptr) return false;
        std::vector<Alignment>& aligns = row_alignments_;
        aligns.clear();
        TableRowCells delimiters(s_, nn_, le_);
        for (std::size_t a = 0, z = 0; delimiters.next(a, z);) {
            if (a == z) return false;
            bool left = s_[a] == ':';
            bool right = s_[z - 1] == ':';
            std::size_t da = a + (left ? 1 : 0);
            std::size_t dz = z - (right && z - 1 >= da ? 1 : 0);
            if (da >= dz) return false;
            for (std::size_t i = da; i < dz; ++i) {
                if (s_[i] != '-') return false;
            }
            aligns.push_back(left && right ? Alignment::Center
                             : left        ? Alignment::Left
                             : right       ? Alignment::Right
                                           : Alignment::None);
        }
        // A delimiter row without cells opens no table.
        if (aligns.empty()) return false;
        const Segment header = t_.segments[p.seg_end - 1];
        if (cell_count(header) != aligns.size()) return false;
        // A header line ending in an unescaped backslash continues its paragraph.
        std::size_t backslashes = 0;
        while (header.end() - backslashes > header.start() && s_[header.end() - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 1) return false;
        // Under other paragraph lines the header row must begin with a pipe.
        if (p.seg_end - p.seg_begin > 1 && s_[header.start()] != '|') return false;
        // The header line leaves the paragraph.
        std::size_t header_start = header.start();
        p.seg_end -= 1;
        t_.segments.pop_back();
        bool para_empty = p.seg_begin == p.seg_end;
        if (!para_empty) {
            p.end = offset(t_.segments[p.seg_end - 1].eol());
            finalize(para, line_no_ - 2);
        } else {
            finalize(para, line_no_ - 1);
            remove_last_child(para);
        }
        close_unmatched();
        // The table begins at its header line, the line before.
        std::uint32_t table = add_child(BlockKind::Table, header_start, static_cast<std::uint32_t>(line_no_ - 1));
        Block& tb = b(table);
        tb.table_index = static_cast<std::uint32_t>(t_.tables.size());
        append_record(t_.tables, TableFields{static_cast<std::uint32_t>(t_.alignments.size()),
                                             static_cast<std::uint32_t>(aligns.size())});
        append_records(t_.alignments, aligns.begin(), aligns.end());
        // A table always has its header row, whose cells all stand in the text.
        table_cells_left_ -= std::min(table_cells_left_, aligns.size());
        t_.segments.push_back(header);
        tb.seg_begin = static_cast<std::uint32_t>(t_.segments.size() - 1);
        tb.seg_end = static_cast<std::uint32_t>(t_.segments.size());
        pos_ = le_;
        skip_add_ = true;
        return true;
    }

    // Unlinks `child`, the tip's last child. The child before it is last again; a second
    // removal would need the one before that, and no caller makes one before appending.
    void remove_last_child(std::uint32_t child) {
        OpenBlock& parent = open_.back();
        const std::uint32_t prev = parent.before_last;
        b(child).blank_before = false;
        if (prev == kNoBlock) {
            b(parent.block).first_child = kNoBlock;
            judge_blank_run();
        } else {
            b(prev).next = kNoBlock;
        }
        parent.last_child = prev;
        parent.last_end_line = parent.before_last_end_line;
        parent.before_last = kNoBlock;
    }

    bool starts_footnote_definition() const {
        std::size_t i = nn_ + 2;
        std::size_t label_start = i;
        while (i < le_ && s_[i] != ']' && s_[i] != '[' && !is_space_or_tab(s_[i])) {
            if (s_[i] == '\\' && i + 1 < le_) ++i;
            ++i;
        }
        return i < le_ && s_[i] == ']' && i != label_start && i + 1 < le_ && s_[i + 1] == ':';
    }

    bool try_footnote_definition(std::uint32_t& container) {
        std::size_t i = nn_ + 2;
        std::size_t label_start = i;
        while (i < le_ && s_[i] != ']' && s_[i] != '[' && !is_space_or_tab(s_[i])) {
            if (s_[i] == '\\' && i + 1 < le_) ++i;
            ++i;
        }
        if (i >= le_ || s_[i] != ']' || i == label_start || i + 1 >= le_ || s_[i + 1] != ':') return false;
        std::size_t label_end = i;
        std::size_t start = nn_;
        close_unmatched();
        // A definition never sits directly inside another one.
        while (accepts_lines(b(tip_).kind)) finalize(tip_, line_no_ > 0 ? line_no_ - 1 : 0);
        if (b(tip_).kind == BlockKind::FootnoteDefinition) finalize(tip_, line_no_ > 0 ? line_no_ - 1 : 0);
        std::uint32_t idx = add_child(BlockKind::FootnoteDefinition, start);
        b(idx).label_len = static_cast<std::uint32_t>(label_end - label_start);
        t_.footnote_labels.add(normalize_label(s_.substr(label_start, label_end - label_start)));
        pos_ = label_end + 2;
        col_ = nn_col_ + (pos_ - nn_);
        partial_tab_ = false;
        find_next_nonspace();
        advance_next_nonspace();
        container = idx;
        return true;
    }

    bool try_definition(std::uint32_t& container) {
        if (!is_space_or_tab(peek(nn_ + 1)) && nn_ + 1 < le_) return false;
        // The term: the paragraph just before (possibly closed by a blank line), or a
        // definition list whose last definition was just closed.
        std::uint32_t parent = container;
        std::uint32_t title = kNoBlock;
        std::uint32_t list = kNoBlock;
        if (b(container).kind == BlockKind::Paragraph) {
            title = container;
            parent = b(container).parent;
        } else if (b(container).kind == BlockKind::DefinitionList) {
            list = container;
            parent = b(container).parent;
        } else {
            std::uint32_t last = open_entry(container).last_child;
            if (last == kNoBlock) return false;
            if (b(last).kind == BlockKind::Paragraph && !b(last).open) {
                title = last;
            } else if (b(last).kind == BlockKind::DefinitionList) {
                list = last;
            } else {
                return false;
            }
        }
        if (title != kNoBlock) {
            if (b(title).open) {
                finalize_paragraph(title);
            }
            if (!has_lines(b(title))) return false;
        }
        std::size_t marker = nn_;
        close_unmatched();
        while (tip_ != parent) finalize(tip_, line_no_ > 0 ? line_no_ - 1 : 0);
        if (title != kNoBlock) {
            // The title's previous sibling may be a definition list to extend.
            const std::uint32_t prev = open_.back().before_last;
            const std::uint32_t title_end_line = open_.back().last_end_line;
            const bool title_blank_before = b(title).blank_before;
            remove_last_child(title);
            if (prev != kNoBlock && b(prev).kind == BlockKind::DefinitionList) list = prev;
            if (list == kNoBlock) {
                // The list takes the title's place, on the title's first line.
                list = add_child(BlockKind::DefinitionList, b(title).start);
                b(list).blank_before = title_blank_before;
            } else {
                reopen_definition_list(list);
            }
            b(title).kind = BlockKind::DefinitionListTitle;
            b(title).parent = list;
            b(title).next = kNoBlock;
            // Whether a blank line comes before a title is not asked.
            append_to_tip(title);
            open_.back().last_end_line = title_end_line;
        } else {
            reopen_definition_list(list);
        }
        std::size_t marker_offset = indent_;
        advance_next_nonspace();
        advance_offset(1, true);
        std::size_t spaces_start_col = col_;
        std::size_t spaces_start_pos = pos_;
        do {
            advance_offset(1, true);
        } while (col_ - spaces_start_col < 5 && is_space_or_tab(peek(pos_)));
        std::size_t spaces_after = col_ - spaces_start_col;
        std::size_t padding;
        if (spaces_after >= 5 || spaces_after < 1 || pos_ >= le_) {
            padding = 2;
            col_ = spaces_start_col;
            pos_ = spaces_start_pos;
            if (is_space_or_tab(peek(pos_))) advance_offset(1, true);
        } else {
            padding = 1 + spaces_after;
        }
        std::uint32_t def = add_child(BlockKind::DefinitionListDefinition, marker);
        b(def).marker = MarkerFields{static_cast<std::uint8_t>(marker_offset), static_cast<std::uint8_t>(padding)};
        container = def;
        return true;
    }

    // Whether a metadata fence may begin with the line's first byte.
    static bool may_open_metadata(char first) { return first == '-' || first == '+'; }

    bool try_metadata() {
        bool yaml = opts_.contains(Option::YamlStyleMetadataBlocks);
        bool plus = opts_.contains(Option::PlusesDelimitedMetadataBlocks);
        if (pos_ != ls_ || nn_ != ls_) return false;
        // A fence is "---" or "+++": other lines are not trimmed and compared.
        const char first = peek(ls_);
        if (!(yaml && first == '-') && !(plus && first == '+')) return false;
        if (peek(ls_ + 1) != first || peek(ls_ + 2) != first) return false;
        std::string_view line = s_.substr(ls_, le_ - ls_);
        while (!line.empty() && is_space_or_tab(line.back())) line.remove_suffix(1);
        bool is_yaml = yaml && line == "---";
        bool is_plus = plus && line == "+++";
        if (!is_yaml && !is_plus) return false;
        if ((is_yaml && yaml_unclosed_) || (is_plus && plus_unclosed_)) return false;
        std::size_t content_start = eol_;
        if (content_start >= s_.size()) return false;
        // the first content line must not be blank
        std::size_t p = content_start;
        std::size_t first_end = p;
        while (first_end < s_.size() && !is_line_end(s_[first_end])) ++first_end;
        bool first_blank = true;
        for (std::size_t i = p; i < first_end; ++i) {
            if (!is_space_or_tab(s_[i])) first_blank = false;
        }
        if (first_blank) return false;
        std::vector<Segment> lines;
        while (p < s_.size()) {
            std::size_t e = p;
            while (e < s_.size() && !is_line_end(s_[e])) ++e;
            std::size_t next = e;
            if (next < s_.size()) {
                if (s_[next] == '\r' && next + 1 < s_.size() && s_[next + 1] == '\n') ++next;
                ++next;
            }
            std::string_view l = s_.substr(p, e - p);
            while (!l.empty() && is_space_or_tab(l.back())) l.remove_suffix(1);
            bool closing = is_yaml ? (l == "---" || l == "...") : l == "+++";
            if (closing) {
                if (lines.empty()) return false;
                close_unmatched();
                std::uint32_t idx = add_child(BlockKind::MetadataBlock, ls_);
                b(idx).metadata_kind = is_yaml ? MetadataKind::Yaml : MetadataKind::Plus;
                t_.segments.insert(t_.segments.end(), lines.begin(), lines.end());
                b(idx).seg_end = static_cast<std::uint32_t>(t_.segments.size());
                b(idx).end = offset(next);
                finalize(idx, line_no_);
                skip_until_ = next;
                pos_ = le_;
                return true;
            }
            lines.push_back(Segment{p, e, next});
            p = next;
        }
        (is_yaml ? yaml_unclosed_ : plus_unclosed_) = true;
        return false;
    }

    void close_unmatched() {
        if (!all_closed_) {
            // Each close makes the block's parent the tip.
            while (oldtip_ != last_matched_) {
                finalize(oldtip_, line_no_ > 0 ? line_no_ - 1 : 0);
                oldtip_ = tip_;
            }
            all_closed_ = true;
        }
    }

    // Takes in a line that the open leaf right in the document continues with as it stands: no
    // container is there to match, and no block can start at the line. Any other line is left
    // to the general pass (false). Made part of the line loop: as a call of its own, for every
    // line, it saved and restored more registers than most lines take work.
    [[gnu::always_inline]] bool take_top_leaf_line(std::size_t ls, std::size_t le, std::size_t eol) {
        if (tip_ != 0 && b(tip_).parent != 0) return false;
        std::size_t cols = 0;
        const std::size_t i = skip_indentation(ls, le, cols);
        const bool blank = i >= le;
        if (tip_ == 0) return take_document_line(i, cols, blank, le, eol);
        Block& tip = b(tip_);
        std::size_t start = ls;
        switch (tip.kind) {
            case BlockKind::Paragraph:
                if (blank) {
                    // The blank line ends the paragraph and starts nothing. This is finalize()
                    // for a paragraph, which has no children, right in the document.
                    tip.open = false;
                    open_.pop_back();
                    open_.back().last_end_line = static_cast<std::uint32_t>(line_no_ - 1);
                    finalize_paragraph(tip_);
                    fold_own_line(tip);
                    tip_ = 0;
                    this_line_blank_ = true;
                    quiet_blank_tip_ = kNoBlock;
                    return true;
                }
                if (cols < 4 && may_start_block(i, le, true)) return false;
                start = i;
                break;
            case BlockKind::CodeBlock:
                if (tip.fenced) {
                    // A possible closing fence is judged by the general pass.
                    if (!blank && cols < 4 && s_[i] == fence_.ch) return false;
                    // The fence's indentation comes off the line; a tab in it splits into columns.
                    std::size_t strip = fence_.indent;
                    for (; strip > 0 && start < le && s_[start] == ' '; --strip) ++start;
                    if (strip > 0 && start < le && s_[start] == '\t') return false;
                } else if (cols >= 4) {
                    // Four columns of indentation come off: a tab or four spaces, nothing split.
                    if (s_[ls] == '\t') {
                        start = ls + 1;
                    } else if (le - ls >= 4 && std::memcmp(s_.data() + ls, "    ", 4) == 0) {
                        start = ls + 4;
                    } else {
                        return false;
                    }
                } else if (blank) {
                    start = le;
                } else {
                    return false;
                }
                break;
            case BlockKind::HtmlBlock:
                if (blank && (tip.html_type == 6 || tip.html_type == 7)) return false;
                break;
            case BlockKind::Table: {
                // A row that begins with a pipe, other than a lone one, goes on the table: no
                // block starts with a pipe. Other lines are judged by the general pass.
                if (blank || s_[i] != '|') return false;
                std::size_t e = le;
                while (e > i + 1 && is_space_or_tab(s_[e - 1])) --e;
                if (e == i + 1 || !table_has_room(tip)) return false;
                count_table_row(tip);
                start = i;
                break;
            }
            default: return false;
        }
        t_.segments.push_back(Segment{start, le, eol});
        tip.seg_end = static_cast<std::uint32_t>(t_.segments.size());
        if (tip.end < eol) tip.end = offset(eol);
        this_line_blank_ = blank;
        quiet_blank_tip_ = kNoBlock;
        if (tip.kind == BlockKind::HtmlBlock && tip.html_type >= 1 && tip.html_type <= 5 &&
            html_block_ends(tip.html_type, s_.substr(ls, le - ls)))
            finalize(tip_, line_no_);
        return true;
    }

    // Whether a block may start at `nn`, where a line not indented as code has its text, under
    // an open paragraph or with only the document open. The bytes that begin blocks mostly begin
    // text too: the byte after them tells most such lines apart.
    [[gnu::always_inline]] bool may_start_block(std::size_t nn, std::size_t le, bool under_paragraph) const {
        const char c = s_[nn];
        if (!kBlockStartBytes[static_cast<unsigned char>(c)]) return false;
        const char next = nn + 1 < le ? s_[nn + 1] : '\n';
        switch (c) {
            // A footnote definition.
            case '[': return opts_.footnotes() && next == '^';
            // A thematic break, or a list item after "*".
            case '*':
            case '_': return next == ' ' || next == '\t' || next == c || next == '\n';
            // A code fence.
            case '`':
            case '~': return next == c && nn + 2 < le && s_[nn + 2] == c;
            // A heading: one to six "#", then white space or the line's end.
            case '#': {
                std::size_t i = nn;
                while (i < le && s_[i] == '#' && i - nn < 7) ++i;
                return i - nn <= 6 && (i >= le || is_space_or_tab(s_[i]));
            }
            // A list item, or a metadata fence with the document alone.
            case '+': return next == ' ' || next == '\t' || next == c || next == '\n';
            // Below a paragraph also a setext underline or a table's delimiter row.
            case '-': return under_paragraph || next == ' ' || next == '\t' || next == c || next == '\n';
            // Only below a paragraph.
            case '=':
            case '|': return under_paragraph;
            default:
                if (is_ascii_digit(c)) {
                    // An ordered list item: at most nine digits, then "." or ")".
                    std::size_t i = nn;
                    while (i < le && i - nn < 10 && is_ascii_digit(s_[i])) ++i;
                    return i < le && (s_[i] == '.' || s_[i] == ')');
                }
                return true;
        }
    }

    // With only the document open: a blank line changes nothing, and a line that starts no
    // other block opens a paragraph. `nn` and `cols` are where and at which column the line's
    // text begins.
    bool take_document_line(std::size_t nn, std::size_t cols, bool blank, std::size_t le, std::size_t eol) {
        if (blank) {
            this_line_blank_ = true;
            quiet_blank_tip_ = 0;
            return true;
        }
        if (cols >= 4 || may_start_block(nn, le, false)) return false;
        eol_ = eol;
        const std::uint32_t para = add_child(BlockKind::Paragraph, nn);
        t_.segments.push_back(Segment{nn, le, eol});
        b(para).seg_end = static_cast<std::uint32_t>(t_.segments.size());
        this_line_blank_ = false;
        quiet_blank_tip_ = kNoBlock;
        return true;
    }

    void incorporate_line(std::size_t ls, std::size_t le, std::size_t eol) {
        ls_ = ls;
        le_ = le;
        eol_ = eol;
        prev_line_blank_ = this_line_blank_;
        pos_ = ls;
        col_ = 0;
        partial_tab_ = false;
        scanned_from_ = kNotScanned;
        // The line's indentation, read once: the open containers start from this scan.
        find_next_nonspace();
        this_line_blank_ = blank_;
        // A blank line after one that every open block took in, with a container at the tip,
        // changes nothing either: the open blocks are not walked again (they may be many).
        const std::uint32_t quiet_tip = quiet_blank_tip_;
        quiet_blank_tip_ = kNoBlock;
        if (this_line_blank_ && quiet_tip == tip_) {
            quiet_blank_tip_ = quiet_tip;
            return;
        }
        alert_line_ = false;
        skip_add_ = false;
        oldtip_ = tip_;
        std::uint32_t container = 0;
        // The indentation is read again only after a container has moved the position (the
        // column grows with every step): a failed continuation leaves it where it was.
        // Only a closing fence changes the open blocks, and it ends the line's walk.
        const Block* matched_block = &b(0);
        const OpenBlock* const open_end = open_.data() + open_.size();
        for (const OpenBlock* at = open_.data() + 1; at < open_end; ++at) {
            if (blank_ && open_end[-1].blank_run_from <= static_cast<std::size_t>(at - open_.data())) {
                // The rest of the line is blank, and every open block from here on takes it as it
                // stands: they are not asked one by one (a hostile note nests thousands).
                const std::size_t col = col_;
                advance_next_nonspace();
                if (col_ != col) find_next_nonspace();
                container = open_end[-1].block;
                matched_block = &b(container);
                break;
            }
            const OpenBlock& entry = *at;
            Block& open = b(entry.block);
            const std::size_t col = col_;
            Continue r = continue_block(entry, open);
            if (r == Continue::LineDone) {
                return;
            }
            if (r == Continue::Failed) break;
            container = entry.block;
            matched_block = &open;
            if (col_ != col) find_next_nonspace();
        }
        all_closed_ = container == oldtip_;
        last_matched_ = container;
        const BlockKind matched = matched_block->kind;
        // With every open block matched, the tip is the matched block.
        if (this_line_blank_ && all_closed_ && !accepts_lines(matched)) quiet_blank_tip_ = tip_;

        // A matched leaf other than a paragraph takes the line as it is.
        if (matched == BlockKind::Paragraph || !accepts_lines(matched)) {
            // Metadata blocks start at the top level, never inside a paragraph.
            if (metadata_ && may_open_metadata(peek(ls_)) && matched == BlockKind::Document &&
                b(tip_).kind != BlockKind::Paragraph && try_metadata()) {
                return;
            }
            for (;;) {
                int r = try_starts(container);
                if (r == 0) {
                    advance_next_nonspace();
                    break;
                }
                container = tip_;
                if (r == 2) {
                    // The leaf may have taken the line up to its end.
                    find_next_nonspace();
                    break;
                }
                if (alert_line_) {
                    extend(tip_);
                    return;
                }
                find_next_nonspace();
            }
        }

        if (!all_closed_ && !blank_ && b(tip_).kind == BlockKind::Paragraph) {
            add_line();  // lazy continuation
            extend(tip_);
            return;
        }
        close_unmatched();
        BlockKind k = b(container).kind;

        if (skip_add_) {
            extend(container);
        } else if (accepts_lines(k)) {
            if (k == BlockKind::Table) {
                count_table_row(b(container));
                add_line();
                extend(container);
            } else {
                add_line();
                if (!blank_ || k != BlockKind::Paragraph) extend(container);
                if (k == BlockKind::HtmlBlock && b(container).html_type >= 1 && b(container).html_type <= 5 &&
                    html_block_ends(b(container).html_type, s_.substr(pos_, le_ - pos_))) {
                    finalize(container, line_no_);
                }
            }
        } else if (pos_ < le_ && !blank_) {
            container = add_child(BlockKind::Paragraph, nn_);
            advance_next_nonspace();
            add_line();
            extend(container);
        } else if (!blank_ || k == BlockKind::BlockQuote) {
            extend(container);
        }
    }

    std::string_view s_;
    Options opts_;
    bool metadata_;  // whether a metadata block may open the text
    BlockTree t_;
    Content definitions_;  // a paragraph's text while its reference definitions are read
    // A possible table's delimiter row while it is judged, kept for reuse.
    std::vector<Alignment> row_alignments_;
    static constexpr std::size_t kTableCellAllowance = std::size_t{1} << 16;
    std::size_t table_cells_left_;  // see table_has_room
    std::size_t ls_ = 0, le_ = 0, eol_ = 0;
    std::size_t pos_ = 0, col_ = 0;
    bool partial_tab_ = false;
    static constexpr std::size_t kNotScanned = static_cast<std::size_t>(-1);
    // Of one marker character on one line: the tail [from, line end) holds only that character,
    // spaces and tabs; third_last is its third occurrence counted from the end.
    struct BreakTail {
        std::size_t line = 0;  // line number + 1 the answer is for; 0 for none
        std::size_t from = 0;
        std::size_t third_last = 0;
    };
    BreakTail break_tails_[3];
    std::size_t scanned_from_ = kNotScanned;  // where the scan that found nn_ began on this line
    std::size_t nn_ = 0, nn_col_ = 0, indent_ = 0;
    bool indented_ = false;
    bool blank_ = false;
    bool alert_line_ = false;
    bool skip_add_ = false;
    bool prev_line_blank_ = true;
    bool this_line_blank_ = true;
    std::vector<OpenBlock> open_;  // from the document to the tip
    Fence fence_;
    std::uint32_t tip_ = 0, oldtip_ = 0, last_matched_ = 0;
    std::uint32_t quiet_blank_tip_ = kNoBlock;  // the tip after a blank line that changed nothing
    bool all_closed_ = true;
    std::size_t line_no_ = 0;
    std::size_t skip_until_ = 0;
    bool yaml_unclosed_ = false;
    bool plus_unclosed_ = false;
};

}  // namespace

BlockTree parse_blocks(std::string_view text, Options options) { return BlockParser(text, options).run(); }

}  // namespace md_parser::detail
