#pragma once
// The settings of the `httpd` subcommand and the state every route handler may ask for. The front
// door only carries the pieces of the subsystems above it (the replace locks, the workspace
// manager): it names their types and never looks inside them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "quillo_utils/write_turns.hpp"
#include "vantle_publish_core/asset_cdn.hpp"

namespace vantle_typst::engine {
class Engine;
}

namespace vnkn_serve::find {
class FileLocks;
}

namespace vnkn_serve::workspace {
class WorkspaceManager;
}

namespace vnkn_serve::httpd {

// The options of `httpd` and the settings read at start.
struct ServeArgs {
    std::uint16_t port = 17890;
    std::string host = "127.0.0.1";
    // The asset CDN's two bases, from QUILLO_ASSET_CDN_PRIMARY and QUILLO_ASSET_CDN_FALLBACK:
    // every theme install, syntax package and catalogue fetch of the service uses them.
    vantle_publish_core::AssetCdnSettings asset_cdn{};
};

// What every handler that asks for it receives; copies share the members.
struct AppState {
    std::shared_ptr<const ServeArgs> serve_args;
    // Idle time after which event streams send a keep-alive comment.
    std::chrono::milliseconds sse_keep_alive = std::chrono::seconds(15);
    // The typesetting worker of document exports (started on its first job); none: each export
    // makes its own.
    std::shared_ptr<vantle_typst::engine::Engine> typst_engine{};
    // Set once a formula batch has warned that the math package is missing, so the warning comes
    // once; each export clears it, so it comes once per export.
    std::shared_ptr<std::atomic_flag> math_package_told = std::make_shared<std::atomic_flag>();
    // The files being replaced, so that replaces of one file run one at a time; made by `http_serve`.
    std::shared_ptr<find::FileLocks> replace_locks{};
    // The turns of the note writes (saves, conditional commits of replace and lint fix).
    std::shared_ptr<fs::WriteTurns> write_turns = std::make_shared<fs::WriteTurns>();
    // The one open workspace; made by `http_serve`.
    std::shared_ptr<workspace::WorkspaceManager> workspace{};
};

}  // namespace vnkn_serve::httpd
