/*
 * Holds the window-wide hooks for the settings store and for the dialog, and the dialog that edits
 * the open platform's settings. Every store access here goes through OpenApiStore, so a factory
 * set by tests replaces the user's store everywhere at once. The dialog fills its boxes from the
 * store when it is built, except the secret, of which it only remembers whether one is stored.
 * Test and save both check the typed values with CheckOpenApiInput. The test builds a full
 * configuration, taking the stored secret when the box is empty, while save writes the settings
 * and the typed secret. RunOpenApiSettingsDialog runs the dialog modally or hands it to the hook,
 * and reports whether it was accepted.
 */
#include "ui/open_api_settings_dialog.h"

#include "text/encoding.h"
#include "ui/message_box.h"
#include "ui/page_kit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>


namespace tk {

namespace {
OpenApiStoreFactory g_storeFactory;
OpenApiDialogHook g_dialogHook;
} // namespace

void SetOpenApiStoreFactory(OpenApiStoreFactory factory) { g_storeFactory = std::move(factory); }

OpenApiSettingsStore OpenApiStore() {
    // Each call returns a fresh store; without a factory it is the user's store.
    return g_storeFactory ? g_storeFactory() : OpenApiSettingsStore::userStore();
}

void SetOpenApiDialogHook(OpenApiDialogHook hook) { g_dialogHook = std::move(hook); }

OpenApiHttpAnswer PostOpenApiPumping(const std::string& url, const std::string& form) {
    // url and form are captured by value, so the worker holds its own copies while this thread
    // keeps handling events until the answer comes back.
    return page::OnWorkerPumping<OpenApiHttpAnswer>([url, form] { return PostOpenApi(url, form); });
}

OpenApiSettingsDialog::OpenApiSettingsDialog(std::string apiUrl, QWidget* parent)
    : QDialog(parent), m_apiUrl(std::move(apiUrl)) {
    setObjectName(U(kOpenApiSettingsTitle));
    setWindowTitle(U(kOpenApiSettingsTitle));
    setModal(true);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(U(name));
        return w;
    };
    编辑框_AppKey = named(new QLineEdit(this), "编辑框_AppKey");
    编辑框_AppSecret = named(new QLineEdit(this), "编辑框_AppSecret");
    编辑框_AppSecret->setEchoMode(QLineEdit::Password);
    编辑框_PID = named(new QLineEdit(this), "编辑框_PID");
    编辑框_PID->setPlaceholderText(U("mm_数字_数字_数字 或推广位 ID"));
    组合框_排序 = named(new QComboBox(this), "组合框_排序");
    for (const auto& choice : kOpenApiSorts) 组合框_排序->addItem(U(choice.label), QString::fromUtf8(choice.value));
    选择框_开放平台 = named(new QCheckBox(U("采集时使用开放平台（不选则使用网页搜索）"), this), "选择框_开放平台");
    标签_说明 = named(new QLabel(this), "标签_说明");
    标签_说明->setWordWrap(true);
    按钮_测试连接 = named(new QPushButton(U("测试连接"), this), "按钮_测试连接");
    按钮_保存 = named(new QPushButton(U("保存"), this), "按钮_保存");
    按钮_取消 = named(new QPushButton(U("取消"), this), "按钮_取消");
    按钮_保存->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(U("App Key"), 编辑框_AppKey);
    form->addRow(U("App Secret"), 编辑框_AppSecret);
    form->addRow(U("PID"), 编辑框_PID);
    form->addRow(U("排序"), 组合框_排序);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(按钮_测试连接);
    buttons->addStretch();
    buttons->addWidget(按钮_保存);
    buttons->addWidget(按钮_取消);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(选择框_开放平台);
    layout->addWidget(标签_说明);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    const OpenApiSettingsStore store = OpenApiStore();
    const OpenApiUserSettings stored = store.load();
    // Only the fact that a secret exists is kept; the placeholder then tells the user that an
    // empty box leaves the stored secret unchanged.
    m_haveStoredSecret = store.secret().has_value();
    编辑框_AppKey->setText(QString::fromStdString(stored.appKey));
    编辑框_PID->setText(QString::fromStdString(stored.pid));
    // A stored sort the box does not list gives -1, which becomes the first entry.
    组合框_排序->setCurrentIndex(std::max(0, 组合框_排序->findData(QString::fromStdString(stored.sort))));
    选择框_开放平台->setChecked(stored.active);
    编辑框_AppSecret->setPlaceholderText(m_haveStoredSecret ? U("已保存，留空则不变") : U("必填"));
    标签_说明->setText(U("App Secret 保存在系统钥匙串中（没有钥匙串服务时保存在只有您本人可读的文件中）；其余设置保存在 ") +
                       QString::fromStdString(store.settingsPath()));

