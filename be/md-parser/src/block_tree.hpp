#pragma once
// The block tree of the first pass: containers and leaf blocks with their content lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/mem/chunked_store.hpp"
#include "md_parser/event.hpp"
#include "md_parser/options.hpp"

namespace md_parser::detail {

inline constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

// The longest text the block pass runs over: its blocks hold their offsets in 32 bits. A longer
// text is given as literal text (see Parser).
inline constexpr std::size_t kLongestBlockText = 0xFFFFFFFFu;

// The leaf blocks that take in lines come together, and after them the other leaf blocks: whether
// a block is one is a range test.
enum class BlockKind : std::uint8_t {
    Document,
    BlockQuote,
    List,
    Item,
    FootnoteDefinition,
    DefinitionList,
    DefinitionListTitle,
    DefinitionListDefinition,
    Paragraph,
    CodeBlock,
    HtmlBlock,
    Table,
    Heading,
    ThematicBreak,
    MetadataBlock,
};

// Whether blocks of `kind` are made as leaf blocks; a definition list's title is a paragraph
// made one.
constexpr bool made_as_leaf(BlockKind kind) { return kind >= BlockKind::Paragraph; }

// One content line of a leaf block: [start, end) without the line ending, which runs to eol()
// (one or two bytes, none at the text's end). 16 bytes: an offset takes 60 bits, more than any
// address space holds.
class Segment {
public:
    Segment() = default;
    Segment(std::size_t start, std::size_t end, std::size_t eol, std::size_t extra_spaces = 0)
        : start_(start), end_bits_(end | (eol - end) << kEolShift | extra_spaces << kExtraShift) {}

    std::size_t start() const { return start_; }
    std::size_t end() const { return end_bits_ & kEndMask; }
    std::size_t eol() const { return end() + ((end_bits_ >> kEolShift) & 3); }
    // Columns of a partly consumed tab before `start`.
    std::size_t extra_spaces() const { return end_bits_ >> kExtraShift; }
    // The line ends at `end` now: a heading's line cut short of its closing sequence or
    // trailing white space, with no line ending after the content.
    void cut_at(std::size_t end) { end_bits_ = end | (end_bits_ >> kExtraShift) << kExtraShift; }

private:
    // The end in the low 60 bits, then the line ending's width and the extra spaces, two each.
    static constexpr unsigned kEolShift = 60;
    static constexpr unsigned kExtraShift = 62;
    static constexpr std::uint64_t kEndMask = (std::uint64_t{1} << kEolShift) - 1;

    std::uint64_t start_ = 0;
    std::uint64_t end_bits_ = 0;
};
static_assert(sizeof(Segment) == 16);

// Content lines by index; a long text's fill huge pages.
using SegmentList = std::vector<Segment, base::mem::HugePageAllocator<Segment>>;

// A table's alignments: BlockTree::alignments[align_begin, align_begin + columns).
struct TableFields {
    std::uint32_t align_begin;
    std::uint32_t columns;
};

// Where the content of an item or a definition begins: the marker's indentation (below 4), and
// the marker's width with the spaces after it.
struct MarkerFields {
    std::uint8_t offset;
    std::uint8_t padding;
};

// 32 bytes. What only the block pass needs while a block is open (its last child, the lines
// its children end at, a code fence) is kept by the pass, not here.
struct Block {
    BlockKind kind = BlockKind::Document;
    bool open : 1 = true;
    bool setext : 1 = false;        // Heading
    bool fenced : 1 = false;        // CodeBlock
    bool ordered : 1 = false;       // List / Item
    bool tight : 1 = true;          // List / Item
    bool checked : 1 = false;       // Item with a task-list box
    bool blank_before : 1 = false;  // a blank line comes between the block before and this one
    bool own_line : 1 = false;      // Paragraph, DefinitionListTitle: its one line is in no segment
    // Small fields of single kinds, sharing two bytes; zero unless the kind sets them.
    union {
        MarkerFields marker{0, 0};   // Item, DefinitionListDefinition
        std::uint8_t level;          // Heading: 1..6
        std::uint8_t html_type;      // HtmlBlock
        char list_char;              // List: bullet, or the delimiter of an ordered list
        std::int8_t alert;           // BlockQuote: an AlertKind, or -1
        MetadataKind metadata_kind;  // MetadataBlock
    };

