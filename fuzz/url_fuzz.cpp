// Fuzzes the URL parser. The input is a reference, optionally followed by a line break and a base
// URL. The reference is parsed on its own and joined to the base; every URL parsed must serialise
// to a text that parses back to the same serialisation. A broken rule aborts the run like a crash
// does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace {

constexpr std::size_t kMaxText = 8 * 1024;

void check_reparse(const base::url::Url& url) {
    const std::string href = url.href();
    auto again = base::url::Url::parse(href);
    if (!again || again->href() != href) {
        std::fprintf(stderr, "serialisation does not parse back to itself: %s -> %s\n", href.c_str(),
                     again ? again->href().c_str() : again.error().message().c_str());
        std::abort();
    }
    volatile std::size_t keep = url.path().size() + url.query_pairs().size() + url.is_loopback();
    (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string_view reference = input.substr(0, cut);
    if (auto url = base::url::Url::parse(reference)) check_reparse(*url);
    if (cut == std::string_view::npos) return 0;
    auto base = base::url::Url::parse(input.substr(cut + 1));
    if (!base) return 0;
    check_reparse(*base);
    if (auto joined = base->join(reference)) check_reparse(*joined);
    return 0;
}
