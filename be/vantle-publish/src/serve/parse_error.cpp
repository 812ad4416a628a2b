/*
 * Keeps the latest message of each kind of parse job in a slot and renders the listed ones as an
 * HTML page. error_report and has_listed_error go by the same table, so they agree on whether
 * there is anything to show. The methods take no lock themselves; PublishRuntime holds its own
 * around them.
 */
#include "vantle_publish/serve/parse_error.hpp"

#include <utility>

#include "base/html/serialize.hpp"

namespace vantle_publish::serve {
namespace {

// Ties a slot to its heading on the page. PostParse has no row in the table below, so its message
// is stored but neither shown nor counted.
struct ListedSlot {
    NotifyJob kind;
    std::string_view label;
};

// The slots the page lists, in its order.
constexpr ListedSlot kListed[] = {
    {NotifyJob::TemplateParse, "Template Error:"},
    {NotifyJob::ConfigParse, "Config Error:"},
    {NotifyJob::ThemeParse, "Theme Error:"},
    {NotifyJob::PostFixParse, "Post Fix Error:"},
};

constexpr std::string_view kPageHead =
    "\n"
    "                <style>\n"
    "                    pre {\n"
    "                        border: 1px solid;\n"
    "                        overflow: auto;\n"
    "                        padding: 1em;\n"
    "                        max-height: 8em;\n"
    "                        border-radius: 0.5em;\n"
    "                        white-space: break-spaces;\n"
    "                    }\n"
    "                </style>\n"
    "                <h1>Error:</h1><ul>";
constexpr std::string_view kPageTail = "</ul>\n                ";

// The enumerator's value is the index into slots_, so a new kind needs a slot of its own there.
std::size_t slot_of(NotifyJob kind) { return static_cast<std::size_t>(kind); }

}  // namespace

std::string_view notify_job_name(NotifyJob job) {
    switch (job) {
        case NotifyJob::TemplateParse: return "TemplateParse";
        case NotifyJob::ConfigParse: return "ConfigParse";
        case NotifyJob::ThemeParse: return "ThemeParse";
        case NotifyJob::PostParse: return "PostParse";
        case NotifyJob::PostFixParse: return "PostFixParse";
    }
    // Reached only by a value that is no enumerator. Without a default case the compiler can warn
    // when a new kind lacks a name.
    return "";
}

void ParseError::update_error(NotifyJob kind, std::optional<std::string> message) {
    auto& slot = slots_[slot_of(kind)];
    // Only nullopt clears the slot; an empty string still counts as an error. A new string is made
    // each time, so a copy of the old pointer keeps its text.
    if (message)
        slot = std::make_shared<const std::string>(std::move(*message));
    else
        slot.reset();
}

std::optional<std::string> ParseError::error_report() const {
    std::string items;
    for (const auto& [kind, label] : kListed) {
        const auto& message = slots_[slot_of(kind)];
        if (!message) continue;
        if (!items.empty()) items += '\n';
        items += "<li><strong>";
        items += label;
        items += "</strong> <pre>";
        // Messages can quote pieces of templates or configuration, so they are escaped to show as
        // text instead of acting as markup.
        base::html::append_escaped_text(*message, items);
        items += "</pre></li>";
    }
    // No listed message gives no page at all, rather than a heading over an empty list.
    if (items.empty()) return std::nullopt;
    std::string page;
    page.reserve(kPageHead.size() + items.size() + kPageTail.size());
    page += kPageHead;
    page += items;
    page += kPageTail;
    return page;
}

bool ParseError::has_listed_error() const {
    for (const auto& listed : kListed)
        if (slots_[slot_of(listed.kind)]) return true;
    return false;
}

}  // namespace vantle_publish::serve
