// Pictures through the windows: the lazy loading of the list's thumbnails (counted at sample-search), the
// placeholder and 无图, the 显示图片 switch remembered, the preview by Space and by hovering, 下载图片, and a
// stalled picture server during a run.
#include "collect/picture_store.h"
#include "net/fetch_url.h"
#include "support/wait.h"
#include "ui/collector_page.h"
#include "ui/picture_actions.h"
#include "ui/product_pictures.h"
#include "ui/windows/main_window_support.h"

#include <QDir>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tk;
using namespace tk::test;

namespace {

long PicturesServed(const ServerProcess& server) {
    return std::atol(FetchUrl(server.baseUrl() + "pictures/count").c_str());
}

ProductRecord Product(const ServerProcess& server, long long id, int row) {
    ProductRecord p;
    p[ColNumber] = std::to_string(row + 1);
    p[ColTitle] = Gbk("商品 ") + std::to_string(id);
    p[ColItemId] = std::to_string(id);
    p.extras[ExtraPicture] = "http://" + server.hostPort() + "/pictures/" + std::to_string(id) + ".jpg";
    p.extras[ExtraSmallPictures] = "http://" + server.hostPort() + "/pictures/" + std::to_string(id) + "_1.jpg http://" +
                                   server.hostPort() + "/pictures/" + std::to_string(id) + "_2.jpg";
    return p;
}

std::string Address(const ProductListView& list, int row) { return GbkToUtf8(list.products()->extra(row, ExtraPicture)); }

PictureStoreOptions StoreIn(const QTemporaryDir& dir) {
    PictureStoreOptions o;
    o.folder = dir.filePath(QStringLiteral("pictures"));
    o.limits.stallSeconds = 2;
    return o;
}

} // namespace

// Only the rows in view and a screen ahead are fetched, at most six at a time; rows scrolled past before their
// turn are never fetched; a row without a picture and a picture that fails show 无图, the others a placeholder
// until they arrive.
TEST(PictureList, OnlyRowsNearTheViewAreFetchedSixAtATime) {
    ServerProcess server;
    ASSERT_TRUE(server.start(sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--picture-delay-ms", "60",
                                                    "--picture-404", "15"}))
        << server.error();
    QTemporaryDir dir;
    auto store = std::make_shared<PictureStore>(StoreIn(dir));
    ProductListView list;
    list.resize(685, 502);
    PictureLoader loader(store);
    list.setPictureLoader(&loader);
    for (int row = 0; row < 2000; ++row) {
        ProductRecord p = Product(server, 520000000000LL + row * 7919, row);
        if (row == 1) p.extras[ExtraPicture].clear();
        list.products()->append(p);
    }
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(PicturesServed(server), 0); // nothing while pictures are off
    list.setShowPictures(true);
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), ProductListView::kPictureRowHeight);
    EXPECT_FALSE(list.horizontalHeader()->isSectionHidden(kPictureColumn));
    EXPECT_EQ(list.horizontalHeader()->visualIndex(kPictureColumn), list.horizontalHeader()->visualIndex(ColTitle) - 1);

    const int inView = list.rowAt(list.viewport()->height() - 1) + 1;
    ASSERT_GT(inView, 3);
    int mostAtOnce = 0;
    auto idle = [&] {
        mostAtOnce = std::max(mostAtOnce, loader.inFlight());
        return loader.inFlight() == 0 && loader.queued() == 0;
    };
    TK_ASSERT_EVENTUALLY(loader.started() > 0 && idle(), 20000);
    EXPECT_LE(mostAtOnce, PictureLoader::kMostAtOnce);
    EXPECT_GE(mostAtOnce, 2);
    const long first = PicturesServed(server);
    EXPECT_GE(first, inView + inView - 2);
    EXPECT_LE(first, 2 * inView + 2);
    // What each row shows now.
    EXPECT_EQ(loader.state(Address(list, 1), kThumbnailSize), PictureLoader::State::Failed); // no address
    int ready = 0, failed = 0;
    for (int row = 0; row < inView; ++row) {
        const PictureLoader::State s = loader.state(Address(list, row), kThumbnailSize);
        ready += s == PictureLoader::State::Ready;
        failed += s == PictureLoader::State::Failed;
    }
    EXPECT_EQ(ready + failed, inView);
    EXPECT_GT(ready, failed);
    EXPECT_EQ(loader.state(Address(list, 3 * inView), kThumbnailSize), PictureLoader::State::Missing);

    // To the end at once: the rows in between are not fetched.
    list.scrollToBottom();
    TK_ASSERT_EVENTUALLY(loader.started() > first && idle(), 20000);
    const long atTheEnd = PicturesServed(server) - first;
    EXPECT_LE(atTheEnd, inView + 2);
    EXPECT_EQ(loader.state(Address(list, 1000), kThumbnailSize), PictureLoader::State::Missing);
    EXPECT_NE(loader.state(Address(list, 1999), kThumbnailSize), PictureLoader::State::Missing);

    // Off, the list is the compact one and asks for nothing more.
    list.setShowPictures(false);
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), ProductListView::kCompactRowHeight);
    EXPECT_TRUE(list.horizontalHeader()->isSectionHidden(kPictureColumn));
    list.scrollToTop();
    QTest::qWait(50);
    EXPECT_EQ(loader.started(), static_cast<int>(first + atTheEnd));
}

