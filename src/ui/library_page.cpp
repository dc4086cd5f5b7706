/*
 * Builds and drives the product-library page. The constructor lays out the filter box, the library
 * box, the list, the history chart and the observations table, and connects buttons, list signals
 * and settings to the methods. `search` reads the filter from the controls, fills the list with
 * the first chunk from the store, then counts all matches on a later turn of the event loop;
 * `loadMore` appends further chunks when the scroll bar reaches bottom. `m_marks`, rebuilt as rows
 * are filled, maps each shown item id to its favourite flag and price fall, which `cellLook` reads
 * to draw stars and fall marks. Selection, prune and export all work from the same store, filter
 * and order.
 */
#include "ui/library_page.h"

#include "text/encoding.h"
#include "ui/collector_extras.h"
#include "ui/history_chart.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/page_kit.h"
#include "ui/picture_actions.h"
#include "ui/post_actions.h"

#include <QDateTime>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <climits>

namespace tk {

namespace {
// Rows fetched at a time: a screen is some twenty, and the list asks for more when it reaches its end.
constexpr int kChunk = 500;
// Settings keys for the keep switch and the prune days. Both are read in the constructor; the
// switch is written on each toggle and the days on each prune.
const char* const kKeepKey = "library/keep";
const char* const kPruneDaysKey = "library/pruneDays";
const QColor kFallColour{0xD9, 0x30, 0x25};

// The headings of the observations table; their count sets the column count, and `showHistory`
// builds exactly one cell per heading.
const char* const kHistoryHeaders[] = {"时间", "价格", "优惠券", "券后价", "券截止", "佣金比例", "佣金", "月销量", "推广量"};
} // namespace

LibraryPage::LibraryPage(MainWindow& window, QWidget* page, QLabel* progress, std::string apiUrl)
    : m_window(window), m_store(std::make_shared<ProductLibrary>()) {
    TK_PLACE(分组框_筛选, QGroupBox, page, 10, 10, 240, 330);
    分组框_筛选->setTitle(U("筛选条件"));
    QWidget* g = 分组框_筛选;
    QLabel* label = nullptr;
    // Each caption is a 24-pixel-high label placed inside the filter box `g`.
    auto caption = [&](int x, int y, int w, const char* text) {
        label = new QLabel(U(text), g);
        label->setGeometry(x, y, w, 24);
        label->setFont(UiFont(12));
    };
    caption(15, 25, 50, "关键词");
    TK_PLACE(编辑框_商品库关键词, EditBox, g, 70, 25, 155, 24);
    编辑框_商品库关键词->setPlaceholderText(U("标题或店铺中的字词"));
    caption(15, 57, 50, "价格");
    TK_PLACE(编辑框_最低价, EditBox, g, 70, 57, 60, 24);
    caption(132, 57, 14, "-");
    TK_PLACE(编辑框_最高价, EditBox, g, 146, 57, 60, 24);
    caption(208, 57, 20, "元");
    caption(15, 89, 55, "佣金比例");
    TK_PLACE(编辑框_最低佣金比例, EditBox, g, 70, 89, 60, 24);
    caption(134, 89, 60, "% 以上");
    caption(15, 121, 50, "月销量");
    TK_PLACE(编辑框_最低月销量, EditBox, g, 70, 121, 100, 24);
    caption(174, 121, 40, "以上");
    for (EditBox* box : {编辑框_最低价, 编辑框_最高价, 编辑框_最低佣金比例, 编辑框_最低月销量}) box->setCentred(true);
    TK_PLACE(选择框_只看天猫, QCheckBox, g, 15, 153, 100, 24);
    选择框_只看天猫->setText(U("只看天猫"));
    TK_PLACE(选择框_券有效, QCheckBox, g, 120, 153, 110, 24);
    选择框_券有效->setText(U("优惠券仍有效"));
    TK_PLACE(选择框_出现日期, QCheckBox, g, 15, 185, 100, 24);
    选择框_出现日期->setText(U("此日以来出现"));
    TK_PLACE(日期框_出现日期, QDateEdit, g, 118, 185, 107, 24);
    日期框_出现日期->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    日期框_出现日期->setCalendarPopup(true);
    // The date starts one week before today.
    日期框_出现日期->setDate(QDate::currentDate().addDays(-7));
    TK_PLACE(选择框_只看选品库, QCheckBox, g, 15, 217, 210, 24);
    选择框_只看选品库->setText(U("只看选品库（★）"));
    TK_FRAMED_BUTTON(图片框_查询, 按钮_查询, g, 20, 252, 200, 30, "button_frame_200.png", "查询");
    TK_PLACE(标签_商品数, QLabel, g, 15, 292, 215, 24);
    标签_商品数->setAlignment(Qt::AlignCenter);

    TK_PLACE(分组框_商品库, QGroupBox, page, 10, 345, 240, 175);
    分组框_商品库->setTitle(U("商品库"));
    QWidget* s = 分组框_商品库;
    TK_FRAMED_BUTTON(图片框_导出, 按钮_导出, s, 20, 28, 200, 30, "button_frame_200.png", "导出商品");
    按钮_导出->setToolTip(U("导出选中的商品；未选中时导出筛选出的全部商品（导出列同淘客采集页）"));
    TK_PLACE(编辑框_清理天数, QSpinBox, s, 20, 68, 60, 26);
    编辑框_清理天数->setRange(1, 3650);
    TK_PLACE(标签_清理天数, QLabel, s, 86, 68, 140, 26);
    标签_清理天数->setText(U("天未出现的商品"));
    TK_FRAMED_BUTTON(图片框_清理, 按钮_清理, s, 20, 100, 200, 30, "button_frame_200.png", "清理");
    TK_PLACE(选择框_存入商品库, QCheckBox, s, 20, 140, 200, 24);
    选择框_存入商品库->setText(U(kLibraryKeepBox));
    // This runs after the controls above exist, so every label and check box on the page, the
    // captions included, ends at size 12.
    for (QLabel* l : page->findChildren<QLabel*>()) l->setFont(UiFont(12));
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) box->setFont(UiFont(12));

