// Promotion texts through the window: the template dialog from the list's menu, and 复制文案 on rows collected
// from sample-search's open platform, the 淘口令 made there, the texts on the clipboard.
#include "collect/open_api_settings.h"
#include "collect/post_batch.h"
#include "ui/windows/main_window_support.h"
#include "support/loopback_http.h"
#include "support/wait.h"
#include "ui/open_api_collector.h"
#include "ui/open_api_settings_dialog.h"
#include "ui/post_actions.h"
#include "ui/post_template_dialog.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace tk;
using namespace tk::test;

namespace {

// Calls back each time the widget is shown (synchronously, inside show()).
class ShowWatcher : public QObject {
public:
    // Installs itself as an event filter on the widget; it calls the callback on each Show event
    // and returns false so the widget still handles every event as usual.
    ShowWatcher(QWidget* widget, std::function<void(QWidget*)> shown) : m_shown(std::move(shown)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) m_shown(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> m_shown;
};

QString U(const char* s) { return QString::fromUtf8(s); }

// No keyring is passed to the store, so the secret goes to the private file in the temporary
// folder; SetUp also removes the post settings file and forgets codes made so far, so no template
// or 淘口令 from an earlier test carries over.
struct PostWindow : MainWindowSuite {
    QTemporaryDir dir;
    AppState app;
    std::unique_ptr<MainWindow> w;

