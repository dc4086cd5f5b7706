// The main window's personal centre: creation, account labels, page buttons, carousel, password change, menus.
#include "ui/windows/main_window_support.h"
#include "ui/login_window.h"
#include "support/wait.h"

#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QTest>

#include <set>

using namespace tk;
using namespace tk::test;

namespace {

// Same UTF-8 helper as in the search log-in tests.
QString U(const char* s) { return QString::fromUtf8(s); }

// Adds nothing to the base: the shared gateway and search, and the per-test teardown, come from
// MainWindowSuite.
struct MainWindowPersonal : MainWindowSuite {};

// Goes through the real log-in window with a fresh account and finds the main window it creates.
// Only the probe is moved to the gateway; every other address stays on the search host.
TEST_F(MainWindowPersonal, LogInThroughTheLogInWindowOpensThePersonalCentre) {
    const Account a = newAccount("viaLogin");
    AppState app;
    PointAt(app, s_gateway->baseUrl(), searchHost());
    app.settings.probeUrl = s_gateway->baseUrl();
    OpenedUrls opened;
    auto* login = new LoginWindow(app);
    ASSERT_EQ(login->onCreated(), BootstrapOutcome::Ready);
    QTest::keyClicks(login->编辑框_登录账号, QString::fromStdString(a.name));
    QTest::keyClicks(login->编辑框_登录密码, QString::fromStdString(a.password));
    QTest::mouseClick(login->按钮_登录, Qt::LeftButton);

    // The log-in window creates the main window itself; the last MainWindow among the top-level
    // widgets is taken.
    MainWindow* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<MainWindow*>(top)) w = m;
    ASSERT_NE(w, nullptr);
    // The heartbeat runs on a 5-second period from creation; its first check is that far away.
    EXPECT_TRUE(w->时钟1->isActive());
    EXPECT_EQ(w->时钟1->interval(), 5000);
    // Stopped at once, as openQuiet does, because a heartbeat check that ended the process would
    // end the whole test run.
    w->时钟1->stop();

    EXPECT_EQ(w->objectName(), "MainWindow");
    EXPECT_EQ(w->windowTitle(), U("青禾淘客"));
    EXPECT_EQ(w->geometry(), QRect(50, 50, 950, 650));
    EXPECT_EQ(w->personalCentre->标签5->text().toStdString(), a.name);
    EXPECT_EQ(w->personalCentre->标签6->text().toStdString(), a.email);
    EXPECT_EQ(w->personalCentre->标签7->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(FromGbk(app.clientIp), "127.0.0.1");
    EXPECT_EQ(w->选择夹_功能->currentPage(), 0);
    EXPECT_TRUE(w->超级按钮_个人中心->isSelected());
    EXPECT_FALSE(w->超级按钮_淘客采集->isSelected());
    EXPECT_EQ(w->personalCentre->选择夹_个人中心->currentPage(), 0);
    // Logging in opens exactly one address, the web site; the carousel press below adds the
    // second.
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], app.settings.webSite);

    // The pictures arrive from the worker and the carousel starts after the third.
    TK_ASSERT_EVENTUALLY(w->carousel->时钟2->isActive(), 30000);
    // The carousel steps every 50 ms once the pictures are in; each box is 490 wide, and the boxes
    // sit side by side at 490-pixel steps.
    EXPECT_EQ(w->carousel->时钟2->interval(), 50);
    for (PictureBox* ad : {w->carousel->图片框_广告1, w->carousel->图片框_广告2, w->carousel->图片框_广告3}) {
        EXPECT_FALSE(ad->picture().isNull()) << ad->objectName().toStdString();
        EXPECT_EQ(ad->size(), QSize(490, 240));
    }
    EXPECT_EQ(w->carousel->图片框_广告2->x(), w->carousel->图片框_广告1->x() + 490);
    EXPECT_EQ(w->carousel->图片框_广告3->x(), w->carousel->图片框_广告2->x() + 490);

    // Pressing an advert opens the web site again, not an address of its own.
    QTest::mousePress(w->carousel->图片框_广告2, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[1], app.settings.webSite);
}

