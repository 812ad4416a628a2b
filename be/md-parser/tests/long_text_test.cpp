// A text longer than the block pass reads comes as one code block of the text as written.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <string_view>

#include "md_parser/parser.hpp"

namespace md_parser {
namespace {

// A text of zero bytes mapped without memory behind it: none is taken until a page is read.
class UnreadText {
public:
    explicit UnreadText(std::size_t size) : size_(size) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map != MAP_FAILED) data_ = static_cast<char*>(map);
    }
    ~UnreadText() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    UnreadText(const UnreadText&) = delete;
    UnreadText& operator=(const UnreadText&) = delete;

    bool mapped() const { return data_ != nullptr; }
    std::string_view view() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    std::size_t size_;
};

void expect_tag(const Event* ev, EventKind kind, std::size_t size) {
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->kind, kind);
    EXPECT_EQ(ev->tag.kind, TagKind::CodeBlock);
    EXPECT_EQ(ev->tag.code_block_kind, CodeBlockKind::Indented);
    EXPECT_EQ(ev->range.start, 0u);
    EXPECT_EQ(ev->range.end, size);
}

TEST(LongText, FourGibibytesOrMoreComeAsOneCodeBlockOfTheText) {
    constexpr std::size_t size = std::size_t{1} << 32;  // one byte more than the block pass reads
    const UnreadText text(size);
    ASSERT_TRUE(text.mapped());
    Parser parser(text.view(), Options::note_extensions());
    EXPECT_TRUE(parser.reference_definitions().empty());
    // The same events again after a rewind.
    for (int pass = 0; pass < 2; ++pass) {
        expect_tag(parser.next_event(), EventKind::Start, size);
        const Event* body = parser.next_event();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->kind, EventKind::Text);
        EXPECT_EQ(body->text.view().data(), text.view().data());
        EXPECT_EQ(body->text.size(), size);
        EXPECT_EQ(body->range.start, 0u);
        EXPECT_EQ(body->range.end, size);
        expect_tag(parser.next_event(), EventKind::End, size);
        EXPECT_EQ(parser.next_event(), nullptr);
        parser.rewind();
    }
}

}  // namespace
}  // namespace md_parser
