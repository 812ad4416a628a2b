#pragma once
// Shared pieces of the package writer: XML written straight into the part's text, text cleaning,
// and the pictures and relationships a part collects while it is written.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document.hpp"
#include "zip.hpp"

namespace vantle_docx::writer {

inline constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kRelHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

// Elements appended to a text, starting with the XML declaration. Names are literals of the
// caller; attribute values and texts are cleaned (see `append_clean`) and escaped.
class XmlOut {
public:
    XmlOut();

    // "<name"; attributes follow until the element gets content or ends.
    XmlOut& open(std::string_view name);
    XmlOut& attr(std::string_view name, std::string_view value);
    XmlOut& attr(std::string_view name, const char* value) { return attr(name, std::string_view(value)); }
    XmlOut& attr(std::string_view name, std::int64_t value);
    XmlOut& attr(std::string_view name, std::uint64_t value);
    XmlOut& attr(std::string_view name, std::uint32_t value) { return attr(name, std::uint64_t{value}); }
    XmlOut& attr(std::string_view name, int value) { return attr(name, std::int64_t{value}); }
    XmlOut& text(std::string_view text);
    // Ends the innermost open element ("/>" when it has no content).
    XmlOut& close();
    // An element without content holding one attribute.
    XmlOut& leaf(std::string_view name, std::string_view attr_name, std::string_view value) {
        return open(name).attr(attr_name, value).close();
    }
    XmlOut& leaf(std::string_view name, std::string_view attr_name, std::uint64_t value) {
        return open(name).attr(attr_name, value).close();
    }
    XmlOut& leaf(std::string_view name) { return open(name).close(); }

    // The part's text; every element must be closed.
    std::string take() &&;
    // The text written so far, to be passed on while elements are still open, then dropped so
    // that the buffer, kept, starts again empty. Only between elements, never inside a start tag.
    std::string_view pending() const { return out_; }
    void drop_pending() { out_.clear(); }
    std::size_t pending_size() const { return out_.size(); }

private:
    void finish_start();

    std::string out_;
    std::vector<std::string_view> open_;
    bool in_start_ = false;
};

// Appends `text` as valid UTF-8 (invalid bytes as U+FFFD) without the characters XML 1.0 cannot
// hold, with "&", "<", ">" and, when `quote`, the double quote escaped.
void append_clean(std::string& out, std::string_view text, bool quote);

struct Relationship {
    std::string id;
    std::string_view type;
    std::string target;
    bool external = false;
};

// Media files of the package, shared by all parts: one file per distinct picture.
class MediaStore {
public:
    // "media/imageN.png" for the picture's bytes.
    std::string target_of(const Picture& picture);
    std::uint32_t next_drawing_id() { return ++drawing_ids_; }
    // "word/media/imageN.png" and the bytes of each picture, in order of first use.
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> files() const;

private:
    std::map<const std::string*, std::string> names_;
    std::vector<std::shared_ptr<const std::string>> kept_;
    std::uint32_t drawing_ids_ = 0;
};

// What one part (document or footnotes) refers to.
struct PartContext {
    MediaStore& media;
    std::vector<Relationship> images;
    std::map<std::string, std::string, std::less<>> image_ids;  // target to relationship id

    std::string image_rel(const Picture& picture);
};

// The root element of a WordprocessingML part with its namespaces.
void open_root(XmlOut& x, std::string_view name, bool drawing);

void write_paragraph(XmlOut& x, const Paragraph& paragraph, PartContext& part);
void write_shading(XmlOut& x, const Shading& shading);
void write_width(XmlOut& x, std::string_view name, const Width& width);
void write_run_props(XmlOut& x, const RunProps& props);
void write_spacing(XmlOut& x, const Spacing& spacing);

}  // namespace vantle_docx::writer
