#pragma once
class QCoreApplication;

namespace tk {

// Puts Qt's own texts (file dialog, standard buttons, context menus of edit boxes) into Chinese: the system's
// Chinese locale when it has one, zh_CN otherwise, since every text of the client is Chinese. True when a
// translation was installed.
bool LoadQtTranslations(QCoreApplication& app);

} // namespace tk
