/*
 * End-to-end tests of product collection against a sample-search server started as a child
 * process, both through the library's CollectProducts and through the taoke-cli collect command.
 * The expected products are fetched a second time straight from the server and read with Qt's JSON
 * reader, so every comparison rests on an independent reading of the same pages. Each test starts
 * its own server on a loopback port chosen by the system. Flags given to the server then bring in
 * failing pages, overlapping pages or a required log-in. The command tests also check the written
 * file byte for byte, the summary lines, the exit codes 0, 1 and 2, and the refusal messages.
 */
#include "app/app_state.h"
#include "collect/collection.h"
#include "collect/export.h"
#include "net/fetch_url.h"
#include "gateway/gateway_client.h"
#include "support/gateway_fixture.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "text/numbers.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace tk;

namespace {

// Keeps every collected row in memory in arrival order, so a test can compare the rows one by one
// after the run.
struct RowSink : ProductSink {
    std::vector<ProductRecord> rows;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
};

class SampleSearch {
public:
    bool start(const QStringList& flags = {}) {
        return m_proc.start(tk::test::sampleSearchBinary(), QStringList{"--listen", "127.0.0.1:0"} + flags);
    }
    std::string host() const { return m_proc.hostPort(); }
    std::string error() const { return m_proc.error(); }

private:
    tk::test::ServerProcess m_proc;
};

// Collects with a fresh request, sink and document for each call. The rows are read once
// CollectProducts has returned.
std::vector<ProductRecord> collect(const std::string& host, const SearchConditions& conditions) {
    CollectRequest request;
    request.searchHost = host;
    request.conditions = conditions;
    RowSink sink;
    JsonDocument doc;
    CollectProducts(request, sink, doc);
    return sink.rows;
}

// The products of one page read with Qt's own JSON reader: an oracle independent of the script engine.
QJsonArray pageList(const std::string& host, const SearchConditions& conditions, int page) {
    // The same address the collector asks for, built from the same conditions and page number.
    std::string body = FetchUrl(SearchUrl(host, conditions, page));
    // Missing keys give an empty array, so a page that fails here simply adds no expected
    // products.
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object()["data"].toObject()["pageList"].toArray();
}

std::string plainTitle(const QJsonObject& p) {
    // Removes <span>, </span> and <span class=h> in any case, such as <SPAN class=h>, and then
    // converts to GBK to match the title cell of a row.
    static const QRegularExpression tags("</?span( class=h)?>", QRegularExpression::CaseInsensitiveOption);
    return ToGbk(p["title"].toString().remove(tags));
}

std::string readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // Returns a marker that no expected content equals, so an unreadable file fails the comparison
    // instead of passing as empty.
    if (!f.open(QIODevice::ReadOnly)) return "\x01unreadable";
    return f.readAll().toStdString();
}

// The last page is given as text, as in "3页" or "3", both converted to GBK like the keyword.
SearchConditions pages(const char* keyword, const char* last) {
    SearchConditions c;
    c.keyword = Gbk(keyword);
    c.lastPage = Gbk(last);
    return c;
}

} // namespace

TEST(CollectAgainstSampleSearch, ThreePagesNumberedAcrossPages) {
    SampleSearch server;
    ASSERT_TRUE(server.start()) << server.error();
    SearchConditions conditions = pages("T恤 男", "3页");
    std::vector<ProductRecord> rows = collect(server.host(), conditions);

    std::vector<QJsonObject> expected;
    for (int p = 1; p <= 3; ++p)
        for (const auto& v : pageList(server.host(), conditions, p)) expected.push_back(v.toObject());
    // More than 100 products means the third page is in use, with 50 products to a page.
    ASSERT_GT(expected.size(), 100u) << "the catalogue should fill three pages for this keyword";
    ASSERT_EQ(rows.size(), expected.size());
    bool sawNoNick = false, sawTags = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ProductRecord& r = rows[i];
        const QJsonObject& p = expected[i];
        // Numbers run on across pages: row i is numbered i + 1, with no restart at a new page.
        EXPECT_EQ(r[ColNumber], std::to_string(i + 1));
        EXPECT_EQ(r[ColTitle], plainTitle(p)) << i;
        // auctionId arrives as a JSON number and is written with no decimals; every id here has 12
        // digits.
        EXPECT_EQ(r[ColItemId], QString::number(p["auctionId"].toDouble(), 'f', 0).toStdString()) << i;
        EXPECT_EQ(r[ColItemId].size(), 12u);
        EXPECT_EQ(r[ColLink], p["auctionUrl"].toString().toStdString());
        EXPECT_EQ(TextToNumber(r[ColPrice]), p["zkPrice"].toDouble()) << r[ColPrice];
        EXPECT_EQ(r[ColNick], ToGbk(p["nick"].toString())) << i;
        // At least one product with no nick key must appear, so the empty-nick case is exercised;
        // toString() on a missing key gives an empty string.
        if (!p.contains("nick")) sawNoNick = true;
        if (p["title"].toString().contains("<SPAN")) sawTags = true;
    }
    EXPECT_TRUE(sawNoNick);
    EXPECT_TRUE(sawTags);
}

