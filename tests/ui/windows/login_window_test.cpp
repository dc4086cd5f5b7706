/*
 * Drives the log-in window through QTest and GoogleTest in two fixtures. Offline builds the window
 * on a default AppState and never bootstraps it, so notice-line ticks, panel switching, box
 * limits, entry checks and layout can be checked on their own. Connected starts a gateway fixture,
 * points the gateway and probe URLs at it, and runs onCreated() to Ready, Outdated or Offline
 * before going through register, recover and log-in with the widgets. A MessageRecorder made
 * before the action catches each message the window shows. Windows that schedule their own
 * deletion are followed with QPointer and only vanish once deferred deletes are flushed.
 */
#include "support/gateway_fixture.h"
#include "text/encoding.h"
#include "ui/login_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/update_window.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

using tk::Gbk;
using tk::LoginWindow;

namespace {


// Objects released with deleteLater are only destroyed when DeferredDelete events are dispatched,
// which a test with no running loop never does by itself. The processEvents call then handles
// whatever those deletions posted. Tests call this to see a self-deleting window's QPointer turn
// null.
void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Skips windows whose beingDestroyed() is true, so a window already on its way out does not count
// towards the one-window checks.
template <class T> std::vector<T*> TopLevels() {
    std::vector<T*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && !t->beingDestroyed()) out.push_back(t);
    return out;
}

void CloseStrayWindows() {
    // A window takes its pop-up menus (top-level widgets too) with it: hold guarded pointers while deleting.
    std::vector<QPointer<QWidget>> windows;
    // Only borderless top-level windows are collected; menus and other top-levels go with their
    // owners, and a guarded pointer to one already deleted gives null, which delete ignores.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<tk::BorderlessWindow*>(w)) windows.emplace_back(w);
    for (auto& w : windows) delete w.data();
}

// A window that is not bootstrapped: for the notice line, the panels and the entry checks.
struct Offline : ::testing::Test {
    // Declared before the window so it is built first and destroyed last: the window is
    // constructed with it and reads the notice text from it.
    tk::AppState app;
    LoginWindow w{app};
    // The tests' positions assume a 400-pixel-wide window: the notice label starts and re-enters
    // at x 400.
    void SetUp() override { w.resize(400, 350); }
    // The window on screen with its notice line started and held: the test moves it step by step.
    void showNoticeHeld(const char* utf8) {
        // Set before startNoticeLine, which takes its text from the state.
        app.noticeText = Gbk(utf8);
        w.show();
        // Screen grabs need the window exposed, or they would show no painted pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.startNoticeLine();
        w.时钟_公告移动->stop();
    }
};

// Traced: the label starts at x 400 and moves one pixel left per tick. After 560 ticks it is at
// -160, where its right edge meets the left edge, and the next tick puts it back at 400.
TEST_F(Offline, NoticeLineRunsAcrossAndReenters) {
    app.noticeText = Gbk("0123456789青禾淘客网"); // 10 + 5 x 2 bytes
    ASSERT_EQ(app.noticeText.size(), 20u);
    w.startNoticeLine();
    EXPECT_TRUE(w.标签_公告->isVisibleTo(&w));
    // Eight pixels per byte: 20 bytes give 160.
    EXPECT_EQ(w.标签_公告->width(), 160);
    EXPECT_EQ(w.标签_公告->text(), QString::fromUtf8("0123456789青禾淘客网"));
    EXPECT_TRUE(w.时钟_公告移动->isActive());
    // A 20 ms tick, one pixel each, gives 50 pixels a second.
    EXPECT_EQ(w.时钟_公告移动->interval(), 20);
    w.时钟_公告移动->stop(); // the ticks are driven by hand here
    std::vector<int> lefts{w.标签_公告->x()};
    for (int i = 0; i < 562; ++i) {
        w.marqueeTick();
        lefts.push_back(w.标签_公告->x());
    }
    for (int i = 0; i <= 560; ++i) ASSERT_EQ(lefts[i], 400 - i) << i; // 400, 399, ..., -160
    EXPECT_EQ(lefts[561], 400);
    EXPECT_EQ(lefts[562], 399);
}

