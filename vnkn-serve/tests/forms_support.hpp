#pragma once
// Reading request bodies into forms in tests: refusal tables and accepted bodies.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json/form.hpp"

namespace forms_test {

inline const std::string syntax = "Failed to parse the request body as JSON: ";
inline const std::string data = "Failed to deserialize the JSON body into the target type: ";

struct Refusal {
    std::string body;
    unsigned status;
    std::string text;
};

template <class F>
void expect_refusals(std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
        auto got = base::json::form::read_body<F>(c.body);
        if (!got) {
            EXPECT_EQ(got.error().status, c.status) << c.body;
            EXPECT_EQ(got.error().body, c.text) << c.body;
        } else {
            ADD_FAILURE() << "accepted: " << c.body;
        }
    }
}

// The form read from `body`; a refusal fails the test and gives an empty form.
template <class F>
F accepted(std::string_view body) {
    auto got = base::json::form::read_body<F>(body);
    if (!got) {
        ADD_FAILURE() << body << " -> " << got.error().body;
        return F{};
    }
    return std::move(*got);
}

}  // namespace forms_test