struct PictureWindow : MainWindowSuite {
    AppState app;
    std::unique_ptr<MainWindow> w;
    void open() {
        PointAt(app, s_gateway->baseUrl(), searchHost());
        w = std::make_unique<MainWindow>(app);
        w->show();
        QApplication::setActiveWindow(w.get());
        QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
    }
    void SetUp() override { open(); }
    void TearDown() override {
        w.reset();
        MainWindowSuite::TearDown();
    }
    ProductListView* list() const { return w->collector->商品列表框; }
    void fill(int rows) {
        for (int row = 0; row < rows; ++row)
            list()->products()->append(Product(*s_search, 520000000000LL + row * 7919, row));
    }
};

TEST_F(PictureWindow, TheSwitchIsRememberedAndOneCallGivesAListItsPictures) {
    PictureActions* pictures = w->collector->pictures();
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(list()->pictureLoader(), pictures->loader());
    EXPECT_FALSE(pictures->显示图片->isChecked());
    EXPECT_FALSE(list()->showPictures());
    fill(3);
    list()->selectAll();
    const QString copiedWithout = w->collector->extras()->selectedRowsText();
    pictures->显示图片->trigger();
    EXPECT_TRUE(list()->showPictures());
    // The picture column holds no text: copied rows are what they were.
    EXPECT_EQ(w->collector->extras()->selectedRowsText(), copiedWithout);
    // The next window starts with pictures on; so does its 导出图片 tick.
    pictures->导出图片->trigger();
    w.reset();
    open();
    EXPECT_TRUE(w->collector->pictures()->显示图片->isChecked());
    EXPECT_TRUE(list()->showPictures());
    EXPECT_TRUE(w->collector->pictures()->exportWithPictures());
    // Both entries in the list's menu, which is also the 更多 menu; 导出图片 among the export columns.
    EXPECT_TRUE(w->collector->采集菜单->actions().contains(w->collector->pictures()->显示图片));
    EXPECT_TRUE(w->collector->采集菜单->actions().contains(w->collector->pictures()->下载图片));
    EXPECT_TRUE(w->collector->extras()->列菜单->actions().contains(w->collector->pictures()->导出图片));
    EXPECT_TRUE(w->collector->extras()->列菜单->actions().contains(w->collector->extras()->pictureTick));
}

