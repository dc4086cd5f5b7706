#include "ui/collector_page.h"

#include "text/encoding.h"
#include "ui/collector_extras.h"
#include "ui/library_page.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/open_api_collector.h"
#include "ui/open_api_settings_dialog.h"
#include "ui/page_fetch.h"
#include "ui/page_kit.h"
#include "ui/picture_actions.h"
#include "ui/post_actions.h"
#include "ui/search_login_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace tk {

namespace {
const char* const kListMenuTitle = "采集菜单";
const char* const kListMenuSave = "保存商品";
const char* const kListMenuClear = "清空信息";
const char* const kListMenuStop = "停止采集";
const char* const kCollectHint = "开始搜索";
const char* const kStopHint = "结束本次采集";
const char* const kMoreButton = "更多";
const char* const kSaveButton = "保存商品";
const char* const kLeaveSave = "保存";
const char* const kLeaveDontSave = "不保存";
const char* const kLeaveCancel = "取消";
const char* const kExportFolderKey = "export/folder";
const char* const kExportTicksKey = "export/ticked";
// The save ticks of a first start: what a marketer posts a product with.
constexpr int kDefaultTicks[] = {ColTitle, ColPrice, ColRate, ColCommission, ColLink};
// The progress line changes with every page and row; four pictures of it a second read as live, and each one
// costs about as much as a tenth of reading a page.
constexpr int kProgressRepaintMs = 250;
} // namespace

struct CollectorPage::Run {
    bool stop = false;
    PageFetch fetcher;                  // the page in flight, given up at once by a stop
    std::shared_ptr<SeenItemIds> seen; // the listed ids, when duplicates are left out
    int duplicates = 0;
    int page = 0;  // the page being fetched
    int pages = 0; // N
    QString notice; // the source's latest word
    bool libraryKeeps = false; // the product library keeps its pages
    QString libraryNotice;     // what the library said during the run (a refused file, a failed write)
};

// Where a run's rows go. The window (and the page with it) may go while the run waits for a page; the sink then drops the rows and
// asks the run to end.
class CollectorPage::ListSink : public ProductSink {
public:
    ListSink(QPointer<MainWindow> window, CollectorPage* page, std::shared_ptr<Run> run)
        : m_window(std::move(window)), m_page(page), m_run(std::move(run)) {}
    void clear() override {
        CollectorPage* m_w = page();
        if (!m_w) return;
        m_w->m_collectedCount = 0;
        m_w->products()->clear();
        m_w->m_collecting = true;
    }
    int rowCount() const override { return page() ? page()->products()->count() : 0; }
    void addProduct(const ProductRecord& row) override {
        CollectorPage* m_w = page();
        if (!m_w) return;
        m_w->products()->append(row);
        ++m_w->m_collectedCount;
        if (!m_run->libraryKeeps) m_w->m_unsaved = true;
        m_w->showProgressSoon();
    }
    bool stopRequested() override { return !page() || m_run->stop; }
    void duplicateSkipped(int skipped) override {
        m_run->duplicates = skipped;
        if (CollectorPage* m_w = page()) m_w->showProgressSoon();
    }
    void pageDone(int, int, int) override {
        if (CollectorPage* m_w = page()) m_w->showProgressSoon();
    }
    void lastPageReached(int last) override {
        m_run->notice = QString::fromStdString(LastPageNotice(last));
        if (CollectorPage* m_w = page()) m_w->showProgress();
    }
    void notice(const std::string& gbkLine) override {
        m_run->notice = FromGbk(gbkLine);
        if (CollectorPage* m_w = page()) m_w->showProgress();
    }

private:
    // The page lives as long as its window, which the guarded pointer follows.
    CollectorPage* page() const { return m_window ? m_page : nullptr; }

    QPointer<MainWindow> m_window;
    CollectorPage* m_page;
    std::shared_ptr<Run> m_run;
};

