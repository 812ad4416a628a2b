#pragma once
// The dist file server in two steps, for callers that need the bound address before it serves
// (a listen address with port 0): `preview_web_server_until_shutdown` is `bind` then `serve_until`.

#include <memory>
#include <string>
#include <string_view>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "base/http/server.hpp"
#include "vantle_publish/serve/site_server.hpp"

namespace vantle_publish::serve {

class DistServer {
public:
    // The log lines and failures of `preview_web_server_until_shutdown`; bound, not yet serving.
    static base::Result<DistServer> bind(base::async::Runtime& runtime, std::string folder, std::string_view listen);

    DistServer(DistServer&&) noexcept;
    DistServer& operator=(DistServer&&) noexcept;
    ~DistServer();

    base::http::SocketAddress local_address() const;

    // Serves `server` until `shutdown` fires, as `preview_web_server_until_shutdown` does.
    static base::async::Task<base::Result<void>> serve_until(DistServer server, ShutdownReceiver shutdown);

private:
    struct State;
    explicit DistServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantle_publish::serve