// Space on a row opens the large picture with its small ones beside it; Esc closes it. Hovering a thumbnail
// opens it, moving to another column closes it.
TEST_F(PictureWindow, PreviewBySpaceAndByHovering) {
    fill(30);
    w->collector->pictures()->显示图片->trigger();
    list()->setFocus();
    list()->setCurrentIndex(list()->products()->index(2, ColTitle));
    QTest::keyClick(list(), Qt::Key_Space);
    PicturePreview* preview = list()->preview();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->address(), Address(*list(), 2));
    EXPECT_EQ(preview->smallCount(), 2);
    TK_ASSERT_EVENTUALLY(!preview->mainPicture()->pixmap().isNull(), 10000);
    const QSize large = preview->mainPicture()->pixmap().size();
    EXPECT_EQ(std::max(large.width(), large.height()), kPreviewSize);
    // The window keeps the keys.
    EXPECT_TRUE(list()->hasFocus());
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());

    const QRect cell = list()->visualRect(list()->products()->index(4, kPictureColumn));
    QTest::mouseMove(list()->viewport(), cell.center());
    TK_ASSERT_EVENTUALLY(preview->isVisible(), 2000);
    EXPECT_EQ(preview->address(), Address(*list(), 4));
    QTest::mouseMove(list()->viewport(), list()->visualRect(list()->products()->index(4, ColTitle)).center());
    TK_ASSERT_EVENTUALLY(!preview->isVisible(), 2000);
}

TEST_F(PictureWindow, DownloadSavesTheSelectedRowsAndSaysHowItWent) {
    fill(8);
    list()->products()->append([&] {
        ProductRecord none = Product(*s_search, 1, 8);
        none.extras[ExtraPicture].clear();
        return none;
    }());
    QTemporaryDir folder;
    SetFolderHook([&] { return folder.path(); });
    std::vector<std::string> messages;
    SetMessageHook([&](const ShownMessage& m) { messages.push_back(GbkToUtf8(m.text)); });
    list()->selectionModel()->select(list()->products()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list()->selectionModel()->select(list()->products()->index(8, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w->collector->pictures()->下载图片->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "已保存 1 张图片，1 张失败");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    // None selected: every row.
    list()->clearSelection();
    w->collector->pictures()->下载图片->trigger();
    SetMessageHook({});
    SetFolderHook({});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "已保存 8 张图片，1 张失败");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 8);
}

// A picture server that stalls every picture: the run with pictures shown still reads every page, and the
// window answers meanwhile.
TEST_F(PictureWindow, AStalledPictureServerHoldsUpNoRun) {
    ServerProcess stalling;
    ASSERT_TRUE(StartSampleSearch(stalling, {"--picture-stall", "100", "--picture-stall-ms", "20000"}));
    app.settings.searchHost = stalling.hostPort();
    w->collector->pictures()->显示图片->trigger();
    w->collector->编辑框10->setText(QStringLiteral("5"));
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(20);
    std::vector<std::string> messages;
    SetMessageHook([&](const ShownMessage& m) { messages.push_back(GbkToUtf8(m.text)); });
    QElapsedTimer took;
    took.start();
    w->collector->StartCollection();
    SetMessageHook({});
    EXPECT_EQ(w->collector->products()->count(), 250);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("250"), std::string::npos);
    // Events flowed the whole time (about one tick every 20 ms).
    EXPECT_GT(ticks, static_cast<int>(took.elapsed() / 20 / 4));
    EXPECT_GT(list()->pictureLoader()->inFlight(), 0); // the stalled pictures are still on their way
}

// 导出图片 with an Excel file: the pictures are fetched first, then each row that has one gets it in the 图片
// column; a row whose picture failed keeps its cell empty.
TEST_F(PictureWindow, ExcelExportWithPictures) {
    fill(6);
    ProductRecord none = Product(*s_search, 2, 6);
    none.extras[ExtraPicture].clear();
    list()->products()->append(none);
    w->collector->pictures()->导出图片->trigger();
    const QString path = QString::fromStdString(tempPath("window-pictures.xlsx"));
    SaveFileAnswers answers;
    answers.push(path);
    std::vector<std::string> messages;
    SetMessageHook([&](const ShownMessage& m) { messages.push_back(GbkToUtf8(m.text)); });
    w->collector->SaveProducts();
    SetMessageHook({});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "保存成功！");
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/drawings/drawing1.xml")});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    const std::string drawing = unzip.readAllStandardOutput().toStdString();
    size_t anchors = 0;
    for (size_t at = drawing.find("<xdr:twoCellAnchor"); at != std::string::npos;
         at = drawing.find("<xdr:twoCellAnchor", at + 1))
        ++anchors;
    EXPECT_EQ(anchors, 6u);
}