CollectorPage::CollectorPage(MainWindow& window, AppState& app, QWidget* page, TransparentLabel* progress)
    : m_window(window), m_app(app), m_progress(progress), m_progressPace(kProgressRepaintMs, [this] { showProgress(); }) {
    TK_PLACE(分组框1, QGroupBox, page, 10, 10, 240, 240);
    分组框1->setTitle(U("搜索条件"));
    QWidget* g = 分组框1;
    TK_PLACE(单选框1, QRadioButton, g, 20, 30, 80, 24);
    单选框1->setText(U("所有商品"));
    单选框1->setChecked(true);
    TK_PLACE(单选框2, QRadioButton, g, 130, 30, 80, 24);
    单选框2->setText(U("只选天猫"));
    auto number = [](EditBox* box) {
        box->setCentred(true);
        box->setFont(UiFont(13));
    };
    TK_LABEL(标签17, g, 20, 65, 50, 24, "关键词");
    TK_PLACE(编辑框3, EditBox, g, 75, 65, 140, 24);
    编辑框3->setFont(UiFont(13));
    TK_LABEL(标签18, g, 20, 100, 50, 24, "月销量");
    TK_PLACE(编辑框4, EditBox, g, 75, 100, 100, 24);
    number(编辑框4);
    TK_LABEL(标签23, g, 185, 100, 30, 24, "以上");
    TK_LABEL(标签19, g, 20, 135, 50, 24, "佣金比例");
    TK_PLACE(编辑框5, EditBox, g, 75, 135, 50, 24);
    number(编辑框5);
    TK_LABEL(标签22, g, 125, 135, 20, 24, "-");
    TK_PLACE(编辑框6, EditBox, g, 145, 135, 50, 24);
    number(编辑框6);
    TK_LABEL(标签25, g, 195, 135, 20, 24, "%");
    TK_LABEL(标签20, g, 20, 170, 50, 24, "价格区间");
    TK_PLACE(编辑框7, EditBox, g, 75, 170, 50, 24);
    number(编辑框7);
    TK_LABEL(标签24, g, 125, 170, 20, 24, "-");
    TK_PLACE(编辑框8, EditBox, g, 145, 170, 50, 24);
    number(编辑框8);
    TK_LABEL(标签26, g, 195, 170, 20, 24, "元");
    TK_LABEL(标签21, g, 20, 205, 50, 24, "采集范围");
    TK_PLACE(编辑框9, EditBox, g, 75, 205, 50, 24);
    number(编辑框9);
    编辑框9->setText(QStringLiteral("1"));
    TK_LABEL(标签27, g, 125, 205, 20, 24, "-");
    TK_PLACE(编辑框10, EditBox, g, 145, 205, 50, 24);
    number(编辑框10);
    编辑框10->setText(QStringLiteral("10"));
    TK_LABEL(标签28, g, 195, 205, 20, 24, "页");
    for (QLabel* dash : {标签22, 标签24, 标签27}) dash->setAlignment(Qt::AlignCenter);
    for (QLabel* unit : {标签23, 标签25, 标签26, 标签28}) unit->setAlignment(Qt::AlignCenter);

    TK_PLACE(分组框2, QGroupBox, page, 10, 250, 240, 60);
    分组框2->setTitle(U("扩展条件"));
    TK_PLACE(选择框1, QCheckBox, 分组框2, 20, 24, 80, 24);
    选择框1->setText(U("包邮商品"));

    TK_FRAMED_BUTTON(图片框_采集, 按钮_采集, page, 30, 315, 200, 30, "button_frame_200.png", kCollectButtonIdle);
    按钮_采集->setSecondText(U(kCollectHint));
    window.onSignal(按钮_采集, &QAbstractButton::clicked, [this] { StartCollection(); });
    // In the strip right of the start button, which keeps its place: the list's menu for those who do not look
    // for it under the right mouse button.
    TK_PLACE(按钮_更多, OwnerDrawnButton, page, 232, 315, 22, 30);
    按钮_更多->setText(U(kMoreButton));
    按钮_更多->setFont(UiFont(10));
    按钮_更多->setToolTip(U("更多操作：开放平台设置、登录阿里妈妈、导出列、停止采集……"));
    window.onSignal(按钮_更多, &QAbstractButton::clicked, [this] { popUpMoreMenu(); });

    TK_PLACE(分组框4, QGroupBox, page, 8, 350, 240, 170);
    分组框4->setTitle(U("保存商品"));
    QWidget* s = 分组框4;
    TK_PLACE(选择框2, QCheckBox, s, 15, 30, 70, 24);
    TK_PLACE(选择框3, QCheckBox, s, 85, 30, 70, 24);
    TK_PLACE(选择框4, QCheckBox, s, 155, 30, 70, 24);
    TK_PLACE(选择框5, QCheckBox, s, 15, 60, 70, 24);
    TK_PLACE(选择框6, QCheckBox, s, 85, 60, 70, 24);
    TK_PLACE(选择框7, QCheckBox, s, 155, 60, 70, 24);
    TK_PLACE(选择框8, QCheckBox, s, 15, 90, 70, 24);
    TK_PLACE(选择框9, QCheckBox, s, 85, 90, 70, 24);
    TK_PLACE(选择框10, QCheckBox, s, 155, 90, 70, 24);
    m_exportBoxes = {选择框2, 选择框3, 选择框4, 选择框5, 选择框6, 选择框7, 选择框8, 选择框9, 选择框10};
    for (size_t i = 0; i < m_exportBoxes.size(); ++i) m_exportBoxes[i]->setText(U(kExportBoxes[i].label));
    TK_FRAMED_BUTTON(图片框_保存, 按钮_保存, s, 16, 130, 200, 30, "button_frame_200.png", kSaveButton);
    window.onSignal(按钮_保存, &QAbstractButton::clicked, [this] { SaveProducts(); });

    TK_PLACE(商品列表框, ProductListView, page, 255, 18, 685, 502);
    商品列表框->setContextMenuPolicy(Qt::CustomContextMenu);
    window.onSignal(商品列表框, &QWidget::customContextMenuRequested, [this] { popUpListMenu(); });

    // The form's 50- and 70-pixel cells hold four characters and a tick box only at this size.
    for (QLabel* label : page->findChildren<QLabel*>()) label->setFont(UiFont(12));
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) box->setFont(UiFont(12));
    m_openApi = new OpenApiCollector(page, 分组框2, m_app.settings.openApiUrl, &m_window);
    restoreChoices();
    for (QCheckBox* box : m_exportBoxes)
        QObject::connect(box, &QCheckBox::toggled, box, [this] { rememberChoices(); });
}