// What the screen shows, not a fresh render: the notice line is moved by copying its pixels, so only the
// window's own backing store tells whether what it paints under its text matches the strip around it.
TEST_F(Offline, NoticeLineOnScreenShowsTheStripUnderItsText) {
    showNoticeHeld("0123456789青禾淘客网");
    const QImage strip = w.图片框_公告->picture().convertToFormat(QImage::Format_RGB32);
    const QPoint stripAt = w.图片框_公告->mapTo(&w, QPoint());
    for (int i = 0; i < 300; ++i) {
        w.marqueeTick();
        if (i % 10 == 0) QTest::qWait(5); // let the toolkit paint and copy between some of the moves
    }
    QTest::qWait(50);
    // The grab reads what the screen holds for the window, not a new render; both images go to
    // RGB32 so pixels compare channel by channel.
    const QImage screen = w.windowHandle()->screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect label(w.标签_公告->mapTo(&w, QPoint()), w.标签_公告->size());
    ASSERT_GT(label.width(), 0);
    // The label's third row holds no glyph and lies inside the strip's opaque band: there the screen shows the
    // strip as its own picture has it.
    int differing = 0;
    // The columns where label and strip overlap, kept 30 pixels clear of each end of the strip.
    for (int x = std::max(label.left(), stripAt.x() + 30); x <= std::min(label.right(), stripAt.x() + strip.width() - 30); ++x) {
        // Row 3 of the label, moved into the strip picture's own coordinates.
        const QRgb want = strip.pixel(x - stripAt.x(), label.top() + 3 - stripAt.y());
        const QRgb got = screen.pixel(x, label.top() + 3);
        // A tolerance of 8 per channel allows for small differences in colour handling between the
        // picture and the screen.
        if (std::abs(qRed(want) - qRed(got)) > 8 || std::abs(qGreen(want) - qGreen(got)) > 8 ||
            std::abs(qBlue(want) - qBlue(got)) > 8)
        {
            // Only the first bad pixel is reported in detail; the count sums up the rest.
            if (differing == 0) ADD_FAILURE() << std::hex << "want " << want << " got " << got << " at " << std::dec << x;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "of the label's " << label.width() << " columns at x " << label.left();
}

// The steps move the text by shifting pixels already in the window and painting only what changed: after any
// number of them, with a paint after each, the window shows the strip as a fresh paint of it would.
TEST_F(Offline, NoticeLineStepsLeaveTheStripAsAFreshPaint) {
    // With the 8-pixel-per-byte width, the four-character text is 64 pixels wide. At 420 steps it
    // sits at x -20. It leaves at -64 after 464 steps, so step 465 puts it back at 400 and step
    // 470 leaves it at 395.
    const struct {
        const char* text;
        int steps;
    } cases[] = {
        {"欢迎使用青禾淘客，新版本已上线，采集更快更稳定，赶快体验吧！", 100}, // entering over the rounded end
        {"欢迎使用青禾淘客，新版本已上线，采集更快更稳定，赶快体验吧！", 560}, // all of it inside the strip
        {"青禾淘客", 420},                                                       // under the speaker
        {"青禾淘客", 470},                                                       // back at the right end
    };
    // The window stays shown across every case; each case only restarts the line with its own
    // text.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << ", " << c.steps << " steps");
        app.noticeText = Gbk(c.text);
        w.startNoticeLine();
        w.时钟_公告移动->stop();
        for (int i = 0; i < c.steps; ++i) {
            w.marqueeTick();
            QCoreApplication::processEvents(); // the step's paint, before the next step
        }
        // A fresh render of the strip widget with the text where it now is: the reference the
        // screen must match pixel for pixel.
        const QImage fresh = w.图片框_公告->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint stripAt = w.图片框_公告->mapTo(&w, QPoint());
        const QImage screen = w.windowHandle()->screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x) {
                const QRgb want = fresh.pixel(x, y);
                const QRgb got = screen.pixel(stripAt.x() + x, stripAt.y() + y);
                differing += std::abs(qRed(want) - qRed(got)) > 8 || std::abs(qGreen(want) - qGreen(got)) > 8 ||
                             std::abs(qBlue(want) - qBlue(got)) > 8;
            }
        EXPECT_EQ(differing, 0) << "text at x " << w.标签_公告->x();
    }
}

