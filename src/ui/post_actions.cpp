/*
 * Adds the promotion-text entries to the list menu and makes the posts for chosen products. make
 * reads the templates and, only when some product needs a code that is not cached, the open
 * platform's settings. It then runs MakePostCodes on a worker while events keep flowing. The batch
 * stops when m_going is set, either by the destructor or by a 200 ms watch on the window. Progress
 * lines go to the shared label. copyPosts and exportPosts refuse while m_busy and report the
 * batch's result in a message.
 */
#include "ui/post_actions.h"

#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/open_api_settings_dialog.h"
#include "ui/page_kit.h"
#include "ui/post_template_dialog.h"
#include "ui/product_list.h"
#include "ui/widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <algorithm>

namespace tk {

namespace {

// These are the label lines that make hides after a batch; any other text on the label is left
// shown.
bool OurLine(const QString& line) {
    return line.startsWith(U("正在生成淘口令")) || line.startsWith(U("开放平台限流"));
}
} // namespace

PostActions::PostActions(ProductListView* list, PopupMenu* listMenu, QLabel* progress, std::string apiUrl,
                         QWidget* window)
    : QObject(list), m_list(list), m_progress(progress), m_apiUrl(std::move(apiUrl)), m_window(window) {
    listMenu->addSeparator();
    推广文案设置 = listMenu->addEntry(U(kPostSettingsEntry), [this] { openSettings(); });
    复制文案 = listMenu->addEntry(U(kCopyPostsEntry), [this] { copyPosts(); });
    导出文案 = listMenu->addEntry(U(kExportPostsEntry), [this] { exportPosts(); });
    复制文案->setShortcut(QKeySequence(QString::fromLatin1(kCopyPostsShortcut)));
    // The key works where the rows are, whichever menu shows the entry.
    复制文案->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    复制文案->setShortcutVisibleInContextMenu(true);
    list->addAction(复制文案);
}

// This sets the flag that a running batch's stop reads, so the worker stops asking once this
// object has gone.
PostActions::~PostActions() { m_going->store(true); }

std::vector<ProductRecord> PostActions::selectedProducts() const {
    std::vector<ProductRecord> products;
    for (int row : m_list->selectedRowsInOrder()) products.push_back(m_list->products()->record(row));
    return products;
}

void PostActions::openSettings() {
    const QModelIndex current = m_list->currentIndex();
    std::optional<ProductRecord> product;
    // The current row is preferred, then the first selected row. With neither, the dialog gets no
    // product.
    if (current.isValid()) product = m_list->products()->record(current.row());
    else if (const auto selected = selectedProducts(); !selected.empty()) product = selected.front();
    RunPostTemplateDialog(product, m_window);
}

std::optional<PostActions::Made> PostActions::make(const std::vector<ProductRecord>& products) {
    PostTemplates templates;
    const PostSettings settings = LoadPostSettings();
    // A template problem is shown as a warning, and no batch runs.
    if (auto problem = ReadPostTemplates(settings, templates)) {
        ShowMessage({Utf8ToGbk(*problem), MessageIcon::Warning, {}}, m_window);
        return std::nullopt;
    }
    // The open platform's settings only when a code is to be asked for.
    bool asks = false;
    // This is true only when some product's template uses the 淘口令 field, has a promotion link, and
    // that link has no cached code.
    for (const ProductRecord& p : products)
        asks |= templates.of(p).uses(FieldTpwd) && !p.extras[ExtraPromotionLink].empty() &&
                !CachedTpwd(GbkToUtf8(p.extras[ExtraPromotionLink]));
    std::string problem;
    // The settings are read only when asks is true. Otherwise config is empty, and problem stays
    // empty.
    const std::optional<OpenApiConfig> config = asks ? OpenApiStore().config(m_apiUrl, &problem) : std::nullopt;
    PostBatchOptions options;
    const std::string incomplete = "开放平台设置不完整：" + problem;
    options.request = [config, incomplete](const std::string& link) {
        // Without settings, each request fails with the incomplete-settings text instead of
        // calling the open platform.
        if (!config) return TpwdResult{{}, {}, incomplete, false, std::nullopt};
        return RequestTpwd(*config, link);
    };
    // Pauses between requests pump events rather than block.
    options.pause = [](int ms) { WaitPumping(ms); };
    auto going = m_going;
    options.stop = [going] { return going->load(); };
    QPointer<QLabel> label = m_progress;
    options.progress = [label](const std::string& line) {
        page::OnGuiThreadIfAlive(label, [text = QString::fromStdString(line)](QLabel& shown) {
            shown.setText(text);
            shown.show();
        });
    };

    // A window asked to go (the heartbeat's end, the exit) stops the asking; it is freed once this handler ends.
    QTimer watch;
    QPointer<BorderlessWindow> owner = qobject_cast<BorderlessWindow*>(m_window);
    QObject::connect(&watch, &QTimer::timeout, [owner, going] {
        // The flag is set once owner is null, including when the window is not a BorderlessWindow,
        // or when the window is being destroyed.
        if (!owner || owner->beingDestroyed()) going->store(true);
    });
    watch.start(200);
    QPointer<PostActions> self(this);
    // While busy, copyPosts and exportPosts return at once, and their entries are disabled.
    m_busy = true;
    for (QAction* a : {复制文案, 导出文案}) a->setEnabled(false);
    const auto result = page::OnWorkerPumping<std::optional<PostBatchResult>>(
        [products, templates, form = settings.form, options] {
            return std::optional(MakePostCodes(products, templates, form, options));
        },
        [going] { return going->load(); });
    // Once the object or its window is going, nothing here is touched again.
    if (!self || going->load()) return std::nullopt;
    m_busy = false;
    for (QAction* a : {复制文案, 导出文案}) a->setEnabled(true);
    // The last word of the batch may still be on its way: the line goes once it has come.
    page::OnGuiThreadIfAlive(label, [](QLabel& shown) {
        if (OurLine(shown.text())) shown.hide();
    });
    if (!result) return std::nullopt;
    // JoinPosts takes the same templates and products as the batch, together with its codes.
    return Made{JoinPosts(templates, products, result->codes), *result};
}

void PostActions::showMade(const Made& made, size_t posts, const char* done) {
    // Any failed code turns the closing message into a warning.
    const bool whole = made.result.failed == 0;
    ShowMessage({Utf8ToGbk(PostBatchMessage(made.result, posts, done)),
                 whole ? MessageIcon::Information : MessageIcon::Warning, {}},
                m_window);
}

void PostActions::copyPosts() {
    if (m_busy) return;
    const std::vector<ProductRecord> products = selectedProducts();
    // Copying needs a selection; unlike export, it does not fall back to every row.
    if (products.empty()) {
        ShowMessage({Gbk(kNoProductsSelected), MessageIcon::Information, {}}, m_window);
        return;
    }
    const std::optional<Made> made = make(products);
    if (!made) return;
    QApplication::clipboard()->setText(QString::fromStdString(made->posts));
    showMade(*made, products.size(), kPostsCopied);
}

void PostActions::exportPosts() {
    if (m_busy) return;
    // The selected rows, or every row when none is selected.
    std::vector<ProductRecord> products = selectedProducts();
    // With no selection, every listed record is exported.
    if (products.empty()) products = m_list->products()->records();
    if (products.empty()) {
        ShowMessage({Gbk(kNoProductsListed), MessageIcon::Information, {}}, m_window);
        return;
    }
    const QString path = ChooseSaveFile(m_window, {}, U(kExportPostsEntry), U("TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty()) return;
    // make pumps events, during which this object can be destroyed.
    QPointer<PostActions> self(this);
    const std::optional<Made> made = make(products);
    if (!made || !self) return;
    // A write failure shows its problem as a warning, and the success message is not shown.
    if (auto problem = WritePostsFile(path.toStdString(), made->posts)) {
        ShowMessage({Utf8ToGbk(*problem + "，文案没有保存"), MessageIcon::Warning, {}}, m_window);
        return;
    }
    showMade(*made, products.size(), kPostsExported);
}

} // namespace tk
