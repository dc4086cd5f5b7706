#pragma once
// Keys the users of any form expect: Enter submits the panel being typed in, Tab walks its rows in order.
#include <initializer_list>

class QAbstractButton;
class QWidget;

namespace tk {

// Enter (either key) in any edit box of panel presses button, as a click would, while the button is enabled.
void SubmitOnEnter(QWidget* panel, QAbstractButton* button);

// Tab goes from each widget to the next, in the order given.
void ChainTabOrder(std::initializer_list<QWidget*> widgets);

} // namespace tk
