#pragma once
#include "app/app_state.h"
#include "collect/collection.h"
#include "commands.h"

#include <memory>
#include <string>

namespace tk::cli {

// Takes --source web|api and the open platform's flags (--app-key K --app-secret-file F --adzone PID-or-N
// --sort S --api-url URL --sign-method M) out of args. For api, what the flags leave out comes from the stored
// 开放平台设置. Returns the source to run (null for the web search); false with a reason in error otherwise.
bool takeSourceFlags(Args& args, const SearchConditions& conditions, const ClientSettings& settings,
                     std::shared_ptr<SearchSource>& source, std::string& error);

} // namespace tk::cli