TEST_F(Offline, NoticeLinePassesUnderTheSpeaker) {
    // Sixteen characters, 32 bytes, give a 256-pixel label. The loop stops at x -128 after 528
    // ticks, with the text's middle at the strip's left end.
    showNoticeHeld("青禾淘客青禾淘客青禾淘客青禾淘客");
    // The text's middle over the speaker at the strip's left end.
    while (w.标签_公告->x() > -w.标签_公告->width() / 2) w.marqueeTick();
    QTest::qWait(50);
    const QImage strip = w.图片框_公告->picture().convertToFormat(QImage::Format_RGB32);
    const QPoint stripAt = w.图片框_公告->mapTo(&w, QPoint());
    const QImage screen = w.windowHandle()->screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    // Only the leftmost 24 columns are compared, and with the strip's own picture, not a fresh
    // grab. They must look the same with the text beneath them, so the speaker is painted over the
    // text.
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < 24; ++x) {
            const QRgb want = strip.pixel(x, y);
            const QRgb got = screen.pixel(stripAt.x() + x, stripAt.y() + y);
            differing += std::abs(qRed(want) - qRed(got)) > 8 || std::abs(qGreen(want) - qGreen(got)) > 8 ||
                         std::abs(qBlue(want) - qBlue(got)) > 8;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(Offline, RegisterAndRecoverPanelsSayWhatTheyAreAndTheRule) {
    w.show();
    w.showRegisterPanel();
    EXPECT_TRUE(w.标签_注册标题->isVisible());
    EXPECT_EQ(w.标签_注册标题->text(), QString::fromUtf8("注册新账号"));
    EXPECT_TRUE(w.标签_注册规则->isVisible());
    EXPECT_EQ(w.标签_注册规则->text(), QString::fromUtf8("账号和密码均为 8-20 位字母或数字"));
    EXPECT_EQ(w.编辑框_注册账号->placeholderText(), QString::fromUtf8("8-20位字母或数字"));
    EXPECT_EQ(w.编辑框_注册密码->placeholderText(), QString::fromUtf8("8-20位字母或数字"));
    EXPECT_EQ(w.编辑框_注册邮箱->placeholderText(), QString::fromUtf8("邮箱（找回密码时用）"));
    w.showRecoverPanel();
    EXPECT_TRUE(w.标签_找回标题->isVisible());
    EXPECT_EQ(w.标签_找回标题->text(), QString::fromUtf8("找回密码"));
    EXPECT_EQ(w.编辑框_找回账号->placeholderText(), QString::fromUtf8("注册时的账号"));
    EXPECT_EQ(w.编辑框_找回邮箱->placeholderText(), QString::fromUtf8("注册时绑定的邮箱"));
    // Added beside the rows, over none of them.
    for (QLabel* added : {w.标签_注册标题, w.标签_注册规则, w.标签_找回标题})
        for (QWidget* row : {static_cast<QWidget*>(w.图片框_注册账号), static_cast<QWidget*>(w.图片框_注册密码),
                             static_cast<QWidget*>(w.图片框_注册邮箱), static_cast<QWidget*>(w.图片框_注册),
                             static_cast<QWidget*>(w.图片框_找回账号), static_cast<QWidget*>(w.图片框_找回邮箱)})
            if (added->parentWidget() == row->parentWidget()) {
                EXPECT_FALSE(added->geometry().intersects(row->geometry()))
                    << added->objectName().toStdString() << " over " << row->objectName().toStdString();
            }
}

// An empty text gives a zero-width label. It reaches x 0 after 400 ticks, and since 0 is already
// minus its width, the next tick puts it back at 400.
TEST_F(Offline, EmptyNoticeStillStarts) {
    w.startNoticeLine();
    EXPECT_TRUE(w.标签_公告->isVisibleTo(&w));
    EXPECT_EQ(w.标签_公告->width(), 0);
    EXPECT_TRUE(w.时钟_公告移动->isActive());
    w.时钟_公告移动->stop();
    for (int i = 0; i < 400; ++i) w.marqueeTick();
    EXPECT_EQ(w.标签_公告->x(), 0);
    w.marqueeTick();
    EXPECT_EQ(w.标签_公告->x(), 400);
}

TEST_F(Offline, PanelsSwitchWithFocusAndKeepTheirTexts) {
    w.show();
    // Without an active window, hasFocus() is false whatever widget holds focus.
    QApplication::setActiveWindow(&w);
    QTest::keyClicks(w.编辑框_登录账号, "loginname");
    // A press alone switches the panel; no release is needed.
    QTest::mousePress(w.超级链接框_注册, Qt::LeftButton);
    EXPECT_EQ(w.选择夹_界面->currentPage(), 1);
    EXPECT_TRUE(w.编辑框_注册账号->hasFocus());
    QTest::keyClicks(w.编辑框_注册账号, "newaccount");
    QTest::keyClicks(w.编辑框_注册密码, "secret99");
    QTest::keyClicks(w.编辑框_注册邮箱, "a@b.cn");
    // Back on the log-in page, focus returns to its account box.
    QTest::mouseClick(w.图形按钮_注册返回, Qt::LeftButton);
    EXPECT_EQ(w.选择夹_界面->currentPage(), 0);
    EXPECT_TRUE(w.编辑框_登录账号->hasFocus());
    QTest::mousePress(w.超级链接框_密码, Qt::LeftButton);
    EXPECT_EQ(w.选择夹_界面->currentPage(), 2);
    EXPECT_TRUE(w.编辑框_找回账号->hasFocus());
    QTest::mouseClick(w.图形按钮_找回返回, Qt::LeftButton);
    QTest::mousePress(w.超级链接框_注册, Qt::LeftButton);
    EXPECT_EQ(w.编辑框_注册账号->text(), "newaccount");
    EXPECT_EQ(w.编辑框_注册密码->text(), "secret99");
    EXPECT_EQ(w.编辑框_注册邮箱->text(), "a@b.cn");
    EXPECT_EQ(w.编辑框_登录账号->text(), "loginname");
    // The texts survive the switches, and both password boxes hide what is typed.
    EXPECT_EQ(w.编辑框_注册密码->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.编辑框_登录密码->echoMode(), QLineEdit::Password);
}

TEST_F(Offline, BoxesTakeTheirLimits) {
    const std::string forty(40, 'x');
    const struct {
        tk::EditBox* box;
        int limit;
    } boxes[] = {{w.编辑框_登录账号, 20}, {w.编辑框_登录密码, 20}, {w.编辑框_注册账号, 20},
                 {w.编辑框_注册密码, 20}, {w.编辑框_注册邮箱, 30}, {w.编辑框_找回账号, 20},
                 {w.编辑框_找回邮箱, 30}}; // as wide as the register box, so every address can be recovered
    for (const auto& b : boxes) {
        // Forty characters through setText must come back cut to each box's own limit, the same
        // check as for typing.
        b.box->setText(QString::fromStdString(forty));
        EXPECT_EQ(b.box->text().size(), b.limit) << b.box->objectName().toStdString();
    }
}

TEST_F(Offline, EntryChecksShowTheirMessagesAndKeepTheTexts) {
    struct Case {
        const char* what;
        std::vector<std::pair<tk::EditBox*, const char*>> typed;
        tk::OwnerDrawnButton* button;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"log-in, no account", {{w.编辑框_登录密码, "pw"}}, w.按钮_登录, "请输入你的青禾账号！"},
        {"log-in, no password", {{w.编辑框_登录账号, "someone1"}}, w.按钮_登录, "请输入你的登录密码！"},
        {"register, no account", {{w.编辑框_注册密码, "p"}, {w.编辑框_注册邮箱, "m"}}, w.按钮_注册,
         "请填写要注册的账号！"},
        {"register, no password", {{w.编辑框_注册账号, "a"}, {w.编辑框_注册邮箱, "m"}}, w.按钮_注册,
         "请填写注册账号的密码！"},
        {"register, no e-mail", {{w.编辑框_注册账号, "a"}, {w.编辑框_注册密码, "p"}}, w.按钮_注册,
         "请填写绑定账号的邮箱！"},
        {"register, short account", {{w.编辑框_注册账号, "abc1234"}, {w.编辑框_注册密码, "p"}, {w.编辑框_注册邮箱, "m"}},
         w.按钮_注册, "账号格式为8-20位的字母或数字！"},
        {"recover, no account", {{w.编辑框_找回邮箱, "m@x.cn"}}, w.按钮_找回, "请请输入你的账号！"},
        {"recover, no e-mail", {{w.编辑框_找回账号, "someone1"}}, w.按钮_找回, "请输入绑定账号的邮箱！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every box is emptied so each case starts with only its own entries.
        for (auto* box : w.findChildren<tk::EditBox*>()) box->clear();
        for (const auto& [box, text] : c.typed) QTest::keyClicks(box, text);
        // A fresh recorder per case, so the count starts from zero.
        tk::MessageRecorder rec;
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.lastUtf8(), c.message);
        EXPECT_EQ(rec.last().icon, tk::MessageIcon::Information);
        EXPECT_EQ(rec.last().caption, Gbk("信息："));
        EXPECT_TRUE(rec.last().ownerName.isEmpty());
        // A refused entry clears nothing and leaves the button usable.
        for (const auto& [box, text] : c.typed) EXPECT_EQ(box->text(), text);
        EXPECT_TRUE(c.button->isEnabled());
    }
}