    connect(按钮_测试连接, &QPushButton::clicked, this, [this] { testConnection(); });
    connect(按钮_保存, &QPushButton::clicked, this, [this] {
        // The dialog closes only when the values were stored; on a refusal the typed values stay
        // in the boxes.
        if (save()) accept();
    });
    connect(按钮_取消, &QPushButton::clicked, this, &QDialog::reject);
}

OpenApiUserSettings OpenApiSettingsDialog::typed() const {
    OpenApiUserSettings s;
    s.appKey = 编辑框_AppKey->text().trimmed().toStdString();
    s.pid = 编辑框_PID->text().trimmed().toStdString();
    s.sort = 组合框_排序->currentData().toString().toStdString();
    s.active = 选择框_开放平台->isChecked();
    return s;
}

std::optional<OpenApiConfig> OpenApiSettingsDialog::typedConfig() {
    const OpenApiUserSettings s = typed();
    // Unlike the key and the PID, the secret is not trimmed.
    std::string secret = 编辑框_AppSecret->text().toStdString();
    if (secret.empty() && m_haveStoredSecret) secret = OpenApiStore().secret().value_or("");
    if (auto refused = CheckOpenApiInput(s, !secret.empty())) {
        ShowMessage({Utf8ToGbk(*refused), MessageIcon::Warning, {}}, this);
        return std::nullopt;
    }
    OpenApiConfig c;
    c.url = m_apiUrl;
    c.appKey = s.appKey;
    c.appSecret = secret;
    // Reached only after CheckOpenApiInput accepted s, and the dereference relies on that check
    // for AdzoneFromPid to yield a value.
    c.adzoneId = *AdzoneFromPid(s.pid);
    c.sort = s.sort;
    return c;
}

void OpenApiSettingsDialog::testConnection() {
    const std::optional<OpenApiConfig> config = typedConfig();
    if (!config) return;
    // The test pumps events while it waits, so the dialog may be closed and destroyed meanwhile;
    // nothing is touched after the call unless self still points to it.
    QPointer<OpenApiSettingsDialog> self(this);
    按钮_测试连接->setEnabled(false);
    const OpenApiTestOutcome outcome = TestOpenApiConnection(*config, PostOpenApiPumping);
    if (!self) return;
    按钮_测试连接->setEnabled(true);
    ShowMessage({outcome.text, outcome.ok ? MessageIcon::Information : MessageIcon::Warning, {}}, this);
}

bool OpenApiSettingsDialog::save() {
    const OpenApiUserSettings s = typed();
    const std::string secret = 编辑框_AppSecret->text().toStdString();
    // An empty secret box passes when a secret is already stored.
    if (auto refused = CheckOpenApiInput(s, !secret.empty() || m_haveStoredSecret)) {
        ShowMessage({Utf8ToGbk(*refused), MessageIcon::Warning, {}}, this);
        return false;
    }
    OpenApiSettingsStore store = OpenApiStore();
    const OpenApiSettingsStore::Saved saved = store.save(s, secret);
    if (!saved.ok) {
        ShowMessage({Utf8ToGbk(saved.problem), MessageIcon::Error, {}}, this);
        return false;
    }
    if (saved.warnNow) ShowMessage({Utf8ToGbk(kOpenApiNoKeyringWarning), MessageIcon::Warning, {}}, this);
    // The typed secret leaves the box once stored. Example: a first save with "abc" sets the flag
    // (false || true), and a later save with the box empty then passes the check.
    编辑框_AppSecret->clear();
    m_haveStoredSecret = m_haveStoredSecret || !secret.empty();
    return true;
}

bool RunOpenApiSettingsDialog(const std::string& apiUrl, QWidget* parent) {
    OpenApiSettingsDialog dialog(apiUrl, parent);
    if (g_dialogHook) {
        bool saved = false;
        // The hook runs synchronously, so capturing saved by reference is sound; a click on save
        // inside the hook sets it through accepted.
        QObject::connect(&dialog, &QDialog::accepted, [&] { saved = true; });
        g_dialogHook(dialog);
        return saved;
    }
    return dialog.exec() == QDialog::Accepted;
}

} // namespace tk
