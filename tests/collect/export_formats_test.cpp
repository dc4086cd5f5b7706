// The spreadsheet formats of the export: CSV for Excel byte for byte, and the workbook read back from its
// sheet XML (unzip), numbers as numbers and ids as text.
#include "collect/export.h"
#include "support/server_process.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tk;

namespace {

// Ticks only the given column indexes. Each int is cast to size_t to index the ticked array, so
// callers pass the Col constants, and every other column keeps whatever a default ExportChoice
// holds.
ExportChoice Choose(std::initializer_list<int> columns) {
    ExportChoice c;
    for (int col : columns) c.ticked[static_cast<size_t>(col)] = true;
    return c;
}

// Fills title, price, item id and the two coupon cells as given, a fixed sales cell of "200", and
// a link made by appending the id to a fixed item address. The coupon cells default to empty,
// which the XLSX test reads back as no cell at all.
ProductRecord Row(const std::string& title, const char* price, const char* id, const char* coupon = "",
                  const char* couponPrice = "") {
    ProductRecord r;
    r[ColTitle] = title;
    r[ColPrice] = price;
    r[ColSales] = "200";
    r[ColItemId] = id;
    r[ColLink] = std::string("http://item.taobao.com/item.htm?id=") + id;
    r[ColCoupon] = coupon;
    r[ColCouponPrice] = couponPrice;
    return r;
}

// Returns the file's bytes, or a marker led by the byte 0x01 when the file cannot be opened, so a
// starts-with check against real content fails instead of matching an empty result.
std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "\x01unreadable";
    return f.readAll().toStdString();
}

// Runs unzip with -p, which prints one archive member to standard output. It waits at most ten
// seconds and returns a 0x01-led marker on timeout, so the XML searches that follow find nothing.
std::string Unzip(const QString& archive, const char* member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QString::fromLatin1(member)});
    if (!unzip.waitForFinished(10000)) return "\x01unzip did not finish";
    return unzip.readAllStandardOutput().toStdString();
}

} // namespace

// The expected bytes show the rules: a byte order mark, the header row, CRLF after every row, and
// quotes around fields holding a comma, a quote or a line break, with inner quotes doubled. An
// all-empty row comes out as four commas for five columns, and GBK cells come out as UTF-8.
TEST(ExportCsv, Utf8WithBomHeaderRowQuotingAndCrLf) {
    const std::vector<ProductRecord> rows = {
        Row(Gbk("纯棉T恤"), "39.9", "520000000001", "5", "34.90"),
        Row(Gbk("男装, 短袖 \"爆款\""), "19", "520000000002"),
        Row("two\r\nlines", "1", "520000000003"),
        Row("", "", ""),
    };
    const std::string csv = ExportCsv(rows, Choose({ColTitle, ColPrice, ColItemId, ColCoupon, ColCouponPrice}));
    EXPECT_EQ(csv, "\xEF\xBB\xBF"
                   "标题,价格,商品ID,优惠券,券后价\r\n"
                   "纯棉T恤,39.9,520000000001,5,34.90\r\n"
                   "\"男装, 短袖 \"\"爆款\"\"\",19,520000000002,,\r\n"
                   "\"two\r\nlines\",1,520000000003,,\r\n"
                   ",,,,\r\n");
}

