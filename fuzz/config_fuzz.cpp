// Fuzzes the readers of configuration files: the first input byte picks the site configuration
// (vantle.yaml), a theme's (vantle-theme.yaml), the service's own (quillo.json) or a language pack
// (Markdown, with or without a namespace); the rest is the file's text. A service configuration
// that reads must write to a text that reads as the same configuration. A broken rule aborts the
// run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_rules.hpp"
#include "i18n/lang.hpp"
#include "quillo_config/config.hpp"
#include "vantle_publish_core/config.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxText = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0: (void)vantle_publish_core::config::load_project_config_str(text); break;
        case 1: (void)vantle_publish_core::config::load_theme_config_str(text); break;
        case 2: {
            namespace qc = vnkn_serve::quillo;
            auto config = qc::parse_config_text(text);
            if (!config) break;
            const std::string written = qc::config_file_text(*config);
            auto again = qc::parse_config_text(written);
            if (!again) broken("written configuration does not read", again.error());
            if (!(*again == *config)) broken("written configuration reads as another", written);
            break;
        }
        case 3: (void)i18n::lang::load_pack(text, std::nullopt); break;
        case 4: (void)i18n::lang::load_pack(text, "ns"); break;
    }
    return 0;
}
