#pragma once
// Page 2 of the main window, 商品库: the product library's search (words, the collector's conditions, Tmall,
// coupon still valid, seen since a day, favourites), its list in the collector's own list view and columns,
// the count, the collector's exports of what the filter finds or what is selected, the favourites' star, a
// selected product's history (chart and observations), and 清理. The page also owns the library the runs
// write into, and its switch "采集时存入商品库".
#include "library/product_library.h"
#include "ui/product_list.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tk {

class HistoryChart;
class MainWindow;
class PictureActions;
class PostActions;

class LibraryPage {
public:
    // progress is the title area's line, where the promotion texts' batch reports.
    LibraryPage(MainWindow& window, QWidget* page, QLabel* progress, std::string apiUrl);
    ~LibraryPage();

    ProductLibrary& store() { return *m_store; }
    // The hook a collector run hands its pages to; empty when the library does not keep runs (switched off, or
    // the file refused). afterPage hears whether each page was kept and what the library has to say, once.
    PageKeeper keeperForRun(int source, const SearchConditions& conditions,
                            std::function<void(bool kept, const QString& notice)> afterPage);
    bool keepsRuns() const;

    // The page is shown: the library's word about its file (once), then the search.
    void shown();
    // 查询: the first rows of what the filter finds, and the count.
    void search();
    // The list reached its end: the next rows.
    void loadMore();
    LibraryFilter filter() const;
    void showHistory(int row);
    void toggleFavourite(int row);
    // 清理: the count first, then the question, then the removal.
    void prune();
    // 导出商品: the selected rows, or everything the filter finds when none is selected.
    void exportProducts();
    // The products the filter finds; -1 while they are being counted.
    int64_t matching() const { return m_matching; }
    ProductListModel* products() const { return 商品库列表框->products(); }
    PictureActions* pictures() const { return m_pictures; }

    QGroupBox* 分组框_筛选 = nullptr;
    EditBox* 编辑框_商品库关键词 = nullptr;
    EditBox* 编辑框_最低价 = nullptr;
    EditBox* 编辑框_最高价 = nullptr;
    EditBox* 编辑框_最低佣金比例 = nullptr;
    EditBox* 编辑框_最低月销量 = nullptr;
    QCheckBox* 选择框_只看天猫 = nullptr;
    QCheckBox* 选择框_券有效 = nullptr;
    QCheckBox* 选择框_出现日期 = nullptr;
    QDateEdit* 日期框_出现日期 = nullptr;
    QCheckBox* 选择框_只看选品库 = nullptr;
    PictureBox* 图片框_查询 = nullptr;
    OwnerDrawnButton* 按钮_查询 = nullptr;
    QLabel* 标签_商品数 = nullptr;
    QGroupBox* 分组框_商品库 = nullptr;
    PictureBox* 图片框_导出 = nullptr;
    OwnerDrawnButton* 按钮_导出 = nullptr;
    QSpinBox* 编辑框_清理天数 = nullptr;
    QLabel* 标签_清理天数 = nullptr;
    PictureBox* 图片框_清理 = nullptr;
    OwnerDrawnButton* 按钮_清理 = nullptr;
    QCheckBox* 选择框_存入商品库 = nullptr;
    ProductListView* 商品库列表框 = nullptr;
    HistoryChart* 商品走势图 = nullptr;
    QTableWidget* 观察记录表 = nullptr;
    PopupMenu* 商品库菜单 = nullptr;
    QAction* 收藏 = nullptr;

private:
    struct Marks {
        bool favourite = false;
        int drop = 0;
    };
    void fill(std::vector<LibraryProduct> found, bool append);
    void showOrder();
    void showCount();
    void tellNotice();
    std::string itemIdAt(int row) const;
    QVariant cellLook(const ProductListModel& list, int row, int column, int role) const;

    MainWindow& m_window;
    std::shared_ptr<ProductLibrary> m_store;
    PostActions* m_posts = nullptr;
    PictureActions* m_pictures = nullptr; // thumbnails, the preview, 下载图片
    LibraryFilter m_filter;     // of the rows shown
    LibraryOrder m_order;
    int64_t m_matching = -1;    // -1 until counted
    int m_searches = 0;
    // By item id; looked up by the list's cell without a copy.
    struct IdHash {
        using is_transparent = void;
        size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };
    std::unordered_map<std::string, Marks, IdHash, std::equal_to<>> m_marks;
};

// Texts of the page (UTF-8).
inline constexpr const char* kLibraryButton = "商品库";
inline constexpr const char* kLibraryCount = "共 %1 个商品";
inline constexpr const char* kLibraryCountShown = "共 %1 个商品，已显示 %2 个";
inline constexpr const char* kLibraryCounting = "已显示 %1 个商品，正在统计总数…";
inline constexpr const char* kLibraryKeepBox = "采集时存入商品库";
inline constexpr const char* kFavouriteEntry = "加入/移出选品库";
inline constexpr const char* kPruneNothing = "没有 %1 天内未出现过的商品需要清理。";
inline constexpr const char* kPruneQuestion = "将从商品库删除 %1 个超过 %2 天未出现的商品及其历史记录（选品库中的商品保留）。确定清理吗？";
inline constexpr const char* kPruneDone = "已清理 %1 个商品。";
inline constexpr const char* kLibraryEmptyExport = "商品库中没有符合条件的商品";

} // namespace tk
