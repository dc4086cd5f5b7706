/*
 * Edits the two post templates and the 淘口令 form, and re-parses both templates on every change to
 * fill a preview from the previewed product. check() is the hub: text edits, combo changes, focus
 * moving between editors and field insertions all end in it. It marks parse errors, enables or
 * disables saving and refills the preview. m_lastEditor is shared by the signal handlers, the
 * event filter and insertField, and picks both the previewed template and where a field button
 * writes. The dialog is accepted only when SavePostSettings reports no refusal.
 */
#include "ui/post_template_dialog.h"

#include "collect/post_batch.h"
#include "text/encoding.h"
#include "ui/message_box.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tk {

namespace {

// Empty until SetPostTemplateDialogHook sets it; RunPostTemplateDialog checks it on every call.
PostTemplateDialogHook g_dialogHook;

// What the preview shows when no product is selected.
ProductRecord SampleProduct() {
    // Text fields go through Gbk() like list data. The promotion link is filled, but m_sample
    // keeps check() from looking it up, so the sample's preview shows kTpwdPreviewPlaceholder with
    // its note.
    ProductRecord p;
    p[ColTitle] = Gbk("示例商品 夏季纯棉短袖T恤");
    p[ColPrice] = "59.9";
    p[ColRate] = "20";
    p[ColCommission] = "9.98";
    p[ColSales] = "1520";
    p[ColNick] = Gbk("示例店铺");
    p[ColItemId] = "600000000001";
    p[ColCoupon] = "10";
    p[ColCouponPrice] = "49.90";
    p[ColLink] = "https://uland.taobao.com/coupon/edetail?e=example";
    p.extras[ExtraShortTitle] = Gbk("纯棉短袖T恤");
    p.extras[ExtraShopTitle] = Gbk("示例旗舰店");
    p.extras[ExtraPromotionLink] = p[ColLink];
    p.extras[ExtraPicture] = "https://img.alicdn.com/example.jpg";
    return p;
}

// A UTF-8 byte offset of text as a position in its QString.
int QtPosition(const std::string& text, size_t byteOffset) {
    // Only the first byteOffset bytes, clamped to the text length, are decoded, and the QString
    // length of that prefix is the position. Example: in "价{x" offset 3, just past the three-byte
    // 价, becomes position 1.
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(byteOffset, text.size()))).size());
}
} // namespace

