#include "base/urlencode/urlencode.hpp"

#include "base/url/encode.hpp"

namespace base::urlencode {

std::string urlencode_strict(std::string_view text) {
    return base::url::percent_encode(text, base::url::non_alphanumeric_set);
}

std::string urldecode(std::string_view text) { return base::url::percent_decode_lossy(text); }

}  // namespace base::urlencode
