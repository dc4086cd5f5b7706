// Product pictures below the windows: the addresses kept with a product, the decoder against each kind of bad
// picture, the two caches, the store against a misbehaving picture server, saving pictures to a folder, and
// the exports' picture column and embedded thumbnails.
#include "collect/export.h"
#include "collect/open_api_client.h"
#include "collect/picture_batch.h"
#include "collect/picture_store.h"
#include "support/server_process.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace tk;

namespace {

std::string FileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::string Asset(const char* name) { return FileBytes(QStringLiteral(TEST_SOURCE_DIR "/assets/products/") + name); }
std::string Bomb() { return FileBytes(QStringLiteral(TEST_SOURCE_DIR "/tests/fuzz/corpus/picture/png_bomb")); }

QImage Solid(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::string Unzip(const QString& archive, const char* member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QString::fromLatin1(member)});
    if (!unzip.waitForFinished(10000)) return "\x01unzip did not finish";
    return unzip.readAllStandardOutput().toStdString();
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A sample-search whose pictures misbehave for some products, found by asking its search.
struct PictureServer {
    test::ServerProcess server;
    std::vector<ProductRecord> products;
    bool start(const QStringList& flags) {
        if (!server.start(TEST_BIN_SAMPLE_SEARCH, QStringList{"--listen", "127.0.0.1:0"} + flags)) return false;
        JsonDocument doc;
        const std::string body = FetchSearchPage(SearchUrl(server.hostPort(), SearchConditions{}, 1));
        return ReadResultPage(body, doc, [&](ProductRecord& row) { products.push_back(row); }) && !products.empty();
    }
    std::string picture(size_t i) const { return GbkToUtf8(products.at(i).extras[ExtraPicture]); }
};

PictureStoreOptions StoreIn(const QTemporaryDir& dir) {
    PictureStoreOptions o;
    o.folder = dir.filePath(QStringLiteral("pictures"));
    o.limits.stallSeconds = 2;
    o.limits.totalSeconds = 10;
    return o;
}

} // namespace

