/*
 * Helpers that every subcommand uses for the server: checking a base address, taking the gateway
 * flags into the settings, and connecting with them.
 */
#include "cli_common.h"

namespace tk::cli {

bool validBaseUrl(std::string_view url) {
    const std::string_view scheme = url.starts_with("https://") ? "https://" : "http://";
    if (url.substr(0, scheme.size()) != scheme || url.size() <= scheme.size() + 1 || url.back() != '/') return false;
    std::string_view hostPort = url.substr(scheme.size(), url.size() - scheme.size() - 1);
    // hostPort is what lies between the scheme and the final slash; a path or an empty host before
    // a colon is refused.
    if (hostPort.find('/') != std::string_view::npos || hostPort.front() == ':') return false;
    size_t colon = hostPort.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view port = hostPort.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return std::stoi(std::string(port)) <= 65535;
}

// takeOption only ever sets missing to true, so the flag is reused for --probe; a --gateway
// without its value has already returned by then.
bool takeServerFlags(Args& args, ClientSettings& settings, std::string& error, bool probe) {
    bool missing = false;
    std::optional<std::string> gateway = takeOption(args, "--gateway", &missing);
    if (missing) {
        error = "--gateway needs an address such as http://127.0.0.1:8080/";
        return false;
    }
    if (gateway) {
        if (!validBaseUrl(*gateway)) {
            error = "--gateway " + *gateway + ": expected http://HOST:PORT/ or https://HOST[:PORT]/ (with the trailing /)";
            return false;
        }
        settings.gatewayBase = *gateway;
    }
    if (probe) {
        std::optional<std::string> probeUrl = takeOption(args, "--probe", &missing);
        if (missing) {
            error = "--probe needs an address";
            return false;
        }
        if (probeUrl) settings.probeUrl = *probeUrl;
    }
    return true;
}

bool connectGateway(AppState& app) {
    const ClientSettings& s = app.settings;
    app.gateway = ConnectGateway(app, s.gatewayBase, s.gatewayPage, s.gatewaySymbols, 1, 1);
    // Only a descriptor whose connected is exactly 1 counts as connected.
    return app.gateway.connected == 1;
}

} // namespace tk::cli