void CollectorPage::buildListMenu() {
    采集菜单 = new PopupMenu(U(kListMenuTitle), &m_window);
    采集菜单->setObjectName(U(kListMenuTitle));
    采集菜单->addEntry(U(kListMenuSave), [this] { SaveProducts(); });
    采集菜单->addEntry(U(kListMenuClear), [this] { clearProducts(); });
    停止采集 = 采集菜单->addEntry(U(kListMenuStop), [this] { stopCollection(); });
    QAction* settings = 采集菜单->addEntry(U(kOpenApiSettingsTitle), [this] { m_openApi->openSettings(); });
    停止采集->setEnabled(false);
    m_extras = new CollectorExtras(分组框2, 商品列表框, 采集菜单);
    // The coupon columns' ticks, also under the list header's right button.
    const QList<QAction*> entries = 采集菜单->actions();
    采集菜单->insertMenu(entries.value(entries.indexOf(settings) + 1), m_extras->列菜单);
    m_posts = new PostActions(商品列表框, 采集菜单, m_progress, m_app.settings.openApiUrl, &m_window);
    m_pictures = new PictureActions(商品列表框, 采集菜单, m_extras->列菜单, &m_window);
}

void CollectorPage::popUpMoreMenu() { 采集菜单->popup(按钮_更多->mapToGlobal(QPoint(0, 按钮_更多->height()))); }

CollectorPage::~CollectorPage() { windowGoing(); }

void CollectorPage::windowGoing() {
    if (m_remembersOnGoing) rememberChoices();
    m_remembersOnGoing = false;
    if (!m_run) return;
    m_run->stop = true;
    m_run->fetcher.abandon();
}

void CollectorPage::popUpListMenu() { 采集菜单->popUpAtMouse(); }

SearchConditions CollectorPage::conditions() const {
    SearchConditions c;
    c.keyword = 编辑框3->gbkText();
    c.minSales = 编辑框4->gbkText();
    c.rateFrom = 编辑框5->gbkText();
    c.rateTo = 编辑框6->gbkText();
    c.priceFrom = 编辑框7->gbkText();
    c.priceTo = 编辑框8->gbkText();
    c.firstPage = 编辑框9->gbkText();
    c.lastPage = 编辑框10->gbkText();
    c.tmallOnly = 单选框2->isChecked();
    c.freeShipping = 选择框1->isChecked();
    return c;
}

