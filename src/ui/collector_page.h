#pragma once
#include "app/app_state.h"
#include "collect/export.h"
#include "collect/json_document.h"
#include "ui/product_list.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <array>
#include <memory>

namespace tk {

class CollectorExtras;
class MainWindow;
class OpenApiCollector;
class PictureActions;
class PostActions;

// Page 1 of the main window: the search conditions, the product list, the export, and the list's menu.
class CollectorPage {
public:
    // progress is the title area's progress line, which a run writes from either page.
    CollectorPage(MainWindow& window, AppState& app, QWidget* page, TransparentLabel* progress);
    ~CollectorPage();
    // The list's menu; made after the window's own menu.
    void buildListMenu();

    // 按钮_采集: starts a run when none goes, stops the one that goes.
    void StartCollection();
    void CollectProducts();
    // Ends a run at once, giving up the page in flight; the rows stay and the stop message reports them.
    void stopCollection();
    void clearProducts();
    void SaveProducts();
    // The save dialog and the write; true when the file was written. A save before leaving may write while a run
    // waits (the run has been told to stop and adds no row before the leaving handler returns).
    bool ExportProducts(bool whileLeaving = false);
    // The save dialog (in the folder last saved to) and the write of these rows, then its message: the
    // collector's save and the product library's export. The path written, empty when none was.
    QString exportRecords(const std::vector<ProductRecord>& rows, bool collecting, const ExportChoice& choice);
    void popUpListMenu();
    // 按钮_更多: the list's menu under the button.
    void popUpMoreMenu();
    // The window is going: a run in progress gives its page up; the conditions are remembered.
    void windowGoing();

    // Rows that arrived after the last export (0 when all were saved or the list is empty).
    int unsavedCount() const;
    // Asks before the rows that were not saved are left: true when the caller may go on (saved, or not wanted).
    bool mayLeave();
    // The name the save dialog suggests: the keyword (or 商品) and the date, characters no file name holds left out.
    QString suggestedFileName(const QDate& day) const;
    // Writes and reads the keyword, the page range, the conditions and the save ticks (the user's config folder).
    void rememberChoices() const;
    void restoreChoices();
    bool collecting() const { return m_collecting; }
    int collectedCount() const { return m_collectedCount; }
    ProductListModel* products() const { return 商品列表框->products(); }
    ExportChoice exportChoice() const;
    JsonDocument& document() { return m_document; }
    CollectorExtras* extras() const { return m_extras; }
    OpenApiCollector* openApi() const { return m_openApi; }
    PostActions* posts() const { return m_posts; }
    PictureActions* pictures() const { return m_pictures; }

    QGroupBox* 分组框1 = nullptr;
    QRadioButton* 单选框1 = nullptr;
    QRadioButton* 单选框2 = nullptr;
    QLabel* 标签17 = nullptr;
    EditBox* 编辑框3 = nullptr;
    QLabel* 标签18 = nullptr;
    EditBox* 编辑框4 = nullptr;
    QLabel* 标签23 = nullptr;
    QLabel* 标签19 = nullptr;
    EditBox* 编辑框5 = nullptr;
    QLabel* 标签22 = nullptr;
    EditBox* 编辑框6 = nullptr;
    QLabel* 标签25 = nullptr;
    QLabel* 标签20 = nullptr;
    EditBox* 编辑框7 = nullptr;
    QLabel* 标签24 = nullptr;
    EditBox* 编辑框8 = nullptr;
    QLabel* 标签26 = nullptr;
    QLabel* 标签21 = nullptr;
    EditBox* 编辑框9 = nullptr;
    QLabel* 标签27 = nullptr;
    EditBox* 编辑框10 = nullptr;
    QLabel* 标签28 = nullptr;
    QGroupBox* 分组框2 = nullptr;
    QCheckBox* 选择框1 = nullptr;
    PictureBox* 图片框_采集 = nullptr;
    OwnerDrawnButton* 按钮_采集 = nullptr;
    OwnerDrawnButton* 按钮_更多 = nullptr; // opens 采集菜单
    QGroupBox* 分组框4 = nullptr;
    QCheckBox* 选择框2 = nullptr;
    QCheckBox* 选择框3 = nullptr;
    QCheckBox* 选择框4 = nullptr;
    QCheckBox* 选择框5 = nullptr;
    QCheckBox* 选择框6 = nullptr;
    QCheckBox* 选择框7 = nullptr;
    QCheckBox* 选择框8 = nullptr;
    QCheckBox* 选择框9 = nullptr;
    QCheckBox* 选择框10 = nullptr;
    PictureBox* 图片框_保存 = nullptr;
    OwnerDrawnButton* 按钮_保存 = nullptr;
    ProductListView* 商品列表框 = nullptr;

    PopupMenu* 采集菜单 = nullptr;
    QAction* 停止采集 = nullptr;

private:
    struct Run;
    class ListSink;

    void showProgress();
    void showProgressSoon();
    SearchConditions conditions() const;
    EditBox* boxOf(ConditionBox box) const;
    void setRunning(bool running);

    MainWindow& m_window;
    AppState& m_app;
    TransparentLabel* m_progress;
    // What a run changes reaches the line at most every quarter of a second, the latest state each time; the
    // line's own texts (a stop, the source's word) show at once.
    Pace m_progressPace;
    // The client's one JSON document: only the collector reads search answers, and there is one main window.
    JsonDocument m_document;
    bool m_collecting = false;
    int m_collectedCount = 0;
    bool m_unsaved = false; // a row arrived after the last export
    bool m_remembersOnGoing = true;
    std::shared_ptr<Run> m_run; // while a collection runs
    std::array<QCheckBox*, 9> m_exportBoxes{};
    CollectorExtras* m_extras = nullptr;
    OpenApiCollector* m_openApi = nullptr; // the second search source: its line, sort box, settings and runs
    PostActions* m_posts = nullptr;        // the promotion texts of the selected products
    PictureActions* m_pictures = nullptr;  // thumbnails, the preview, 下载图片 and 导出图片
};

} // namespace tk
