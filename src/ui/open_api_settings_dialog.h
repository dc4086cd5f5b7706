#pragma once
#include "collect/open_api_client.h"
#include "collect/open_api_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace tk {

// The store the windows use: the user's config folder and the system keyring; tests give their own.
using OpenApiStoreFactory = std::function<OpenApiSettingsStore()>;
void SetOpenApiStoreFactory(OpenApiStoreFactory factory);
OpenApiSettingsStore OpenApiStore();

// Runs one exchange with the open platform on a worker while events keep flowing.
OpenApiHttpAnswer PostOpenApiPumping(const std::string& url, const std::string& form);

// "开放平台设置": App Key, App Secret, PID or ad zone id, the sort, whether the collector uses the platform, and
// "测试连接". The secret is shown only as typed; a stored one is never read back into the box.
class OpenApiSettingsDialog : public QDialog {
    Q_OBJECT
public:
    OpenApiSettingsDialog(std::string apiUrl, QWidget* parent = nullptr);

    // One page of one result with the typed values; the platform's answer in a message box.
    void testConnection();
    // Checks and stores the values; true when stored (the dialog then closes).
    bool save();

    QLineEdit* 编辑框_AppKey = nullptr;
    QLineEdit* 编辑框_AppSecret = nullptr;
    QLineEdit* 编辑框_PID = nullptr;
    QComboBox* 组合框_排序 = nullptr;
    QCheckBox* 选择框_开放平台 = nullptr;
    QPushButton* 按钮_测试连接 = nullptr;
    QPushButton* 按钮_保存 = nullptr;
    QPushButton* 按钮_取消 = nullptr;
    QLabel* 标签_说明 = nullptr;

private:
    OpenApiUserSettings typed() const;
    // The typed values as a configuration; nothing (and the reason shown) when one is missing or malformed.
    std::optional<OpenApiConfig> typedConfig();

    std::string m_apiUrl;
    bool m_haveStoredSecret = false;
};

// Test hook: while set, the menu entry builds the dialog and hands it over instead of running it modally.
using OpenApiDialogHook = std::function<void(OpenApiSettingsDialog&)>;
void SetOpenApiDialogHook(OpenApiDialogHook hook);
// Opens the dialog modally (or through the hook); true when the settings were saved.
bool RunOpenApiSettingsDialog(const std::string& apiUrl, QWidget* parent);

inline constexpr const char* kOpenApiSettingsTitle = "开放平台设置";

} // namespace tk