TEST(PictureAddress, ProtocolRelativeReadAsHttpsOthersKept) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"//img.alicdn.com/bao/1.jpg", "https://img.alicdn.com/bao/1.jpg"},
        {"  //img.alicdn.com/2.jpg \r\n", "https://img.alicdn.com/2.jpg"},
        {"http://img.example/3.jpg", "http://img.example/3.jpg"},
        {"https://img.example/4.png", "https://img.example/4.png"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureAddress(c.given), c.kept) << c.given;
    EXPECT_EQ(SmallPictures("a b  c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SmallPictures("").empty());
}

TEST(PictureAddress, OpenPlatformKeepsSmallAndWhitePictures) {
    OpenApiItem item;
    item.pictUrl = "//img.alicdn.com/main.jpg";
    item.smallImages = {"//img.alicdn.com/s1.jpg", "https://img.alicdn.com/main.jpg", "http://img.example/s2.jpg"};
    item.whiteImage = "//img.alicdn.com/white.png";
    ProductRecord row = ProductFromItem(item);
    EXPECT_EQ(row.extras[ExtraPicture], "https://img.alicdn.com/main.jpg");
    // The main picture once only; the white one after the small ones.
    EXPECT_EQ(row.extras[ExtraSmallPictures],
              "https://img.alicdn.com/s1.jpg http://img.example/s2.jpg https://img.alicdn.com/white.png");
    // Without a main picture the white one stands in.
    item.pictUrl.clear();
    row = ProductFromItem(item);
    EXPECT_EQ(row.extras[ExtraPicture], "https://img.alicdn.com/white.png");

    // Both answer forms of small_images.
    for (const char* smalls : {R"(["//a/1.jpg","//a/2.jpg"])", R"({"string":["//a/1.jpg","//a/2.jpg"]})"}) {
        const std::string body = std::string(R"({"result_list":[{"item_id":1,"item_basic_info":{"pict_url":"//a/0.jpg","small_images":)") +
                                 smalls + "}}]}";
        const OpenApiAnswer answer = ParseMaterialAnswer(body);
        ASSERT_EQ(answer.items.size(), 1u) << smalls;
        EXPECT_EQ(ProductFromItem(answer.items[0]).extras[ExtraSmallPictures], "https://a/1.jpg https://a/2.jpg");
    }
}

TEST(PictureDecode, TypeFromTheBytesSizeCheckedFirst) {
    std::string big(kMaxPictureInputBytes + 1, '\0');
    big.replace(0, 3, "\xFF\xD8\xFF");
    const struct {
        const char* name;
        std::string bytes;
        const char* failure; // part of the reason; nullptr: decodes
        PictureType type;
    } cases[] = {
        {"jpeg", Asset("p1.jpg"), nullptr, PictureType::Jpeg},
        {"png", Asset("p2.png"), nullptr, PictureType::Png},
        {"webp", Asset("p3.webp"), nullptr, PictureType::Webp},
        {"gif", FileBytes(QStringLiteral(TEST_SOURCE_DIR "/tests/fuzz/corpus/picture/gif_2x2")), nullptr, PictureType::Gif},
        // 12,546 x 2: GIF's reader does not scale while it reads; the decoder fits it afterwards.
        {"wide gif", FileBytes(QStringLiteral(TEST_SOURCE_DIR "/tests/fuzz/regressions/picture/wide-gif-not-scaled-by-its-reader")),
         nullptr, PictureType::Gif},
        {"html page", "<html><body>404</body></html>", "not a picture", PictureType::Unknown},
        {"empty", "", "not a picture", PictureType::Unknown},
        {"bomb", Bomb(), "declares 50000 x 50000", PictureType::Png},
        {"truncated jpeg", Asset("p1.jpg").substr(0, 600), "", PictureType::Jpeg},
        {"over the body cap", big, "larger than", PictureType::Jpeg},
    };
    for (const auto& c : cases) {
        const DecodedPicture decoded = DecodeProductPicture(c.bytes, QSize(56, 56));
        EXPECT_EQ(SniffPicture(c.bytes), c.type) << c.name;
        if (!c.failure) {
            ASSERT_FALSE(decoded.image.isNull()) << c.name << ": " << decoded.failure;
            EXPECT_LE(decoded.image.width(), 56) << c.name;
            EXPECT_LE(decoded.image.height(), 56) << c.name;
            EXPECT_GE(std::max(decoded.image.width(), decoded.image.height()), c.type == PictureType::Gif ? 2 : 56)
                << c.name;
        } else {
            EXPECT_TRUE(decoded.image.isNull()) << c.name;
            EXPECT_NE(decoded.failure.find(c.failure), std::string::npos) << c.name << ": " << decoded.failure;
        }
    }
    // A 1200 x 900 JPEG keeps its shape when it is fitted.
    const QImage wide = DecodeProductPicture(Asset("p4.jpg"), QSize(56, 56)).image;
    EXPECT_EQ(wide.size(), QSize(56, 42));
    EXPECT_STREQ(PictureExtension(PictureType::Webp), "webp");
}

TEST(PictureCache, MemoryBoundedLeastRecentlyUsedOut) {
    const QImage picture = Solid(50, 50); // 10,000 bytes of pixels
    PictureMemoryCache cache(3 * (picture.sizeInBytes() + 100));
    cache.put("a", picture);
    cache.put("b", picture);
    cache.put("c", picture);
    ASSERT_TRUE(cache.find("a")); // a is now the most recent: b goes first
    cache.put("d", picture);
    EXPECT_TRUE(cache.find("a"));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_TRUE(cache.find("c"));
    EXPECT_TRUE(cache.find("d"));
    EXPECT_LE(cache.bytes(), 3 * (picture.sizeInBytes() + 100));
    // A picture larger than the whole cache is not kept (and drives nothing out).
    cache.put("huge", Solid(500, 500));
    EXPECT_FALSE(cache.find("huge"));
    EXPECT_EQ(cache.count(), 3u);
}

TEST(PictureCache, DiskBoundedOldestOutAndKeptAcrossARestart) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    const std::string kilobyte(1024, 'x');
    {
        PictureDiskCache cache(folder, 10 * 1024);
        for (int i = 0; i < 8; ++i) cache.put("http://p/" + std::to_string(i), kilobyte);
        EXPECT_EQ(cache.bytes(), 8 * 1024);
        // The file's own name says nothing about the address.
        EXPECT_FALSE(QFileInfo(cache.fileFor("http://p/1")).fileName().contains(QStringLiteral("p")));
    }
    // Another process (the next start) finds them.
    PictureDiskCache again(folder, 10 * 1024);
    EXPECT_EQ(again.find("http://p/3"), kilobyte);
    // Past the bound the oldest go until three quarters are left; the one read last is kept.
    for (int i = 0; i < 8; ++i) {
        QFile file(again.fileFor("http://p/" + std::to_string(i)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(i == 3 ? 60 : i - 100), QFileDevice::FileModificationTime);
    }
    again.put("http://p/new", std::string(4 * 1024, 'y'));
    EXPECT_LE(again.bytes(), 10 * 1024 / 4 * 3);
    EXPECT_TRUE(again.find("http://p/3"));
    EXPECT_TRUE(again.find("http://p/new"));
    EXPECT_FALSE(again.find("http://p/0"));
}

// Each kind of bad picture ends as no picture, remembered as failed; good ones are fetched once and then come
// from the caches, also for a store made anew on the same folder (the next start).
TEST(PictureStore, BadPicturesFailGoodOnesAreFetchedOnce) {
    const struct {
        const char* flag;
        const char* reason;
    } kinds[] = {
        {"--picture-404", "HTTP status 404"},
        {"--picture-broken", "not a picture"},
        {"--picture-bomb", "declares 50000 x 50000"},
        {"--picture-loop", "redirects"},
        {"--picture-stall", "stalled"},
    };
    for (const auto& kind : kinds) {
        PictureServer server;
        ASSERT_TRUE(server.start({kind.flag, "100"})) << kind.flag << server.server.error();
        QTemporaryDir dir;
        PictureStore store(StoreIn(dir));
        std::string why;
        EXPECT_TRUE(store.picture(server.picture(0), kThumbnailSize, &why).isNull()) << kind.flag;
        EXPECT_NE(why.find(kind.reason), std::string::npos) << kind.flag << ": " << why;
        EXPECT_TRUE(store.resting(server.picture(0))) << kind.flag;
        // Not asked for again while it rests.
        const int fetched = store.fetches();
        EXPECT_TRUE(store.picture(server.picture(0), kThumbnailSize).isNull());
        EXPECT_EQ(store.fetches(), fetched) << kind.flag;
        EXPECT_EQ(store.disk().bytes(), 0) << kind.flag;
    }

    PictureServer server;
    ASSERT_TRUE(server.start({}));
    QTemporaryDir dir;
    {
        PictureStore store(StoreIn(dir));
        for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(store.picture(server.picture(i), kThumbnailSize).isNull()) << i;
        EXPECT_EQ(store.fetches(), 6);
        for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(store.cached(server.picture(i), kThumbnailSize)) << i;
        EXPECT_FALSE(store.picture(server.picture(0), kPreviewSize).isNull()); // another size: from the disk
        EXPECT_EQ(store.fetches(), 6);
    }
    PictureStore nextStart(StoreIn(dir));
    EXPECT_FALSE(nextStart.picture(server.picture(3), kThumbnailSize).isNull());
    EXPECT_EQ(nextStart.fetches(), 0);
}

TEST(PictureStore, AFailedPictureIsRetriedOnceAfterItsRest) {
    PictureServer server;
    ASSERT_TRUE(server.start({"--picture-404", "100"}));
    QTemporaryDir dir;
    PictureStoreOptions options = StoreIn(dir);
    options.retryAfter = std::chrono::seconds(0);
    PictureStore store(options);
    for (int i = 0; i < 4; ++i) store.picture(server.picture(0), kThumbnailSize);
    EXPECT_EQ(store.fetches(), 2);
    EXPECT_TRUE(store.resting(server.picture(0)));
}

TEST(PictureBatch, SavesNamedByIdSkipsSameBytesAndSummarises) {
    PictureServer server;
    ASSERT_TRUE(server.start({"--picture-404", "20"}));
    QTemporaryDir dir;
    PictureStore store(StoreIn(dir));
    const QString folder = dir.filePath(QStringLiteral("saved"));
    QDir().mkpath(folder);
    std::vector<ProductRecord> rows(server.products.begin(), server.products.begin() + 10);
    ProductRecord noId = rows[1];
    noId[ColItemId].clear();
    noId[ColNumber] = "11";
    rows.push_back(noId);
    ProductRecord noPicture = rows[2];
    noPicture.extras[ExtraPicture].clear();
    rows.push_back(noPicture);
    // A file of the first product's name with other bytes is already there.
    const PictureBytes first = store.bytes(GbkToUtf8(rows[0].extras[ExtraPicture]));
    ASSERT_TRUE(first.ok()) << first.failure;
    const QString firstName = QString::fromStdString(rows[0][ColItemId]) + "." + PictureExtension(first.type);
    QFile other(QDir(folder).filePath(firstName));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not these bytes");
    other.close();

    int lastDone = 0, lastTotal = 0;
    const PictureSaveSummary summary = SaveProductPictures(rows, folder, store, [&](int done, int total) {
        lastDone = done;
        lastTotal = total;
    });
    EXPECT_EQ(lastDone, 12);
    EXPECT_EQ(lastTotal, 12);
    int missing = 0;
    for (size_t i = 0; i < 10; ++i) missing += store.resting(GbkToUtf8(rows[i].extras[ExtraPicture]));
    const int noIdFailed = store.resting(GbkToUtf8(noId.extras[ExtraPicture]));
    EXPECT_EQ(summary.failed, missing + noIdFailed + 1);
    EXPECT_EQ(summary.saved, 12 - summary.failed);
    EXPECT_EQ(PictureSaveMessage(summary),
              "已保存 " + std::to_string(summary.saved) + " 张图片，" + std::to_string(summary.failed) + " 张失败");
    // The first product's picture beside the other file, under _2; the bytes as fetched, the ending from them.
    const QString second = QString::fromStdString(rows[0][ColItemId]) + "_2." + PictureExtension(first.type);
    EXPECT_EQ(FileBytes(QDir(folder).filePath(second)), first.bytes);
    // The product without an item id is named by its row number.
    if (!noIdFailed) {
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("11.*")}).size(), 1);
    }
    for (size_t i = 1; i < 10; ++i) {
        if (store.resting(GbkToUtf8(rows[i].extras[ExtraPicture]))) continue;
        const QStringList named = QDir(folder).entryList({QString::fromStdString(rows[i][ColItemId]) + ".*"});
        ASSERT_EQ(named.size(), 1) << i;
        EXPECT_EQ(QFileInfo(named[0]).suffix(), PictureExtension(SniffPicture(FileBytes(QDir(folder).filePath(named[0])))));
    }

    // Again: every file is there with the same bytes, so nothing new is written.
    const int files = QDir(folder).entryList(QDir::Files).size();
    const PictureSaveSummary again = SaveProductPictures(rows, folder, store);
    EXPECT_EQ(again.skipped, again.saved);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), files);
}

