// taoke-cli: the client's logic without windows, for the maker, scripts and end-to-end tests.
#include "commands.h"

#include "collect/picture_decode.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tk::cli {

// Only the first occurrence is taken; a repeated flag stays in args and is reported later as an
// unexpected argument. The next word is taken as the value even when it is a flag itself:
// {"--keyword", "--tmall"} gives the keyword "--tmall".
std::optional<std::string> takeOption(Args& args, const std::string& name, bool* missing) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        // A flag as the last word is removed and marks missing, so the caller reports it and not
        // an unexpected argument.
        if (i + 1 >= args.size()) {
            if (missing) *missing = true;
            args.erase(args.begin() + static_cast<long>(i));
            return std::nullopt;
        }
        std::string value = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return value;
    }
    return std::nullopt;
}

// Removes only the first occurrence, like takeOption.
bool takeSwitch(Args& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

} // namespace tk::cli

static void usage(FILE* to = stderr) {
    std::fputs("usage:\n"
               "  taoke-cli gateway query|exec \"SQL\" [--gateway URL]\n"
               "  taoke-cli account register|login|logout|recover|passwd ... [--gateway URL]\n"
               "  taoke-cli collect --account A --password P [conditions] --columns LIST -o FILE [--cookies FILE]\n"
               "            [--template FILE [--template-coupon FILE] --posts OUT]\n"
               "  taoke-cli cookies import FILE | list | clear\n"
               "  taoke-cli update-key new --out DIR\n"
               "  taoke-cli update-sign FILE --version V --key update.key\n"
               "  taoke-cli tpwd URL [open platform flags]\n"
               "  taoke-cli library search [filters] -o FILE | history ITEMID | prune --older-than DAYS\n"
               "  --verbose anywhere: the client's log (taoke.*) on stderr\n"
               "A subcommand without its arguments prints its own flags; taoke-cli(1) has them all, with examples.\n",
               to);
}

int main(int argc, char** argv) {
    // The log stays quiet unless asked for, so that scripts read only the command's own output.
    const auto end = std::remove_if(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--verbose") == 0; });
    const bool verbose = end != argv + argc;
    argc = static_cast<int>(end - argv);
    // An application object gives the clock timer and the waits an event loop, as in the client.
    QCoreApplication app(argc, argv);
    // The client's name, so that both programs find the same data folder (the search log-in's cookie store).
    QCoreApplication::setApplicationName(QStringLiteral("taoke"));
    tk::PreparePictureDecoding(); // the image reader's allocation limit, process-wide
    QLoggingCategory::setFilterRules(verbose ? QStringLiteral("taoke.*=true") : QStringLiteral("taoke.*=false"));
    qSetMessagePattern(QStringLiteral("%{category}: %{message}"));
    // With no subcommand the usage goes to stderr with exit 2.
    if (argc < 2) {
        usage();
        return 2;
    }
    // --help or -h only when it is the sole argument; it prints to stdout and exits 0.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    // The subcommand's own words, its name left out.
    tk::cli::Args args(argv + 2, argv + argc);
    if (std::strcmp(argv[1], "gateway") == 0) return tk::cli::runGatewayCommand(std::move(args));
    if (std::strcmp(argv[1], "account") == 0) return tk::cli::runAccountCommand(std::move(args));
    if (std::strcmp(argv[1], "collect") == 0) return tk::cli::runCollectCommand(std::move(args));
    if (std::strcmp(argv[1], "cookies") == 0) return tk::cli::runCookiesCommand(std::move(args));
    if (std::strcmp(argv[1], "update-key") == 0) return tk::cli::runUpdateKeyCommand(std::move(args));
    if (std::strcmp(argv[1], "update-sign") == 0) return tk::cli::runUpdateSignCommand(std::move(args));
    if (std::strcmp(argv[1], "tpwd") == 0) return tk::cli::runTpwdCommand(std::move(args));
    if (std::strcmp(argv[1], "library") == 0) return tk::cli::runLibraryCommand(std::move(args));
    // An unknown subcommand gets the general usage and exit 2.
    usage();
    return 2;
}
