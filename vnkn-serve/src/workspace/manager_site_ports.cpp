/*
 * Collects the ports being served, the preview's before the dist server's; one without a port is
 * left out.
 */
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace {

std::vector<std::uint16_t> WorkspaceManager::site_server_ports() const {
    std::vector<std::uint16_t> ports;
    if (auto port = preview_.serving_port()) ports.push_back(*port);
    if (auto port = dist_serve_.serving_port()) ports.push_back(*port);
    return ports;
}

}  // namespace vnkn_serve::workspace