// Page 2 fails either with an error answer or with a body that is not JSON. The run still yields
// pages 1 and 3: 100 rows, and row 50 is the first product of page 3, numbered 51.
TEST(CollectAgainstSampleSearch, AFailedPageAddsNoRowsAndTheRunGoesOn) {
    for (const char* flag : {"--error-page", "--bad-json-page"}) {
        SampleSearch server;
        ASSERT_TRUE(server.start({flag, "2"})) << server.error();
        SearchConditions conditions = pages("", "3");
        std::vector<ProductRecord> rows = collect(server.host(), conditions);
        QJsonArray third = pageList(server.host(), conditions, 3);
        ASSERT_EQ(rows.size(), 100u) << flag;
        EXPECT_EQ(rows[50][ColNumber], "51");
        EXPECT_EQ(rows[50][ColItemId], QString::number(third[0].toObject()["auctionId"].toDouble(), 'f', 0).toStdString())
            << flag;
    }
}

// A zero byte in page 1 still yields its full 50 rows. With --nologin, a two-page run yields none.
TEST(CollectAgainstSampleSearch, ZeroByteEndsTheBodyAndNologinGivesNothing) {
    {
        SampleSearch server;
        ASSERT_TRUE(server.start({"--zero-byte-page", "1"})) << server.error();
        EXPECT_EQ(collect(server.host(), pages("", "1")).size(), 50u);
    }
    {
        SampleSearch server;
        ASSERT_TRUE(server.start({"--nologin"})) << server.error();
        EXPECT_EQ(collect(server.host(), pages("", "2")).size(), 0u);
    }
}

TEST(CollectAgainstSampleSearch, DeadHostEndsThePageWithoutRows) {
    int port;
    {
        SampleSearch server;
        ASSERT_TRUE(server.start()) << server.error();
        // The port comes from the text after the colon of host().
        port = std::stoi(server.host().substr(server.host().find(':') + 1));
    }
    // The server has been stopped at the end of the block above, so its port is closed and the run
    // collects nothing.
    EXPECT_EQ(collect("127.0.0.1:" + std::to_string(port), pages("", "2")).size(), 0u);
}

class CollectCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(search.start()) << search.error(); }

    // Runs taoke-cli collect with the test process's own environment. It returns -1 on a timeout
    // of a minute, and fills out and err only when they are given.
    int run(const QStringList& args, std::string* out = nullptr, std::string* err = nullptr) {
        QProcess p;
        p.start(QString::fromStdString(tk::test::cliBinary()), QStringList{"collect"} + args);
        if (!p.waitForFinished(60000)) return -1;
        if (out) *out = p.readAllStandardOutput().toStdString();
        if (err) *err = p.readAllStandardError().toStdString();
        return p.exitCode();
    }

    SampleSearch search;
};

// The expected lines put title, nick and id in that order, so the column order in the file does
// not follow the order given to --columns. Each line ends in CRLF, and a txt file has no header
// line.
TEST_F(CollectCommand, WritesTheTickedColumnsAsGbk) {
    const std::string file = tk::test::tempPath("cli.txt");
    std::string out;
    ASSERT_EQ(run({"--no-login", "--search-host", QString::fromStdString(search.host()), "--keyword", "复古 帆布鞋",
                   "--price-from", "100", "--pages", "2", "--columns", "id,title,nick", "-o",
                   QString::fromStdString(file)},
                  &out),
              0)
        << out;
    SearchConditions conditions = pages("复古 帆布鞋", "2");
    conditions.priceFrom = "100";
    std::string expected;
    int count = 0;
    for (int p = 1; p <= 2; ++p)
        for (const auto& v : pageList(search.host(), conditions, p)) {
            QJsonObject o = v.toObject();
            expected += plainTitle(o) + "\t" + ToGbk(o["nick"].toString()) + "\t" +
                        QString::number(o["auctionId"].toDouble(), 'f', 0).toStdString() + "\r\n";
            ++count;
        }
    ASSERT_GT(count, 0);
    EXPECT_EQ(readAll(file), expected);
    // The count in the summary has two spaces on each side.
    EXPECT_NE(out.find("共采集到  " + std::to_string(count) + "  个商品"), std::string::npos) << out;
    EXPECT_NE(out.find("保存成功！"), std::string::npos);
}

