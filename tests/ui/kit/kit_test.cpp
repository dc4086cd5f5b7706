/*
 * Exercises the widget kit under a QApplication. It covers the PNG decoder and embedded pictures,
 * the message and save-dialog hooks that let tests answer in place of a person, and the real save
 * dialog. It also checks the named-placement macro, several controls' behaviour, how two painted
 * boxes compose their pixels, and the worker pool for background jobs. Most tests build a control
 * on the stack, drive it directly or with QTest events, and compare its state or a grab of its
 * pixels. The dialog test instead runs a real modal exec() and ends it from timers.
 */
#include "text/encoding.h"
#include "ui/message_box.h"
#include "ui/png_image.h"
#include "ui/widgets.h"
#include "net/pump.h"

#include <QBuffer>
#include <QTest>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TEST(Png, DecodesColoursAndAlphaInPlace) {
    // Qt's own writer makes the file; our libpng reader must give back the same pixels.
    QImage src(3, 2, QImage::Format_ARGB32);
    // Pixels are filled row by row: i % 3 is x and i / 3 is y, so the second row holds the fully
    // transparent, half-transparent and white pixels.
    const QRgb pixels[] = {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255),
                           qRgba(10, 20, 30, 0),  qRgba(200, 100, 50, 128), qRgba(255, 255, 255, 255)};
    for (int i = 0; i < 6; ++i) src.setPixel(i % 3, i / 3, pixels[i]);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buf, "PNG"));
    const QImage img = tk::DecodePng(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage plain = img.convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < 6; ++i) {
        const QRgb got = plain.pixel(i % 3, i / 3), want = pixels[i];
        EXPECT_EQ(qAlpha(got), qAlpha(want)) << i;
        // Only opaque pixels come back exactly. Premultiplied storage loses the colour of the
        // alpha-0 pixel, so only its alpha is compared. The alpha-128 pixel keeps its red within 2
        // of 200 after the round trip.
        if (qAlpha(want) == 255) {
            EXPECT_EQ(got, want) << i;
        }
        if (qAlpha(want) == 128) {
            EXPECT_NEAR(qRed(got), 200, 2) << i;
        }
    }
}

TEST(Png, RefusesWhatIsNotAPng) {
    EXPECT_TRUE(tk::DecodePng("").isNull());
    EXPECT_TRUE(tk::DecodePng("GIF89a not a png at all").isNull());
    // The 16 bytes are the 8-byte signature, a chunk length of 13 and the IHDR tag, with none of
    // the header data after it.
    EXPECT_TRUE(tk::DecodePng(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)).isNull()); // truncated
}

TEST(Png, TheWindowsPicturesAreEmbedded) {
    const struct {
        const char* name;
        int w, h;
    } pictures[] = {{"logo.png", 20, 20},         {"icon_user.png", 24, 24},     {"icon_lock.png", 24, 24},
                    {"icon_mail.png", 24, 24},    {"entry_row.png", 230, 40},    {"button_frame.png", 230, 32},
                    {"back.png", 23, 18},         {"back_hover.png", 23, 18},    {"notice_strip.png", 380, 24},
                    {"connecting.png", 400, 300}, {"banner_400.png", 400, 120}, {"banner_950.png", 950, 120}};
    for (const auto& p : pictures) {
        const QImage img = tk::Picture(QString::fromUtf8(p.name));
        ASSERT_FALSE(img.isNull()) << p.name;
        EXPECT_EQ(img.size(), QSize(p.w, p.h)) << p.name;
    }
    // An unknown name gives a null image rather than a failure.
    EXPECT_TRUE(tk::Picture("no-such-picture.png").isNull());
}

TEST(Messages, TheHookRecordsInsteadOfShowing) {
    // While the recorder exists, ShowMessage records each message instead of opening a box.
    tk::MessageRecorder rec;
    QWidget owner;
    owner.setObjectName("主窗口");
    tk::ShowMessage({tk::Gbk("你好"), tk::MessageIcon::Warning, {}});
    tk::ShowMessage({tk::Gbk("与服务器断开连接！"), tk::MessageIcon::Error, tk::Gbk("警告")}, &owner);
    ASSERT_EQ(rec.count(), 2u);
    // A message sent with an empty caption is recorded with the caption "信息：" in GBK.
    EXPECT_EQ(rec.shown()[0].caption, tk::Gbk("信息："));
    EXPECT_EQ(rec.shown()[0].icon, tk::MessageIcon::Warning);
    // With no owner the recorded name is empty; with one it is the owner's objectName.
    EXPECT_TRUE(rec.shown()[0].ownerName.isEmpty());
    EXPECT_EQ(rec.shown()[1].text, tk::Gbk("与服务器断开连接！"));
    EXPECT_EQ(rec.shown()[1].caption, tk::Gbk("警告"));
    EXPECT_EQ(rec.shown()[1].ownerName, QString::fromUtf8("主窗口"));
}