    // No keyring: the secret in the settings folder's private file.
    OpenApiSettingsStore store() const { return OpenApiSettingsStore(dir.path().toStdString() + "/taoke", nullptr); }
    void SetUp() override {
        SetOpenApiStoreFactory([this] { return store(); });
        QFile::remove(QString::fromStdString(PostSettingsPath()));
        ForgetTpwds();
        PointAt(app, s_gateway->baseUrl(), searchHost());
        app.settings.openApiUrl = "http://" + searchHost() + "/router/rest";
        w = std::make_unique<MainWindow>(app);
        w->show();
        QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
    }
    void TearDown() override {
        w.reset();
        SetOpenApiStoreFactory({});
        SetPostTemplateDialogHook({});
        QFile::remove(QString::fromStdString(PostSettingsPath()));
        MainWindowSuite::TearDown();
    }
    // Returns the first entry of 采集菜单 whose text matches, or nullptr; callers trigger the result
    // directly.
    QAction* entry(const char* text) {
        for (QAction* a : w->collector->采集菜单->actions())
            if (a->text() == U(text)) return a;
        return nullptr;
    }
    // Collects one page (编辑框10 set to 1) and requires exactly one message and more than 12 rows,
    // enough for the 13-row selection used below.
    void collectOnePage() {
        w->collector->编辑框10->setText("1");
        MessageRecorder rec;
        QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
        ASSERT_EQ(rec.count(), 1u);
        ASSERT_GT(w->collector->products()->count(), 12);
    }
    void selectRows(int first, int last) {
        auto* list = w->collector->商品列表框;
        // The selection covers every column of rows first to last, and ClearAndSelect replaces
        // whatever was selected before.
        const QItemSelection rows(list->model()->index(first, 0), list->model()->index(last, kProductColumnCount - 1));
        list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

} // namespace

TEST_F(PostWindow, CopyPostsMakesTheCodesAndCountsTheFailedOne) {
    ASSERT_TRUE(store().save({"10000001", "mm_1_2_3", "", true}, "sample-secret-0001").ok);
    w->collector->openApi()->refresh();
    // SavePostSettings gives a false result when it succeeds; the first template is used for rows
    // with a coupon and the second for rows without one, as the prefix checks below show.
    ASSERT_FALSE(SavePostSettings({"券 {短标题} {优惠券} {淘口令}", "无券 {标题} {淘口令}", TpwdForm::Simple}));
    collectOnePage();
    // A row whose link the platform takes no 淘口令 for.
    ProductRecord odd = w->collector->products()->record(0);
    odd[ColTitle] = Gbk("坏链接商品");
    odd.extras[ExtraShortTitle].clear();
    odd[ColCoupon].clear();
    odd.extras[ExtraPromotionLink] = "https://example.com/not-a-promotion-link";
    w->collector->products()->append(odd);
    const int last = w->collector->products()->count() - 1;
    // From last − 12 to last is 13 rows, with the odd row last.
    selectRows(last - 12, last);

    // The line may stand for a millisecond only (codes come fast on loopback): it is read as it is shown, with
    // its first text, rather than by polling, which a loaded machine misses.
    QString progress;
    // Hidden first so that the next show() sends a Show event the watcher can see; showing a label
    // that is already visible sends none.
    w->标签_采集进度->hide();
    ShowWatcher watch(w->标签_采集进度, [&](QWidget* label) {
        const QString text = static_cast<QLabel*>(label)->text();
        if (text.startsWith(U("正在生成淘口令"))) progress = text;
    });
    MessageRecorder rec;
    QApplication::clipboard()->clear();
    EXPECT_EQ(w->collector->posts()->复制文案->shortcut(), QKeySequence(U("Ctrl+Shift+C")));
    w->collector->posts()->复制文案->trigger();

    ASSERT_EQ(rec.count(), 1u);
    // 13 posts were copied and one code failed; the failure is named by the row's title together
    // with the platform's reason.
    EXPECT_EQ(rec.lastUtf8(), "13 条文案已复制，1 条淘口令生成失败：\n坏链接商品：该链接不支持生成淘口令（口令跳转url不支持口令转换）");
    EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
    EXPECT_TRUE(progress.startsWith(U("正在生成淘口令"))) << progress.toStdString();
    TK_EXPECT_EVENTUALLY(!w->标签_采集进度->isVisible(), 2000);

    // Posts are joined by a blank line, so splitting on two newlines gives one entry per selected
    // row.
    const QStringList posts = QApplication::clipboard()->text().split(U("\n\n"));
    ASSERT_EQ(posts.size(), 13);
    for (int i = 0; i < 12; ++i) {
        const ProductRecord p = w->collector->products()->record(last - 12 + i);
        const QString expectedStart = HasCoupon(p) ? U("券 ") : U("无券 ");
        EXPECT_TRUE(posts[i].startsWith(expectedStart)) << posts[i].toStdString();
        EXPECT_TRUE(QRegularExpression(U("￥[A-Za-z0-9]{10}￥$")).match(posts[i]).hasMatch()) << posts[i].toStdString();
    }
    // The template 无券 {标题} {淘口令} with an empty code leaves the title followed by a trailing space.
    EXPECT_EQ(posts[12], U("无券 坏链接商品 ")) << "the failed one keeps its text, without the code";
}

TEST_F(PostWindow, CtrlShiftCOnTheListCopiesThePosts) {
    // The web search gives no promotion links, so {淘口令} renders empty and each post becomes its
    // title followed by |.
    collectOnePage(); // the web search: no promotion links, so no codes to make
    ASSERT_FALSE(SavePostSettings({"{标题}|{淘口令}", "{标题}|{淘口令}", TpwdForm::Simple}));
    selectRows(0, 1);
    auto* list = w->collector->商品列表框;
    w->activateWindow();
    list->setFocus();
    (void)QTest::qWaitForWindowActive(w.get());
    MessageRecorder rec;
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    TK_ASSERT_EVENTUALLY(rec.count() == 1u, 5000);
    EXPECT_EQ(rec.lastUtf8(), "2 条文案已复制\n2 个商品没有推广链接（网页搜索采集），文案中没有淘口令");
    EXPECT_EQ(QApplication::clipboard()->text(), FromGbk(w->collector->products()->cell(0, ColTitle)) + U("|\n\n") +
                                                     FromGbk(w->collector->products()->cell(1, ColTitle)) + U("|"));
}

TEST_F(PostWindow, TheDialogMarksAFaultPreviewsAndRemembers) {
    collectOnePage();
    // A product without a coupon, so that the template edited is the one it uses.
    int row = 0;
    while (HasCoupon(w->collector->products()->record(row))) ++row;
    selectRows(row, row);
    // Made current as well as selected, because the preview is expected to show this row's title
    // and price.
    w->collector->商品列表框->setCurrentIndex(w->collector->products()->index(row, 1));
    const std::string title = GbkToUtf8(w->collector->products()->cell(row, ColTitle));
    bool opened = false;
    SetPostTemplateDialogHook([&](PostTemplateDialog& d) {
        opened = true;
        // An unknown field disables 按钮_保存, is named in 标签_模板错误, and is marked by exactly one extra
        // selection covering {价钱}.
        d.编辑框_无券模板->setPlainText(U("{标题}\n价格{价钱}元"));
        EXPECT_FALSE(d.按钮_保存->isEnabled());
        EXPECT_TRUE(d.标签_模板错误->text().startsWith(U("无券模板：未知的字段 {价钱}"))) << d.标签_模板错误->text().toStdString();
        const auto marks = d.编辑框_无券模板->extraSelections();
        ASSERT_EQ(marks.size(), 1);
        EXPECT_EQ(marks[0].cursor.selectedText(), U("{价钱}"));

        d.编辑框_无券模板->setPlainText(U("{标题}\n【价格】{价格}元{淘口令}"));
        EXPECT_TRUE(d.按钮_保存->isEnabled());
        EXPECT_TRUE(d.编辑框_无券模板->extraSelections().isEmpty());
        const std::string price = GbkToUtf8(w->collector->products()->cell(row, ColPrice));
        // For a web-search row, {淘口令} renders as nothing, and the note kWebSearchNoTpwd says why.
        EXPECT_EQ(d.编辑框_预览->toPlainText().toStdString(), title + "\n【价格】" + price + "元");
        EXPECT_EQ(d.标签_预览说明->text(), U(kWebSearchNoTpwd));
        // Index 1 of 组合框_淘口令 is stored as TpwdForm::Model; the coupon template is left at its
        // default.
        d.组合框_淘口令->setCurrentIndex(1);
        QTest::mouseClick(d.按钮_保存, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    entry(kPostSettingsEntry)->trigger();
    ASSERT_TRUE(opened);
    const PostSettings saved = LoadPostSettings();
    EXPECT_EQ(saved.plainTemplate, "{标题}\n【价格】{价格}元{淘口令}");
    EXPECT_EQ(saved.couponTemplate, kDefaultCouponTemplate);
    EXPECT_EQ(saved.form, TpwdForm::Model);

    // Reopened: what was saved.
    SetPostTemplateDialogHook([&](PostTemplateDialog& d) {
        EXPECT_EQ(d.编辑框_无券模板->toPlainText(), U("{标题}\n【价格】{价格}元{淘口令}"));
        EXPECT_EQ(d.组合框_淘口令->currentIndex(), 1);
    });
    entry(kPostSettingsEntry)->trigger();
}

TEST_F(PostWindow, ExportWritesEveryRowWhenNoneIsSelectedAndSaysWhenItCannot) {
    collectOnePage();
    ASSERT_FALSE(SavePostSettings({"{价格}元 {标题}", "{价格}元 {标题}", TpwdForm::Simple}));
    const int rows = w->collector->products()->count();
    const QString path = dir.filePath("posts.txt");
    MessageRecorder rec;
    {
        // Two answers are queued for two exports: the first path can be written, the second lies
        // in a folder that does not exist, so that export ends with a warning saying 文案没有保存.
        SaveFileAnswers answers;
        answers.push(path);
        answers.push(dir.filePath("no-such-folder/posts.txt"));
        entry(kExportPostsEntry)->trigger();
        entry(kExportPostsEntry)->trigger();
    }
    ASSERT_EQ(rec.count(), 2u);
    // No template asks for a 淘口令: nothing to say of the missing promotion links.
    EXPECT_EQ(GbkToUtf8(rec.shown()[0].text), std::to_string(rows) + " 条文案已导出");
    EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
    EXPECT_NE(rec.lastUtf8().find("文案没有保存"), std::string::npos) << rec.lastUtf8();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The file is trimmed and split on blank lines, giving one post per row; the last post is the
    // last row's price, then 元 and a space, then its title.
    const QStringList posts = text.trimmed().split(U("\n\n"));
    ASSERT_EQ(posts.size(), rows);
    EXPECT_EQ(posts.last(), FromGbk(w->collector->products()->cell(rows - 1, ColPrice)) + U("元 ") +
                                FromGbk(w->collector->products()->cell(rows - 1, ColTitle)));
}

// The window goes (the heartbeat's end, the exit) while the platform keeps silent: the batch gives up, nothing
// is copied, no message is left behind for a window that is gone.
TEST_F(PostWindow, AWindowThatGoesStopsItsBatch) {
    // The server never answers, so the code request waits until the window goes away.
    tk::test::LoopbackHttpServer silent([](const tk::test::HttpRequest&) {
        tk::test::HttpReply reply;
        reply.never = true;
        return reply;
    });
    ASSERT_TRUE(store().save({"10000001", "mm_1_2_3", "", true}, "sample-secret-0001").ok);
    app.settings.openApiUrl = silent.url("/router/rest");
    // Made with new and tracked by a QPointer, so the test can tell when the window has really
    // been deleted.
    auto* going = new MainWindow(app);
    QPointer<MainWindow> alive(going);
    going->show();
    ProductRecord p;
    p[ColTitle] = Gbk("等不到口令的商品");
    p.extras[ExtraPromotionLink] = "https://s.click.example/t?e=1&adzone=3";
    going->collector->products()->append(p);
    going->collector->商品列表框->selectRow(0);
    QApplication::clipboard()->setText(U("之前的内容"));
    MessageRecorder rec;
    // going is the context object, so the timer is dropped if the window is already gone; after
    // 300 ms the window is destroyed in the middle of the batch.
    QTimer::singleShot(300, going, [going] { going->destroyWindow(); });
    going->collector->posts()->复制文案->trigger();
    // The batch gave up without showing a message and without touching the clipboard's earlier
    // text.
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(QApplication::clipboard()->text(), U("之前的内容"));
    // After FlushDeletes the QPointer must be null, which shows the window was deleted and not
    // only hidden.
    FlushDeletes();
    EXPECT_FALSE(alive);
}