TEST_F(MainWindowPersonal, FailedAccountQueryLeavesTheLabelsEmpty) {
    AppState app;
    PointAt(app, s_gateway->baseUrl(), searchHost());
    ASSERT_TRUE(Connect(app));
    // The connection succeeds first, so the empty labels come from the failed account query and
    // not from the gateway being unreachable.
    app.currentUserId = "999999";
    MainWindow w(app);
    EXPECT_EQ(w.personalCentre->标签5->text(), U("获取中……"));
    // Until FillAccountInfo runs, the labels show the fetching text; a failed query clears all
    // three instead of leaving that text.
    w.personalCentre->FillAccountInfo();
    EXPECT_TRUE(w.personalCentre->标签5->text().isEmpty());
    EXPECT_TRUE(w.personalCentre->标签6->text().isEmpty());
    EXPECT_TRUE(w.personalCentre->标签7->text().isEmpty());
}

TEST_F(MainWindowPersonal, ExactlyOnePageButtonIsSelectedAfterAnyClicks) {
    AppState app;
    MainWindow w(app);
    w.show();
    // The sequences cover each button first, repeated clicks on the selected button, and
    // alternations. They run on one window, so each sequence starts from the state the previous
    // one left.
    const std::vector<std::vector<int>> sequences = {{1}, {1, 0}, {0}, {1, 1}, {0, 0, 1}, {1, 0, 1, 0, 0, 1}};
    for (const auto& seq : sequences) {
        for (int b : seq) QTest::mouseClick(b ? w.超级按钮_淘客采集 : w.超级按钮_个人中心, Qt::LeftButton);
        const int last = seq.back();
        // Exactly one page button is selected; the 淘客采集 button is selected only if the last click
        // was on it, and the shown page equals that click's index.
        EXPECT_NE(w.超级按钮_个人中心->isSelected(), w.超级按钮_淘客采集->isSelected());
        EXPECT_EQ(w.超级按钮_淘客采集->isSelected(), last == 1);
        EXPECT_EQ(w.选择夹_功能->currentPage(), last);
    }
}