    TK_PLACE(商品库列表框, ProductListView, page, 255, 10, 685, 290);
    // Room for the fall mark beside the price.
    商品库列表框->horizontalHeader()->resizeSection(ColPrice, 100);
    TK_PLACE(商品走势图, HistoryChart, page, 255, 305, 685, 115);
    TK_PLACE(观察记录表, QTableWidget, page, 255, 424, 685, 96);
    观察记录表->setColumnCount(static_cast<int>(std::size(kHistoryHeaders)));
    QStringList headers;
    for (const char* h : kHistoryHeaders) headers << U(h);
    观察记录表->setHorizontalHeaderLabels(headers);
    观察记录表->verticalHeader()->hide();
    观察记录表->verticalHeader()->setDefaultSectionSize(20);
    观察记录表->setEditTriggers(QAbstractItemView::NoEditTriggers);
    观察记录表->setSelectionMode(QAbstractItemView::NoSelection);
    观察记录表->setFont(UiFont(11));
    观察记录表->horizontalHeader()->setFont(UiFont(11));
    观察记录表->setColumnWidth(0, 120);
    for (int c = 1; c < 观察记录表->columnCount(); ++c) 观察记录表->setColumnWidth(c, 68);

    // The list model asks `cellLook` for each cell, so stars and fall marks are drawn without
    // changing the stored records.
    products()->setCellLook([this](const ProductListModel& list, int row, int column, int role) {
        return cellLook(list, row, column, role);
    });

    商品库菜单 = new PopupMenu(U("商品库菜单"), &window);
    商品库菜单->setObjectName(U("商品库菜单"));
    // The menu entry acts on the current row, while a click in the number column acts on the
    // clicked row.
    收藏 = 商品库菜单->addEntry(U(kFavouriteEntry), [this] {
        const QModelIndex current = 商品库列表框->currentIndex();
        if (current.isValid()) toggleFavourite(current.row());
    });
    商品库菜单->addEntry(U("导出商品"), [this] { exportProducts(); });
    m_posts = new PostActions(商品库列表框, 商品库菜单, progress, std::move(apiUrl), &window);
    // Thumbnails, the preview and 下载图片 as in the collector's list; exports follow the collector's ticks.
    m_pictures = new PictureActions(商品库列表框, 商品库菜单, nullptr, &window);
    商品库列表框->setContextMenuPolicy(Qt::CustomContextMenu);
    window.onSignal(商品库列表框, &QWidget::customContextMenuRequested, [this] { 商品库菜单->popUpAtMouse(); });

