#include "library_screens.h"

#include "shots.h"

#include "collect/collection.h"
#include "library/product_library.h"
#include "net/pump.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/history_chart.h"
#include "ui/main_window.h"
#include "ui/picture_actions.h"
#include "ui/picture_loader.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

namespace {

struct Quiet : tk::ProductSink {
    int rows = 0;
    void clear() override {}
    int rowCount() const override { return rows; }
    void addProduct(const tk::ProductRecord&) override { ++rows; }
};

// Day N of sample-search, collected as a run N days before today ended. The products' pictures stay where the
// search that saw them last serves them.
bool CollectDay(tk::ProductLibrary& library, int day, int daysAgo, tk::test::ServerProcess& search) {
    if (!search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--day", QString::number(day)}))
        return false;
    tk::CollectRequest request;
    request.searchHost = search.hostPort();
    // The first day read further: its last products were not seen since, which 清理 counts.
    request.conditions.lastPage = std::to_string(day == 0 ? 6 : 4);
    request.pause = [](int) {};
    const std::optional<tk::LibraryRun> run =
        library.beginRun(tk::SourceWeb, request.conditions, QDateTime::currentSecsSinceEpoch() - daysAgo * 86400 - 3600);
    if (!run) return false;
    request.keepPage = [&](const std::vector<tk::ProductRecord>& rows) { library.keepPage(*run, rows); };
    Quiet sink;
    tk::JsonDocument doc;
    tk::CollectProducts(request, sink, doc);
    return sink.rows > 0;
}

} // namespace

int SaveLibraryScreens(const QString& dir) {
    // The last day's search keeps serving its pictures while the shots are taken.
    tk::test::ServerProcess lastDay;
    {
        tk::ProductLibrary library;
        for (int day = 0; day < 5; ++day) {
            tk::test::ServerProcess earlier;
            if (!CollectDay(library, day, 4 - day, day == 4 ? lastDay : earlier)) {
                std::fprintf(stderr, "library shots: a run did not fill the library\n");
                return 1;
            }
        }
    }
    int failed = 0;
    tk::AppState app;
    auto w = std::make_unique<tk::MainWindow>(app);
    w->resize(950, 650);
    w->show();
    w->showLibrary();
    tk::LibraryPage& page = *w->library;
    tk::ProductListModel& list = *page.products();
    // Two favourites, and the first product whose price after coupon fell selected.
    page.toggleFavourite(1);
    page.toggleFavourite(4);
    int fell = 0;
    for (int row = 0; row < list.count(); ++row)
        if (list.data(list.index(row, tk::ColPrice)).toString().contains(QChar(0x2193))) {
            fell = row;
            break;
        }
    page.商品库列表框->selectRow(fell);
    page.商品库列表框->scrollTo(list.index(fell, 0));
    // With the thumbnails, as a user who switched them on sees the tab.
    page.pictures()->显示图片->setChecked(true);
    const auto picturesCome = [&] {
        QElapsedTimer waited;
        waited.start();
        tk::WaitPumping(100);
        tk::PictureLoader* loader = page.商品库列表框->pictureLoader();
        while (loader->queued() + loader->inFlight() > 0 && waited.elapsed() < 10000) tk::WaitPumping(50);
        tk::WaitPumping(300);
    };
    picturesCome();
    failed += tk::shots::Save(*w, dir, "library-tab.png");
    failed += tk::shots::Save(*page.商品走势图, dir, "library-history-chart.png");

    page.编辑框_商品库关键词->setText(QString::fromUtf8("T恤"));
    page.编辑框_最低价->setText("50");
    page.编辑框_最高价->setText("1500");
    page.选择框_券有效->setChecked(true);
    page.search();
    page.商品库列表框->selectRow(0);
    picturesCome();
    failed += tk::shots::Save(*w, dir, "library-filters.png");

    page.编辑框_清理天数->setValue(3);
    const QString question = QString::fromUtf8(tk::kPruneQuestion).arg(page.store().countSeenBefore(
                                                                          QDateTime::currentSecsSinceEpoch() - 3 * 86400))
                                 .arg(3);
    failed += tk::shots::Save(tk::shots::WithMessageBox(*w, {tk::ToGbk(question), tk::MessageIcon::Warning, {}},
                                                        {QString::fromUtf8("清理"), QString::fromUtf8("取消")}),
                              dir, "library-prune-question.png");
    page.pictures()->显示图片->setChecked(false); // remembered: the later shots start without
    return failed;
}
