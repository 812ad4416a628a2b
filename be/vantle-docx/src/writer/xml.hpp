#pragma once
// Shared pieces of the package writer: XML text of a part, text cleaning, and the pictures and
// relationships a part collects while it is written.

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_docx/writer.hpp"
#include "zip.hpp"

namespace vantle_docx::writer {

inline constexpr const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kRelHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

// The part with its XML declaration.
std::string xml_text(const pugi::xml_document& doc);

// Valid UTF-8 (invalid bytes as U+FFFD) without the characters XML 1.0 cannot hold.
std::string clean_text(std::string_view text);

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

// Media files of the package, shared by all parts: one file per distinct picture.
class MediaStore {
public:
    // "media/imageN.png" for the picture's bytes.
    std::string target_of(const Picture& picture);
    std::uint32_t next_drawing_id() { return ++drawing_ids_; }
    std::vector<ZipFile> files() const;

private:
    std::map<const std::string*, std::string> names_;
    std::vector<std::shared_ptr<const std::string>> kept_;
    std::uint32_t drawing_ids_ = 0;
};

// What one part (document or footnotes) refers to.
struct PartContext {
    MediaStore& media;
    std::vector<Relationship> images;

    std::string image_rel(const Picture& picture);
};

void write_paragraph(pugi::xml_node parent, const Paragraph& paragraph, PartContext& part);
void write_table(pugi::xml_node parent, const Table& table, PartContext& part);
void write_run_props(pugi::xml_node parent, const RunProps& props);
void write_spacing(pugi::xml_node parent, const Spacing& spacing);

}  // namespace vantle_docx::writer