    window.onSignal(按钮_查询, &QAbstractButton::clicked, [this] { search(); });
    window.onSignal(编辑框_商品库关键词, &QLineEdit::returnPressed, [this] { search(); });
    window.onSignal(按钮_导出, &QAbstractButton::clicked, [this] { exportProducts(); });
    window.onSignal(按钮_清理, &QAbstractButton::clicked, [this] { prune(); });
    // Clicking the number column, where the star is shown, toggles the favourite.
    QObject::connect(商品库列表框, &QAbstractItemView::clicked, 商品库列表框, [this](const QModelIndex& index) {
        if (index.column() == ColNumber) toggleFavourite(index.row());
    });
    QObject::connect(商品库列表框->selectionModel(), &QItemSelectionModel::currentRowChanged, 商品库列表框,
                     [this](const QModelIndex& current) { showHistory(current.isValid() ? current.row() : -1); });
    // Reaching the bottom asks for the next chunk; `loadMore` stops by itself once every counted
    // match is shown.
    QObject::connect(商品库列表框->verticalScrollBar(), &QScrollBar::valueChanged, 商品库列表框, [this](int value) {
        if (value == 商品库列表框->verticalScrollBar()->maximum()) loadMore();
    });
    // A header click orders the whole library, not only the rows fetched so far.
    QObject::connect(商品库列表框->horizontalHeader(), &QHeaderView::sortIndicatorChanged, 商品库列表框,
                     [this](int column, Qt::SortOrder order) {
                         // A cleared indicator (column -1) starts no search.
                         if (column < 0) return;
                         // The picture column orders nothing: the arrow goes back where the order is.
                         if (column >= kProductColumnCount) return showOrder();
                         // The order is kept on the page, so later chunks, exports and re-searches
                         // all use it.
                         m_order = {column, order == Qt::AscendingOrder};
                         search();
                     });

    // When the settings hold nothing, the keep switch defaults to on and the prune days to 90.
    QSettings settings = CollectorSettings();
    选择框_存入商品库->setChecked(settings.value(QString::fromLatin1(kKeepKey), true).toBool());
    编辑框_清理天数->setValue(settings.value(QString::fromLatin1(kPruneDaysKey), 90).toInt());
    QObject::connect(选择框_存入商品库, &QCheckBox::toggled, 选择框_存入商品库,
                     [](bool on) { CollectorSettings().setValue(QString::fromLatin1(kKeepKey), on); });
}

LibraryPage::~LibraryPage() = default;

bool LibraryPage::keepsRuns() const { return 选择框_存入商品库->isChecked() && m_store->ready(); }

PageKeeper LibraryPage::keeperForRun(int source, const SearchConditions& conditions,
                                     std::function<void(bool kept, const QString& notice)> afterPage) {
    // Capturing the `shared_ptr` by value keeps the library alive for as long as the keeper's
    // callback can run.
    const std::shared_ptr<ProductLibrary> store = m_store;
    auto noticeOf = [store] {
        const std::optional<std::string> notice = store->takeNotice();
        return notice ? FromGbk(*notice) : QString();
    };
    PageKeeper keeper;
    if (keepsRuns())
        keeper = KeepRunInLibrary(store, source, conditions, [noticeOf, afterPage](bool kept) { afterPage(kept, noticeOf()); });
    // With the switch on but no keeper, the caller still hears once, with kept false and the
    // library's notice. With the switch off, `afterPage` is never called.
    if (!keeper && 选择框_存入商品库->isChecked()) afterPage(false, noticeOf());
    return keeper;
}

// Shows whatever `takeNotice` yields as a warning box; nothing is shown when it yields nothing.
void LibraryPage::tellNotice() {
    if (const std::optional<std::string> notice = m_store->takeNotice())
        ShowMessage({*notice, MessageIcon::Warning, {}}, &m_window);
}

void LibraryPage::shown() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    tellNotice();
    // `scope` is tested again because `tellNotice` can open a modal box in between.
    if (!scope) return;
    search();
}

LibraryFilter LibraryPage::filter() const {
    LibraryFilter f;
    f.words = 编辑框_商品库关键词->gbkText();
    auto number = [](const EditBox* box) -> std::optional<double> {
        // Empty or unreadable text gives `nullopt`, leaving that bound unset. The scaled integer
        // is divided by 100, so 1250 becomes 12.5.
        const std::optional<int64_t> scaled = ScaledNumber(box->gbkText());
        if (!scaled) return std::nullopt;
        return static_cast<double>(*scaled) / 100.0;
    };
    f.priceFrom = number(编辑框_最低价);
    f.priceTo = number(编辑框_最高价);
    f.minRate = number(编辑框_最低佣金比例);
    // Sales are truncated to a whole number: 99.9 becomes 99.
    if (const std::optional<double> sales = number(编辑框_最低月销量)) f.minSales = static_cast<int64_t>(*sales);
    f.tmallOnly = 选择框_只看天猫->isChecked();
    f.couponValid = 选择框_券有效->isChecked();
    // The cut-off is local midnight at the start of the chosen day.
    if (选择框_出现日期->isChecked()) f.seenSince = QDateTime(日期框_出现日期->date(), QTime(0, 0)).toSecsSinceEpoch();
    f.favouritesOnly = 选择框_只看选品库->isChecked();
    return f;
}