PostTemplateDialog::PostTemplateDialog(std::optional<ProductRecord> product, QWidget* parent, std::string folder)
    : QDialog(parent), m_product(product ? *product : SampleProduct()), m_sample(!product), m_folder(std::move(folder)) {
    setObjectName(U(kPostSettingsTitle));
    setWindowTitle(U(kPostSettingsTitle));
    setModal(true);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(U(name));
        return w;
    };
    auto editor = [&](const char* name) {
        auto* e = named(new QPlainTextEdit(this), name);
        e->setFont(UiFont(12));
        e->setTabChangesFocus(true);
        e->setMinimumHeight(110);
        // Both editors report focus changes to eventFilter, so moving between them moves the
        // preview.
        e->installEventFilter(this);
        return e;
    };
    编辑框_有券模板 = editor("编辑框_有券模板");
    编辑框_无券模板 = editor("编辑框_无券模板");
    组合框_淘口令 = named(new QComboBox(this), "组合框_淘口令");
    组合框_淘口令->addItem(U("password_simple（默认）"), static_cast<int>(TpwdForm::Simple));
    组合框_淘口令->addItem(U("model"), static_cast<int>(TpwdForm::Model));
    组合框_淘口令->setToolTip(U("开放平台的两种淘口令分别适用于新版 iPhone 和其他手机，请按您的群友常用的手机选择"));
    编辑框_预览 = named(new QPlainTextEdit(this), "编辑框_预览");
    编辑框_预览->setReadOnly(true);
    编辑框_预览->setFont(UiFont(12));
    编辑框_预览->setMinimumHeight(130);
    编辑框_预览->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f5f9f9; }"));
    标签_预览说明 = named(new QLabel(this), "标签_预览说明");
    标签_预览说明->setWordWrap(true);
    标签_预览说明->setStyleSheet(QStringLiteral("color: #5f6b76;"));
    标签_模板错误 = named(new QLabel(this), "标签_模板错误");
    标签_模板错误->setWordWrap(true);
    标签_模板错误->setStyleSheet(QStringLiteral("color: #c0392b;"));
    按钮_保存 = named(new QPushButton(U("保存"), this), "按钮_保存");
    按钮_默认 = named(new QPushButton(U("恢复默认"), this), "按钮_默认");
    按钮_取消 = named(new QPushButton(U("取消"), this), "按钮_取消");
    按钮_保存->setDefault(true);

    // The fields, each a button that writes it where the cursor stands.
    auto* fields = new QGridLayout;
    fields->setSpacing(4);
    // Seven buttons per grid row: field 9 lands at row 1, column 2.
    for (int f = 0; f < kPostFieldCount; ++f) {
        auto* b = new QPushButton(QStringLiteral("{%1}").arg(U(kPostFieldNames[static_cast<size_t>(f)])), this);
        b->setObjectName(QStringLiteral("按钮_字段_%1").arg(f));
        // The editor keeps its focus and cursor when a field button is clicked, so insertField
        // writes where the user left off.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFont(UiFont(11));
        connect(b, &QPushButton::clicked, this, [this, f] { insertField(f); });
        fields->addWidget(b, f / 7, f % 7);
    }
    auto* form = new QHBoxLayout;
    form->addWidget(new QLabel(U("淘口令形式"), this));
    form->addWidget(组合框_淘口令, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(按钮_默认);
    buttons->addStretch();
    buttons->addWidget(按钮_保存);
    buttons->addWidget(按钮_取消);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(U("点击字段插入到光标处："), this));
    layout->addLayout(fields);
    layout->addWidget(new QLabel(U("有券商品的文案"), this));
    layout->addWidget(编辑框_有券模板);
    layout->addWidget(new QLabel(U("无券商品的文案"), this));
    layout->addWidget(编辑框_无券模板);
    layout->addWidget(标签_模板错误);
    layout->addLayout(form);
    layout->addWidget(new QLabel(m_sample ? U("预览（示例商品；在列表中选中商品可预览该商品）") : U("预览（列表中选中的商品）"), this));
    layout->addWidget(编辑框_预览);
    layout->addWidget(标签_预览说明);
    layout->addLayout(buttons);
    setMinimumWidth(560);

    // Loaded before any change handler is connected, so filling the editors and the combo neither
    // moves m_lastEditor nor runs check() early.
    const PostSettings stored = LoadPostSettings(m_folder);
    编辑框_有券模板->setPlainText(U(stored.couponTemplate));
    编辑框_无券模板->setPlainText(U(stored.plainTemplate));
    // Index 1 holds Model and index 0 Simple, following the addItem order above; any other stored
    // form shows as Simple.
    组合框_淘口令->setCurrentIndex(stored.form == TpwdForm::Model ? 1 : 0);
    // The preview follows the template of the product's kind until the user edits the other one.
    m_lastEditor = HasCoupon(m_product) ? 编辑框_有券模板 : 编辑框_无券模板;

    // Each text change makes that editor the previewed one. Restoring the defaults sets both
    // editors in turn, so afterwards the preview follows 编辑框_无券模板.
    for (QPlainTextEdit* e : {编辑框_有券模板, 编辑框_无券模板})
        connect(e, &QPlainTextEdit::textChanged, this, [this, e] {
            m_lastEditor = e;
            check();
        });
    connect(组合框_淘口令, &QComboBox::currentIndexChanged, this, [this] { check(); });
    connect(按钮_默认, &QPushButton::clicked, this, [this] {
        编辑框_有券模板->setPlainText(U(kDefaultCouponTemplate));
        编辑框_无券模板->setPlainText(U(kDefaultPlainTemplate));
        组合框_淘口令->setCurrentIndex(0);
    });
    // A failed save keeps the dialog open; save() has already told the user why.
    connect(按钮_保存, &QPushButton::clicked, this, [this] {
        if (save()) accept();
    });
    connect(按钮_取消, &QPushButton::clicked, this, &QDialog::reject);
    check();
}

PostSettings PostTemplateDialog::typed() const {
    PostSettings s;
    s.couponTemplate = 编辑框_有券模板->toPlainText().toStdString();
    s.plainTemplate = 编辑框_无券模板->toPlainText().toStdString();
    s.form = static_cast<TpwdForm>(组合框_淘口令->currentData().toInt());
    return s;
}

// Returns true when the editor's text parses, and underlines the failing range after converting
// its byte offsets to editor positions. fault is written only while empty, so when both templates
// fail check() shows the message for 编辑框_有券模板, which it checks first.
bool PostTemplateDialog::markFault(QPlainTextEdit* editor, const char* which, QString& fault) {
    const std::string text = editor->toPlainText().toStdString();
    const std::optional<PostTemplateProblem> problem = ParsePostTemplate(text);
    QList<QTextEdit::ExtraSelection> marks;
    // A zero-length problem gets no mark but still fails and still reports its text.
    if (problem && problem->length > 0) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(editor->document());
        mark.cursor.setPosition(QtPosition(text, problem->begin));
        mark.cursor.setPosition(QtPosition(text, problem->begin + problem->length), QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(QColor(0xc0, 0x39, 0x2b));
        mark.format.setBackground(QColor(0xfd, 0xe2, 0xdf));
        marks << mark;
    }
    // Also called with an empty list, which removes marks left by an earlier failing parse.
    editor->setExtraSelections(marks);
    if (problem && fault.isEmpty()) fault = U(which) + U(problem->text);
    return !problem;
}