TEST_F(MainWindowPersonal, LayoutAndInitialStateFollowTheForm) {
    AppState app;
    MainWindow w(app);
    const struct {
        QWidget* control;
        QRect geometry;
    } places[] = {
        {w.外形框_导航, {0, 0, 950, 120}},         {w.超级按钮_菜单, {905, 0, 45, 30}},
        {w.超级按钮_个人中心, {0, 85, 150, 35}},   {w.超级按钮_淘客采集, {150, 85, 150, 35}},
        {w.选择夹_功能, {0, 120, 950, 530}},       {w.personalCentre->分组框_个人中心, {10, 10, 500, 510}},
        {w.personalCentre->超级链接框_更改密码, {380, 205, 80, 24}}, {w.personalCentre->选择夹_个人中心, {5, 230, 490, 270}},
        {w.carousel->图片框_广告2, {150, 5, 490, 240}},      {w.passwordPage->编辑框_修改密码, {160, 85, 220, 30}},
        {w.passwordPage->按钮_密码修改, {1, 1, 218, 30}},        {w.collector->分组框1, {10, 10, 240, 240}},
        {w.collector->编辑框10, {145, 205, 50, 24}},          {w.collector->按钮_采集, {1, 1, 198, 28}},
        {w.collector->分组框4, {8, 350, 240, 170}},           {w.collector->选择框10, {155, 90, 70, 24}},
        {w.collector->商品列表框, {255, 18, 685, 502}},      {w.超级按钮_商品库, {300, 85, 150, 35}},
    };
    // Geometries are relative to each control's parent, so 按钮_采集 at (1, 1) sits inside its own
    // container.
    for (const auto& p : places) {
        EXPECT_EQ(p.control->geometry(), p.geometry) << p.control->objectName().toStdString();
        // findChild returns the first child with that name; getting the same control back shows
        // the name is set and no earlier child shares it.
        EXPECT_EQ(w.findChild<QWidget*>(p.control->objectName()), p.control);
    }
    EXPECT_EQ(w.collector->编辑框9->text(), "1");
    EXPECT_EQ(w.collector->编辑框10->text(), "10");
    EXPECT_TRUE(w.collector->单选框1->isChecked());
    EXPECT_FALSE(w.collector->单选框2->isChecked());
    // The save ticks of a first start: 标题, 价格, 佣金比例, 佣金, 商品链接; every other box unticked.
    // The product library keeps every run unless switched off.
    const std::set<QCheckBox*> ticked = {w.collector->选择框2, w.collector->选择框3, w.collector->选择框4,
                                         w.collector->选择框5, w.collector->选择框10, w.library->选择框_存入商品库};
    // Every checkbox in the window is checked, not only the listed ones, so a newly added box that
    // starts ticked fails here.
    for (QCheckBox* box : w.findChildren<QCheckBox*>())
        EXPECT_EQ(box->isChecked(), ticked.count(box) == 1) << box->objectName().toStdString();
    EXPECT_EQ(w.collector->按钮_采集->text(), U("开始采集"));
    EXPECT_EQ(w.collector->按钮_采集->secondText(), U("开始搜索"));
    EXPECT_EQ(w.超级按钮_菜单->secondText(), U("菜单"));
    EXPECT_EQ(w.personalCentre->标签15->text(), U("  ● 个人中心"));
    // 32767 is QLineEdit's default limit, so the original-password box has no length limit of its
    // own, unlike the 20-character confirm box.
    EXPECT_EQ(w.passwordPage->编辑框_原始密码->maxLength(), 32767);
    EXPECT_EQ(w.passwordPage->编辑框_确认密码->maxLength(), 20);
    EXPECT_EQ(w.passwordPage->编辑框_确认密码->echoMode(), QLineEdit::Password);
    // A window built directly does not start the heartbeat; the log-in path above found it
    // running.
    EXPECT_FALSE(w.时钟1->isActive());
    EXPECT_EQ(w.collector->选择框6->text(), U("月销量"));

    QStringList menu;
    // Separators are written as "-", so the comparison also checks where they sit.
    for (QAction* a : w.菜单->actions()) menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, QStringList({U("关   于"), U("更   新"), "-", U("最小化"), U("注   销"), U("退   出")}));
    QStringList list;
    for (QAction* a : w.collector->采集菜单->actions()) list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(list, QStringList({U("保存商品"), U("清空信息"), U("停止采集"), U("开放平台设置"), U("导出列"), "-",
                                 U("复制标题"), U("复制链接"), U("打开商品页面"), "-", U("推广文案设置"), U("复制文案"),
                                 U("导出文案"), "-", U("显示图片"), U("下载图片"), U("登录阿里妈妈")}));
    // Stopping stays disabled while no collection runs.
    EXPECT_FALSE(w.collector->停止采集->isEnabled());

    const QStringList headers = {"序号", "标题", "价格", "佣金比例", "佣金", "月推广量", "月销量", "卖家昵称", "商品ID",
                                 "商品链接", "优惠券", "券后价", "剩余券", "券截止"};
    const int widths[] = {50, 150, 60, 60, 60, 60, 60, 100, 100, 350, 60, 60, 60, 130};
    // The data columns, then the view's own picture column, hidden while pictures are off.
    ASSERT_EQ(w.collector->products()->columnCount(), 15);
    // The first 14 columns are the data columns, with fixed widths; the 15th is the view's picture
    // column.
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(w.collector->products()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_EQ(w.collector->商品列表框->horizontalHeader()->sectionSize(c), widths[c]) << c;
    }
    EXPECT_EQ(w.collector->products()->headerData(14, Qt::Horizontal).toString(), U("图片"));
    EXPECT_TRUE(w.collector->商品列表框->horizontalHeader()->isSectionHidden(14));
}

