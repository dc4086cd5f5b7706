#pragma once
#include "app/app_state.h"
#include "collect/collection.h"
#include "collect/open_api_client.h"
#include "commands.h"

#include <memory>
#include <optional>
#include <string>

namespace tk::cli {

// The open platform's own flags, as given.
struct OpenApiFlags {
    std::optional<std::string> appKey, secretFile, adzone, sort, url, signMethod;
};
// Takes --app-key K --app-secret-file F --adzone PID-or-N --sort S --api-url URL --sign-method M out of args.
bool takeOpenApiFlags(Args& args, OpenApiFlags& flags, std::string& error);
// The configuration the flags give, the stored 开放平台设置 for what they leave out (never the secret on the
// command line); false with a reason when a piece is missing or malformed.
bool openApiConfigFrom(const OpenApiFlags& flags, const ClientSettings& settings, OpenApiConfig& config,
                       std::string& error);

// Takes --source web|api and the open platform's flags (--app-key K --app-secret-file F --adzone PID-or-N
// --sort S --api-url URL --sign-method M) out of args. For api, what the flags leave out comes from the stored
// 开放平台设置. Returns the source to run (null for the web search); false with a reason in error otherwise.
// config, when given, receives the open platform's configuration of an api run.
bool takeSourceFlags(Args& args, const SearchConditions& conditions, const ClientSettings& settings,
                     std::shared_ptr<SearchSource>& source, std::string& error, OpenApiConfig* config = nullptr);

} // namespace tk::cli
