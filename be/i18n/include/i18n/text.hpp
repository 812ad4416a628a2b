#pragma once
// The translation of templates: a key's text in one language, or the key itself.

#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace i18n {

// The text of the key in exactly that language ("default" when the language is empty), else
// the key; no fallback language and no "_default" text is consulted.
std::string text(const lang::LangBundle& bundle, std::string_view key, std::string_view language);

}  // namespace i18n
