// The real save dialog (not the hook): the extension of the chosen filter goes onto a name typed without one,
// and Qt's own texts read in Chinese.
#include "collect/export.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Types name into the dialog's own name box (a null name keeps the one suggested), picks the filter in its own
// list as a user would, confirms.
QString SaveThroughTheDialog(const QString& folder, int filterIndex, const QString& typed) {
    QFileDialog* dialog = tk::BuildSaveDialog(nullptr, U("保存文件"), folder, tk::QtFileFilter(U(tk::kExportDialogFilter)));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    QString chosen;
    QTimer::singleShot(50, dialog, [&] {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!types || !name) return dialog->reject();
        types->setCurrentIndex(filterIndex);
        emit types->activated(filterIndex);
        emit types->textActivated(types->currentText());
        if (!typed.isNull()) {
            name->clear();
            QTest::keyClicks(name, typed);
        }
        QTest::keyClick(name, Qt::Key_Return);
    });
    if (dialog->exec() == QDialog::Accepted) chosen = dialog->selectedFiles().value(0);
    delete dialog;
    return chosen;
}

TEST(SaveDialog, ANameWithoutEndingTakesTheChosenFiltersExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int filter;
        const char* typed;
        const char* saved;
    } cases[] = {
        {0, "products", "products.txt"},
        {1, "products", "products.csv"},
        {2, "products", "products.xlsx"},
        {3, "products", "products"},          // 所有文件(*.*) names no extension
        {0, "products.xlsx", "products.xlsx"}, // a typed ending stays
        {1, "a.b.txt", "a.b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(SaveThroughTheDialog(dir.path(), c.filter, U(c.typed)), dir.filePath(U(c.saved)));
    }
}

// The suggested name ends in .txt: picking another format changes its ending with it, and 所有文件(*.*) leaves
// it as it was (Qt alone would make it "女装_20261213.*").
TEST(SaveDialog, TheSuggestedNameFollowsTheChosenFilter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString suggested = dir.filePath(U("女装_20261213.txt"));
    const char* saved[] = {"女装_20261213.txt", "女装_20261213.csv", "女装_20261213.xlsx", "女装_20261213.txt"};
    for (int filter = 0; filter < 4; ++filter)
        EXPECT_EQ(SaveThroughTheDialog(suggested, filter, QString()).toStdString(),
                  dir.filePath(U(saved[filter])).toStdString());
}

TEST(SaveDialog, OpensWithAnEmptyDefaultExtensionAndOffersTheFormatsTxtFirst) {
    QFileDialog* dialog = tk::BuildSaveDialog(nullptr, U("保存文件"), QString(), tk::QtFileFilter(U(tk::kExportDialogFilter)));
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    EXPECT_EQ(dialog->nameFilters(), QStringList({U("TXT文档(*.txt)"), U("CSV文件(Excel)(*.csv)"),
                                                  U("Excel工作簿(*.xlsx)"), U("所有文件(*.*)")}));
    EXPECT_EQ(dialog->selectedNameFilter(), U("TXT文档(*.txt)"));
    delete dialog;
    EXPECT_EQ(tk::FilterExtension(U("CSV文件(Excel)(*.csv)")), "csv");
    EXPECT_EQ(tk::FilterExtension(U("所有文件(*.*)")), "");
    EXPECT_EQ(tk::FilterExtension(U("表格 (*.csv *.tsv)")), "csv");
}

TEST(Translations, QtsOwnTextsReadInChinese) {
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), U("取消"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), U("保存"));
    QFileDialog* dialog = tk::BuildSaveDialog(nullptr, U("保存文件"), QString(), tk::QtFileFilter(U(tk::kSaveDialogFilter)));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
    EXPECT_TRUE(lookIn->text().contains(U("查找")) || lookIn->text().contains(U("范围"))) << lookIn->text().toStdString();
    delete dialog;
}

} // namespace
