// taoke-cli and the product library: collect keeps its runs (unless --no-library), sample-search --day moves
// prices between runs so that history shows them, library search writes what a filter finds, prune removes
// what was not seen, and a newer program's file is refused.
#include "e2e/cli_run.h"
#include "library/product_library.h"
#include "support/paths.h"
#include "support/server_process.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using Result = tk::test::CliResult;

// Each test gets its own temporary home, and RunCli runs the tool against it, so the library file
// is created under that home at data/taoke/library.db.
class LibraryCli : public ::testing::Test {
protected:
    Result cli(const QStringList& args) { return tk::test::RunCli(home.path(), args); }
    // One collect against sample-search on the given day.
    Result collectOnDay(int day, const QStringList& extra = {}) {
        // A fresh sample-search on a port the system chooses, for the given day; it stops when
        // search leaves scope at the end of the call.
        tk::test::ServerProcess search;
        if (!search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--day", QString::number(day)}))
            return {};
        // Two pages with only the title column; extra flags such as --no-library are appended
        // after the rest.
        return cli(QStringList{"collect", "--no-login", "--search-host", QString::fromStdString(search.hostPort()),
                               "--keyword", "T恤", "--pages", "2", "--columns", "title", "-o", home.path() + "/out.txt"} +
                   extra);
    }
    QString libraryPath() const { return home.path() + "/data/taoke/library.db"; }

    QTemporaryDir home;
};

TEST_F(LibraryCli, CollectKeepsItsRunsAndHistoryShowsWhatMoved) {
    ASSERT_EQ(collectOnDay(0).exit, 0);
    ASSERT_EQ(collectOnDay(4).exit, 0);
    ASSERT_EQ(collectOnDay(4).exit, 0) << "the same day again";
    tk::ProductLibrary library(libraryPath().toStdString());
    // Three runs over the same two pages leave 100 products, so a later run updates the products
    // it sees instead of adding them again.
    ASSERT_EQ(library.count({}), 100);
    int moved = 0, kept = 0;
    for (const tk::LibraryProduct& p : library.search({}, {}, 100)) {
        const Result h = cli({"library", "history", QString::fromStdString(p.record[tk::ColItemId])});
        ASSERT_EQ(h.exit, 0) << h.err;
        const auto lines = std::count(h.out.begin(), h.out.end(), '\n');
        // Two lines means one observation, the price never moved. Three means day 4 changed it.
        // The second day-4 run adds no observation, since nothing moved again.
        ASSERT_TRUE(lines == 2 || lines == 3) << h.out; // the product's line, then one per observation
        EXPECT_EQ(h.out.find("   "), std::string::npos) << "a missing value reads -, no field is blank: " << h.out;
        (lines == 3 ? moved : kept)++;
        // Only the first moved product is checked for the price label.
        if (moved == 1 && lines == 3) {
            EXPECT_NE(h.out.find("价格 "), std::string::npos) << h.out;
        }
        // Stops once more than three products of each kind have been seen.
        if (moved > 3 && kept > 3) break;
    }
    EXPECT_GT(moved, 0) << "day 4 moved some prices";
    EXPECT_GT(kept, 0) << "and left others alone: no observation for them";
    // An id that is not in the library exits 1.
    EXPECT_EQ(cli({"library", "history", "42"}).exit, 1);
}

TEST_F(LibraryCli, SearchWritesWhatTheFilterFinds) {
    ASSERT_EQ(collectOnDay(0).exit, 0);
    const QString out = home.path() + "/found.csv";
    const Result r = cli({"library", "search", "--keyword", "T恤", "--min-rate", "20", "--coupon", "--columns",
                          "title,rate,coupon,id", "--format", "csv", "-o", out});
    ASSERT_EQ(r.exit, 0) << r.err;
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(',');
        ASSERT_EQ(cells.size(), 4) << lines[i].toStdString();
        EXPECT_TRUE(cells[0].contains(QString::fromUtf8("T恤")));
        EXPECT_GE(cells[1].toDouble(), 20);
        EXPECT_GT(cells[2].toDouble(), 0);
    }
    const Result none = cli({"library", "search", "--keyword", "不存在的词", "-o", home.path() + "/none.txt"});
    // A search that finds nothing exits 1, while a value that cannot be parsed (a --since word, a
    // non-numeric rate) exits 2.
    EXPECT_EQ(none.exit, 1);
    EXPECT_EQ(cli({"library", "search", "--since", "yesterday", "-o", out}).exit, 2);
    EXPECT_EQ(cli({"library", "search", "--min-rate", "abc", "-o", out}).exit, 2);
}

TEST_F(LibraryCli, NoLibraryKeepsTheRunOutAndPruneRemovesWhatWasNotSeen) {
    ASSERT_EQ(collectOnDay(0, {"--no-library"}).exit, 0);
    EXPECT_FALSE(QFile::exists(libraryPath()));
    {
        tk::ProductLibrary library(libraryPath().toStdString());
        const std::optional<tk::LibraryRun> run =
            library.beginRun(tk::SourceWeb, {}, QDateTime::currentSecsSinceEpoch() - 30 * 86400);
        ASSERT_TRUE(run);
        tk::ProductRecord old;
        old[tk::ColItemId] = "77";
        old[tk::ColPrice] = "9.9";
        ASSERT_TRUE(library.keepPage(*run, {old}));
    }
    ASSERT_EQ(collectOnDay(0).exit, 0);
    const Result r = cli({"library", "prune", "--older-than", "7"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "已清理 1 个商品\n");
    tk::ProductLibrary library(libraryPath().toStdString());
    EXPECT_EQ(library.count({}), 100);
    // A negative day count is a usage error, exit 2.
    EXPECT_EQ(cli({"library", "prune", "--older-than", "-3"}).exit, 2);
}

TEST_F(LibraryCli, ANewerProgramsFileIsRefusedAndCollectGoesOn) {
    { tk::ProductLibrary library(libraryPath().toStdString()); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(libraryPath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 5", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const Result run = collectOnDay(0);
    // Collect still exits 0 but warns on stderr, and a library search exits 1 because the file is
    // refused.
    EXPECT_EQ(run.exit, 0) << "the run goes on without the library";
    EXPECT_NE(run.err.find("更新版本"), std::string::npos) << run.err;
    const Result search = cli({"library", "search", "-o", home.path() + "/x.txt"});
    EXPECT_EQ(search.exit, 1);
}

} // namespace
