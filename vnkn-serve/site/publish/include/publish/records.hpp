#pragma once
// The answers of the dist file server and of the publish push, and the rows of the publish
// history. Members without a value are left out of the written object.

#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::publish::serve {

// The started dist server: its root address, the socket address and the folder it serves.
struct PublishServeStartOut {
    std::string url;
    std::string listen;
    std::string dist_dir;
};

// {"running":false} when no server runs; else the three texts of its start.
struct PublishServeStatusOut {
    bool running = false;
    std::optional<std::string> url;
    std::optional<std::string> listen;
    std::optional<std::string> dist_dir;
};

const base::json::form::Record<PublishServeStartOut>& form_record(std::type_identity<PublishServeStartOut>);
const base::json::form::Record<PublishServeStatusOut>& form_record(std::type_identity<PublishServeStatusOut>);

}  // namespace vnkn_serve::publish::serve

namespace vnkn_serve::publish::push {

struct PublishPushOut {
    bool ok = true;
    // The first 7 hex digits of the published tip; none when nothing was pushed.
    std::optional<std::string> short_sha;
    std::string branch;
    std::string message;
    // The mirror staged nothing.
    bool no_change = false;
    std::optional<std::string> tag;
};

// One row of the publish history, newest first in its file.
struct PublishHistoryEntry {
    // UTC, "2025-03-01T08:15:02Z"
    std::string at;
    // "-" when no commit was published.
    std::string short_sha;
    std::string branch;
    bool ok = false;
    std::optional<std::string> message;

    bool operator==(const PublishHistoryEntry&) const = default;
};

const base::json::form::Record<PublishPushOut>& form_record(std::type_identity<PublishPushOut>);
const base::json::form::Record<PublishHistoryEntry>& form_record(std::type_identity<PublishHistoryEntry>);

}  // namespace vnkn_serve::publish::push