TEST_F(MainWindowPersonal, CarouselStartsOnEmptyBoxesAndHandsOverAfterItsTicks) {
    AppState app;
    // With no picture server listening, the carousel still starts, on empty boxes.
    app.settings.pictureServer = "http://127.0.0.1:1"; // nobody listens
    MainWindow w(app);
    w.carousel->LoadAdPictures();
    TK_ASSERT_EVENTUALLY(w.carousel->时钟2->isActive(), 30000);
    // From here each tick is a direct AdScrollTick call, so positions are exact and do not depend
    // on time.
    w.carousel->时钟2->stop(); // the ticks are driven by hand from here
    for (PictureBox* ad : {w.carousel->图片框_广告1, w.carousel->图片框_广告2, w.carousel->图片框_广告3}) EXPECT_TRUE(ad->picture().isNull());
    EXPECT_EQ(w.carousel->图片框_广告1->x(), 0);
    EXPECT_EQ(w.carousel->图片框_广告2->x(), 490);
    EXPECT_EQ(w.carousel->图片框_广告3->x(), 980);

    struct Phase {
        int timer, ticks;
        QTimer* running;
        QTimer* next;
        int afterFirst[3]; // lefts of pictures 1, 2, 3 after the phase's first tick
        int afterLast[3];  // and right after its hand-over
    };
    // Every tick moves each picture 1 pixel left. In phase 2, the lefts 0, 490, 980 go to -1, 489,
    // 979 after one tick and to -980, -490, 0 after 980 ticks. Phase 4 first places pictures 2
    // apart by 489, not 490, so it needs only 978 ticks to bring picture 1 to 0.
    const Phase phases[] = {
        {2, 980, w.carousel->时钟2, w.carousel->时钟3, {-1, 489, 979}, {-980, -490, 0}},
        {3, 980, w.carousel->时钟3, w.carousel->时钟4, {489, 979, -1}, {-490, 0, -980}}, // picture 1 re-enters from the right
        {4, 978, w.carousel->时钟4, w.carousel->时钟2, {977, -1, 488}, {0, -978, -489}}, // each follower overlaps by one pixel
    };
    auto lefts = [&] {
        return std::vector<int>{w.carousel->图片框_广告1->x(), w.carousel->图片框_广告2->x(), w.carousel->图片框_广告3->x()};
    };
    // A second round shows that the hand-over from 时钟4 back to 时钟2 restarts the cycle at the same
    // positions.
    for (int round = 0; round < 2; ++round) {
        for (const Phase& p : phases) {
            SCOPED_TRACE(p.timer);
            // The running timer is started by hand so that the last tick has a timer to stop and
            // hand over from.
            p.running->start(50);
            w.carousel->AdScrollTick(p.timer);
            EXPECT_EQ(lefts(), std::vector<int>(p.afterFirst, p.afterFirst + 3));
            // Ticks 2 to ticks − 1; one more tick remains, and until then no hand-over happens.
            for (int i = 2; i < p.ticks; ++i) w.carousel->AdScrollTick(p.timer);
            EXPECT_TRUE(p.running->isActive());
            EXPECT_FALSE(p.next->isActive());
            w.carousel->AdScrollTick(p.timer);
            EXPECT_FALSE(p.running->isActive());
            EXPECT_TRUE(p.next->isActive());
            EXPECT_EQ(p.next->interval(), 50);
            // The next timer is stopped again because the following phase drives its ticks by
            // hand.
            p.next->stop();
            EXPECT_EQ(lefts(), std::vector<int>(p.afterLast, p.afterLast + 3));
        }
    }
}