// A stop ends the batch soon: the fetches in flight are given up and count as no failure.
TEST(PictureBatch, AStopEndsTheBatchWithoutCountingWhatItGaveUp) {
    PictureServer server;
    ASSERT_TRUE(server.start({"--picture-delay-ms", "300"}));
    QTemporaryDir dir;
    PictureStore store(StoreIn(dir));
    std::atomic<bool> stop{false};
    const QString folder = dir.filePath(QStringLiteral("saved"));
    QDir().mkpath(folder);
    const PictureSaveSummary summary =
        SaveProductPictures(server.products, folder, store, [&](int done, int) {
            if (done >= 1) stop = true;
        }, &stop);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_GE(summary.saved, 1);
    EXPECT_LE(summary.saved, kPictureFetchWidth);
}

TEST(PictureExport, AddressColumnComesAfterEveryOtherColumn) {
    ProductRecord row;
    row[ColTitle] = Gbk("纯棉T恤");
    row[ColItemId] = "1";
    row[ColCoupon] = "5";
    row.extras[ExtraPicture] = "https://img.example/1.jpg";
    ProductRecord bare = row;
    bare.extras[ExtraPicture].clear();
    ExportChoice choice;
    choice.ticked[ColTitle] = choice.ticked[ColItemId] = choice.ticked[ColCoupon] = true;
    choice.picture = true;
    EXPECT_EQ(ExportText({row, bare}, choice), Gbk("纯棉T恤") + "\t1\t5\thttps://img.example/1.jpg\r\n" + Gbk("纯棉T恤") + "\t1\t5\t\r\n");
    EXPECT_EQ(ExportCsv({row}, choice), "\xEF\xBB\xBF标题,商品ID,优惠券,主图链接\r\n纯棉T恤,1,5,https://img.example/1.jpg\r\n");
    // The address alone is a choice of its own.
    ExportChoice alone;
    alone.picture = true;
    EXPECT_TRUE(alone.any());
    EXPECT_EQ(ExportText({row}, alone), "https://img.example/1.jpg\r\n");
    // A file without it is the file it always was.
    choice.picture = false;
    EXPECT_EQ(ExportText({row}, choice), Gbk("纯棉T恤") + "\t1\t5\r\n");
}

