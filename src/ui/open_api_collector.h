#pragma once
#include "collect/collection.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace tk {

// The open platform on the collector tab: the active source and the sort shown where the tab has room (a line
// above the list, a sort box beside 包邮商品), the settings dialog, and the source a run uses.
class OpenApiCollector : public QObject {
    Q_OBJECT
public:
    OpenApiCollector(QWidget* page, QGroupBox* extras, std::string apiUrl, QWidget* window);

    // Rereads the stored settings into the line and the sort box.
    void refresh();
    // "开放平台设置" of 采集菜单.
    void openSettings();
    bool active() const { return m_active; }

    // The source of a run: null for the web search. For the open platform without complete settings, false
    // after telling the user. onExchange runs before each exchange (the window's progress).
    bool sourceForRun(const SearchConditions& conditions, std::function<void()> onExchange,
                      std::shared_ptr<SearchSource>& source);

    QLabel* 标签_采集来源 = nullptr;
    QComboBox* 组合框_排序 = nullptr;

private:
    void sortChosen();

    std::string m_apiUrl;
    QWidget* m_window;
    bool m_active = false;
};

inline constexpr const char* kOpenApiIncomplete = "开放平台设置不完整：";

} // namespace tk
