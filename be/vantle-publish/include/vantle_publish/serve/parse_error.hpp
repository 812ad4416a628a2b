#pragma once
// The latest failure of each kind of reload job, and the error page the preview shows in place
// of every page while a template, configuration, theme or front-matter fix failure is recorded.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantle_publish::serve {

// The kinds of reload job, in this order.
enum class NotifyJob { TemplateParse, ConfigParse, ThemeParse, PostParse, PostFixParse };

// "TemplateParse", "ConfigParse", ...: the job's name in logs and job lists.
std::string_view notify_job_name(NotifyJob job);

// One message slot per kind; not synchronised (the runtime holds it behind its lock).
class ParseError {
public:
    // Records `message` for `kind`, replacing the one before; no message empties the slot.
    void update_error(NotifyJob kind, std::optional<std::string> message);

    // The error page: an HTML fragment with one list item per recorded failure (template,
    // config, theme, post fix, in this order; each message HTML-escaped), or nothing when none
    // is recorded. A post failure is kept but never listed.
    std::optional<std::string> error_report() const;

    // Whether a failure that the page lists is recorded.
    bool has_listed_error() const;

private:
    std::array<std::shared_ptr<const std::string>, 5> slots_;
};

}  // namespace vantle_publish::serve
