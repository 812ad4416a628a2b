/*
 * Turns bytes of a marked or named encoding into UTF-8. A byte order mark outranks the charset
 * label; without one, a label that is absent, empty, unknown or UTF-8 itself leads to the lossy
 * UTF-8 reading. Other labels go through an ICU converter, first to UTF-16 and then to UTF-8. A
 * conversion that fails also falls back to the lossy reading, so callers get text and no error.
 */
#include "base/text/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"

namespace base::text {

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(std::string_view label) {
    // ICU wants a null-terminated name, which a string_view does not promise.
    const std::string name(label);
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

std::string decode_with(UConverter* converter, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // Malformed input becomes a substitution character instead of ending the conversion.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    std::vector<UChar> units(bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                   static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // length now holds the number of units needed, so one retry is enough; the extra unit
        // leaves room for the terminator.
        units.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                               static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status)) return from_utf8_lossy(bytes);
    // A UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
    // two units, so this cannot overflow.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length, 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) return from_utf8_lossy(bytes);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

bool is_utf8_label(std::string_view label) {
    const std::string lower = ascii_lowercase(label);
    return lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8";
}

}  // namespace

std::string decode_to_utf8(std::string_view bytes, std::optional<std::string_view> charset) {
    // The mark is cut off before decoding; otherwise it would stay in the text as U+FEFF.
    if (bytes.starts_with("\xEF\xBB\xBF")) return from_utf8_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // FF FE is the mark in little-endian order: FF FE 41 00 decodes to "A".
        const bool little = bytes[0] == '\xFF';
        if (Converter converter = open_converter(little ? "UTF-16LE" : "UTF-16BE"))
            return decode_with(converter.get(), bytes.substr(2));
    }
    if (!charset || charset->empty() || is_utf8_label(*charset)) return from_utf8_lossy(bytes);
    Converter converter = open_converter(*charset);
    if (!converter) return from_utf8_lossy(bytes);
    return decode_with(converter.get(), bytes);
}

}  // namespace base::text
