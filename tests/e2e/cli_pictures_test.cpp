// taoke-cli collect with pictures against sample-search: --pictures DIR saves the main pictures after the run,
// --with-pictures embeds one thumbnail per product in the workbook, --columns picture writes the addresses.
#include "support/paths.h"
#include "support/server_process.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the collect subcommand with --no-login and returns its exit code, or -1 if it has not ended
// within a minute. HOME and the three XDG folders are each pointed at a subfolder of home named
// after the variable, so the run never touches the user's own cache, data or config. Standard
// output and standard error go into out as one string, with the error text after the output.
int RunCollect(const QStringList& args, const QString& home, std::string* out) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        env.insert(QString::fromLatin1(name), home + "/" + name);
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(tk::test::cliBinary()), QStringList{"collect", "--no-login"} + args);
    // On a timeout, out is left as it was.
    if (!p.waitForFinished(60000)) return -1;
    *out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    return p.exitCode();
}

// Prints one member of the archive with unzip -p and returns its bytes. The result is empty if
// unzip does not end within ten seconds, and a Count over it is then zero.
std::string Unzip(const QString& archive, const char* member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QString::fromLatin1(member)});
    if (!unzip.waitForFinished(10000)) return {};
    return unzip.readAllStandardOutput().toStdString();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The next search starts one byte after the last match, so matches that overlap are each
    // counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

TEST(CliPictures, SavesPicturesAndEmbedsThumbnailsSkippingTheBrokenOnes) {
    tk::test::ServerProcess search;
    // The two picture flags make part of the fifty products' pictures fail on the server's side,
    // which is why fewer than fifty are saved below.
    ASSERT_TRUE(search.start(tk::test::sampleSearchBinary(),
                             {"--listen", "127.0.0.1:0", "--picture-404", "10", "--picture-broken", "10"}))
        << search.error();
    QTemporaryDir home;
    const QString folder = home.filePath("saved"), book = home.filePath("products.xlsx");
    std::string out;
    ASSERT_EQ(RunCollect({"--search-host", QString::fromStdString(search.hostPort()), "--pages", "1", "--columns",
                          "id,picture", "-o", book, "--with-pictures", "--pictures", folder},
                         home.path(), &out),
              0)
        << out;
    // Only files count, so the number of saved pictures is read from the folder itself and not
    // from the command's output.
    const int saved = QDir(folder).entryList(QDir::Files).size();
    // The summary must give exactly that number saved and the rest of the fifty as failed.
    EXPECT_NE(out.find("已保存 " + std::to_string(saved) + " 张图片，" + std::to_string(50 - saved) + " 张失败"),
              std::string::npos)
        << out;
    EXPECT_GT(saved, 30);
    EXPECT_LT(saved, 50);
    // The broken ones are no picture: neither saved nor embedded; every embedded one is a saved one's.
    const std::string drawing = Unzip(book, "xl/drawings/drawing1.xml");
    // One drawing anchor per embedded thumbnail: the workbook holds exactly as many pictures as
    // were saved.
    EXPECT_EQ(Count(drawing, "<xdr:twoCellAnchor"), static_cast<size_t>(saved));
    const std::string sheet = Unzip(book, "xl/sharedStrings.xml");
    EXPECT_NE(sheet.find("主图链接"), std::string::npos);
    // The picture column holds an address for all fifty products, broken pictures included.
    EXPECT_EQ(Count(sheet, "/pictures/"), 50u);

    // Without an xlsx file there is nothing to embed in.
    EXPECT_EQ(RunCollect({"--columns", "id", "-o", home.filePath("x.csv"), "--with-pictures"}, home.path(), &out), 2);
    EXPECT_NE(out.find("--with-pictures needs an xlsx file"), std::string::npos);
}