EditBox* CollectorPage::boxOf(ConditionBox box) const {
    switch (box) {
    case ConditionBox::MinSales: return 编辑框4;
    case ConditionBox::RateFrom: return 编辑框5;
    case ConditionBox::RateTo: return 编辑框6;
    case ConditionBox::PriceFrom: return 编辑框7;
    case ConditionBox::PriceTo: return 编辑框8;
    case ConditionBox::FirstPage: return 编辑框9;
    case ConditionBox::LastPage: break;
    }
    return 编辑框10;
}

void CollectorPage::setRunning(bool running) {
    按钮_采集->setText(U(running ? kCollectButtonStop : kCollectButtonIdle));
    按钮_采集->setSecondText(U(running ? kStopHint : kCollectHint));
    按钮_采集->setEnabled(true);
    分组框1->setEnabled(!running);
    分组框2->setEnabled(!running);
}

void CollectorPage::StartCollection() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    // During a run the button is the stop.
    if (m_run) return stopCollection();
    // Nothing is cleared or asked for before the conditions can make a run.
    if (const std::optional<ConditionProblem> problem = CheckConditions(conditions())) {
        ShowMessage({Utf8ToGbk(problem->message), MessageIcon::Warning, {}}, &m_window);
        if (!scope) return;
        EditBox* box = boxOf(problem->box);
        box->setFocus();
        box->selectAll();
        return;
    }
    rememberChoices();
    setRunning(true);
    CollectProducts();
    if (!scope) return;
    setRunning(false);
}

void CollectorPage::CollectProducts() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    QPointer<MainWindow> self(&m_window);
    CollectorPage* collector = this;
    auto run = std::make_shared<Run>();
    m_run = run;
    CollectRequest request;
    request.searchHost = m_app.settings.searchHost;
    // The condition groups stay disabled for the whole run, so reading them once reads them afresh.
    request.conditions = conditions();
    run->pages = PageCount(request.conditions.lastPage);
    request.fetch = [self, collector, run](const std::string& url) {
        ++run->page;
        if (self) collector->showProgressSoon();
        // The exchange runs on a worker so that the windows keep answering while a slow page arrives.
        return run->fetcher.fetch(url);
    };
    if (m_extras->dedupe()) request.seenIds = run->seen = std::make_shared<SeenItemIds>();
    const auto exchange = [self, collector, run] {
        ++run->page;
        if (self) collector->showProgressSoon();
    };
    if (!m_openApi->sourceForRun(request.conditions, exchange, request.source)) {
        if (scope) m_run.reset();
        return;
    }
    // The product library keeps the run's pages as they arrive; rows it could not keep wait for a save.
    request.keepPage = m_window.library->keeperForRun(
        request.source ? SourceOpenApi : SourceWeb, request.conditions, [self, collector, run](bool kept, const QString& notice) {
            if (!self) return;
            if (!kept) collector->m_unsaved = true;
            if (notice.isEmpty()) return;
            run->notice = run->libraryNotice = notice;
            collector->showProgress();
        });
    run->libraryKeeps = static_cast<bool>(request.keepPage);
    停止采集->setEnabled(true);
    ListSink sink(self, this, run);
    // A copy shares the document's engine and keeps it alive should the window go during the run.
    JsonDocument document = m_document;
    const CollectOutcome outcome = tk::CollectProducts(request, sink, document);
    if (!scope) return;
    停止采集->setEnabled(false);
    按钮_采集->setEnabled(false); // until the message is answered: there is nothing left to stop
    m_progressPace.cancel();
    showProgress(); // the run's last word (the service's last page) stays up beside its message
    // A run from the open platform says nothing about the web search's log-in.
    m_window.searchLogin->runEnded(outcome, request.conditions.keyword, !request.source);
    if (outcome.loginNeeded) {
        // Not a finished run: the reason instead of the completion message, then the way to mend it.
        ShowMessage({outcome.endReason, MessageIcon::Warning, {}}, &m_window);
        if (!scope) return;
        m_window.searchLogin->openBrowser();
    } else if (!outcome.endReason.empty()) {
        // The source's own reason first, then what the run had collected.
        ShowMessage({outcome.endReason + "\n" + CollectionDoneMessage(outcome.collected), MessageIcon::Warning, {}},
                    &m_window);
    } else if (outcome.stopped) {
        ShowMessage({CollectionStoppedMessage(outcome.collected), MessageIcon::None, {}}, &m_window);
    } else {
        ShowMessage({CollectionDoneMessage(outcome.collected), MessageIcon::None, {}}, &m_window);
    }
    if (!scope) return;
    // What the library could not do is said once more after the run, when the line goes.
    if (!run->libraryNotice.isEmpty()) ShowMessage({ToGbk(run->libraryNotice), MessageIcon::Warning, {}}, &m_window);
    if (!scope) return;
    m_progress->hide();
    m_collecting = false;
    m_run.reset();
}

