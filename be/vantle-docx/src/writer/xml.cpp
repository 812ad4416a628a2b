#include "xml.hpp"

#include "base/text/utf8.hpp"

namespace vantle_docx::writer {

namespace {

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

bool xml_char(char32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string xml_text(const pugi::xml_document& doc) {
    StringWriter writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.out);
}

std::string clean_text(std::string_view text) {
    bool plain = true;
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)) plain = false;
    if (plain) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto d = base::text::decode_utf8(text, i);
        if (xml_char(d.code_point)) {
            if (d.valid) out.append(text.substr(i, d.length));
            else base::text::append_utf8(out, d.code_point);
        }
        i += d.length;
    }
    return out;
}

std::string MediaStore::target_of(const Picture& picture) {
    auto [it, fresh] = names_.try_emplace(picture.png.get());
    if (fresh) {
        it->second = "media/image" + std::to_string(names_.size()) + ".png";
        kept_.push_back(picture.png);
    }
    return it->second;
}

std::vector<ZipFile> MediaStore::files() const {
    std::vector<ZipFile> out;
    for (const auto& png : kept_) out.push_back({"word/" + names_.at(png.get()), *png});
    return out;
}

std::string PartContext::image_rel(const Picture& picture) {
    auto target = media.target_of(picture);
    for (const auto& rel : images)
        if (rel.target == target) return rel.id;
    images.push_back({"rIdImg" + std::to_string(images.size() + 1), kRelImage, target, false});
    return images.back().id;
}

}  // namespace vantle_docx::writer