TEST_F(Offline, MenuOffersExitAndMinimise) {
    const auto actions = w.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("退   出"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("最小化"));
    EXPECT_EQ(w.menu()->title(), QString::fromUtf8("菜单"));
    w.show();
    // Minimise only minimises; unlike exit, it must not start destroying the window.
    actions[1]->trigger();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_FALSE(w.beingDestroyed());
}

TEST_F(Offline, LayoutFollowsTheForm) {
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("青禾淘客"));
    EXPECT_EQ(w.外形框_导航->geometry(), QRect(0, 0, 400, 120));
    EXPECT_EQ(w.选择夹_界面->geometry(), QRect(0, 120, 400, 250));
    EXPECT_EQ(w.超级按钮_菜单->geometry(), QRect(355, 0, 45, 30));
    EXPECT_EQ(w.按钮_登录->text(), QString::fromUtf8("登     录"));
    EXPECT_EQ(w.按钮_注册->toolTip(), QString::fromUtf8("注册账户"));
    EXPECT_EQ(w.按钮_找回->text(), QString::fromUtf8("找     回"));
    EXPECT_EQ(w.nameLabelCaption(), Gbk("青禾淘客"));
    // The widget is found by its object name, which matches the member's name as written.
    EXPECT_EQ(w.findChild<QWidget*>(QString::fromUtf8("图片框_改密")), w.图片框_改密);
    EXPECT_EQ(w.按钮_找回->parentWidget(), w.图片框_改密);
}