TEST_F(CollectCommand, DedupeCouponColumnsAndTheFormatFlag) {
    // Each page repeats the last 3 products of the one before: 150 listed, 144 once each with --dedupe.
    SampleSearch shifting;
    ASSERT_TRUE(shifting.start({"--overlap", "3"})) << shifting.error();
    struct Case {
        std::vector<QString> extra;
        const char* file;
        int lines;         // data lines in the file
        const char* start; // the file's first bytes
    } cases[] = {
        {{}, "plain.txt", 150, ""},
        {{"--dedupe"}, "once.txt", 144, ""},
        {{"--dedupe", "--format", "csv"}, "once.dat", 144, "\xEF\xBB\xBF\xE5\x95\x86\xE5\x93\x81ID,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = tk::test::tempPath(c.file);
        QStringList args = {"--no-login", "--search-host", QString::fromStdString(shifting.host()), "--pages", "3",
                            "--columns", "id,couponprice", "-o", QString::fromStdString(file)};
        for (const QString& e : c.extra) args << e;
        std::string out;
        ASSERT_EQ(run(args, &out), 0) << out;
        const std::string text = readAll(file);
        // rfind at position 0 is a prefix test; an empty start passes for any file.
        EXPECT_EQ(text.rfind(c.start, 0), 0u);
        std::set<std::string> ids;
        int lines = 0, couponed = 0;
        for (const QString& line : QString::fromStdString(text).split("\r\n", Qt::SkipEmptyParts)) {
            // Csv lines are split on commas, txt lines on tabs.
            const QStringList cells = line.split(line.contains('\t') ? '\t' : ',');
            // A header cell is recognised by its ending, so bytes in front of the name in the csv
            // file's first cell do not hide it.
            if (cells[0].endsWith(QString::fromUtf8("商品ID"))) continue;
            ++lines;
            ids.insert(cells[0].toStdString());
            // value(1) gives an empty string when a line has only one cell, so such a line counts
            // as having no coupon.
            couponed += !cells.value(1).isEmpty();
        }
        EXPECT_EQ(lines, c.lines);
        // Whatever the dedupe setting, the ids seen are the same 144.
        EXPECT_EQ(ids.size(), 144u);
        EXPECT_GT(couponed, 0);
        EXPECT_NE(out.find("共采集到  " + std::to_string(c.lines) + "  个商品"), std::string::npos) << out;
    }
    // An unknown format is refused with exit 2, without a search host.
    EXPECT_EQ(run({"--no-login", "--columns", "id", "-o", "x.txt", "--format", "xls"}), 2);
}

TEST_F(CollectCommand, TheRangeStartsAtTheFirstPageAndEndsAtTheServicesLast) {
    const QString host = QString::fromStdString(search.host());
    // A keyword with a few pages of results and a range of 30: the pages after the short one are not asked for.
    const std::vector<ProductRecord> all = collect(search.host(), pages("T恤 男", "30"));
    ASSERT_GT(all.size(), 50u);
    ASSERT_NE(all.size() % 50, 0u);
    // With a row count that is not a multiple of 50, the last page is the short one. For example,
    // 137 rows gives 137 / 50 + 1 = 3, so the log must show "page 3 of 30," and never page 4.
    const int last = static_cast<int>(all.size() / 50 + 1);
    const std::string file = tk::test::tempPath("short.txt");
    std::string out, err;
    ASSERT_EQ(run({"--no-login", "--search-host", host, "--keyword", "T恤 男", "--pages", "30", "--columns", "id", "-o",
                   QString::fromStdString(file)},
                  &out, &err),
              0)
        << out << err;
    const std::string text = readAll(file);
    // One line per product and no header, so the newlines counted equal the rows collected by the
    // library.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), all.size());
    EXPECT_NE(err.find("page " + std::to_string(last) + " of 30,"), std::string::npos) << err;
    EXPECT_EQ(err.find("page " + std::to_string(last + 1) + " of 30"), std::string::npos) << err;
    EXPECT_NE(err.find("第 " + std::to_string(last) + " 页后已无更多商品"), std::string::npos) << err;

    // --first-page 2 --pages 3: the products of pages 2 and 3 only.
    const std::string range = tk::test::tempPath("range.txt");
    ASSERT_EQ(run({"--no-login", "--search-host", host, "--first-page", "2", "--pages", "3", "--columns", "id", "-o",
                   QString::fromStdString(range)},
                  &out, &err),
              0)
        << out << err;
    std::string expected;
    for (int p = 2; p <= 3; ++p)
        for (const auto& v : pageList(search.host(), pages("", "3"), p))
            expected += QString::number(v.toObject()["auctionId"].toDouble(), 'f', 0).toStdString() + "\r\n";
    EXPECT_EQ(readAll(range), expected);
    // The log starts at page 2, so page 1 was never asked for.
    EXPECT_EQ(err.rfind("page 2 of 3,", 0), 0u) << err;
}

// Each refused condition ends with exit 2, prints exactly its message and one newline to standard
// output, and writes no file.
TEST_F(CollectCommand, ConditionsThatCannotMakeARunAskForNothing) {
    struct Case {
        QStringList flags;
        const char* message;
    } cases[] = {
        {{"--first-page", "5", "--pages", "3"}, "采集范围的第一页请填写 1 到 3 之间的页数"},
        {{"--pages", "101"}, "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {{"--pages", "0"}, "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {{"--price-from", "500", "--price-to", "100"}, "价格区间的最低价不能高于最高价"},
        {{"--min-sales", "abc"}, "“月销量”请填写数字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string file = tk::test::tempPath("refused-run.txt");
        std::string out;
        EXPECT_EQ(run(QStringList{"--no-login", "--search-host", "127.0.0.1:1", "--columns", "id", "-o",
                                  QString::fromStdString(file)} +
                          c.flags,
                      &out),
                  2);
        EXPECT_EQ(out, std::string(c.message) + "\n");
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    }
}

// A target inside a folder that does not exist gives exit 1, no success message and no file.
TEST_F(CollectCommand, UnwritableFileIsAFailure) {
    const std::string file = tk::test::tempPath("missing-dir") + "/out.txt";
    std::string out;
    EXPECT_EQ(run({"--no-login", "--search-host", QString::fromStdString(search.host()), "--pages", "1", "--columns",
                   "link", "-o", QString::fromStdString(file)},
                  &out),
              1);
    EXPECT_EQ(out.find("保存成功！"), std::string::npos) << out;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
}

TEST_F(CollectCommand, LogsInThroughTheGateway) {
    tk::test::GatewayFixture gateway;
    ASSERT_TRUE(gateway.start()) << gateway.error();
    AppState app;
    // The gateway must report itself connected before the user row is inserted through it.
    GatewayDescriptor g = ConnectGateway(app, gateway.baseUrl(), "link.asp", "q,k,z,b,x,l,p,u,f,j,c", 1, 1);
    ASSERT_EQ(g.connected, 1);
    ASSERT_EQ(ExecuteGateway(g, "INSERT INTO users (`username`,`password`,`email`,`ip`,`zctime`) VALUES "
                                "('collector','secret1','c@example.com','127.0.0.1','2026-12-11 12:00:00')"),
              1);
    const QStringList common = {"--gateway", QString::fromStdString(gateway.baseUrl()), "--search-host",
                                QString::fromStdString(search.host()), "--pages", "1", "--columns", "title,price"};
    const std::string file = tk::test::tempPath("login.txt");
    // A valid account and password give a normal run of one page: 50 lines.
    EXPECT_EQ(run(QStringList{"--account", "collector", "--password", "secret1", "-o", QString::fromStdString(file)} +
                  common),
              0);
    const std::string written = readAll(file);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 50);

    const std::string refused = tk::test::tempPath("refused.txt");
    // A wrong password ends with exit 1 before any file is written.
    EXPECT_EQ(run(QStringList{"--account", "collector", "--password", "wrong", "-o", QString::fromStdString(refused)} +
                  common),
              1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(refused)));
}
