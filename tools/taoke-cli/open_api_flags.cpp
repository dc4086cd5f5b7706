/*
 * Turns the open platform's command-line flags into an OpenApiConfig and, for --source api, into
 * an OpenApiSource. takeSourceFlags strips --source and the platform flags from args, then for api
 * hands them to openApiConfigFrom. That function takes each field from its flag when given, and
 * otherwise from the stored user settings (the URL from ClientSettings). The secret comes only
 * from a file or the settings store. The input is checked before the adzone id is derived from the
 * pid.
 */
#include "open_api_flags.h"

#include "collect/open_api_settings.h"

#include <fstream>
#include <iterator>

namespace tk::cli {

// All six options are taken even after one lacks its value, so each leaves args; the shared flag
// means the error cannot name which one.
bool takeOpenApiFlags(Args& args, OpenApiFlags& flags, std::string& error) {
    bool missing = false;
    flags.appKey = takeOption(args, "--app-key", &missing);
    flags.secretFile = takeOption(args, "--app-secret-file", &missing);
    flags.adzone = takeOption(args, "--adzone", &missing);
    flags.sort = takeOption(args, "--sort", &missing);
    flags.url = takeOption(args, "--api-url", &missing);
    flags.signMethod = takeOption(args, "--sign-method", &missing);
    if (missing) error = "a flag is missing its value";
    return !missing;
}

bool openApiConfigFrom(const OpenApiFlags& flags, const ClientSettings& settings, OpenApiConfig& config,
                       std::string& error) {
    // Flags first; whatever they leave out, the stored settings (never the secret on the command line).
    const OpenApiSettingsStore store = OpenApiSettingsStore::userStore();
    const OpenApiUserSettings stored = store.load();
    config = OpenApiConfig{};
    config.url = flags.url.value_or(settings.openApiUrl);
    config.appKey = flags.appKey.value_or(stored.appKey);
    if (flags.secretFile) {
        std::ifstream in(*flags.secretFile, std::ios::binary);
        if (!in) {
            error = "cannot read the secret file " + *flags.secretFile;
            return false;
        }
        std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
        config.appSecret = secret;
    } else {
        // An empty secret here means none is stored, which CheckOpenApiInput is told through its
        // second argument.
        config.appSecret = store.secret().value_or("");
    }
    const std::string pid = flags.adzone.value_or(stored.pid);
    config.sort = flags.sort.value_or(stored.sort);
    // Without the flag, signMethod keeps OpenApiConfig's default.
    if (flags.signMethod) {
        const auto m = ParseSignMethod(*flags.signMethod);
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
    // Reached only after CheckOpenApiInput passed this same pid; the optional is dereferenced
    // unchecked.
    config.adzoneId = *AdzoneFromPid(pid);
    return true;
}

bool takeSourceFlags(Args& args, const SearchConditions& conditions, const ClientSettings& settings,
                     std::shared_ptr<SearchSource>& source, std::string& error, OpenApiConfig* configOut) {
    bool missing = false;
    const std::string kind = takeOption(args, "--source", &missing).value_or("web");
    OpenApiFlags flags;
    // The platform flags are taken before --source's missing value is reported, so they leave args
    // in every case.
    if (!takeOpenApiFlags(args, flags, error)) return false;
    if (missing) {
        error = "a flag is missing its value";
        return false;
    }
    // Cleared first, so a web run returns true with a null source and ignores any platform flags.
    source.reset();
    if (kind == "web") return true;
    if (kind != "api") {
        error = "--source is web or api";
        return false;
    }
    OpenApiConfig config;
    if (!openApiConfigFrom(flags, settings, config, error)) return false;
    // configOut is written only for an api run whose configuration was accepted.
    if (configOut) *configOut = config;
    source = std::make_shared<OpenApiSource>(config, conditions);
    return true;
}

} // namespace tk::cli