// ---------------------------------------------------------------------------------------------------------
// Against a real gateway.
struct Connected : ::testing::Test {
    tk::test::GatewayFixture gateway;
    tk::AppState app;
    void SetUp() override {
        // A failed start stops the test in SetUp with the fixture's reason.
        ASSERT_TRUE(gateway.start()) << gateway.error();
        app.settings.gatewayBase = gateway.baseUrl();
        app.settings.probeUrl = gateway.baseUrl();
    }
    void TearDown() override {
        // Pending deletes first, so windows already leaving are gone. Then any borderless window
        // still open, such as one opened by a test, is deleted before the next test.
        FlushDeletes();
        CloseStrayWindows();
    }
};

TEST_F(Connected, ReadyUncoversThePanelsAndStartsTheServersNotice) {
    // Switch 0 shows the notice.
    ASSERT_TRUE(gateway.admin({"setup", "set", "--notice-switch", "0", "--notice-text", "欢迎使用青禾淘客"}));
    // Made before the window so any message during the bootstrap is caught.
    tk::MessageRecorder rec;
    LoginWindow w(app);
    EXPECT_EQ(w.onCreated(), tk::BootstrapOutcome::Ready);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(w.size(), QSize(400, 350));
    EXPECT_FALSE(w.图片框_连接状态->isVisible());
    EXPECT_EQ(app.productName, Gbk("青禾淘客"));
    EXPECT_TRUE(w.标签_公告->isVisible());
    // Eight full-width characters at two bytes each, eight pixels a byte.
    EXPECT_EQ(w.标签_公告->width(), 16 * 8);
    EXPECT_EQ(w.标签_公告->text(), QString::fromUtf8("欢迎使用青禾淘客"));
    EXPECT_TRUE(w.时钟_公告移动->isActive());
}

