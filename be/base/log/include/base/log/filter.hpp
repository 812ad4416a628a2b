#pragma once
// Directive filters: "info,git_serve=debug,vantle_publish::theme=off,tpls".
// A bare level is the default for every target; "target=level" applies to targets that begin with
// the name, the longest matching name wins, a later directive for the same name replaces an
// earlier one; "target" alone admits every level. No matching directive: refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/log/subscriber.hpp"

namespace base::log {

// Off, or the most verbose level admitted.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "off", "error", "warn", "info", "debug", "trace" (any letter case).
std::optional<LevelFilter> parse_level_filter(std::string_view text);

inline bool admits(LevelFilter filter, Level level) {
    return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

struct Directive {
    std::string target;  // empty: the default for every target
    LevelFilter level;
};

class EnvFilter final : public Filter {
public:
    // Directives in the order given (later ones win for the same target).
    explicit EnvFilter(std::vector<Directive> directives);
    // Fails on the first malformed directive, naming it.
    static Result<EnvFilter> parse(std::string_view text);

    bool enabled(const Metadata& meta) const override;
    // The level admitted for a target (Off when no directive covers it).
    LevelFilter level_for(std::string_view target) const;

private:
    std::optional<LevelFilter> default_;
    std::vector<Directive> targets_;  // one per target name, longest name first
};

}  // namespace base::log
