#include "core_schema.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace base::yaml::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}

bool is_null(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> as_bool(std::string_view s) {
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    return std::nullopt;
}

std::optional<std::uint64_t> unsigned_in_base(std::string_view digits, int base) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+; decimal overflow is left to the float reading.
bool as_int(std::string_view s, json::Value& out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        auto digits = s.substr(2);
        bool ok =
            s[1] == 'o' ? all_of(digits, [](char c) { return c >= '0' && c <= '7'; }) : all_of(digits, [](char c) {
                return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
        if (!ok) return false;
        auto v = unsigned_in_base(digits, s[1] == 'o' ? 8 : 16);
        if (!v) return false;
        out = *v;
        return true;
    }
    bool negative = false;
    auto digits = s;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (!all_of(digits, is_digit)) return false;
    auto magnitude = unsigned_in_base(digits, 10);
    if (!magnitude) return false;
    constexpr auto min_magnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (!negative || *magnitude == 0)
        out = *magnitude;
    else if (*magnitude > min_magnitude)
        return false;
    else if (*magnitude == min_magnitude)
        out = std::numeric_limits<std::int64_t>::min();
    else
        out = -static_cast<std::int64_t>(*magnitude);
    return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_decimal_float(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    } else {
        if (digits() == 0) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            digits();
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

std::optional<double> as_float(std::string_view s) {
    auto unsigned_part = s;
    bool negative = false;
    if (!unsigned_part.empty() && (unsigned_part[0] == '-' || unsigned_part[0] == '+')) {
        negative = unsigned_part[0] == '-';
        unsigned_part.remove_prefix(1);
    }
    if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    if (!is_decimal_float(s)) return std::nullopt;
    // from_chars takes no leading '+' and no "1." without a digit after the point in every
    // library version; hand it a canonical spelling.
    std::string text(unsigned_part);
    if (auto dot = text.find('.'); dot != std::string::npos && (dot + 1 == text.size() || !is_digit(text[dot + 1])))
        text.insert(dot + 1, "0");
    if (text.front() == '.') text.insert(0, "0");
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero (the sign is restored below).
        bool huge = false;
        if (auto e = text.find_first_of("eE"); e != std::string::npos)
            huge = text[e + 1] != '-';
        else
            huge = true;
        v = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

Typed float_typed(double d) { return {Node::Kind::Float, std::isfinite(d) ? json::Value(d) : json::Value()}; }

}  // namespace

Typed type_plain(std::string_view text) {
    if (is_null(text)) return {Node::Kind::Null, {}};
    if (auto b = as_bool(text)) return {Node::Kind::Bool, *b};
    if (Typed t{Node::Kind::Int, {}}; as_int(text, t.value)) return t;
    if (auto f = as_float(text)) return float_typed(*f);
    return {Node::Kind::String, std::string(text)};
}

std::optional<Typed> type_tagged(std::string_view core_suffix, std::string_view text) {
    if (core_suffix == "str") return Typed{Node::Kind::String, std::string(text)};
    if (core_suffix == "null") {
        if (!is_null(text)) return std::nullopt;
        return Typed{Node::Kind::Null, {}};
    }
    if (core_suffix == "bool") {
        auto b = as_bool(text);
        if (!b) return std::nullopt;
        return Typed{Node::Kind::Bool, *b};
    }
    if (core_suffix == "int") {
        Typed t{Node::Kind::Int, {}};
        if (!as_int(text, t.value)) return std::nullopt;
        return t;
    }
    if (core_suffix == "float") {
        auto f = as_float(text);
        if (!f) return std::nullopt;
        return float_typed(*f);
    }
    return type_plain(text);
}

}  // namespace base::yaml::detail
