/*
 * Supplies the built-in client settings, and a ConnectGateway for AppState that forwards to the
 * GatewayState overload and records the client address.
 */
#include "app/app_state.h"

#include "build_settings.h"

namespace tk {

ClientSettings builtInSettings() {
    // Positional aggregate initialisation: the constants must stay in ClientSettings' field order.
    return ClientSettings{settings::kGatewayBase, settings::kGatewayPage, settings::kGatewaySymbols,
                          settings::kProbeUrl,    settings::kSearchHost,  settings::kWebSite,
                          settings::kPictureServer, settings::kSearchLoginUrl, settings::kOpenApiUrl,
                          settings::kUpdatePublicKey};
}

GatewayDescriptor ConnectGateway(AppState& app, std::string_view baseUrl, std::string_view page,
                                 std::string_view symbolListText, int wantClock, int wantClientIp) {
    GatewayDescriptor gateway = ConnectGateway(app.gatewayState, baseUrl, page, symbolListText, wantClock, wantClientIp);
    // clientIp changes only when the address was asked for with 1.
    if (wantClientIp == 1) app.clientIp = gateway.clientIp;
    return gateway;
}

} // namespace tk