void LibraryPage::search() {
    m_filter = filter();
    // -1 makes `showCount` show the "counting" text until the queued count arrives.
    m_matching = -1;
    fill(m_store->search(m_filter, m_order, kChunk), false);
    // The count reads every matching row: it follows once the first screen is up.
    const int generation = ++m_searches;
    QTimer::singleShot(0, 商品库列表框, [this, generation] {
        if (generation != m_searches) return;
        m_matching = m_store->count(m_filter);
        showCount();
    });
}

void LibraryPage::loadMore() {
    const int shown = products()->count();
    // While the total is still -1 the next chunk is asked for anyway. The offset is the number of
    // rows already shown.
    if (m_matching >= 0 && shown >= m_matching) return;
    std::vector<LibraryProduct> more = m_store->search(m_filter, m_order, kChunk, shown);
    if (!more.empty()) fill(std::move(more), true);
}

void LibraryPage::showCount() {
    const int shown = products()->count();
    // Three texts are possible: still counting (rows shown only), some of the total shown, or the
    // whole total shown.
    if (m_matching < 0) 标签_商品数->setText(U(kLibraryCounting).arg(shown));
    else 标签_商品数->setText(shown < m_matching ? U(kLibraryCountShown).arg(m_matching).arg(shown)
                                                : U(kLibraryCount).arg(m_matching));
}

void LibraryPage::fill(std::vector<LibraryProduct> found, bool append) {
    ProductListModel* list = products();
    // A fresh fill drops the marks, the chart and the observations, since the selected row's
    // history no longer applies.
    if (!append) {
        list->clear();
        m_marks.clear();
        商品走势图->clear();
        观察记录表->setRowCount(0);
    }
    for (LibraryProduct& p : found) {
        // The number cell is rewritten as a running position, so an appended chunk continues the
        // count: after 500 rows the next row is 501.
        p.record[ColNumber] = std::to_string(list->count() + 1);
        // A repeated item id overwrites the earlier entry's marks.
        m_marks[p.record[ColItemId]] = {p.favourite, p.dropPercent};
        list->append(p.record);
    }
    showOrder();
    showCount();
    tellNotice();
}

void LibraryPage::showOrder() {
    // The rows stand in the order asked for: the header's arrow says which.
    QHeaderView* header = 商品库列表框->horizontalHeader();
    // Blocking the header's signals keeps `setSortIndicator` from re-entering the
    // `sortIndicatorChanged` handler, which would search again.
    const QSignalBlocker quiet(header);
    // A descending order on the number column is shown with no arrow at all.
    if (m_order.column == ColNumber && !m_order.ascending) header->setSortIndicator(-1, Qt::AscendingOrder);
    else header->setSortIndicator(m_order.column, m_order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->viewport()->update();
}

std::string LibraryPage::itemIdAt(int row) const { return std::string(products()->cell(row, ColItemId)); }

QVariant LibraryPage::cellLook(const ProductListModel& list, int row, int column, int role) const {
    // Asked for every role of every cell in view: the marks are looked up only where they show.
    if (column != ColNumber && column != ColPrice) return {};
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole) return {};
    const auto found = m_marks.find(list.cell(row, ColItemId));
    if (found == m_marks.end()) return {};
    const Marks& marks = found->second;
    if (column == ColNumber) {
        if (role == Qt::DisplayRole)
            return (marks.favourite ? QStringLiteral("★ ") : QStringLiteral("☆ ")) + FromGbk(list.cell(row, ColNumber));
        if (role == Qt::ForegroundRole && marks.favourite) return QColor(0xF0, 0x8A, 0x24);
        if (role == Qt::ToolTipRole) return U(marks.favourite ? "选品库中的商品，点击移出" : "点击加入选品库");
        return {};
    }
    // On the price, the first figure the eye meets; the fall is the buyer's price's, after the coupon.
    if (marks.drop <= 0) return {};
    if (role == Qt::DisplayRole) return FromGbk(list.cell(row, ColPrice)) + QLatin1Char(' ') + U(DropMark(marks.drop));
    if (role == Qt::ForegroundRole) return kFallColour;
    if (role == Qt::ToolTipRole) return U("券后价比上一次记录下降了 %1%").arg(marks.drop);
    return {};
}