void PostTemplateDialog::check() {
    QString fault;
    const bool couponOk = markFault(编辑框_有券模板, "有券模板：", fault);
    const bool plainOk = markFault(编辑框_无券模板, "无券模板：", fault);
    标签_模板错误->setText(fault);
    标签_模板错误->setVisible(!fault.isEmpty());
    按钮_保存->setEnabled(couponOk && plainOk);

    PostTemplate shown;
    // A returned problem stops the preview here; the save button state set above stands.
    if (ParsePostTemplate(m_lastEditor->toPlainText().toStdString(), &shown)) {
        编辑框_预览->setPlainText(U("（模板有误，无法预览）"));
        标签_预览说明->clear();
        return;
    }
    const std::string link = GbkToUtf8(m_product.extras[ExtraPromotionLink]);
    // There is no cache lookup for an empty link or for the sample. A cached code is used in the
    // chosen form. A link without a cached code shows kTpwdPreviewPlaceholder and a note. No link
    // leaves code empty.
    const TpwdResult* kept = link.empty() || m_sample ? nullptr : CachedTpwd(link);
    const TpwdForm form = static_cast<TpwdForm>(组合框_淘口令->currentData().toInt());
    std::string code;
    QString note;
    if (kept) code = kept->code(form);
    else if (!link.empty()) {
        code = kTpwdPreviewPlaceholder;
        note = U("淘口令在复制或导出文案时通过开放平台生成，预览中以“") + U(kTpwdPreviewPlaceholder) + U("”代替");
    }
    // On this path note is still empty, so NoTpwdReason becomes the whole note.
    if (link.empty() && (shown.uses(FieldTpwd) || shown.uses(FieldPromotionLink))) note = U(NoTpwdReason(m_product));
    // When the previewed template does not match the product's coupon state, a line is appended
    // naming the template copying will use.
    const bool couponKind = m_lastEditor == 编辑框_有券模板;
    if (couponKind != HasCoupon(m_product))
        note = (note.isEmpty() ? QString() : note + QLatin1Char('\n')) +
               (couponKind ? U("这件商品没有优惠券，复制时用的是无券模板") : U("这件商品有优惠券，复制时用的是有券模板"));
    编辑框_预览->setPlainText(U(FillPost(shown, PostValuesOf(m_product, code))));
    标签_预览说明->setText(note);
}

// Only focus moving into the other editor re-runs check(); the event is passed on in every case.
bool PostTemplateDialog::eventFilter(QObject* watched, QEvent* event) {
    // The preview shows the template being worked on.
    if (event->type() == QEvent::FocusIn && (watched == 编辑框_有券模板 || watched == 编辑框_无券模板) &&
        watched != m_lastEditor) {
        m_lastEditor = static_cast<QPlainTextEdit*>(watched);
        check();
    }
    return QDialog::eventFilter(watched, event);
}

void PostTemplateDialog::insertField(int field) {
    QPlainTextEdit* e = m_lastEditor ? m_lastEditor : 编辑框_有券模板;
    // Inserting fires textChanged, which re-runs check(). setFocus then finds the editor already
    // m_lastEditor, so the filter adds nothing.
    e->insertPlainText(QStringLiteral("{%1}").arg(U(kPostFieldNames[static_cast<size_t>(field)])));
    e->setFocus();
}

// SavePostSettings returns a message when it refuses. That message is converted to GBK for
// ShowMessage, and false is returned.
bool PostTemplateDialog::save() {
    if (auto refused = SavePostSettings(typed(), m_folder)) {
        ShowMessage({Utf8ToGbk(*refused), MessageIcon::Warning, {}}, this);
        return false;
    }
    return true;
}

void SetPostTemplateDialogHook(PostTemplateDialogHook hook) { g_dialogHook = std::move(hook); }

void RunPostTemplateDialog(const std::optional<ProductRecord>& product, QWidget* parent) {
    PostTemplateDialog dialog(product, parent);
    // With a hook set, the hook receives the dialog and exec() is skipped. The dialog is destroyed
    // when this returns, so the hook must finish inside the call.
    if (g_dialogHook) return g_dialogHook(dialog);
    dialog.exec();
}

} // namespace tk
