/*
 * Writes the collected product rows out as tab-separated text, CSV or an xlsx workbook.
 * ExportProducts runs ExportPrecheck, takes the format from its argument or from the path's
 * suffix, and sends built text to WriteWholeFile or the rows to WriteXlsxFile. Each format writes
 * the ticked list columns in column order from the title on, then the picture address when chosen.
 * CSV and xlsx convert cells from GBK to UTF-8 and add a header row; the text export writes the
 * GBK cells as they are. Both writers stage their output and replace the target only after the
 * whole write succeeded.
 */
#include "collect/export.h"

#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tk {

// The row-number column is never looked at; true when at least one column from the title on, or
// the picture, is ticked.
bool ExportChoice::any() const {
    for (int col = ColTitle; col < kProductColumnCount; ++col)
        if (ticked[static_cast<size_t>(col)]) return true;
    return picture;
}

// No header line, and each row ends with CRLF. Cells containing tabs are not quoted.
std::string ExportText(const std::vector<ProductRecord>& rows, const ExportChoice& choice) {
    std::string text;
    for (const ProductRecord& row : rows) {
        bool first = true;
        for (int col = ColTitle; col < kProductColumnCount; ++col) {
            if (!choice.ticked[static_cast<size_t>(col)]) continue;
            if (!first) text += '\t';
            text += row[col];
            first = false;
        }
        if (choice.picture) {
            if (!first) text += '\t';
            text += row.extras[ExtraPicture];
        }
        text += "\r\n";
    }
    return text;
}

namespace {
std::vector<int> exportedColumns(const ExportChoice& choice) {
    std::vector<int> columns;
    for (int col = ColTitle; col < kProductColumnCount; ++col)
        if (choice.ticked[static_cast<size_t>(col)]) columns.push_back(col);
    return columns;
}

// A field holding a comma, quote, CR or LF is wrapped in quotes with each inner quote doubled:
// a"b,c becomes "a""b,c".
void appendCsvField(std::string& out, const std::string& utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Columns a spreadsheet should compute with.
bool numericColumn(int column) {
    switch (column) {
    case ColPrice:
    case ColRate:
    case ColCommission:
    case ColPromotion:
    case ColSales:
    case ColCoupon:
    case ColCouponPrice:
    case ColCouponLeft: return true;
    default: return false;
    }
}

// The whole text read as a number: "39.9" is one, "" and "12元" are not.
std::optional<double> wholeNumber(const std::string& text) {
    // The character filter rejects forms strtod would otherwise accept, such as leading blanks,
    // "inf" or hex. strtod must then consume the whole text, so "1.2.3" fails, and an out-of-range
    // value fails through ERANGE.
    if (text.empty() || text.find_first_not_of("0123456789.-+eE") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
    return value;
}

// A cell Excel would take for a formula ("=HYPERLINK(...)", "+1+cmd|...", "@SUM(...)", and TAB or CR before
// one) is opened as text: a leading apostrophe. A numeric column's cell that reads wholly as a number ("-2")
// stays a number.
std::string spreadsheetSafe(int column, std::string cell) {
    // Example: in the price column "-2" stays a number. In the same column "-2元", or a title
    // "=1+1", becomes "'-2元" or "'=1+1".
    if (cell.empty() || std::string_view("=+-@\t\r").find(cell.front()) == std::string_view::npos) return cell;
    if (numericColumn(column) && wholeNumber(cell)) return cell;
    return "'" + cell;
}

// Display width in narrow characters: a CJK character takes two.
double displayWidth(const std::string& utf8) {
    // Continuation bytes (10xxxxxx) are skipped. Lead bytes from 0xE0 up count 2, and ASCII or
    // two-byte lead bytes count 1. Example: "价格" is 6 bytes and counts 4.
    double width = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;
        width += c >= 0xE0 ? 2 : 1;
    }
    return width;
}
} // namespace

ExportFormat ExportFormatForPath(const QString& path) {
    // Case is ignored. Any suffix other than csv or xlsx, including none, means plain text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) return ExportFormat::Csv;
    if (suffix == QLatin1String("xlsx")) return ExportFormat::Xlsx;
    return ExportFormat::Txt;
}

std::optional<ExportFormat> ExportFormatNamed(std::string_view name) {
    // Only these exact lowercase names are known; anything else gives nothing.
    if (name == "txt") return ExportFormat::Txt;
    if (name == "csv") return ExportFormat::Csv;
    if (name == "xlsx") return ExportFormat::Xlsx;
    return std::nullopt;
}

std::string ExportCsv(const std::vector<ProductRecord>& rows, const ExportChoice& choice) {
    const std::vector<int> columns = exportedColumns(choice);
    std::string text = "\xEF\xBB\xBF";
    // pictureOf is asked only when the picture's address is exported.
    auto line = [&](auto cellOf, auto pictureOf) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) text += ',';
            appendCsvField(text, cellOf(columns[i]));
        }
        if (choice.picture) {
            if (!columns.empty()) text += ',';
            appendCsvField(text, pictureOf());
        }
        text += "\r\n";
    };
    line([](int col) { return std::string(kProductColumns[static_cast<size_t>(col)].header); },
         [] { return std::string(kPictureColumnHeader); });
    for (const ProductRecord& row : rows)
        line([&](int col) { return spreadsheetSafe(col, GbkToUtf8(row[col])); },
             [&] { return spreadsheetSafe(ColLink, GbkToUtf8(row.extras[ExtraPicture])); });
    return text;
}

