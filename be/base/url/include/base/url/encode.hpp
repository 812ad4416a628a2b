#pragma once
// Percent-encoding with the URL standard's encode sets, percent-decoding, and
// application/x-www-form-urlencoded text.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::url {

// The bytes to percent-encode. Every set here holds the bytes 0x80 and above.
class EncodeSet {
public:
    // The C0 control set: bytes below 0x20 and above 0x7E.
    static constexpr EncodeSet c0_controls() {
        EncodeSet s;
        for (int c = 0; c < 256; ++c) {
            if (c < 0x20 || c > 0x7E) s.set(static_cast<unsigned char>(c));
        }
        return s;
    }
    // Every byte except ASCII letters and digits.
    static constexpr EncodeSet non_alphanumeric() {
        EncodeSet s;
        for (int c = 0; c < 256; ++c) {
            const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!alnum) s.set(static_cast<unsigned char>(c));
        }
        return s;
    }

    constexpr EncodeSet with(std::string_view chars) const {
        EncodeSet s = *this;
        for (char c : chars) s.set(static_cast<unsigned char>(c));
        return s;
    }
    constexpr EncodeSet without(std::string_view chars) const {
        EncodeSet s = *this;
        for (char c : chars) s.clear(static_cast<unsigned char>(c));
        return s;
    }
    constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

private:
    constexpr void set(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
    constexpr void clear(unsigned char c) { bits_[c >> 6] &= ~(std::uint64_t{1} << (c & 63)); }
    std::array<std::uint64_t, 4> bits_{};
};

inline constexpr EncodeSet c0_control_set = EncodeSet::c0_controls();
inline constexpr EncodeSet fragment_set = c0_control_set.with(" \"<>`");
inline constexpr EncodeSet query_set = c0_control_set.with(" \"#<>");
inline constexpr EncodeSet special_query_set = query_set.with("'");
inline constexpr EncodeSet path_set = query_set.with("?^`{}");
inline constexpr EncodeSet userinfo_set = path_set.with("/:;=@[\\]|");
inline constexpr EncodeSet component_set = userinfo_set.with("$%&+,");
inline constexpr EncodeSet form_urlencoded_set = component_set.with("!'()~");
inline constexpr EncodeSet non_alphanumeric_set = EncodeSet::non_alphanumeric();

// Each byte of the set as "%" and two upper-case hex digits; other bytes unchanged.
std::string percent_encode(std::string_view bytes, const EncodeSet& set);
void percent_encode_to(std::string_view bytes, const EncodeSet& set, std::string& out);

// "%" and two hex digits (either case) become their byte; anything else, a malformed
// escape included, is copied. The result may not be valid UTF-8.
std::string percent_decode(std::string_view text);
// percent_decode, then invalid UTF-8 replaced by U+FFFD (one per maximal invalid subpart).
std::string percent_decode_lossy(std::string_view text);

// One name or value as form text: a space becomes "+", the form set percent-encoded.
std::string form_urlencode(std::string_view text);
// name=value pairs joined with "&".
std::string form_urlencode_pairs(std::span<const std::pair<std::string, std::string>> pairs);
// Split at "&" (empty pieces skipped), then at the first "="; "+" is a space, escapes are
// decoded, the bytes are read as UTF-8 with replacement.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view text);

}  // namespace base::url
