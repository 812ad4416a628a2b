#pragma once
// Media references and thumbnail directives read as URLs of the "vantle:" scheme.

#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/url/url.hpp"

namespace vantle_publish_core::render::media_ref {

inline constexpr std::string_view kScheme = "vantle:";

inline base::Result<base::url::Url> parse(std::string_view reference) {
    std::string text(kScheme);
    text.append(reference);
    return base::url::Url::parse(text);
}

// The URL as text without the leading scheme.
inline std::string to_reference(const base::url::Url& url) {
    std::string href = url.href();
    if (href.starts_with(kScheme)) href.erase(0, kScheme.size());
    return href;
}

}  // namespace vantle_publish_core::render::media_ref
