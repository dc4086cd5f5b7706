/*
 * Shows which source the collector uses and lets the user pick the open platform's sort, reading
 * both back from the settings store on every refresh. The constructor places a line above the list
 * and a sort box inside the extra conditions, then refreshes. Choosing a sort writes it to the
 * store and refreshes again. Before each run, sourceForRun refreshes once more, so a run follows
 * whatever the store holds at that moment, and it builds an open-platform source only when the
 * settings are active and complete.
 */
#include "ui/open_api_collector.h"

#include "collect/open_api_settings.h"
#include "text/encoding.h"
#include "ui/message_box.h"
#include "ui/open_api_settings_dialog.h"
#include "ui/widgets.h"

namespace tk {

OpenApiCollector::OpenApiCollector(QWidget* page, QGroupBox* extras, std::string apiUrl, QWidget* window)
    : QObject(window), m_apiUrl(std::move(apiUrl)), m_window(window) {
    // Above the list, where the tab has an empty strip; no control of the tab moves.
    标签_采集来源 = new QLabel(page);
    标签_采集来源->setObjectName(QStringLiteral("标签_采集来源"));
    标签_采集来源->setGeometry(255, 0, 685, 18);
    标签_采集来源->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    标签_采集来源->setFont(UiFont(11));
    标签_采集来源->setStyleSheet(QStringLiteral("color: #5f6b76;"));
    // Beside 包邮商品, inside the extra conditions, so that it is disabled with them during a run.
    组合框_排序 = new QComboBox(extras);
    组合框_排序->setObjectName(QStringLiteral("组合框_排序"));
    组合框_排序->setGeometry(105, 24, 125, 24);
    组合框_排序->setFont(UiFont(11));
    for (const auto& choice : kOpenApiSorts) 组合框_排序->addItem(U(choice.label), QString::fromUtf8(choice.value));
    组合框_排序->setToolTip(U("开放平台的排序方式"));
    refresh();
    connect(组合框_排序, &QComboBox::activated, this, [this] { sortChosen(); });
}

void OpenApiCollector::refresh() {
    const OpenApiUserSettings s = OpenApiStore().load();
    m_active = s.active;
    // The blocker keeps the index set from the store from raising the box's change signals while
    // the settings are reread.
    const QSignalBlocker quiet(组合框_排序);
    // A stored sort the box does not list makes findData return -1; std::max turns that into the
    // first entry.
    组合框_排序->setCurrentIndex(std::max(0, 组合框_排序->findData(QString::fromStdString(s.sort))));
    组合框_排序->setVisible(m_active); // the web search has no sort of its own
    标签_采集来源->setText(m_active ? U("采集来源：开放平台  ·  排序：") + U(OpenApiSortLabel(s.sort))
                                   : U("采集来源：网页搜索"));
}

void OpenApiCollector::sortChosen() {
    OpenApiSettingsStore store = OpenApiStore();
    OpenApiUserSettings s = store.load();
    s.sort = 组合框_排序->currentData().toString().toStdString();
    store.save(s, {});
    refresh();
}

void OpenApiCollector::openSettings() {
    RunOpenApiSettingsDialog(m_apiUrl, m_window);
    refresh();
}

bool OpenApiCollector::sourceForRun(const SearchConditions& conditions, std::function<void()> onExchange,
                                    std::shared_ptr<SearchSource>& source) {
    // Cleared first, so a refusal or the web search leaves the caller's source null.
    source.reset();
    refresh();
    // Web search: the run goes on (true) with no source.
    if (!m_active) return true;
    std::string problem;
    const std::optional<OpenApiConfig> config = OpenApiStore().config(m_apiUrl, &problem);
    if (!config) {
        ShowMessage({Utf8ToGbk(kOpenApiIncomplete + problem), MessageIcon::Warning, {}}, m_window);
        return false;
    }
    source = std::make_shared<OpenApiSource>(*config, conditions,
                                             [onExchange](const std::string& url, const std::string& form) {
                                                 if (onExchange) onExchange();
                                                 return PostOpenApiPumping(url, form);
                                             });
    return true;
}

} // namespace tk