    std::uint32_t parent = kNoBlock;
    std::uint32_t next = kNoBlock;
    // A container has children, a leaf block lines: segments[seg_begin, seg_end).
    union {
        std::uint32_t first_child{kNoBlock};  // a container's, or kNoBlock
        std::uint32_t seg_begin;              // a leaf's
    };
    std::uint32_t seg_end = 0;  // a leaf's

    // Fields of single kinds, sharing their storage; a block is made with its kind's member set.
    union {
        std::uint32_t info_index{kNoBlock};  // fenced CodeBlock: index into BlockTree::strings
        std::uint32_t table_index;           // Table: index into BlockTree::tables
        std::uint32_t attrs_index;           // Heading: index into BlockTree::heading_attrs, or kNoBlock
        std::uint32_t label_len;             // FootnoteDefinition: label as written, right after the "[^" at `start`
        std::uint32_t start_number;          // List: nine digits at most
        std::uint32_t judged_child;          // DefinitionList: last child judged for tightness, or kNoBlock
        std::uint32_t task_offset;  // Item: bytes from `start` to a task-list box alone on the first line, or kNoBlock
    };

    // Byte offsets into a text of at most kLongestBlockText bytes.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
static_assert(sizeof(Block) == 32);

// Whether leaf block `b` has lines.
inline bool has_lines(const Block& b) { return b.own_line || b.seg_begin != b.seg_end; }

// The line of a block of `own_line`: its bytes, less the line ending at their end.
inline Segment own_line_of(std::string_view text, const Block& b) {
    std::size_t end = b.end;
    if (end > b.start && text[end - 1] == '\n') --end;
    if (end > b.start && text[end - 1] == '\r') --end;
    return Segment{b.start, end, b.end};
}

// The lines of leaf block `b` in `segments` (none for a block of `own_line`).
inline std::span<const Segment> segments_of(const SegmentList& segments, const Block& b) {
    return {segments.data() + b.seg_begin, b.seg_end - b.seg_begin};
}

// Appends a record to one of the tree's lists of a few kinds of block (headings with attributes,
// tables, code fences, footnote labels), taking room for a few dozen at the first: a note holds
// that many, and the list would otherwise grow, moving its records, some six times.
inline constexpr std::size_t kFirstRecords = 64;
template <class List, class... Args>
auto& append_record(List& list, Args&&... args) {
    if (list.capacity() == 0) list.reserve(kFirstRecords);
    return list.emplace_back(std::forward<Args>(args)...);
}
// The same for a run of records.
template <class List, class Iterator>
void append_records(List& list, Iterator first, Iterator last) {
    if (list.capacity() == 0) list.reserve(kFirstRecords);
    list.insert(list.end(), first, last);
}

struct HeadingAttrs {
    std::optional<CowStr> id;
    // The classes are BlockTree::heading_classes[classes_begin, classes_end): the headings share
    // one list, so a heading's classes need no allocation of their own.
    std::uint32_t classes_begin = 0;
    std::uint32_t classes_end = 0;
    std::vector<HeadingAttribute> attributes;
};

// Normalised labels, each once: gathered in document order by the block pass, then sorted once
// for the inline pass to look them up.
class LabelSet {
public:
    void add(std::string label) { append_record(labels_, std::move(label)); }
    // Sorts the labels and drops repeats; contains() is asked after it only. Labels numbered in
    // document order often come sorted already, which one pass tells.
    void seal() {
        if (!std::is_sorted(labels_.begin(), labels_.end())) std::sort(labels_.begin(), labels_.end());
        labels_.erase(std::unique(labels_.begin(), labels_.end()), labels_.end());
    }
    bool contains(std::string_view label) const {
        return std::binary_search(labels_.begin(), labels_.end(), label, std::less<>());
    }

private:
    std::vector<std::string> labels_;
};

struct BlockTree {
    // By index; appending never moves the blocks before. Most notes fit the first chunk.
    base::mem::ChunkedStore<Block, 12> blocks;
    SegmentList segments;
    std::vector<TableFields> tables;
    std::vector<Alignment> alignments;
    std::vector<CowStr> strings;
    std::vector<HeadingAttrs> heading_attrs;
    std::vector<CowStr> heading_classes;  // of every heading, in document order
    std::vector<ReferenceDefinition> references;
    std::unordered_map<std::string, std::uint32_t> reference_index;  // normalised label -> references[i]
    LabelSet footnote_labels;                                        // normalised labels defined
};

// Runs the block pass over `text`, of at most kLongestBlockText bytes.
BlockTree parse_blocks(std::string_view text, Options options);

}  // namespace md_parser::detail
