// taoke-cli library search|history|prune: the product library without the window, and collect's way into it.
// search writes what the filter finds (the most recently seen first) as the collector's exports do; history
// prints one line per observation of a product; prune removes the products not seen for some days (favourites
// stay). Exit 0 on success, 1 when the library cannot be used or the file not written, 2 on a usage error.
#include "library_flags.h"

#include "collect/export.h"
#include "text/encoding.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <climits>
#include <cstdio>
#include <memory>

namespace tk::cli {

namespace {

// Always exit 2, with the problem first when one is given.
int libraryUsage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "taoke-cli library: %s\n", problem.c_str());
    std::fputs("usage: taoke-cli library search [--keyword W] [--min-rate R] [--min-sales N] [--price-from X]\n"
               "         [--price-to Y] [--tmall] [--coupon] [--since YYYY-MM-DD] [--favourites] [--columns LIST]\n"
               "         [--format txt|csv|xlsx] -o FILE\n"
               "       taoke-cli library history ITEMID\n"
               "       taoke-cli library prune --older-than DAYS\n"
               "  --library FILE with any of them: that file, not library.db in the data folder\n"
               "  --keyword: words in the title or the shop (all of them); --coupon: a coupon still valid\n"
               "  LIST: as collect's --columns (title,price,rate,commission,link by default)\n",
               stderr);
    return 2;
}

// An absent flag gives nothing and leaves bad alone. The scaled integer is divided by 100, so a
// ScaledNumber of 1250 comes back as 12.5. A text that ScaledNumber accepts but that holds no
// digit is marked bad.
std::optional<double> numberOption(Args& args, const char* flag, bool* missing, bool* bad) {
    const std::optional<std::string> text = takeOption(args, flag, missing);
    if (!text) return std::nullopt;
    const std::optional<int64_t> scaled = ScaledNumber(*text);
    if (!scaled || text->find_first_of("0123456789") == std::string::npos) {
        *bad = true;
        return std::nullopt;
    }
    return static_cast<double>(*scaled) / 100.0;
}

// Whatever the library has to say about its file.
void sayNotice(ProductLibrary& library) {
    if (const std::optional<std::string> notice = library.takeNotice())
        std::fprintf(stderr, "%s\n", GbkToUtf8(*notice).c_str());
}

// The notice is printed before the ready check, so a library that cannot be used still says why.
// Null is returned when it is not ready.
std::unique_ptr<ProductLibrary> openLibrary(const std::optional<std::string>& path) {
    auto library = std::make_unique<ProductLibrary>(path.value_or(ProductLibrary::DefaultPath()));
    sayNotice(*library);
    return library->ready() ? std::move(library) : nullptr;
}

int searchCommand(Args& args, const std::optional<std::string>& path) {
    bool missing = false, bad = false;
    LibraryFilter filter;
    filter.words = Utf8ToGbk(takeOption(args, "--keyword", &missing).value_or(""));
    filter.minRate = numberOption(args, "--min-rate", &missing, &bad);
    filter.priceFrom = numberOption(args, "--price-from", &missing, &bad);
    filter.priceTo = numberOption(args, "--price-to", &missing, &bad);
    // Read as a number and truncated: --min-sales 3.7 filters on 3.
    if (const std::optional<double> sales = numberOption(args, "--min-sales", &missing, &bad))
        filter.minSales = static_cast<int64_t>(*sales);
    filter.tmallOnly = takeSwitch(args, "--tmall");
    filter.couponValid = takeSwitch(args, "--coupon");
    filter.favouritesOnly = takeSwitch(args, "--favourites");
    if (const std::optional<std::string> since = takeOption(args, "--since", &missing)) {
        const QDate day = QDate::fromString(QString::fromStdString(*since), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) return libraryUsage("--since takes a date YYYY-MM-DD");
        // Local midnight at the start of that day, in seconds since the epoch.
        filter.seenSince = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    }
    const std::string columns = takeOption(args, "--columns", &missing).value_or("title,price,rate,commission,link");
    const std::optional<std::string> formatName = takeOption(args, "--format", &missing);
    const std::optional<std::string> output = takeOption(args, "-o", &missing);
    // Flag errors are reported before leftovers or a missing -o, and all before the library is
    // opened.
    if (missing) return libraryUsage("a flag is missing its value");
    if (bad) return libraryUsage("a number flag needs a number");
    if (!args.empty()) return libraryUsage("unexpected argument " + args.front());
    if (!output || output->empty()) return libraryUsage("-o FILE is required");
    std::optional<ExportFormat> format;
    // The assignment inside the condition sets format; a name that does not parse leaves it empty
    // and ends the command.
    if (formatName && !(format = ExportFormatNamed(*formatName))) return libraryUsage("unknown format " + *formatName);
    ExportChoice choice;
    std::string error;
    if (!columnChoice(columns, choice, error)) return libraryUsage(error);
    if (!choice.any()) return libraryUsage(kNothingTickedMessage);

    const std::unique_ptr<ProductLibrary> library = openLibrary(path);
    if (!library) return 1;
    std::vector<ProductRecord> rows;
    // No limit on the count (INT_MAX). Rows are renumbered 1, 2, … in the order search returns
    // them, replacing whatever number the stored record held.
    for (LibraryProduct& p : library->search(filter, {}, INT_MAX)) {
        p.record[ColNumber] = std::to_string(rows.size() + 1);
        rows.push_back(std::move(p.record));
    }
    std::fprintf(stderr, "%zu products\n", rows.size());
    // An empty result writes no file and exits 1 with the no-products message.
    const ExportOutcome saved =
        rows.empty() ? ExportOutcome::NoProducts
                     : ExportProducts(rows, false, choice, QString::fromLocal8Bit(output->c_str()), format);
    std::printf("%s\n", GbkToUtf8(ExportMessage(saved)).c_str());
    return saved == ExportOutcome::Saved ? 0 : 1;
}

