#pragma once
#include "collect/collection.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace tk {

// Which list columns go into the file, by column number (ColTitle..ColLink; ColNumber is never exported).
// picture: the main picture's address, "主图链接", after every list column.
struct ExportChoice {
    std::array<bool, kProductColumnCount> ticked{};
    bool picture = false;
    bool any() const;
};
inline constexpr const char* kPictureColumnHeader = "主图链接";
inline constexpr const char* kPictureColumnName = "picture"; // its name in taoke-cli's --columns

// What an XLSX export embeds: each row's thumbnail by its index, PNG or JPEG bytes (empty, or a row past the
// end: the row's cell stays empty), got before the workbook is written.
struct XlsxPictures {
    std::vector<std::string> thumbnails;
    int size = 80; // the picture column's width and each row's height, in pixels
};
inline constexpr const char* kPictureCellHeader = "图片";

// The save group's check boxes: each exports the column its label names.
struct ExportBox {
    const char* name;  // the control's name
    const char* label; // UTF-8
    int column;
};
inline constexpr std::array<ExportBox, 9> kExportBoxes = {{
    {"选择框2", "标题", ColTitle},
    {"选择框3", "价格", ColPrice},
    {"选择框4", "佣金比例", ColRate},
    {"选择框5", "佣金", ColCommission},
    {"选择框6", "月销量", ColSales},
    {"选择框7", "推广量", ColPromotion},
    {"选择框8", "卖家昵称", ColNick},
    {"选择框9", "商品ID", ColItemId},
    {"选择框10", "商品链接", ColLink},
}};

// The file text: per row the ticked cells in column order joined by TAB, every line ending in CR LF. GBK.
std::string ExportText(const std::vector<ProductRecord>& rows, const ExportChoice& choice);

// The file formats of the export. TXT is the list's own GBK text; CSV and XLSX are for spreadsheets.
enum class ExportFormat { Txt, Csv, Xlsx };

// The format a file name's ending names (letter case ignored); TXT for any other ending or none.
ExportFormat ExportFormatForPath(const QString& path);
// "txt", "csv" or "xlsx"; nothing for another word.
std::optional<ExportFormat> ExportFormatNamed(std::string_view name);

// CSV for Excel: UTF-8 with a byte-order mark, a header row of the exported columns' list headers, fields
// quoted when they hold a comma, a quote or a line break (quotes doubled), every line ending in CR LF. A cell
// that begins with =, +, -, @, TAB or CR gets a leading ' so that it opens as text, not as a formula, unless
// it is a numeric column's cell that reads wholly as a number.
std::string ExportCsv(const std::vector<ProductRecord>& rows, const ExportChoice& choice);

// An Excel workbook at path, written beside it and put in place: a header row, prices, rates, commissions and
// counts as numbers, ids, links and the other texts as text, columns wide enough for their texts.
// With pictures: a 图片 column first, each row's thumbnail in it, moving and sizing with its cell.
bool WriteXlsxFile(const QString& path, const std::vector<ProductRecord>& rows, const ExportChoice& choice,
                   const XlsxPictures* pictures = nullptr);

// Writes the bytes in one piece to a temporary file beside path and puts it in place; an existing file stays
// as it was when anything fails (why, when given, then says what failed).
bool WriteWholeFile(const QString& path, std::string_view bytes, QString* why = nullptr);

enum class ExportOutcome { NoProducts, Collecting, NothingTicked, NoPath, Saved, WriteFailed };

// The checks in the order the save button makes them, then the write. path empty: the dialog was cancelled.
// The window asks for the path only when the checks before it pass (see ExportNeedsPath).
// The format is the one the path's ending names unless one is given.
// pictures: embedded when the format is XLSX, ignored otherwise.
ExportOutcome ExportProducts(const std::vector<ProductRecord>& rows, bool collecting, const ExportChoice& choice,
                             const QString& path, std::optional<ExportFormat> format = std::nullopt,
                             const XlsxPictures* pictures = nullptr);
// The outcome the checks give before the save dialog would open; nothing (NoPath) when the dialog is next.
ExportOutcome ExportPrecheck(size_t rowCount, bool collecting, const ExportChoice& choice);

// The message for an outcome, GBK (shown without icon).
std::string ExportMessage(ExportOutcome outcome);

inline constexpr const char* kNoProductsMessage = "你还未采集到商品，请先采集优惠券商品";
inline constexpr const char* kStillCollectingMessage = "优惠券商品正在采集中，请采集完以后进行保存";
inline constexpr const char* kNothingTickedMessage = "请选择需要保存的项目";
inline constexpr const char* kNoPathMessage = "没有选择保存路径，保存失败！";
inline constexpr const char* kSavedMessage = "保存成功！";
inline constexpr const char* kSaveFailedMessage = "文件写入失败，保存失败！";

// The save dialog's defaults.
inline constexpr const char* kSaveDialogTitle = "保存文件";
inline constexpr const char* kSaveDialogFilter = "TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*";
// The export's own filter: the text file first, then the spreadsheet formats.
inline constexpr const char* kExportDialogFilter =
    "TXT文档(*.txt)|*.txt|CSV文件(Excel)(*.csv)|*.csv|Excel工作簿(*.xlsx)|*.xlsx|所有文件(*.*)|*.*";

// The coupon columns have no box in the save group; their ticks live in a menu.
struct CouponTick {
    const char* name; // the column's name in taoke-cli's --columns
    int column;
};
inline constexpr std::array<CouponTick, 4> kCouponTicks = {{
    {"coupon", ColCoupon},
    {"couponprice", ColCouponPrice},
    {"couponleft", ColCouponLeft},
    {"couponend", ColCouponEnd},
}};

} // namespace tk