// One embedded picture per row that had one, in the 图片 column, each moving and sizing with its cell; and a
// second reader (openpyxl) opens the workbook.
TEST(PictureExport, XlsxEmbedsOnePicturePerRowThatHadOne) {
    std::vector<ProductRecord> rows(5);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i][ColTitle] = "product " + std::to_string(i);
        rows[i][ColItemId] = std::to_string(100 + i);
        rows[i].extras[ExtraPicture] = "http://img.example/" + std::to_string(i) + ".jpg";
    }
    const std::vector<std::string> thumbnails = {EncodeForSheet(Solid(80, 80, Qt::red)), "",
                                                 EncodeForSheet(Solid(80, 60, Qt::blue)), "",
                                                 EncodeForSheet(Solid(80, 80, Qt::red))};
    XlsxPictures pictures;
    pictures.thumbnails = thumbnails;
    ExportChoice choice;
    choice.ticked[ColTitle] = choice.ticked[ColItemId] = true;
    choice.picture = true;
    const QString path = QString::fromStdString(test::tempPath("pictures.xlsx"));
    ASSERT_EQ(ExportProducts(rows, false, choice, path, std::nullopt, &pictures), ExportOutcome::Saved);

    const std::string drawing = Unzip(path, "xl/drawings/drawing1.xml");
    EXPECT_EQ(Occurrences(drawing, "<xdr:twoCellAnchor"), 3u) << drawing.substr(0, 300);
    EXPECT_EQ(Occurrences(drawing, "<xdr:twoCellAnchor editAs=\"oneCell\""), 0u); // moves and sizes with its cell
    const std::string sheet = Unzip(path, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("customHeight=\"1\""), std::string::npos);

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print('|'.join(str(c.value) for c in ws[1]))\n"
                                 "print(ws.max_row)\n"
                                 "print(ws.cell(row=2, column=4).value)\n"),
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().toStdString(), "图片|标题|商品ID|主图链接\n6\nhttp://img.example/0.jpg\n");
}