TEST_F(Connected, SwitchOneKeepsTheNoticeHidden) {
    // Switch 1 hides the notice, so the label stays hidden and the timer never starts.
    ASSERT_TRUE(gateway.admin({"setup", "set", "--notice-switch", "1", "--notice-text", "hidden"}));
    LoginWindow w(app);
    EXPECT_EQ(w.onCreated(), tk::BootstrapOutcome::Ready);
    EXPECT_FALSE(w.标签_公告->isVisible());
    EXPECT_FALSE(w.时钟_公告移动->isActive());
}

TEST_F(Connected, ConnectionPictureCoversThePanelsUntilALateGatewayAnswers) {
    // The probe answers at once; the gateway itself comes up 4 seconds late on a port known in advance.
    tk::test::GatewayFixture late;
    // Started and stopped only to learn a port for the late start; the probe URL still points at
    // the running gateway.
    ASSERT_TRUE(late.start()) << late.error();
    const int port = late.port();
    late.stop();
    app.settings.gatewayBase = "http://127.0.0.1:" + std::to_string(port) + "/";

    // Made on the heap and followed with a guard, since giving up closes it and closing may delete
    // it.
    auto* w = new LoginWindow(app);
    QPointer<LoginWindow> alive(w);
    int ticksWhileCovered = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Counts ticks only while the connection picture covers 400 by 300 of the window, to show
        // the wait keeps serving events.
        if (w->图片框_连接状态->isVisible() && w->图片框_连接状态->geometry() == QRect(0, 0, 400, 300))
            ++ticksWhileCovered;
    });
    ticker.start(100);
    // The bootstrap retries until the gateway answers: should the late start fail (a slow machine, or the port
    // taken meanwhile), closing the window ends the wait, so the test fails with the reason instead of hanging.
    std::string lateError;
    auto giveUp = [&](std::string why) {
        lateError = std::move(why);
        if (alive) alive->close();
    };
    QTimer::singleShot(4000, [&] {
        if (!late.start({"--listen", "127.0.0.1:" + QString::number(port)})) giveUp("late gateway: " + late.error());
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { giveUp("no log-in panels 60 s after the gateway came up"); });
    // 64 seconds: the 4-second late start plus the 60 seconds allowed after it.
    watchdog.start(64000);
    // Blocks until the bootstrap ends, while the timers above keep firing inside it.
    const auto outcome = w->onCreated();
    ticker.stop();
    watchdog.stop();
    // A reason set by giveUp means onCreated only returned because the window was closed.
    ASSERT_TRUE(lateError.empty()) << lateError;
    EXPECT_EQ(outcome, tk::BootstrapOutcome::Ready);
    EXPECT_TRUE(late.running());
    EXPECT_GT(ticksWhileCovered, 0); // events kept flowing while it waited
    ASSERT_TRUE(alive);
    EXPECT_FALSE(w->图片框_连接状态->isVisible());
    delete w;
}

TEST_F(Connected, OutdatedOpensTheUpdateWindowAndTheLogInWindowGoes) {
    // The gateway reports a version for which the window's bootstrap returns Outdated.
    ASSERT_TRUE(gateway.admin({"setup", "set", "--version", "1.002"}));
    tk::MessageRecorder rec;
    auto* w = new LoginWindow(app);
    QPointer<LoginWindow> alive(w);
    // One information message, the update window shown, and the log-in window scheduled to go.
    EXPECT_EQ(w->onCreated(), tk::BootstrapOutcome::Outdated);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "当前版本不是最新版本，请立刻更新");
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::Information);
    const auto updates = TopLevels<tk::UpdateWindow>();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->windowTitle(), QString::fromUtf8("在线更新"));
    EXPECT_TRUE(updates[0]->isVisible());
    // Still alive here: it only disappears once the deferred deletes run.
    ASSERT_TRUE(alive);
    EXPECT_FALSE(w->标签_公告->isVisibleTo(w)); // the notice line never started
    FlushDeletes();
    EXPECT_FALSE(alive);
}

