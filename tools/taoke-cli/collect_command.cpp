// taoke-cli collect: a whole collection without windows — log in, fetch the pages, write the ticked columns,
// log out. Values arrive in UTF-8 and go into the search exactly as the boxes would hold them. Progress goes to
// stderr, the messages the window would show to stdout (UTF-8). Exit 0 when the file was written, 1 when the
// log-in or the write failed, 2 on a usage error, 3 when the search service refused for want of its log-in or
// the open platform ended the run with an error answer, 4 when the promotion texts were written but some of
// their 淘口令 could not be made.
#include "cli_common.h"
#include "commands.h"
#include "library_flags.h"
#include "open_api_flags.h"
#include "picture_flags.h"
#include "post_flags.h"

#include "accounts/log_in.h"
#include "app/bootstrap.h"
#include "collect/collection.h"
#include "collect/export.h"
#include "net/cookie_file.h"
#include "gateway/gateway_client.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

#include <QString>

#include <cstdio>
#include <map>

namespace tk::cli {

namespace {

// Prints the problem, if any, then the full flag list on stderr; always exit 2.
int collectUsage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "taoke-cli collect: %s\n", problem.c_str());
    std::fputs("usage: taoke-cli collect --account A --password P [--gateway URL] [--search-host HOST[:PORT]]\n"
               "         [--keyword K] [--tmall] [--free-shipping] [--min-sales N] [--rate-from X] [--rate-to Y]\n"
               "         [--price-from X] [--price-to Y] [--first-page N] [--pages N] [--dedupe] --columns LIST -o FILE\n"
               "         [--format txt|csv|xlsx] [--no-login] [--cookies FILE]\n"
               "         [--source web|api] [--app-key K] [--app-secret-file F] [--adzone PID-or-N] [--sort S]\n"
               "         [--api-url URL] [--sign-method md5|hmac|hmac-sha256]\n"
               "         [--template FILE [--template-coupon FILE] --posts OUT [--tpwd-form simple|model]]\n"
               "         [--pictures DIR] [--with-pictures] [--no-library] [--library FILE]\n"
               "  LIST: comma list of title,price,rate,commission,promotion,sales,nick,id,link,\n"
               "        coupon,couponprice,couponleft,couponend,picture (主图链接, after the others)\n"
               "  --first-page N, --pages N: the first and the last page asked for (1 and 10 by default, at most 100);\n"
               "        the run ends early after a page with fewer products than asked for\n"
               "  --dedupe: list a product whose item id is already listed only once\n"
               "  --format: the file's format; by default the one FILE's ending names (TXT for others)\n"
               "  --no-login: skip the account (for a search service that needs none)\n"
               "  --cookies FILE: the search service's log-in from this Netscape cookie file, not the store\n"
               "  --source api: the open platform; flags left out come from the stored settings\n"
               "  --posts OUT: the products' promotion texts (UTF-8) from the template FILE (--template-coupon\n"
               "        for products with a coupon), with their 淘口令 when the source is api; -o and --columns\n"
               "        are then optional. Exit 4 when some 淘口令 could not be made.\n"
               "  --pictures DIR: the products' main pictures into DIR after the run (ITEMID.jpg, .png, …)\n"
               "  --with-pictures: an xlsx file gets each product's thumbnail in a first column 图片\n"
               "  --no-library: keep the run out of the product library (library.db, or --library FILE)\n",
               stderr);
    return 2;
}

// Messages are flushed at once, so they keep their order against the progress lines that go to
// stderr.
void say(const std::string& gbk) {
    std::printf("%s\n", GbkToUtf8(gbk).c_str());
    std::fflush(stdout);
}

// Keeps every row in memory for the export after the run, and turns the collector's progress calls
// into stderr lines.
struct ProgressSink : ProductSink {
    std::vector<ProductRecord> rows;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
    // The last value given by duplicateSkipped; pageDone adds it to its line only when it is above
    // zero.
    int duplicates = 0;
    void pageDone(int page, int pages, int collected) override {
        if (duplicates > 0)
            std::fprintf(stderr, "page %d of %d, %d products, %d duplicates skipped\n", page, pages, collected,
                         duplicates);
        else
            std::fprintf(stderr, "page %d of %d, %d products\n", page, pages, collected);
    }
    void duplicateSkipped(int skipped) override { duplicates = skipped; }
    void lastPageReached(int page) override { std::fprintf(stderr, "%s\n", LastPageNotice(page).c_str()); }
    void notice(const std::string& gbkLine) override { std::fprintf(stderr, "%s\n", GbkToUtf8(gbkLine).c_str()); }
};