TEST(SaveDialog, AnswersFromTheQueue) {
    tk::SaveFileAnswers answers;
    answers.push("/tmp/a.txt");
    EXPECT_EQ(tk::AskSaveFileName(nullptr, "x", "y", "z"), "/tmp/a.txt");
    // An empty queue answers with an empty name, which callers treat as a cancelled dialog; both
    // calls still count as asked.
    EXPECT_EQ(tk::AskSaveFileName(nullptr, "x", "y", "z"), ""); // nothing queued: cancelled
    EXPECT_EQ(answers.asked(), 2);
}

// The real dialog, not the hook: choosing an existing file replaces it without a question.
TEST(SaveDialog, ExistingFileIsChosenWithoutAQuestion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("products.txt");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    QFileDialog* dialog = tk::BuildSaveDialog(nullptr, "save", dir.path(), QString::fromUtf8("TXT文档 (*.txt)"));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(existing);
    bool asked = false;
    // exec() blocks in its own event loop, so accept is sent from a timer once the dialog is up.
    // The dialog is the timer's context, so the call goes to it and to nothing else.
    QTimer::singleShot(100, dialog, [dialog] { QMetaObject::invokeMethod(dialog, "accept"); });
    // A question would be a modal box over the dialog: note it and answer it, so the test ends either way.
    QTimer::singleShot(1500, [&asked] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                asked = true;
                box->done(QMessageBox::Yes);
            }
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_FALSE(asked);
    EXPECT_EQ(dialog->selectedFiles().value(0), existing);
    delete dialog;
}

TEST(Kit, PlacedControlsCarryTheirMemberNames) {
    QWidget parent;
    tk::EditBox* 编辑框_登录账号 = nullptr;
    // The macro names the control after the variable token itself, here Chinese text, and places
    // it on the parent at the given geometry; findChild below depends on that name.
    TK_PLACE(编辑框_登录账号, tk::EditBox, &parent, 45, 5, 160, 30);
    EXPECT_EQ(编辑框_登录账号->objectName(), QString::fromUtf8("编辑框_登录账号"));
    EXPECT_EQ(编辑框_登录账号->geometry(), QRect(45, 5, 160, 30));
    EXPECT_EQ(parent.findChild<QWidget*>(QString::fromUtf8("编辑框_登录账号")), 编辑框_登录账号);
}

TEST(Kit, EditBoxLimitsCharactersAndSpeaksGbk) {
    tk::EditBox box;
    box.setLimit(5);
    // The limit counts typed characters: of eight keys only the first five stay.
    QTest::keyClicks(&box, "abcdefgh");
    EXPECT_EQ(box.text(), "abcde");
    box.clear();
    box.setLimit(3);
    // setText is cut to the limit as well. Three characters become six GBK bytes, so the limit
    // counts characters, not bytes.
    box.setText(QString::fromUtf8("青禾淘客"));
    EXPECT_EQ(box.gbkText(), tk::Gbk("青禾淘")); // characters, not bytes
    box.setMasked(true);
    EXPECT_EQ(box.echoMode(), QLineEdit::Password);
    box.setLimit(0);
    // A limit of 0 means no limit and restores QLineEdit's default maximum length of 32767.
    EXPECT_EQ(box.maxLength(), 32767);
}

TEST(Kit, HyperlinkActsOnButtonDown) {
    tk::HyperlinkLabel link;
    link.resize(60, 20);
    int downs = 0;
    QObject::connect(&link, &tk::HyperlinkLabel::leftButtonDown, [&] { ++downs; });
    // The signal fires on the press itself, before any release; a right-button press does not fire
    // it.
    QTest::mousePress(&link, Qt::LeftButton);
    EXPECT_EQ(downs, 1);
    QTest::mouseRelease(&link, Qt::LeftButton);
    QTest::mousePress(&link, Qt::RightButton);
    EXPECT_EQ(downs, 1);
}