bool WriteXlsxFile(const QString& path, const std::vector<ProductRecord>& rows, const ExportChoice& choice,
                   const XlsxPictures* pictures) {
    if (path.isEmpty()) return false;
    // The book holds the thumbnails' buffers until it is closed; the caller's stay alive that long.
    static const std::vector<std::string> kNone;
    // Without pictures an empty list stands in, so the thumbnail lookup below needs no null check.
    const std::vector<std::string>& thumbnails = pictures ? pictures->thumbnails : kNone;
    // The workbook is written under a temporary name beside the file and renamed over it: a failed write
    // leaves an existing file as it was.
    QString temporary;
    {
        // The slot is created beside the target so that the final rename stays in one folder.
        // setAutoRemove(false) keeps the empty file when slot closes at the end of the block,
        // which reserves the name for the workbook.
        QTemporaryFile slot(QFileInfo(path).absolutePath() + QStringLiteral("/.taoke-export-XXXXXX.xlsx"));
        slot.setAutoRemove(false);
        if (!slot.open()) return false;
        temporary = slot.fileName();
    }
    const QByteArray tempName = QFile::encodeName(temporary);
    // Every failure after the slot exists removes the temporary file and leaves the target
    // untouched.
    auto fail = [&] {
        QFile::remove(temporary);
        return false;
    };
    lxw_workbook* book = workbook_new(tempName.constData());
    if (!book) return fail();
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    // The sheet's columns: the thumbnails (when asked for), the ticked list columns, the picture's address.
    constexpr int kThumbnailCell = -1, kAddressCell = -2;
    std::vector<int> columns;
    if (pictures) columns.push_back(kThumbnailCell);
    for (int col : exportedColumns(choice)) columns.push_back(col);
    if (choice.picture) columns.push_back(kAddressCell);
    std::vector<double> widths(columns.size(), 0);
    for (size_t i = 0; i < columns.size(); ++i) {
        const char* title = columns[i] == kThumbnailCell ? kPictureCellHeader
                            : columns[i] == kAddressCell ? kPictureColumnHeader
                                                         : kProductColumns[static_cast<size_t>(columns[i])].header;
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), title, header);
        widths[i] = displayWidth(title);
    }
    // Row 0 holds the headers; data rows start at 1.
    lxw_row_t r = 1;
    for (size_t index = 0; index < rows.size(); ++index) {
        const ProductRecord& row = rows[index];
        for (size_t i = 0; i < columns.size(); ++i) {
            const int col = columns[i];
            const auto c = static_cast<lxw_col_t>(i);
            if (col == kThumbnailCell) {
                // Thumbnails are matched to rows by position. A missing or empty entry leaves the
                // cell blank and does not shift the rows after it.
                if (index >= thumbnails.size() || thumbnails[index].empty()) continue;
                const std::string& bytes = thumbnails[index];
                lxw_image_options options{};
                options.x_offset = 2;
                options.y_offset = 2;
                options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
                // A picture the library cannot read leaves its cell empty, as a missing one does.
                worksheet_insert_image_buffer_opt(sheet, r, c, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  bytes.size(), &options);
                continue;
            }
            const std::string utf8 = GbkToUtf8(col == kAddressCell ? row.extras[ExtraPicture] : row[col]);
            if (utf8.empty()) continue;
            // Only numeric columns whose whole text is a number become number cells; everything
            // else is written as a string.
            std::optional<double> number = numericColumn(col) ? wholeNumber(utf8) : std::nullopt;
            if (number) worksheet_write_number(sheet, r, c, *number, nullptr);
            else worksheet_write_string(sheet, r, c, utf8.c_str(), nullptr);
            widths[i] = std::max(widths[i], displayWidth(utf8));
        }
        // The row height is the thumbnail size plus 4 pixels for the 2-pixel offsets on each side.
        // Example: size 80 gives rows of 84 pixels.
        if (pictures) worksheet_set_row_pixels(sheet, r, static_cast<uint32_t>(pictures->size + 4), nullptr);
        ++r;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == kThumbnailCell)
            worksheet_set_column_pixels(sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                                        static_cast<uint32_t>(pictures->size + 4), nullptr);
        else
            worksheet_set_column(sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                                 std::min(widths[i] + 2, 80.0), nullptr);
    }
    // The workbook is only written to disk by workbook_close, so write errors surface here.
    if (workbook_close(book) != LXW_NO_ERROR) return fail();
    // The temporary slot was private; the file gets the modes a text export would have.
    QFile::setPermissions(temporary, QFile::exists(path) ? QFile::permissions(path)
                                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                               QFile::ReadOther);
    // If the rename fails, the temporary file is removed and the target stays as it was.
    if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) return fail();
    return true;
}

