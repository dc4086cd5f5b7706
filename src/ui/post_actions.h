#pragma once
// The promotion texts on the collector's list menu: "推广文案设置", "复制文案" (Ctrl+Shift+C on the list) and
// "导出文案". The 淘口令 are made on workers while the window keeps working; the progress goes to the title
// area's line and a closing message counts what failed.
#include "collect/post_batch.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;

namespace tk {

class PopupMenu;
class ProductListView;

class PostActions : public QObject {
    Q_OBJECT
public:
    PostActions(ProductListView* list, PopupMenu* listMenu, QLabel* progress, std::string apiUrl, QWidget* window);
    ~PostActions() override;

    void openSettings();
    void copyPosts();
    void exportPosts();
    bool busy() const { return m_busy; }

    QAction* 推广文案设置 = nullptr;
    QAction* 复制文案 = nullptr;
    QAction* 导出文案 = nullptr;

private:
    struct Made {
        std::string posts; // UTF-8
        PostBatchResult result;
    };
    // The posts of the products with the 淘口令 their templates ask for; nothing when the window went meanwhile.
    std::optional<Made> make(const std::vector<ProductRecord>& products);
    std::vector<ProductRecord> selectedProducts() const;
    void showMade(const Made& made, size_t posts, const char* done);

    ProductListView* m_list;
    QPointer<QLabel> m_progress;
    std::string m_apiUrl;
    QWidget* m_window;
    bool m_busy = false;
    std::shared_ptr<std::atomic<bool>> m_going = std::make_shared<std::atomic<bool>>(false);
};

inline constexpr const char* kPostSettingsEntry = "推广文案设置";
inline constexpr const char* kCopyPostsEntry = "复制文案";
inline constexpr const char* kExportPostsEntry = "导出文案";
inline constexpr const char* kCopyPostsShortcut = "Ctrl+Shift+C";
inline constexpr const char* kNoProductsSelected = "请先在商品列表中选中要生成文案的商品";
inline constexpr const char* kNoProductsListed = "商品列表中没有商品";

} // namespace tk
