// taoke-cli cookies: the search service's log-in as the client keeps it, in the store both programs share.
// import FILE copies a Netscape cookie file (as browser extensions export it) into the store, list shows it
// with the values shortened, clear empties it.
#include "commands.h"

#include "net/cookie_file.h"

#include <cstdio>
#include <ctime>

namespace tk::cli {

namespace {

int cookiesUsage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "taoke-cli cookies: %s\n", problem.c_str());
    std::fputs("usage: taoke-cli cookies import FILE | list | clear\n"
               "  the store is cookies.txt in the client's data folder (shared with taoke)\n",
               stderr);
    return 2;
}

std::string shortened(const std::string& value) {
    // Enough to tell two values apart, too little to reuse a log-in from a terminal's scroll-back.
    return value.size() <= 8 ? value : value.substr(0, 4) + "…(" + std::to_string(value.size()) + ")";
}

std::string expiry(std::int64_t when) {
    if (when == 0) return "session";
    std::time_t t = static_cast<std::time_t>(when);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", std::localtime(&t));
    return buf;
}

} // namespace

int runCookiesCommand(Args args) {
    if (args.empty()) return cookiesUsage("");
    const std::string verb = args.front();
    args.erase(args.begin());
    const std::string store = DefaultCookieFilePath();
    if (verb == "import") {
        if (args.size() != 1) return cookiesUsage("import takes one FILE");
        OpenPersistentCookieStore(store);
        int loaded = 0, bad = 0;
        if (!LoadCookieFile(args[0], &loaded, &bad)) {
            std::fprintf(stderr, "taoke-cli cookies: cannot read %s\n", args[0].c_str());
            return 1;
        }
        if (!SaveCookieStore()) {
            std::fprintf(stderr, "taoke-cli cookies: cannot write %s\n", store.c_str());
            return 1;
        }
        std::printf("%d cookies imported into %s", loaded, store.c_str());
        if (bad > 0) std::printf(" (%d lines skipped: not cookies)", bad);
        std::printf("\n");
        return 0;
    }
    if (!args.empty()) return cookiesUsage("unexpected argument " + args.front());
    if (verb == "list") {
        OpenPersistentCookieStore(store);
        for (const CookieRecord& c : StoreCookies())
            std::printf("%s\t%s\t%s\t%s\n", c.domain.c_str(), c.name.c_str(), expiry(c.expires).c_str(),
                        shortened(c.value).c_str());
        return 0;
    }
    if (verb == "clear") {
        OpenPersistentCookieStore(store);
        ClearCookieStore();
        if (!SaveCookieStore()) {
            std::fprintf(stderr, "taoke-cli cookies: cannot write %s\n", store.c_str());
            return 1;
        }
        return 0;
    }
    return cookiesUsage("unknown command " + verb);
}

} // namespace tk::cli
