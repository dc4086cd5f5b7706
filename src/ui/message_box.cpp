#include "ui/message_box.h"

#include "text/encoding.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <utility>

namespace tk {

namespace {
MessageHook g_messageHook;
ChoiceHook g_choiceHook;
SaveFileHook g_saveHook;

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

QString FilterExtension(const QString& nameFilter) {
    const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = nameFilter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return {};
    const QString first = nameFilter.mid(open + 1, close - open - 1).section(QLatin1Char(' '), 0, 0);
    if (!first.startsWith(QLatin1String("*."))) return {};
    const QString extension = first.mid(2);
    // "*.*" and the like name no one extension.
    if (extension.isEmpty() || extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?'))) return {};
    return extension;
}

void ShowMessage(const Message& message, QWidget* owner) {
    ShownMessage shown{message.text, message.caption.empty() ? Gbk(kDefaultCaptionUtf8) : message.caption,
                       message.icon, owner ? owner->objectName() : QString()};
    if (g_messageHook) {
        g_messageHook(shown);
        return;
    }
    // The owner may go while the box waits (and takes the box with it).
    QPointer<QMessageBox> box = BuildMessageBox(message, owner);
    box->exec();
    delete box.data();
}

QMessageBox* BuildMessageBox(const Message& message, QWidget* owner) {
    const std::string caption = message.caption.empty() ? Gbk(kDefaultCaptionUtf8) : message.caption;
    auto* box = new QMessageBox(BoxIcon(message.icon), FromGbk(caption), FromGbk(message.text), QMessageBox::Ok,
                                owner);
    // Task-modal: no other window of the client takes input until the box is answered.
    box->setWindowModality(Qt::ApplicationModal);
    // The button as a Chinese system labels it, whatever translations are installed.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setText(QString::fromUtf8("确定"));
    return box;
}

void SetMessageHook(MessageHook hook) { g_messageHook = std::move(hook); }

int AskChoice(const Message& message, const QStringList& buttons, int escapeIndex, QWidget* owner) {
    const ShownMessage shown{message.text, message.caption.empty() ? Gbk(kDefaultCaptionUtf8) : message.caption,
                             message.icon, owner ? owner->objectName() : QString()};
    if (g_choiceHook) {
        const int answer = g_choiceHook(shown, buttons);
        return answer >= 0 && answer < buttons.size() ? answer : escapeIndex;
    }
    QPointer<QMessageBox> box = BuildChoiceBox(message, buttons, escapeIndex, owner);
    box->exec();
    int answer = escapeIndex;
    if (box) {
        // The buttons' texts differ from one another; the box keeps its own order of them.
        if (QAbstractButton* clicked = box->clickedButton()) {
            const qsizetype chosen = buttons.indexOf(clicked->text());
            if (chosen >= 0) answer = static_cast<int>(chosen);
        }
        delete box.data();
    }
    return answer;
}

QMessageBox* BuildChoiceBox(const Message& message, const QStringList& buttons, int escapeIndex, QWidget* owner) {
    QMessageBox* box = BuildMessageBox(message, owner);
    box->setStandardButtons(QMessageBox::NoButton);
    QList<QPushButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        made << box->addButton(buttons[i], i == escapeIndex ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (!made.isEmpty()) box->setDefaultButton(made.front());
    if (escapeIndex >= 0 && escapeIndex < made.size()) box->setEscapeButton(made[escapeIndex]);
    return box;
}

void SetChoiceHook(ChoiceHook hook) { g_choiceHook = std::move(hook); }

ChoiceAnswers::ChoiceAnswers() {
    SetChoiceHook([this](const ShownMessage& m, const QStringList& buttons) {
        m_asked.push_back(m);
        m_buttons = buttons;
        if (m_look) m_look();
        if (m_next.empty()) return -1;
        const int answer = m_next.front();
        m_next.pop_front();
        return answer;
    });
}

ChoiceAnswers::~ChoiceAnswers() { SetChoiceHook({}); }

MessageRecorder::MessageRecorder() {
    SetMessageHook([this](const ShownMessage& m) { m_shown.push_back(m); });
}

MessageRecorder::~MessageRecorder() { SetMessageHook({}); }

std::string MessageRecorder::lastUtf8() const { return GbkToUtf8(last().text); }

namespace {
// Opened with an empty default extension: a name typed without one takes the extension of the filter chosen
// when the user confirms, as the platform's own save dialog does.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        setDefaultSuffix(FilterExtension(selectedNameFilter()));
        QFileDialog::accept();
    }
};
} // namespace

QFileDialog* BuildSaveDialog(QWidget* owner, const QString& caption, const QString& suggestedName,
                             const QString& filter) {
    auto* dialog = new SaveDialog(owner, caption, suggestedName, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // An existing file is replaced without a question; the write itself goes through a temporary file.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setDefaultSuffix(QString());
    // Picking another format changes the ending of the name in the box with it ("x.txt" becomes "x.csv"): Qt's
    // own dialog does that, but on "所有文件(*.*)" it writes the pattern's "*" in as the ending, and a file named
    // "x.*" would be saved. The name keeps the ending it had. (Only Qt's own dialog has the box.)
    auto previous = std::make_shared<QString>(FilterExtension(dialog->selectedNameFilter()));
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, previous](const QString& chosen) {
        const QString before = std::exchange(*previous, FilterExtension(chosen));
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!box || before.isEmpty()) return;
        QString name = box->text();
        const QString ending = QFileInfo(name).suffix();
        if (!ending.contains(QLatin1Char('*')) && !ending.contains(QLatin1Char('?'))) return;
        name.chop(ending.size());
        box->setText(name + before);
    });
    return dialog;
}

QString AskSaveFileName(QWidget* owner, const QString& caption, const QString& suggestedName,
                        const QString& filter) {
    if (g_saveHook) return g_saveHook(caption, suggestedName);
    // The owner may go while the dialog waits (and takes the dialog with it).
    QPointer<QFileDialog> dialog = BuildSaveDialog(owner, caption, suggestedName, filter);
    QString path;
    if (dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    delete dialog.data();
    return path;
}

void SetSaveFileHook(SaveFileHook hook) { g_saveHook = std::move(hook); }

SaveFileAnswers::SaveFileAnswers() {
    SetSaveFileHook([this](const QString&, const QString&) {
        ++m_asked;
        if (m_next.empty()) return QString();
        QString next = m_next.front();
        m_next.pop_front();
        return next;
    });
}

SaveFileAnswers::~SaveFileAnswers() { SetSaveFileHook({}); }

} // namespace tk
