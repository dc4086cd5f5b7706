/*
 * Gives forms keyboard behaviour. `SubmitOnEnter` installs one shared event filter on every line
 * edit already inside a panel, turning an unmodified Return or Enter into a click on the panel's
 * button. `ChainTabOrder` links widgets into a Tab sequence. Edit boxes added to the panel later
 * get no filter.
 */
#include "ui/keyboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace tk {

namespace {
class EnterSubmits : public QObject {
public:
    EnterSubmits(QObject* parent, QAbstractButton* button) : QObject(parent), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Keypad Enter carries `KeypadModifier`, which is masked off here; any other modifier,
        // such as Shift+Enter, lets the key through untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // A busy panel disables its button: a second Enter does not start a second request.
        if (!m_button || !m_button->isEnabled()) return true;
        m_button->click();
        return true;
    }

private:
    // The `QPointer` turns null if the button is destroyed, and the filter then swallows Enter
    // without clicking.
    QPointer<QAbstractButton> m_button;
};
} // namespace

void SubmitOnEnter(QWidget* panel, QAbstractButton* button) {
    // The filter is parented to the panel, so it is deleted together with the panel.
    auto* filter = new EnterSubmits(panel, button);
    for (QLineEdit* box : panel->findChildren<QLineEdit*>()) box->installEventFilter(filter);
}

void ChainTabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace tk