void LibraryPage::showHistory(int row) {
    观察记录表->setRowCount(0);
    // The row is -1 when the list has no current row; the chart is then emptied.
    if (row < 0 || row >= products()->count()) {
        商品走势图->clear();
        return;
    }
    const std::vector<LibraryObservation> history = m_store->history(itemIdAt(row));
    // The chart takes the observations in the store's order and is titled with the row's title
    // cell.
    商品走势图->setSeries(HistorySeries(history), FromGbk(products()->cell(row, ColTitle)));
    观察记录表->setRowCount(static_cast<int>(history.size()));
    // The newest first, as the list shows the latest values.
    for (size_t i = 0; i < history.size(); ++i) {
        // Index `i` counts from the newest: with three observations, table rows 0, 1 and 2 take
        // observations 2, 1 and 0.
        const LibraryObservation& o = history[history.size() - 1 - i];
        const QString cells[] = {
            QDateTime::fromSecsSinceEpoch(o.seen).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
            QString::fromStdString(ScaledText(o.price)),
            QString::fromStdString(ScaledText(o.coupon)),
            QString::fromStdString(ScaledText(o.paid())),
            o.couponEndDay ? QString::fromStdString(DayText(*o.couponEndDay)) : QString(),
            QString::fromStdString(ScaledText(o.rate)),
            QString::fromStdString(ScaledText(o.commission)),
            QString::fromStdString(ScaledText(o.sales, 1)),
            QString::fromStdString(ScaledText(o.promotion, 1)),
        };
        for (int c = 0; c < 观察记录表->columnCount(); ++c) {
            // `setItem` hands each item to the table, which owns it from then on.
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            观察记录表->setItem(static_cast<int>(i), c, item);
        }
    }
}

void LibraryPage::toggleFavourite(int row) {
    const std::string id = itemIdAt(row);
    const auto found = m_marks.find(id);
    // Only rows filled through this page have marks; any other row is left alone.
    if (found == m_marks.end()) return;
    const bool on = !found->second.favourite;
    // The store is written first. On failure the notice is shown and the star keeps its old state.
    if (!m_store->setFavourite(id, on)) return tellNotice();
    found->second.favourite = on;
    products()->rowChanged(row);
}

void LibraryPage::prune() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    const int days = 编辑框_清理天数->value();
    CollectorSettings().setValue(QString::fromLatin1(kPruneDaysKey), days);
    // The cut-off is in 64-bit seconds; 90 days moves it 7,776,000 seconds before now.
    const int64_t before = QDateTime::currentSecsSinceEpoch() - int64_t{days} * 86400;
    const int64_t count = m_store->countSeenBefore(before);
    if (count == 0) {
        ShowMessage({ToGbk(U(kPruneNothing).arg(days)), MessageIcon::Information, {}}, &m_window);
        return;
    }
    const int answer = AskChoice({ToGbk(U(kPruneQuestion).arg(count).arg(days)), MessageIcon::Warning, {}},
                                 {U("清理"), U("取消")}, 1, &m_window);
    // Answer 0 is the first button, 清理. `scope` is rechecked because the question is modal.
    if (!scope || answer != 0) return;
    const int64_t removed = m_store->pruneSeenBefore(before);
    // A negative count means the removal failed, and the library's notice is shown instead.
    if (removed < 0) return tellNotice();
    ShowMessage({ToGbk(U(kPruneDone).arg(removed)), MessageIcon::Information, {}}, &m_window);
    // The re-search refreshes the list and its count after rows were removed.
    if (scope) search();
}

void LibraryPage::exportProducts() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    const ExportChoice choice = m_window.collector->exportChoice();
    std::vector<ProductRecord> rows;
    const QList<int> selected = 商品库列表框->selectedRowsInOrder();
    if (!selected.isEmpty()) {
        // Selected rows are exported as the list holds them, numbers included.
        for (int row : selected) rows.push_back(products()->record(row));
    } else {
        // With nothing selected, the whole result of the last search's filter and order is
        // fetched, not the controls' current values, and renumbered from 1.
        for (LibraryProduct& p : m_store->search(m_filter, m_order, INT_MAX)) {
            p.record[ColNumber] = std::to_string(rows.size() + 1);
            rows.push_back(std::move(p.record));
        }
    }
    if (rows.empty()) {
        ShowMessage({Gbk(kLibraryEmptyExport), MessageIcon::None, {}}, &m_window);
        return;
    }
    const ExportOutcome check = ExportPrecheck(rows.size(), false, choice);
    // Only the `NoPath` outcome goes on to `exportRecords`; any other outcome is shown as a
    // message and ends the export.
    if (check != ExportOutcome::NoPath) {
        ShowMessage({ExportMessage(check), MessageIcon::None, {}}, &m_window);
        return;
    }
    m_window.collector->exportRecords(rows, false, choice);
}

} // namespace tk
