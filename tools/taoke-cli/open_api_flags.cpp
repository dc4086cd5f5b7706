#include "open_api_flags.h"

#include "collect/open_api_settings.h"

#include <fstream>
#include <iterator>

namespace tk::cli {

bool takeSourceFlags(Args& args, const SearchConditions& conditions, const ClientSettings& settings,
                     std::shared_ptr<SearchSource>& source, std::string& error) {
    bool missing = false;
    const std::string kind = takeOption(args, "--source", &missing).value_or("web");
    const auto appKey = takeOption(args, "--app-key", &missing);
    const auto secretFile = takeOption(args, "--app-secret-file", &missing);
    const auto adzone = takeOption(args, "--adzone", &missing);
    const auto sort = takeOption(args, "--sort", &missing);
    const auto url = takeOption(args, "--api-url", &missing);
    const auto signMethod = takeOption(args, "--sign-method", &missing);
    if (missing) {
        error = "a flag is missing its value";
        return false;
    }
    source.reset();
    if (kind == "web") return true;
    if (kind != "api") {
        error = "--source is web or api";
        return false;
    }

    // Flags first; whatever they leave out, the stored settings (never the secret on the command line).
    const OpenApiSettingsStore store = OpenApiSettingsStore::userStore();
    const OpenApiUserSettings stored = store.load();
    OpenApiConfig config;
    config.url = url.value_or(settings.openApiUrl);
    config.appKey = appKey.value_or(stored.appKey);
    if (secretFile) {
        std::ifstream in(*secretFile, std::ios::binary);
        if (!in) {
            error = "cannot read the secret file " + *secretFile;
            return false;
        }
        std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
        config.appSecret = secret;
    } else {
        config.appSecret = store.secret().value_or("");
    }
    const std::string pid = adzone.value_or(stored.pid);
    config.sort = sort.value_or(stored.sort);
    if (signMethod) {
        const auto m = ParseSignMethod(*signMethod);
        if (!m) {
            error = "--sign-method is md5, hmac or hmac-sha256";
            return false;
        }
        config.signMethod = *m;
    }
    OpenApiUserSettings typed{config.appKey, pid, config.sort};
    if (auto refused = CheckOpenApiInput(typed, !config.appSecret.empty())) {
        error = *refused;
        return false;
    }
    config.adzoneId = *AdzoneFromPid(pid);
    source = std::make_shared<OpenApiSource>(config, conditions);
    return true;
}

} // namespace tk::cli
