/*
 * Builds XML as text in one growing buffer and hands out the names and relationship ids of
 * pictures. A start tag is left unfinished until content or the end of the element arrives, which
 * lets attributes be chained and empty elements close themselves. Values and texts pass through
 * append_clean on their way into the buffer.
 */
#include "xml.hpp"

#include <charconv>

#include "base/text/utf8.hpp"

namespace vantle_docx::writer {

namespace {

// U+FFFE and U+FFFF can be encoded in UTF-8 but are not XML characters, so they are dropped, as
// are control characters other than tab, line feed and carriage return.
bool xml_char(char32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp != 0xFFFE && cp != 0xFFFF;
}

void append_escaped_ascii(std::string& out, char c, bool quote) {
    switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (quote)
                out += "&quot;";
            else
                out += c;
            break;
        default: out += c;
    }
}

// The decimal text of `value`, written into `buf`.
template <class N>
std::string_view number_text(char (&buf)[24], N value) {
    // The longest 64-bit values take 20 characters, so 24 are enough. The view points into the
    // caller's buffer.
    return {buf, std::to_chars(buf, buf + sizeof buf, value).ptr};
}

}  // namespace

// Copies unchanged stretches whole and stops only at characters that need a decision: "a<b", a
// 0x01 byte and "c" become "a&lt;bc". A double quote also ends a stretch but is escaped only when
// asked.
void append_clean(std::string& out, std::string_view text, bool quote) {
    std::size_t plain = 0;  // start of the pending run that needs no change
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"') {
            ++i;
            continue;
        }
        out.append(text.substr(plain, i - plain));
        if (c < 0x80) {
            if (c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD) append_escaped_ascii(out, static_cast<char>(c), quote);
            ++i;
        } else {
            auto d = base::text::decode_utf8(text, i);
            if (xml_char(d.code_point)) {
                if (d.valid)
                    out.append(text.substr(i, d.length));
                else
                    base::text::append_utf8(out, d.code_point);
            }
            i += d.length;
        }
        plain = i;
    }
    out.append(text.substr(plain));
}

XmlOut::XmlOut() { out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"; }

void XmlOut::finish_start() {
    if (in_start_) {
        out_ += '>';
        in_start_ = false;
    }
}

XmlOut& XmlOut::open(std::string_view name) {
    finish_start();
    out_ += '<';
    out_ += name;
    // Only a view of the name is kept, so its characters must outlive the element.
    open_.push_back(name);
    in_start_ = true;
    return *this;
}

XmlOut& XmlOut::attr(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    append_clean(out_, value, true);
    out_ += '"';
    return *this;
}

XmlOut& XmlOut::attr(std::string_view name, std::int64_t value) {
    char buf[24];
    return attr(name, number_text(buf, value));
}

XmlOut& XmlOut::attr(std::string_view name, std::uint64_t value) {
    char buf[24];
    return attr(name, number_text(buf, value));
}

XmlOut& XmlOut::text(std::string_view text) {
    finish_start();
    append_clean(out_, text, false);
    return *this;
}

XmlOut& XmlOut::close() {
    if (in_start_) {
        out_ += "/>";
        in_start_ = false;
    } else {
        // The name comes from the stack, not the buffer, so an element can be closed after its
        // start tag was passed on and dropped.
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
    }
    open_.pop_back();
    return *this;
}

std::string XmlOut::take() && { return std::move(out_); }

void open_root(XmlOut& x, std::string_view name, bool drawing) {
    x.open(name).attr("xmlns:w", kNsW).attr("xmlns:r", kNsR);
    if (drawing) x.attr("xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
}

std::string MediaStore::target_of(const Picture& picture) {
    // The key is the address of the bytes, not their content: equal pictures in two separate
    // strings become two files. Keeping the shared pointer stops an address from being freed and
    // reused for another picture.
    auto [it, fresh] = names_.try_emplace(picture.png.get());
    if (fresh) {
        it->second = "media/image" + std::to_string(names_.size()) + ".png";
        kept_.push_back(picture.png);
    }
    return it->second;
}

std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> MediaStore::files() const {
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> out;
    // Walks the list, not the map, whose order follows addresses.
    for (const auto& png : kept_) out.emplace_back("word/" + names_.at(png.get()), png);
    return out;
}

std::string PartContext::image_rel(const Picture& picture) {
    auto target = media.target_of(picture);
    // A picture repeated within a part reuses its id; the first new one is "rIdImg1".
    auto [it, fresh] = image_ids.try_emplace(target);
    if (fresh) {
        it->second = "rIdImg" + std::to_string(images.size() + 1);
        images.push_back({it->second, kRelImage, std::move(target), false});
    }
    return it->second;
}

}  // namespace vantle_docx::writer
