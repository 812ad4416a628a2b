#pragma once
// The names of the elements the event walk makes, each kept with its start and end tags written
// out and padded to sixteen bytes: a writer copies a whole tag as one sixteen-byte block.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantle_markdown::dom_writer {

class ElementName {
public:
    // The bytes stored for each tag; a tag's text is a prefix of them.
    static constexpr std::size_t tag_room = 16;

    template <std::size_t N>
    consteval explicit ElementName(const char (&name)[N]) : size_(N - 1) {
        static_assert(N + 2 <= tag_room, "the end tag fits the room");
        start_[0] = '<';
        end_[0] = '<';
        end_[1] = '/';
        for (std::size_t i = 0; i + 1 < N; ++i) {
            start_[i + 1] = name[i];
            end_[i + 2] = name[i];
        }
        start_[N] = '>';
        end_[N + 1] = '>';
        heading_ = N == 3 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
        link_ = N == 2 && name[0] == 'a';
    }

    constexpr std::string_view view() const { return {start_ + 1, size_}; }
    // `<name>`, padded with zeros to `tag_room` bytes.
    const char* start_tag() const { return start_; }
    std::size_t start_tag_size() const { return size_ + 2u; }
    // `</name>`, padded with zeros to `tag_room` bytes.
    const char* end_tag() const { return end_; }
    std::size_t end_tag_size() const { return size_ + 3u; }
    // h1 to h6: the text writer gives these their ids and anchors.
    bool heading() const { return heading_; }
    // `a`: the text writer marks its attributes from the link step's titles.
    bool link() const { return link_; }

private:
    char start_[tag_room] = {};
    char end_[tag_room] = {};
    std::uint8_t size_;
    bool heading_ = false;
    bool link_ = false;
};

// The elements of the walk.
namespace element {
inline constexpr ElementName a{"a"}, blockquote{"blockquote"}, br{"br"}, code{"code"}, dd{"dd"}, del{"del"}, div{"div"},
    dl{"dl"}, dt{"dt"}, em{"em"}, hr{"hr"}, img{"img"}, input{"input"}, li{"li"}, mark{"mark"}, ol{"ol"}, p{"p"},
    pre{"pre"}, span{"span"}, strong{"strong"}, sub{"sub"}, sup{"sup"}, table{"table"}, tbody{"tbody"}, td{"td"},
    th{"th"}, thead{"thead"}, tr{"tr"}, ul{"ul"};
inline constexpr ElementName headings[] = {ElementName("h1"), ElementName("h2"), ElementName("h3"),
                                           ElementName("h4"), ElementName("h5"), ElementName("h6")};
}  // namespace element

}  // namespace vantle_markdown::dom_writer
