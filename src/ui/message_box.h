#pragma once
// Every message the windows show goes through here, so that tests can see them without a modal box.
#include "app/message.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QMessageBox;
class QFileDialog;

namespace tk {

inline constexpr const char* kDefaultCaptionUtf8 = "信息：";

// What a box showed (texts GBK as the domain code gave them; the caption with the default filled in).
struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    QString ownerName; // objectName of the owner window; empty when there is none
};

// A task-modal box: the other windows of the client take no input until it is answered.
void ShowMessage(const Message& message, QWidget* owner = nullptr);

// The box ShowMessage shows, not yet shown (the screenshots use it too).
QMessageBox* BuildMessageBox(const Message& message, QWidget* owner);

// Test hook: while set, ShowMessage hands the message to the hook and returns at once.
using MessageHook = std::function<void(const ShownMessage&)>;
void SetMessageHook(MessageHook hook);

// Records every message while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<ShownMessage>& shown() const { return m_shown; }
    size_t count() const { return m_shown.size(); }
    ShownMessage last() const { return m_shown.empty() ? ShownMessage{} : m_shown.back(); }
    std::string lastUtf8() const; // text of the last message in UTF-8, for readable test failures
    void clear() { m_shown.clear(); }

private:
    std::vector<ShownMessage> m_shown;
};

// A question with buttons of its own (texts in the order shown). Returns the index of the button chosen; a box
// closed without a choice (Esc, the window's close) answers escapeIndex.
int AskChoice(const Message& message, const QStringList& buttons, int escapeIndex, QWidget* owner = nullptr);

// The box AskChoice shows, not yet shown.
QMessageBox* BuildChoiceBox(const Message& message, const QStringList& buttons, int escapeIndex, QWidget* owner);

// Test hook: while set, AskChoice hands the question to the hook and returns its answer.
using ChoiceHook = std::function<int(const ShownMessage&, const QStringList& buttons)>;
void SetChoiceHook(ChoiceHook hook);

// Answers the questions from a queue (empty queue = closed without a choice) while it lives, and records them.
class ChoiceAnswers {
public:
    ChoiceAnswers();
    ~ChoiceAnswers();
    ChoiceAnswers(const ChoiceAnswers&) = delete;
    ChoiceAnswers& operator=(const ChoiceAnswers&) = delete;
    void push(int answer) { m_next.push_back(answer); }
    // Runs when the question is asked, before the answer is given (a test looks at the windows then).
    void onAsked(std::function<void()> look) { m_look = std::move(look); }
    const std::vector<ShownMessage>& asked() const { return m_asked; }
    const QStringList& lastButtons() const { return m_buttons; }

private:
    std::deque<int> m_next;
    std::vector<ShownMessage> m_asked;
    QStringList m_buttons;
    std::function<void()> m_look;
};

// The save-file dialog. Returns the chosen path, or an empty text when the user cancelled.
QString AskSaveFileName(QWidget* owner, const QString& caption, const QString& suggestedName,
                        const QString& filter);

// The dialog AskSaveFileName shows, not yet shown (tests and the screenshots look at it).
QFileDialog* BuildSaveDialog(QWidget* owner, const QString& caption, const QString& suggestedName,
                             const QString& filter);

// The extension a name filter such as "TXT文档(*.txt) (*.txt)" stands for ("txt"); empty for "*.*".
QString FilterExtension(const QString& nameFilter);

// Test hook: while set, AskSaveFileName returns the next answer without showing a dialog.
using SaveFileHook = std::function<QString(const QString& caption, const QString& suggestedName)>;
void SetSaveFileHook(SaveFileHook hook);

// Answers the save dialog from a queue (empty queue = cancelled) while it lives.
class SaveFileAnswers {
public:
    SaveFileAnswers();
    ~SaveFileAnswers();
    SaveFileAnswers(const SaveFileAnswers&) = delete;
    SaveFileAnswers& operator=(const SaveFileAnswers&) = delete;
    void push(const QString& path) { m_next.push_back(path); }
    int asked() const { return m_asked; }

private:
    std::deque<QString> m_next;
    int m_asked = 0;
};

} // namespace tk