// QSaveFile writes to a staging file, and commit replaces path only after the whole buffer went
// out. A short write cancels; why, when given, receives the error text.
bool WriteWholeFile(const QString& path, std::string_view bytes, QString* why) {
    if (path.isEmpty()) return false;
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    if (!written) file.cancelWriting();
    if (written && file.commit()) return true;
    if (why) *why = file.errorString();
    return false;
}

// Checks go by priority: no rows, then a run in progress, then nothing ticked. NoPath here means
// every check passed and only a path is still needed, which ExportProducts tests next.
ExportOutcome ExportPrecheck(size_t rowCount, bool collecting, const ExportChoice& choice) {
    if (rowCount == 0) return ExportOutcome::NoProducts;
    if (collecting) return ExportOutcome::Collecting;
    if (!choice.any()) return ExportOutcome::NothingTicked;
    return ExportOutcome::NoPath;
}

ExportOutcome ExportProducts(const std::vector<ProductRecord>& rows, bool collecting, const ExportChoice& choice,
                             const QString& path, std::optional<ExportFormat> format, const XlsxPictures* pictures) {
    ExportOutcome check = ExportPrecheck(rows.size(), collecting, choice);
    if (check != ExportOutcome::NoPath) return check;
    if (path.isEmpty()) return ExportOutcome::NoPath;
    bool written = false;
    // An explicit format wins over the path's suffix.
    switch (format.value_or(ExportFormatForPath(path))) {
    case ExportFormat::Txt: written = WriteWholeFile(path, ExportText(rows, choice)); break;
    case ExportFormat::Csv: written = WriteWholeFile(path, ExportCsv(rows, choice)); break;
    case ExportFormat::Xlsx: written = WriteXlsxFile(path, rows, choice, pictures); break;
    }
    return written ? ExportOutcome::Saved : ExportOutcome::WriteFailed;
}

std::string ExportMessage(ExportOutcome outcome) {
    // Each outcome maps to its fixed message, converted to GBK for the windows.
    switch (outcome) {
    case ExportOutcome::NoProducts: return Gbk(kNoProductsMessage);
    case ExportOutcome::Collecting: return Gbk(kStillCollectingMessage);
    case ExportOutcome::NothingTicked: return Gbk(kNothingTickedMessage);
    case ExportOutcome::NoPath: return Gbk(kNoPathMessage);
    case ExportOutcome::Saved: return Gbk(kSavedMessage);
    case ExportOutcome::WriteFailed: return Gbk(kSaveFailedMessage);
    }
    return {};
}

} // namespace tk
