// taoke-cli tpwd URL: one 淘口令 for a promotion link through the open platform, printed on stdout. The stored
// 开放平台设置 or the flags of collect --source api; a short ban is waited out as a run does. Exit 0 with the
// code, 3 when the platform gave none (its reason on stderr), 2 on a usage error.
#include "commands.h"
#include "open_api_flags.h"
#include "post_flags.h"

#include "collect/tpwd_client.h"

#include <cstdio>
#include <thread>

namespace tk::cli {

namespace {
int tpwdUsage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "taoke-cli tpwd: %s\n", problem.c_str());
    std::fputs("usage: taoke-cli tpwd URL [--tpwd-form simple|model] [--app-key K] [--app-secret-file F]\n"
               "         [--adzone PID-or-N] [--api-url URL] [--sign-method md5|hmac|hmac-sha256]\n"
               "  URL: a promotion link of yours (the open platform's click_url or coupon_share_url)\n"
               "  --tpwd-form: password_simple (simple, the default unless 推广文案设置 says otherwise) or model\n",
               stderr);
    return 2;
}
} // namespace

int runTpwdCommand(Args args) {
    std::string error;
    bool missing = false;
    const std::optional<std::string> formName = takeOption(args, "--tpwd-form", &missing);
    OpenApiFlags flags;
    if (!takeOpenApiFlags(args, flags, error)) return tpwdUsage(error);
    if (missing) return tpwdUsage("a flag is missing its value");
    if (args.size() != 1 || args.front().empty() || args.front()[0] == '-') return tpwdUsage("one URL is required");
    std::optional<TpwdForm> form = formName ? TpwdFormNamed(*formName) : LoadPostSettings().form;
    if (!form) return tpwdUsage("--tpwd-form is simple or model");
    AppState app;
    OpenApiConfig config;
    if (!openApiConfigFrom(flags, app.settings, config, error)) return tpwdUsage(error);

    BanWait wait;
    wait.tick = [](int left) { std::fprintf(stderr, "%s\n", OpenApiBanNotice(left).c_str()); };
    wait.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const TpwdResult result = MakeTpwd(config, args.front(), wait);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.failure.c_str());
        return 3;
    }
    std::printf("%s\n", result.code(*form).c_str());
    return 0;
}

} // namespace tk::cli
