/*
 * Turns a comma-separated filter text into per-target level limits and answers whether an event
 * passes them. Parsing yields a list of directives in which an empty target stands for the default
 * level; the constructor merges repeats and sorts the named targets longest first. A lookup takes
 * the first target that is a prefix of the event's own, so that sort order is what lets the most
 * specific directive win.
 */
#include <algorithm>

#include "base/log/filter.hpp"
#include "base/text/case.hpp"

namespace base::log {

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
    const std::string lower = text::ascii_lowercase(text);
    if (lower == "off") return LevelFilter::Off;
    if (lower == "error") return LevelFilter::Error;
    if (lower == "warn") return LevelFilter::Warn;
    if (lower == "info") return LevelFilter::Info;
    if (lower == "debug") return LevelFilter::Debug;
    if (lower == "trace") return LevelFilter::Trace;
    return std::nullopt;
}

namespace {

// An empty name is refused because the constructor reads an empty target as the default level;
// "=info" is therefore an error, not another way to write "info".
bool valid_target(std::string_view name) {
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == ' ' || c == '\t';
    });
}

}  // namespace

EnvFilter::EnvFilter(std::vector<Directive> directives) {
    for (auto& d : directives) {
        if (d.target.empty()) {
            default_ = d.level;
            continue;
        }
        // A repeated target takes over the earlier entry's level, so the last one written counts.
        auto same =
            std::find_if(targets_.begin(), targets_.end(), [&](const Directive& t) { return t.target == d.target; });
        if (same != targets_.end())
            same->level = d.level;
        else
            targets_.push_back(std::move(d));
    }
    // Two different targets of equal length cannot both be prefixes of one text, so ties need no
    // further rule.
    std::stable_sort(targets_.begin(), targets_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

Result<EnvFilter> EnvFilter::parse(std::string_view text) {
    std::vector<Directive> directives;
    while (true) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        if (!item.empty()) {
            auto eq = item.find('=');
            if (eq == std::string_view::npos) {
                // Level names are tried first: a bare "debug" sets the default level, while
                // another bare word admits that target down to Trace.
                if (auto level = parse_level_filter(item))
                    directives.push_back({{}, *level});
                else if (valid_target(item))
                    directives.push_back({std::string(item), LevelFilter::Trace});
                else
                    return err::fail(fmt::format("invalid filter directive `{}`", item));
            } else {
                std::string_view target = item.substr(0, eq);
                // The split is at the first "=", so "a=b=c" yields the level text "b=c" and fails.
                auto level = parse_level_filter(item.substr(eq + 1));
                if (!valid_target(target) || !level)
                    return err::fail(fmt::format("invalid filter directive `{}`", item));
                directives.push_back({std::string(target), *level});
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return EnvFilter(std::move(directives));
}

LevelFilter EnvFilter::level_for(std::string_view target) const {
    for (const auto& d : targets_)
        if (target.starts_with(d.target)) return d.level;
    return default_.value_or(LevelFilter::Off);
}

bool EnvFilter::enabled(const Metadata& meta) const { return admits(level_for(meta.target), meta.level); }

}  // namespace base::log
