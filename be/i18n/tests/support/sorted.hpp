#pragma once
// Bundle maps in key order, for comparing and printing in tests.

#include <map>
#include <string>

#include "i18n/lang.hpp"

namespace i18n_test {

using Texts = std::map<std::string, std::string>;
using Languages = std::map<std::string, Texts>;

inline Texts sorted(const i18n::lang::LangMessage& message) { return Texts(message.begin(), message.end()); }

inline Languages sorted(const i18n::lang::MessagesByLanguage& languages) {
    Languages out;
    for (const auto& [language, texts] : languages) out.emplace(language, sorted(texts));
    return out;
}

}  // namespace i18n_test