TEST_F(Connected, UnreachableProbeShowsTheOfflineMessage) {
    // Nothing is expected to listen on loopback port 1, so the probe fails.
    app.settings.probeUrl = "http://127.0.0.1:1/";
    tk::MessageRecorder rec;
    LoginWindow w(app);
    EXPECT_EQ(w.onCreated(), tk::BootstrapOutcome::Offline);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "连接服务器失败，请稍后重试");
    // This message has no icon, unlike the entry-check messages.
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::None);
    EXPECT_EQ(rec.last().caption, Gbk("信息："));
    // The connection picture keeps covering the panels.
    EXPECT_TRUE(w.图片框_连接状态->isVisible()); // stays covered
    EXPECT_TRUE(w.标签_公告->isVisible());        // the notice line starts with the empty text
    EXPECT_EQ(w.标签_公告->width(), 0);
}

TEST_F(Connected, RegisterRecoverAndLogInThroughTheWidgets) {
    auto* w = new LoginWindow(app);
    QPointer<LoginWindow> alive(w);
    ASSERT_EQ(w->onCreated(), tk::BootstrapOutcome::Ready);
    tk::MessageRecorder rec;

    QTest::mousePress(w->超级链接框_注册, Qt::LeftButton);
    QTest::keyClicks(w->编辑框_注册账号, "qinghe2024");
    QTest::keyClicks(w->编辑框_注册密码, "Passw0rd");
    // Thirty-one characters typed; the box keeps the first 30.
    QTest::keyClicks(w->编辑框_注册邮箱, "long.address.for.qh@example.cnX"); // one more than the box takes
    EXPECT_EQ(w->编辑框_注册邮箱->text(), "long.address.for.qh@example.cn");
    w->编辑框_注册邮箱->clear();
    QTest::keyClicks(w->编辑框_注册邮箱, "long.address.for.qh@example.cn"); // exactly 30
    // A successful register returns to the log-in page, empties the three register boxes and
    // re-enables the button.
    QTest::mouseClick(w->按钮_注册, Qt::LeftButton);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "注册成功，赶快登录呦！");
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::Information);
    EXPECT_EQ(w->选择夹_界面->currentPage(), 0);
    EXPECT_TRUE(w->编辑框_注册账号->text().isEmpty());
    EXPECT_TRUE(w->编辑框_注册密码->text().isEmpty());
    EXPECT_TRUE(w->编辑框_注册邮箱->text().isEmpty());
    EXPECT_TRUE(w->按钮_注册->isEnabled());

    // The same name again: refused, the entries stay.
    rec.clear();
    // The same account again is refused with a warning, and the entries stay.
    w->showRegisterPanel();
    QTest::keyClicks(w->编辑框_注册账号, "qinghe2024");
    QTest::keyClicks(w->编辑框_注册密码, "Passw0rd");
    QTest::keyClicks(w->编辑框_注册邮箱, "other@example.cn");
    QTest::mouseClick(w->按钮_注册, Qt::LeftButton);
    EXPECT_EQ(rec.lastUtf8(), "改帐号已存在,请更换帐号！");
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::Warning);
    EXPECT_EQ(w->编辑框_注册账号->text(), "qinghe2024");

    // Recovery with the 30-character address.
    rec.clear();
    QTest::mouseClick(w->图形按钮_注册返回, Qt::LeftButton);
    QTest::mousePress(w->超级链接框_密码, Qt::LeftButton);
    QTest::keyClicks(w->编辑框_找回账号, "qinghe2024");
    // The address differs only in the case of its first letter, and recovery refuses it.
    QTest::keyClicks(w->编辑框_找回邮箱, "LONG.address.for.qh@example.cn");
    QTest::mouseClick(w->按钮_找回, Qt::LeftButton);
    EXPECT_EQ(rec.lastUtf8(), "账号或邮箱输入不正确！");
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::Warning);
    EXPECT_EQ(w->选择夹_界面->currentPage(), 2);
    rec.clear();
    w->编辑框_找回邮箱->clear();
    QTest::keyClicks(w->编辑框_找回邮箱, "long.address.for.qh@example.cn");
    QTest::mouseClick(w->按钮_找回, Qt::LeftButton);
    // A successful recovery shows the registered password, returns to the log-in page and empties
    // the recover boxes.
    EXPECT_EQ(rec.lastUtf8(), "你的登录密码为[Passw0rd]，赶快登录呦！");
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::Information);
    EXPECT_EQ(w->选择夹_界面->currentPage(), 0);
    EXPECT_TRUE(w->编辑框_找回账号->text().isEmpty());
    EXPECT_TRUE(w->编辑框_找回邮箱->text().isEmpty());

    // A wrong password: the error, the controls back as they were.
    rec.clear();
    QTest::keyClicks(w->编辑框_登录账号, "qinghe2024");
    QTest::keyClicks(w->编辑框_登录密码, "wrongpass");
    // A refused log-in gives an error message and puts the button, its caption and the boxes back
    // as they were.
    QTest::mouseClick(w->按钮_登录, Qt::LeftButton);
    EXPECT_EQ(rec.lastUtf8(), "你输入的账号或密码不正确！");
    EXPECT_EQ(rec.last().icon, tk::MessageIcon::Error);
    EXPECT_TRUE(w->按钮_登录->isEnabled());
    EXPECT_TRUE(w->编辑框_登录账号->isEnabled());
    EXPECT_EQ(w->按钮_登录->text(), QString::fromUtf8("登     录"));

    // The right one: the main window opens and the log-in window collapses away.
    rec.clear();
    w->编辑框_登录密码->clear();
    QTest::keyClicks(w->编辑框_登录密码, "Passw0rd");
    QString captionWhileBusy;
    // A zero-delay timer fires only while the event loop runs. It runs inside the click's handling
    // while the request is pending, so it reads the caption during the wait.
    QTimer::singleShot(0, [&] {
        if (alive) captionWhileBusy = w->按钮_登录->text();
    });
    QTest::mouseClick(w->按钮_登录, Qt::LeftButton);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(captionWhileBusy, QString::fromUtf8("正在登录中"));
    EXPECT_FALSE(app.currentUserId.empty());
    // A successful log-in stores the user's id and a 50-character online key in the shared state.
    EXPECT_EQ(app.onlineKey.size(), 50u);
    const auto mains = TopLevels<tk::MainWindow>();
    ASSERT_EQ(mains.size(), 1u);
    EXPECT_EQ(mains[0]->size(), QSize(950, 650));
    ASSERT_TRUE(alive);
    // The log-in window has scheduled its own deletion; the guard turns null only after the flush.
    EXPECT_TRUE(w->beingDestroyed());
    FlushDeletes();
    EXPECT_FALSE(alive);
}

} // namespace

