#pragma once
// How GoogleTest prints the values tests compare, so a failed comparison shows what differed
// instead of the bytes of an object: a JSON value as its compact JSON text, a record described for
// the JSON forms (and a named enumeration) as the JSON the forms write for it, an error as its
// chain "outer: cause", and a result as "value …" or "error …" with the printed content. Every test
// executable of the tree includes this header before its own code (see QuilloLibrary.cmake).

#include <gtest/gtest.h>

#include <expected>
#include <ostream>
#include <string>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace base::err {

inline void PrintTo(const Error& error, std::ostream* out) {
    ::testing::internal::UniversalPrint(error.display_chain(), out);
}

}  // namespace base::err

namespace base::json {

inline void PrintTo(const Value& value, std::ostream* out) { *out << to_string(value); }

}  // namespace base::json

namespace testing::internal {

template <class T, class E>
class UniversalPrinter<std::expected<T, E>> {
public:
    static void Print(const std::expected<T, E>& result, std::ostream* out) {
        if (result.has_value()) {
            *out << "value ";
            if constexpr (std::is_void_v<T>)
                *out << "(void)";
            else
                UniversalPrint(*result, out);
        } else {
            *out << "error ";
            UniversalPrint(result.error(), out);
        }
    }
};

template <class T>
    requires(base::json::form::Described<T> || base::json::form::Enumerated<T>)
class UniversalPrinter<T> {
public:
    static void Print(const T& value, std::ostream* out) {
        std::string text;
        base::json::Writer writer(text);
        if constexpr (base::json::form::Described<T>)
            base::json::form::write(writer, value);
        else
            base::json::form::Shape<T>::write(writer, value);
        *out << text;
    }
};

}  // namespace testing::internal