// Cells from the search service that Excel would run as formulas open as text; numbers stay numbers. The TXT
// file keeps the list's bytes as they are.
TEST(ExportCsv, FormulaShapedCellsOpenAsText) {
    // The written forms show the rule. A leading =, +, -, @, tab or CR gets an apostrophe, and a
    // field holding a quote or CR is then quoted as well. Price cells that read as a plain signed
    // number keep their sign, while "-2+3" or a bare "-" get the apostrophe. A leading space or an
    // inner "=" is left alone.
    const struct {
        int column;
        const char* cell;
        const char* csv; // the field as written
    } cases[] = {
        {ColTitle, "=HYPERLINK(\"http://x\",\"点我\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"点我\"\")\""},
        {ColTitle, "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {ColTitle, "-2+3", "'-2+3"},
        {ColTitle, "@SUM(A1)", "'@SUM(A1)"},
        {ColTitle, "\t=1", "'\t=1"},
        {ColTitle, "\r=1", "\"'\r=1\""},
        {ColTitle, "-2", "'-2"}, // a title is text even when it looks like a number
        {ColNick, "=cmd", "'=cmd"},
        {ColItemId, "-1", "'-1"},
        {ColLink, "=1", "'=1"},
        {ColPrice, "-2", "-2"},
        {ColPrice, "+3.5", "+3.5"},
        {ColPrice, "-1e3", "-1e3"},
        {ColPrice, "-2+3", "'-2+3"},
        {ColPrice, "-", "'-"},
        {ColCoupon, "=5", "'=5"},
        {ColTitle, "a=b", "a=b"},
        {ColTitle, " =1", " =1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        ProductRecord row;
        row[c.column] = Gbk(c.cell);
        const std::vector<ProductRecord> rows = {row};
        const std::string csv = ExportCsv(rows, Choose({c.column}));
        // The body starts after the first CRLF, which ends the header row. The header is not
        // checked here, and the CR inside the "\r=1" cell comes only after it.
        const size_t body = csv.find("\r\n") + 2;
        EXPECT_EQ(csv.substr(body), std::string(c.csv) + "\r\n");
        // With a single column, the TXT export is the raw GBK cell plus CRLF: no header, no
        // apostrophe, no quoting.
        EXPECT_EQ(ExportText(rows, Choose({c.column})), Gbk(c.cell) + "\r\n");
    }
}

// The ending is matched without regard to case ("b.CSV"), a name with no ending gives text, and a
// given format wins over the ending. The first bytes tell the formats apart: text starts with the
// id row and has no header, CSV starts with the byte order mark, and XLSX starts with the zip
// signature "PK".
TEST(ExportProducts, FormatByEndingUnlessGiven) {
    struct Case {
        const char* name;
        std::optional<ExportFormat> given;
        const char* starts; // the first bytes of the file
    } cases[] = {
        {"a.txt", std::nullopt, "520000000001\r\n"},
        {"b.CSV", std::nullopt, "\xEF\xBB\xBF"},
        {"c.xlsx", std::nullopt, "PK"},
        {"d", std::nullopt, "520000000001\r\n"},
        {"e.dat", ExportFormat::Csv, "\xEF\xBB\xBF"},
        {"f.txt", ExportFormat::Xlsx, "PK"},
    };
    const std::vector<ProductRecord> rows = {Row("t", "1", "520000000001")};
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(tk::test::tempPath(c.name));
        // Clears a file left by an earlier run, so the bytes read back come from this export.
        QFile::remove(path);
        ASSERT_EQ(ExportProducts(rows, false, Choose({ColItemId}), path, c.given), ExportOutcome::Saved) << c.name;
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(ReadAll(path).rfind(c.starts, 0), 0u) << c.name;
    }
    EXPECT_EQ(ExportFormatNamed("xlsx"), ExportFormat::Xlsx);
    // Only known format names map to a format; "xls" gives nullopt.
    EXPECT_EQ(ExportFormatNamed("xls"), std::nullopt);
}

TEST(ExportXlsx, NumbersAsNumbersIdsAndLinksAsText) {
    const QString path = QString::fromStdString(tk::test::tempPath("products.xlsx"));
    const std::vector<ProductRecord> rows = {
        Row(Gbk("纯棉T恤"), "39.9", "520000000001", "5", "34.90"),
        Row("B", "19", "520000000002"),
    };
    ASSERT_EQ(ExportProducts(rows, false, Choose({ColTitle, ColPrice, ColSales, ColItemId, ColLink, ColCoupon,
                                                   ColCouponPrice}),
                             path),
              ExportOutcome::Saved);
    // Both members are read straight from the archive by their paths inside the workbook.
    const std::string sheet = Unzip(path, "xl/worksheets/sheet1.xml");
    const std::string strings = Unzip(path, "xl/sharedStrings.xml");
    ASSERT_NE(sheet.find("<sheetData>"), std::string::npos) << sheet;
    // Row 2: title text, price, sales as numbers, id and link as (shared) text, coupon and the price after it.
    EXPECT_NE(sheet.find(R"(<c r="A2" t="s">)"), std::string::npos) << sheet;
    // Numeric cells carry a bare <v> with no type attribute, while text cells carry t="s" and
    // point into the shared strings.
    EXPECT_NE(sheet.find(R"(<c r="B2"><v>39.9</v></c>)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="C2"><v>200</v></c>)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="D2" t="s">)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="E2" t="s">)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="F2"><v>5</v></c>)"), std::string::npos) << sheet;
    // The coupon price "34.90" is written as 34.9, so a numeric cell holds the parsed value, not
    // the original text.
    EXPECT_NE(sheet.find(R"(<c r="G2"><v>34.9</v></c>)"), std::string::npos) << sheet;
    // No coupon: no cell at all.
    EXPECT_EQ(sheet.find(R"(<c r="F3")"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<cols>"), std::string::npos) << sheet;
    for (const char* text : {"标题", "价格", "券后价", "纯棉T恤", "520000000001", "520000000002",
                             "http://item.taobao.com/item.htm?id=520000000001"})
        EXPECT_NE(strings.find(text), std::string::npos) << text;
    // Nothing is left beside the file.
    const QStringList beside = QFileInfo(path).dir().entryList({QStringLiteral(".taoke-export-*")},
                                                               QDir::Files | QDir::Hidden);
    EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
}

TEST(ExportXlsx, AFailedWriteLeavesTheOldFile) {
    const std::string dir = tk::test::tempPath("xlsx-fail");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    const QString missingFolder = QString::fromStdString(dir + "/no/such/folder/out.xlsx");
    // The parent folder does not exist, so the save reports WriteFailed and nothing is created at
    // the target path.
    EXPECT_EQ(ExportProducts({Row("t", "1", "1")}, false, Choose({ColTitle}), missingFolder),
              ExportOutcome::WriteFailed);
    EXPECT_FALSE(QFileInfo::exists(missingFolder));
    // A folder in the way: the rename fails and the folder stays.
    const QString folder = QString::fromStdString(dir + "/taken.xlsx");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(ExportProducts({Row("t", "1", "1")}, false, Choose({ColTitle}), folder), ExportOutcome::WriteFailed);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Even after a failed rename, no temporary file is left in the folder.
    EXPECT_TRUE(QDir(QString::fromStdString(dir)).entryList({QStringLiteral(".taoke-export-*")},
                                                          QDir::Files | QDir::Hidden).isEmpty());
}