// --columns names mapped to export columns. The four coupon names come from kCouponTicks; the
// picture column is handled apart, in columnChoice.
const std::map<std::string, int> kColumnNames = {
    {"title", ColTitle},   {"price", ColPrice}, {"rate", ColRate}, {"commission", ColCommission},
    {"promotion", ColPromotion}, {"sales", ColSales}, {"nick", ColNick}, {"id", ColItemId}, {"link", ColLink},
    {kCouponTicks[0].name, kCouponTicks[0].column}, {kCouponTicks[1].name, kCouponTicks[1].column},
    {kCouponTicks[2].name, kCouponTicks[2].column}, {kCouponTicks[3].name, kCouponTicks[3].column},
};

} // namespace

// Each comma-separated name is trimmed before lookup, so "title, price" works. The error quotes
// the name untrimmed. A name given twice just ticks the same column again.
bool columnChoice(const std::string& list, ExportChoice& choice, std::string& error) {
    for (const std::string& name : SplitText(list, ",")) {
        if (TrimBlanks(name) == kPictureColumnName) {
            choice.picture = true;
            continue;
        }
        auto it = kColumnNames.find(std::string(TrimBlanks(name)));
        if (it == kColumnNames.end()) {
            error = "unknown column " + name;
            return false;
        }
        choice.ticked[static_cast<size_t>(it->second)] = true;
    }
    return true;
}

