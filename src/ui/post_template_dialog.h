#pragma once
// "推广文案设置": the two templates of the promotion texts, the 淘口令 form, a live preview on the selected
// product; a template that does not read is marked where it fails and cannot be saved.
#include "collect/post_template.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tk {

class PostTemplateDialog : public QDialog {
    Q_OBJECT
public:
    // product: the list's selected product, previewed (a sample one when there is none). folder: where the
    // settings live, the user's config folder when empty.
    PostTemplateDialog(std::optional<ProductRecord> product, QWidget* parent = nullptr, std::string folder = {});

    // Saves the settings; false (after telling the user) when they could not be written.
    bool save();
    PostSettings typed() const;

    QPlainTextEdit* 编辑框_有券模板 = nullptr;
    QPlainTextEdit* 编辑框_无券模板 = nullptr;
    QComboBox* 组合框_淘口令 = nullptr;
    QPlainTextEdit* 编辑框_预览 = nullptr;
    QLabel* 标签_预览说明 = nullptr;
    QLabel* 标签_模板错误 = nullptr;
    QPushButton* 按钮_保存 = nullptr;
    QPushButton* 按钮_默认 = nullptr;
    QPushButton* 按钮_取消 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();
    void insertField(int field);
    bool markFault(QPlainTextEdit* editor, const char* which, QString& fault);

    ProductRecord m_product;
    bool m_sample = false;
    std::string m_folder;
    QPlainTextEdit* m_lastEditor = nullptr;
};

// Opens the dialog modally.
void RunPostTemplateDialog(const std::optional<ProductRecord>& product, QWidget* parent);
// Test hook: while set, the dialog is handed to it instead of being run.
using PostTemplateDialogHook = std::function<void(PostTemplateDialog&)>;
void SetPostTemplateDialogHook(PostTemplateDialogHook hook);

inline constexpr const char* kPostSettingsTitle = "推广文案设置";
// Where {淘口令} stands in a preview of a product whose code is made when the texts are copied.
inline constexpr const char* kTpwdPreviewPlaceholder = "￥淘口令￥";

} // namespace tk