TEST(Kit, OwnerDrawnButtonHintAndSelection) {
    tk::OwnerDrawnButton b;
    b.setText("登     录");
    // The second text becomes the button's tool tip.
    b.setSecondText("登录账户");
    EXPECT_EQ(b.toolTip(), "登录账户");
    EXPECT_FALSE(b.isSelected());
    b.setSelected(true);
    EXPECT_TRUE(b.isSelected());
}

TEST(Kit, TimerPeriodZeroStops) {
    QTimer t;
    // A positive period starts the timer with that interval; 0 stops it.
    tk::SetTimerPeriod(t, 20);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.interval(), 20);
    tk::SetTimerPeriod(t, 0);
    EXPECT_FALSE(t.isActive());
}

TEST(Kit, ShapeBoxPartsMatchTheWholePicture) {
    // A repaint of a part (the progress line over the title area) copies that part of the whole picture.
    tk::ShapeBox box;
    box.resize(120, 60);
    box.setColors(QColor(200, 30, 30), QColor(20, 40, 220));
    QImage mark(10, 10, QImage::Format_ARGB32_Premultiplied);
    mark.fill(QColor(0, 255, 0, 128));
    box.setPicture(mark);
    // Converting to RGB32 drops alpha, so parts and whole compare on colour alone.
    const QImage whole = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(whole.pixel(5, 5), whole.pixel(50, 5));   // the picture over the colours
    EXPECT_NE(whole.pixel(50, 2), whole.pixel(50, 57)); // the colours run from top to bottom
    // The parts include the whole widget, a bottom-right corner and a one-pixel column; each must
    // equal the same rectangle cut from the full grab.
    for (const QRect part : {QRect(3, 4, 40, 30), QRect(0, 0, 120, 60), QRect(100, 50, 20, 10), QRect(7, 0, 1, 60)})
        EXPECT_EQ(box.grab(part).toImage().convertToFormat(QImage::Format_RGB32), whole.copy(part)) << part.x();
    box.setColors(QColor(10, 10, 10), QColor(10, 10, 10));
    // The pixel is outside the 10x10 picture, so it shows the colours alone; the box must paint
    // from the new colours, not from what it drew before.
    EXPECT_EQ(box.grab().toImage().pixel(60, 30), qRgb(10, 10, 10)); // new colours, not the old picture
}

TEST(Kit, PictureOverItsGroundHidesWhatIsBeneath) {
    // The notice strip's clear corners show the window's ground; drawn over it once, the strip is opaque and
    // its repaints no longer reach the page beneath.
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(2, 0, qRgba(255, 0, 0, 128));
    tk::PictureBox box;
    box.resize(3, 1);
    // The picture is drawn over the ground colour once, which makes the box opaque and lets it set
    // WA_OpaquePaintEvent.
    box.setPictureOver(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), QColor(0, 0, 200));
    EXPECT_TRUE(box.testAttribute(Qt::WA_OpaquePaintEvent));
    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 200));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(255, 0, 0));
    // Red at alpha 128 over blue 200 gives red near 255*128/255 = 128 and blue near 200*127/255 =
    // 100.
    EXPECT_NEAR(qRed(shown.pixel(2, 0)), 128, 2);
    EXPECT_NEAR(qBlue(shown.pixel(2, 0)), 100, 2);
}

TEST(Workers, JobsThatWaitForEachOtherAllRun) {
    // Jobs blocked on a slow server must not hold up the next ones: each wave's jobs only end once all of
    // them have started. The second wave finds the first one's workers waiting, and needs more.
    std::mutex m;
    std::condition_variable changed;
    for (int wave : {4, 6}) {
        int started = 0, ended = 0;
        for (int j = 0; j < wave; ++j)
            tk::RunOnWorker([&, wave] {
                std::unique_lock<std::mutex> lock(m);
                ++started;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == wave; });
                ++ended;
                changed.notify_all();
            });
        std::unique_lock<std::mutex> lock(m);
        // The test waits for every job of the wave to end before the next wave reuses the names
        // started and ended.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ended == wave; }))
            << "wave of " << wave << ": " << started << " started";
        EXPECT_EQ(started, wave);
    }
}

} // namespace