TEST_F(Offline, EnterSubmitsTheVisiblePanelAndTabWalksItsRows) {
    struct Case {
        const char* what;
        // The call that brings up this case's panel.
        void (LoginWindow::*show)();
        std::vector<tk::EditBox*> rows; // in Tab order
        Qt::Key key;
        // Only the first row is filled, so the second row's check gives the message.
        const char* message; // what the panel's button says with only the first row filled
    };
    const std::vector<Case> cases = {
        {"log-in", &LoginWindow::showLogInPanel, {w.编辑框_登录账号, w.编辑框_登录密码}, Qt::Key_Return,
         "请输入你的登录密码！"},
        {"register", &LoginWindow::showRegisterPanel, {w.编辑框_注册账号, w.编辑框_注册密码, w.编辑框_注册邮箱},
         Qt::Key_Enter, "请填写注册账号的密码！"},
        {"recover", &LoginWindow::showRecoverPanel, {w.编辑框_找回账号, w.编辑框_找回邮箱}, Qt::Key_Return,
         "请输入绑定账号的邮箱！"},
    };
    w.show();
    QApplication::setActiveWindow(&w);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto* box : w.findChildren<tk::EditBox*>()) box->clear();
        (w.*c.show)();
        QTest::keyClicks(c.rows.front(), "someone1");
        // Tab from each row must land on the next one.
        for (size_t i = 0; i + 1 < c.rows.size(); ++i) {
            c.rows[i]->setFocus();
            QTest::keyClick(c.rows[i], Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), c.rows[i + 1]) << i;
        }
        tk::MessageRecorder rec;
        // The keypad Enter comes with the keypad modifier and the main Return with none; both
        // submit the visible panel.
        QTest::keyClick(c.rows.back(), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.lastUtf8(), c.message);
        // With a modifier Enter is left to the box.
        QTest::keyClick(c.rows.back(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(rec.count(), 1u);
    }
}