void CollectorPage::showProgressSoon() {
    // The first line of a run shows at once: the run has just begun and the line is not up yet.
    if (!m_progress->isVisible()) return showProgress();
    m_progressPace.changed();
}

void CollectorPage::showProgress() {
    m_progressPace.shown();
    if (!m_run) return;
    QString line;
    if (m_run->stop)
        line = QString::fromUtf8("正在停止采集…  已采集 %1 个商品").arg(m_collectedCount);
    else
        line = QString::fromUtf8("正在采集第 %1 / %2 页  ·  已采集 %3 个商品")
                   .arg(m_run->page)
                   .arg(m_run->pages)
                   .arg(m_collectedCount);
    if (m_run->duplicates > 0) line += QString::fromUtf8("  ·  已跳过 %1 个重复商品").arg(m_run->duplicates);
    if (!m_run->notice.isEmpty()) line += QStringLiteral("  ·  ") + m_run->notice;
    m_progress->setText(line);
    m_progress->show();
}

void CollectorPage::stopCollection() {
    if (!m_run) return;
    m_run->stop = true;
    m_run->fetcher.abandon();
    showProgress();
}

void CollectorPage::clearProducts() {
    products()->clear();
    if (m_run && m_run->seen) m_run->seen->forget();
}

ExportChoice CollectorPage::exportChoice() const {
    ExportChoice choice;
    for (size_t i = 0; i < m_exportBoxes.size(); ++i)
        if (m_exportBoxes[i]->isChecked()) choice.ticked[static_cast<size_t>(kExportBoxes[i].column)] = true;
    m_extras->addTicks(choice);
    return choice;
}

void CollectorPage::SaveProducts() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    按钮_保存->setEnabled(false);
    if (products()->count() == 0)
        ShowMessage({ExportMessage(ExportOutcome::NoProducts), MessageIcon::None, {}});
    else
        ExportProducts();
    if (scope) 按钮_保存->setEnabled(true);
}

bool CollectorPage::ExportProducts(bool whileLeaving) {
    const HandlerScope scope(&m_window);
    if (!scope) return false;
    // Leaving in the middle of a run saves what the list holds: the run adds nothing before the leaving ends it.
    const bool collecting = m_collecting && !whileLeaving;
    const ExportChoice choice = exportChoice();
    const ExportOutcome check = ExportPrecheck(static_cast<size_t>(products()->count()), collecting, choice);
    if (check != ExportOutcome::NoPath) {
        ShowMessage({ExportMessage(check), MessageIcon::None, {}});
        return false;
    }
    // The rows in the order shown, so that a sorted list is saved as it is seen.
    const QString saved = exportRecords(products()->records(), collecting, choice);
    if (saved.isEmpty()) return false;
    m_unsaved = false;
    m_window.searchLogin->productsSaved(saved);
    return true;
}

QString CollectorPage::exportRecords(const std::vector<ProductRecord>& rows, bool collecting,
                                     const ExportChoice& choice) {
    const HandlerScope scope(&m_window);
    if (!scope) return {};
    QString folder = CollectorSettings().value(QString::fromLatin1(kExportFolderKey)).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString suggested = QDir(folder).filePath(suggestedFileName(QDate::currentDate()));
    const QString path = ChooseSaveFile(&m_window, suggested, {}, U(kExportDialogFilter));
    if (!scope) return {};
    std::optional<XlsxPictures> pictures;
    if (ExportFormatForPath(path) == ExportFormat::Xlsx && m_pictures->exportWithPictures()) {
        pictures = m_pictures->sheetPictures(rows);
        if (!scope) return {};
    }
    const ExportOutcome outcome = tk::ExportProducts(rows, collecting, choice, path, std::nullopt,
                                                     pictures ? &*pictures : nullptr);
    if (outcome == ExportOutcome::Saved)
        CollectorSettings().setValue(QString::fromLatin1(kExportFolderKey), QFileInfo(path).absolutePath());
    ShowMessage({ExportMessage(outcome), outcome == ExportOutcome::WriteFailed ? MessageIcon::Warning
                                                                              : MessageIcon::None, {}});
    return outcome == ExportOutcome::Saved ? path : QString();
}