// The pictures are moved on screen by copying their pixels: what the window shows must still be what a fresh
// paint of the carousel gives.
TEST_F(MainWindowPersonal, CarouselOnScreenMatchesAFreshPaint) {
    // No picture server answers, so the gradients set below are the only content of the boxes.
    AppState app;
    app.settings.pictureServer = "http://127.0.0.1:1";
    MainWindow w(app);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    PictureBox* ads[] = {w.carousel->图片框_广告1, w.carousel->图片框_广告2, w.carousel->图片框_广告3};
    // Each box gets its own pair of colours, so a picture copied into another box's place also
    // shows.
    const QColor ends[3][2] = {{Qt::red, Qt::yellow}, {Qt::blue, Qt::green}, {Qt::black, Qt::cyan}};
    for (int i = 0; i < 3; ++i) {
        QImage picture(ads[i]->size(), QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient g(0, 0, picture.width(), 0); // every column its own colour: a misplaced copy shows
        g.setColorAt(0, ends[i][0]);
        g.setColorAt(1, ends[i][1]);
        p.fillRect(picture.rect(), g);
        p.end();
        ads[i]->setPicture(picture);
    }
    QWidget* area = ads[0]->parentWidget();
    // 400 ticks of phase 2 and then 300 of phase 3, pausing every 7th tick so that paints can
    // reach the screen in between.
    for (int i = 0; i < 700; ++i) {
        w.carousel->AdScrollTick(i < 400 ? 2 : 3);
        if (i % 7 == 0) QTest::qWait(5);
    }
    QTest::qWait(50);
    // grabWindow takes coordinates relative to the window, so the area's origin is mapped into the
    // window first.
    const QPoint at = area->mapTo(&w, QPoint());
    const QImage screen = w.windowHandle()->screen()->grabWindow(w.winId(), at.x(), at.y(), area->width(),
                                                                  area->height()).toImage().convertToFormat(QImage::Format_RGB32);
    // grab() paints the area afresh into an image, which is the reference for what the screen
    // should show.
    const QImage fresh = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            if (screen.pixel(x, y) != fresh.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << "of " << fresh.width() * fresh.height() << " pixels";
}

TEST_F(MainWindowPersonal, PasswordPageRefusesBadEntriesAndChangesThePassword) {
    const Account a = newAccount("pwChange");
    auto app = loggedIn(a);
    MainWindow w(*app);
    w.show();
    QApplication::setActiveWindow(&w);
    // Pressing the link switches to page 1 and puts focus in the original-password box;
    // setActiveWindow makes that focus take effect.
    QTest::mousePress(w.personalCentre->超级链接框_更改密码, Qt::LeftButton);
    EXPECT_EQ(w.personalCentre->选择夹_个人中心->currentPage(), 1);
    EXPECT_TRUE(w.passwordPage->编辑框_原始密码->hasFocus());

    struct Case {
        const char *old, *fresh, *confirm, *message;
    };
    // Each case has exactly one fault, so its message shows which check fired: "Short12" has 7
    // characters, under 8, and "passw0rd1" differs from the real password only in case, so the
    // gateway refuses it.
    const Case cases[] = {
        {"", "Newpass12", "Newpass12", "请输入你的账户原始密码！"},
        {"Passw0rd1", "", "Newpass12", "请输入要修改的密码！"},
        {"Passw0rd1", "Newpass12", "", "请再次输入密码！"},
        {"Passw0rd1", "New pass12", "New pass12", "密码中不能包含汉字、字符或空格！"},
        {"Passw0rd1", "Short12", "Short12", "密码格式为8-20位的字母或数字！"},
        {"Passw0rd1", "Newpass12", "newpass12", "两次输入密码不一致，请重新输入！"},
        {"passw0rd1", "Newpass12", "Newpass12", "原始密码不正确，请重新输入！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Clearing before typing stops keyClicks from appending to the previous case's text.
        for (EditBox* box : {w.passwordPage->编辑框_原始密码, w.passwordPage->编辑框_修改密码, w.passwordPage->编辑框_确认密码}) box->clear();
        QTest::keyClicks(w.passwordPage->编辑框_原始密码, c.old);
        QTest::keyClicks(w.passwordPage->编辑框_修改密码, c.fresh);
        QTest::keyClicks(w.passwordPage->编辑框_确认密码, c.confirm);
        MessageRecorder rec;
        QTest::mouseClick(w.passwordPage->按钮_密码修改, Qt::LeftButton);
        // Exactly one message box per click; a bad entry shows a warning and nothing else.
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.lastUtf8(), c.message);
        EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
        EXPECT_EQ(w.passwordPage->编辑框_修改密码->text(), c.fresh); // the entries stay
        EXPECT_TRUE(w.passwordPage->按钮_密码修改->isEnabled());
        EXPECT_EQ(w.personalCentre->选择夹_个人中心->currentPage(), 1);
    }

    for (EditBox* box : {w.passwordPage->编辑框_原始密码, w.passwordPage->编辑框_修改密码, w.passwordPage->编辑框_确认密码}) box->clear();
    QTest::keyClicks(w.passwordPage->编辑框_原始密码, "Passw0rd1");
    QTest::keyClicks(w.passwordPage->编辑框_修改密码, "Newpass12");
    QTest::keyClicks(w.passwordPage->编辑框_确认密码, "Newpass12");
    MessageRecorder rec;
    bool busySeen = false;
    // The zero-delay timer fires only once an event loop turns during the click's handling, so
    // busySeen true means the button and the original-password box were disabled at that moment.
    QTimer::singleShot(0, [&] { busySeen = !w.passwordPage->按钮_密码修改->isEnabled() && !w.passwordPage->编辑框_原始密码->isEnabled(); });
    QTest::mouseClick(w.passwordPage->按钮_密码修改, Qt::LeftButton);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "密码修改成功，请牢记你的新密码！");
    EXPECT_EQ(rec.last().icon, MessageIcon::Information);
    EXPECT_TRUE(busySeen);
    EXPECT_TRUE(w.passwordPage->编辑框_原始密码->text().isEmpty());
    EXPECT_TRUE(w.passwordPage->编辑框_修改密码->text().isEmpty());
    EXPECT_TRUE(w.passwordPage->编辑框_确认密码->text().isEmpty());
    EXPECT_EQ(w.personalCentre->选择夹_个人中心->currentPage(), 0);
    EXPECT_TRUE(w.passwordPage->按钮_密码修改->isEnabled());

    // A second client, logged in separately, confirms the change on the gateway: the old password
    // is now refused and the new one accepted.
    AppState other;
    PointAt(other, s_gateway->baseUrl(), searchHost());
    ASSERT_TRUE(Connect(other));
    EXPECT_EQ(VerifyAccount(other, Gbk(a.name), "Passw0rd1"), LogInOutcome::WrongAccountOrPassword);
    EXPECT_EQ(VerifyAccount(other, Gbk(a.name), "Newpass12"), LogInOutcome::Success);
}

TEST_F(MainWindowPersonal, EnterOnThePasswordPageConfirmsTheChange) {
    AppState app;
    MainWindow w(app);
    w.show();
    QApplication::setActiveWindow(&w);
    w.showPasswordPage();
    QTest::keyClicks(w.passwordPage->编辑框_原始密码, "Passw0rd1");
    // Tab moves focus from the original-password box to the new-password box and then to the
    // confirm box.
    QTest::keyClick(w.passwordPage->编辑框_原始密码, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.passwordPage->编辑框_修改密码);
    QTest::keyClick(w.passwordPage->编辑框_修改密码, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.passwordPage->编辑框_确认密码);
    MessageRecorder rec;
    // Return in the confirm box runs the same checks as the button, so the empty new password
    // gives its warning.
    QTest::keyClick(w.passwordPage->编辑框_确认密码, Qt::Key_Return);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "请输入要修改的密码！");
}

TEST_F(MainWindowPersonal, MinimiseEntryMinimisesAndKeepsTheWindow) {
    AppState app;
    MainWindow w(app);
    w.show();
    // Index 3 is 最小化, counting the separator, in the menu order checked above.
    w.菜单->actions()[3]->trigger();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_FALSE(w.beingDestroyed());
}

TEST_F(MainWindowPersonal, DestroyingTheWindowClearsTheOnlineFlagAndCollapses) {
    const Account a = newAccount("destroyMw");
    auto app = loggedIn(a);
    // Column 11 of the gateway's user listing reads "1" while this account is logged in.
    EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "1");
    auto* w = new MainWindow(*app);
    w->setGeometry(50, 50, 950, 650);
    w->show();
    // The window is made with new and not deleted by the test, so a guarded pointer is the only
    // way to see it deleted.
    QPointer<MainWindow> alive(w);
    // Closing alone resets the online flag on the gateway and starts the window's destruction.
    w->close(); // as the window system would ask
    EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "0");
    EXPECT_TRUE(w->beingDestroyed());
    // Deferred deletes are delivered here, after which the guarded pointer is null.
    FlushDeletes();
    EXPECT_FALSE(alive);
}

} // namespace