int runCollectCommand(Args args) {
    bool missing = false;
    // Every text flag is UTF-8 on the command line and GBK in the conditions. All calls share
    // missing, which is checked once, after every flag has been taken.
    auto text = [&](const char* flag, const char* initial = "") {
        return Utf8ToGbk(takeOption(args, flag, &missing).value_or(initial));
    };
    const std::string account = text("--account");
    const std::string password = text("--password");
    SearchConditions conditions;
    conditions.keyword = text("--keyword");
    conditions.minSales = text("--min-sales");
    conditions.rateFrom = text("--rate-from");
    conditions.rateTo = text("--rate-to");
    conditions.priceFrom = text("--price-from");
    conditions.priceTo = text("--price-to");
    // Pages stay text, as in the boxes; the defaults are page 1 to page 10.
    conditions.firstPage = text("--first-page", "1");
    conditions.lastPage = text("--pages", "10");
    conditions.tmallOnly = takeSwitch(args, "--tmall");
    conditions.freeShipping = takeSwitch(args, "--free-shipping");
    const std::optional<std::string> columns = takeOption(args, "--columns", &missing);
    const std::optional<std::string> output = takeOption(args, "-o", &missing);
    const std::optional<std::string> searchHost = takeOption(args, "--search-host", &missing);
    const bool noLogin = takeSwitch(args, "--no-login");
    const bool dedupe = takeSwitch(args, "--dedupe");
    const std::optional<std::string> formatName = takeOption(args, "--format", &missing);
    const std::optional<std::string> cookieFile = takeOption(args, "--cookies", &missing);
    const LibraryFlags libraryFlags = takeLibraryFlags(args, &missing);

    AppState app;
    std::string error;
    // Each taker removes the flags it knows from args, so what is left at the check below is only
    // words that no taker claimed.
    if (!takeServerFlags(args, app.settings, error)) return collectUsage(error);
    std::shared_ptr<SearchSource> source;
    OpenApiConfig apiConfig;
    if (!takeSourceFlags(args, conditions, app.settings, source, error, &apiConfig)) return collectUsage(error);
    PostFlags postFlags;
    if (!takePostFlags(args, postFlags, error)) return collectUsage(error);
    PictureFlags pictureFlags;
    if (!takePictureFlags(args, pictureFlags, error)) return collectUsage(error);
    if (missing) return collectUsage("a flag is missing its value");
    if (!args.empty()) return collectUsage("unexpected argument " + args.front());
    // -o may be left out only when posts or pictures are asked for; an empty -o is always refused.
    if ((!output && !postFlags.wanted() && !pictureFlags.folder) || (output && output->empty()))
        return collectUsage("-o FILE is required");
    // A template that cannot be filled is refused before the run, not after it.
    PostTemplates templates;
    TpwdForm form = TpwdForm::Simple;
    if (postFlags.wanted() && !readPostTemplates(postFlags, templates, form, error)) return collectUsage(error);
    if (searchHost) app.settings.searchHost = *searchHost;
    std::optional<ExportFormat> format;
    if (formatName) {
        format = ExportFormatNamed(*formatName);
        if (!format) return collectUsage("unknown format " + *formatName);
    }

    // The format is the one --format names, or else the one the path's ending gives: "-o a.csv
    // --with-pictures" is refused unless --format xlsx is also given.
    if (pictureFlags.withPictures &&
        (!output || format.value_or(ExportFormatForPath(QString::fromLocal8Bit(output->c_str()))) != ExportFormat::Xlsx))
        return collectUsage("--with-pictures needs an xlsx file");

    // The conditions are checked before any network work; a problem is reported on stdout as the
    // window's message, with exit 2.
    if (const std::optional<ConditionProblem> problem = CheckConditions(conditions)) {
        say(Gbk(problem->message));
        return 2;
    }

    ExportChoice choice;
    if (!columnChoice(columns.value_or(""), choice, error)) return collectUsage(error);
    // With -o, at least one column must be ticked; a run that only writes posts or pictures may
    // tick none.
    if (output && !choice.any()) {
        say(Gbk(kNothingTickedMessage));
        return 2;
    }

    // The order is connect, setup query, version check, log-in; any failure ends with exit 1
    // before anything is searched.
    if (!noLogin) {
        if (!connectGateway(app)) {
            say(OfflineMessageText());
            return 1;
        }
        app.lastResult = QueryGateway(app.gateway, kSetupQuery);
        // Refused only when the setup query gives exactly one row and its latest-version cell
        // differs from kRunningVersion; no row, or several rows, lets the run go on.
        if (RowCount(app.lastResult) == 1 && CellText(app.lastResult, kSetupLatestVersionColumn, 1) != kRunningVersion) {
            say(OutdatedMessageText());
            return 1;
        }
        LogInOutcome outcome = LogIn(app, account, password);
        if (outcome != LogInOutcome::Success) {
            say(messageFor(outcome).text);
            return 1;
        }
    }

    if (cookieFile) {
        // This run's log-in only: the store is neither read nor written.
        if (!LoadCookieFile(*cookieFile)) {
            std::fprintf(stderr, "taoke-cli collect: cannot read the cookie file %s\n", cookieFile->c_str());
            // The same SetOnlineState(app, 0) as on every later exit, done only when a log-in took
            // place.
            if (!noLogin) SetOnlineState(app, 0);
            return 2;
        }
    } else {
        OpenPersistentCookieStore();
    }

    CollectRequest request;
    request.searchHost = app.settings.searchHost;
    request.conditions = conditions;
    // One shared set of seen item ids for the whole run, so duplicates are caught across pages.
    if (dedupe) request.seenIds = std::make_shared<SeenItemIds>();
    request.source = source;
    // With no source set, the run is filed as a web search.
    request.keepPage = keepCollectInLibrary(libraryFlags, source ? SourceOpenApi : SourceWeb, conditions);
    ProgressSink sink;
    JsonDocument doc;
    CollectOutcome run = CollectProducts(request, sink, doc);
    // Dereferences output, so it is only called when -o was given. The thumbnails are built for
    // each call.
    auto exportRows = [&](const std::vector<ProductRecord>& rows) {
        const std::optional<XlsxPictures> pictures =
            pictureFlags.withPictures ? std::optional(sheetPictures(rows)) : std::nullopt;
        return ExportProducts(rows, false, choice, QString::fromLocal8Bit(output->c_str()), format,
                              pictures ? &*pictures : nullptr);
    };
    if (run.failedPages > 0) std::fprintf(stderr, "%d of %d pages gave no readable answer\n", run.failedPages, run.pages);
    // Exit 3 whatever the writes of the partial rows give; their own results are shown or ignored,
    // but never change the exit.
    if (run.loginNeeded || !run.endReason.empty()) {
        // Not a completed run: the reason instead of the completion message, and a failing exit. The rows read
        // before the refusal are still written, as the window keeps them in its list.
        std::fprintf(stderr, "%s\n", GbkToUtf8(run.endReason).c_str());
        if (!sink.rows.empty() && output)
            say(ExportMessage(exportRows(sink.rows)));
        if (!sink.rows.empty() && pictureFlags.folder) savePictures(pictureFlags, sink.rows);
        if (!sink.rows.empty() && postFlags.wanted())
            writePosts(postFlags, templates, form, sink.rows, source ? std::optional(apiConfig) : std::nullopt);
        if (!noLogin) SetOnlineState(app, 0);
        return 3;
    }
    say(CollectionDoneMessage(run.collected));

    // The first failure wins: a failed export or picture save makes it 1, and the posts' result (4
    // when some 淘口令 failed) counts only while it is still 0.
    int exitCode = 0;
    if (output) {
        const ExportOutcome saved = exportRows(sink.rows);
        say(ExportMessage(saved));
        if (saved != ExportOutcome::Saved) exitCode = 1;
    }
    if (pictureFlags.folder && !savePictures(pictureFlags, sink.rows) && exitCode == 0) exitCode = 1;
    if (postFlags.wanted()) {
        const int posts = writePosts(postFlags, templates, form, sink.rows,
                                     source ? std::optional(apiConfig) : std::nullopt);
        if (exitCode == 0) exitCode = posts;
    }

    // Reached on both the success and the failure paths after a log-in; the early returns above
    // make the same call themselves.
    if (!noLogin) SetOnlineState(app, 0);
    return exitCode;
}

} // namespace tk::cli