int CollectorPage::unsavedCount() const { return m_unsaved ? products()->count() : 0; }

bool CollectorPage::mayLeave() {
    const int unsaved = unsavedCount();
    if (unsaved == 0) return true;
    enum { Save, DontSave, Cancel };
    const int answer = AskChoice({Utf8ToGbk("有 " + std::to_string(unsaved) + " 个商品尚未保存，确定离开吗？"),
                                  MessageIcon::Warning, {}},
                                 {U(kLeaveSave), U(kLeaveDontSave), U(kLeaveCancel)}, Cancel,
                                 &m_window);
    if (answer == DontSave) return true;
    if (answer == Cancel) return false;
    // A save that did not happen (the dialog cancelled, the file not written) keeps the user here.
    return ExportProducts(true);
}

QString CollectorPage::suggestedFileName(const QDate& day) const {
    QString stem;
    for (const QChar c : 编辑框3->text())
        if (c.unicode() >= 0x20 && !QStringLiteral("\\/:*?\"<>|").contains(c)) stem += c;
    // Blanks and dots at either end make names that some systems refuse or hide.
    while (!stem.isEmpty() && (stem.front().isSpace() || stem.front() == QLatin1Char('.'))) stem.remove(0, 1);
    while (!stem.isEmpty() && (stem.back().isSpace() || stem.back() == QLatin1Char('.'))) stem.chop(1);
    if (stem.isEmpty()) stem = U("商品");
    return stem + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

namespace {
struct RememberedBox {
    const char* key;
    EditBox* CollectorPage::*box;
};
constexpr RememberedBox kRememberedBoxes[] = {
    {"conditions/keyword", &CollectorPage::编辑框3},    {"conditions/minSales", &CollectorPage::编辑框4},
    {"conditions/rateFrom", &CollectorPage::编辑框5},   {"conditions/rateTo", &CollectorPage::编辑框6},
    {"conditions/priceFrom", &CollectorPage::编辑框7},  {"conditions/priceTo", &CollectorPage::编辑框8},
    {"conditions/firstPage", &CollectorPage::编辑框9},  {"conditions/lastPage", &CollectorPage::编辑框10},
};
const char* const kTmallKey = "conditions/tmallOnly";
const char* const kFreeShippingKey = "conditions/freeShipping";
} // namespace

void CollectorPage::rememberChoices() const {
    QSettings s = CollectorSettings();
    for (const RememberedBox& r : kRememberedBoxes) s.setValue(QString::fromLatin1(r.key), (this->*r.box)->text());
    s.setValue(QString::fromLatin1(kTmallKey), 单选框2->isChecked());
    s.setValue(QString::fromLatin1(kFreeShippingKey), 选择框1->isChecked());
    QStringList ticked;
    for (size_t i = 0; i < m_exportBoxes.size(); ++i)
        if (m_exportBoxes[i]->isChecked()) ticked << QString::number(kExportBoxes[i].column);
    s.setValue(QString::fromLatin1(kExportTicksKey), ticked.join(QLatin1Char(',')));
}

void CollectorPage::restoreChoices() {
    QSettings s = CollectorSettings();
    for (const RememberedBox& r : kRememberedBoxes)
        if (s.contains(QString::fromLatin1(r.key))) (this->*r.box)->setText(s.value(QString::fromLatin1(r.key)).toString());
    (s.value(QString::fromLatin1(kTmallKey), false).toBool() ? 单选框2 : 单选框1)->setChecked(true);
    选择框1->setChecked(s.value(QString::fromLatin1(kFreeShippingKey), false).toBool());
    QList<int> ticked(std::begin(kDefaultTicks), std::end(kDefaultTicks));
    if (s.contains(QString::fromLatin1(kExportTicksKey))) {
        ticked.clear();
        for (const QString& column : s.value(QString::fromLatin1(kExportTicksKey)).toString().split(
                 QLatin1Char(','), Qt::SkipEmptyParts))
            ticked << column.toInt();
    }
    for (size_t i = 0; i < m_exportBoxes.size(); ++i) m_exportBoxes[i]->setChecked(ticked.contains(kExportBoxes[i].column));
}

} // namespace tk