int historyCommand(Args& args, const std::optional<std::string>& path) {
    // Exactly one argument, and one not starting with '-', so a stray flag is not looked up as an
    // item id.
    if (args.size() != 1 || args.front().empty() || args.front()[0] == '-') return libraryUsage("one ITEMID is required");
    const std::unique_ptr<ProductLibrary> library = openLibrary(path);
    if (!library) return 1;
    const std::optional<LibraryProduct> product = library->product(args.front());
    if (!product) {
        std::fprintf(stderr, "taoke-cli library: no product %s in the library\n", args.front().c_str());
        return 1;
    }
    std::printf("%s  %s\n", product->record[ColItemId].c_str(), GbkToUtf8(product->record[ColTitle]).c_str());
    for (const LibraryObservation& o : library->history(args.front())) {
        const std::string when =
            QDateTime::fromSecsSinceEpoch(o.seen).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
        // A value the source did not give reads "-", so that every line has its fields in the same places.
        const auto shown = [](std::string text) { return text.empty() ? std::string("-") : text; };
        std::string line = when + "  价格 " + shown(ScaledText(o.price)) + "  券 " + shown(ScaledText(o.coupon)) +
                           "  券后价 " + shown(ScaledText(o.paid())) + "  券截止 " +
                           shown(o.couponEndDay ? DayText(*o.couponEndDay) : "") + "  佣金比例 " +
                           shown(ScaledText(o.rate)) + "  佣金 " + shown(ScaledText(o.commission)) + "  月销量 " +
                           shown(ScaledText(o.sales, 1)) + "  推广量 " + shown(ScaledText(o.promotion, 1));
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int pruneCommand(Args& args, const std::optional<std::string>& path) {
    bool missing = false;
    const std::optional<std::string> days = takeOption(args, "--older-than", &missing);
    if (missing || !days) return libraryUsage("--older-than DAYS is required");
    if (!args.empty()) return libraryUsage("unexpected argument " + args.front());
    // Digits only, at most six: 999999 days × 86400 is about 8.6e10 seconds, well inside int64.
    // For --older-than 30 the cutoff is now − 2,592,000.
    if (days->empty() || days->find_first_not_of("0123456789") != std::string::npos || days->size() > 6)
        return libraryUsage("DAYS is a whole number");
    const std::unique_ptr<ProductLibrary> library = openLibrary(path);
    if (!library) return 1;
    const int64_t before = QDateTime::currentSecsSinceEpoch() - std::stoll(*days) * 86400;
    const int64_t removed = library->pruneSeenBefore(before);
    // The notice is printed before the result check, so a failed prune (negative count) still
    // reports its reason.
    sayNotice(*library);
    if (removed < 0) return 1;
    std::printf("已清理 %lld 个商品\n", static_cast<long long>(removed));
    return 0;
}

} // namespace

// missing is set by takeOption when --library has no value; the caller checks it together with its
// own flags.
LibraryFlags takeLibraryFlags(Args& args, bool* missing) {
    LibraryFlags flags;
    flags.off = takeSwitch(args, "--no-library");
    flags.path = takeOption(args, "--library", missing);
    return flags;
}

// With --no-library an empty PageKeeper is returned. Otherwise the callback holds the library's
// shared_ptr, so the library lives as long as the hook, and the hook prints the library's notice
// after each page it keeps.
PageKeeper keepCollectInLibrary(const LibraryFlags& flags, int source, const SearchConditions& conditions) {
    if (flags.off) return {};
    auto library = std::make_shared<ProductLibrary>(flags.path.value_or(ProductLibrary::DefaultPath()));
    sayNotice(*library);
    return KeepRunInLibrary(library, source, conditions, [library](bool) { sayNotice(*library); });
}

// --library is taken before the verb, so it may stand anywhere on the line; with no verb the usage
// is printed without a problem.
int runLibraryCommand(Args args) {
    bool missing = false;
    const std::optional<std::string> path = takeOption(args, "--library", &missing);
    if (missing) return libraryUsage("--library FILE is missing its value");
    if (args.empty()) return libraryUsage({});
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "search") return searchCommand(args, path);
    if (command == "history") return historyCommand(args, path);
    if (command == "prune") return pruneCommand(args, path);
    return libraryUsage("unknown command " + command);
}

} // namespace tk::cli
