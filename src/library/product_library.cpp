/*
 * Keeps collected products in a SQLite file: each product's latest values in products, every run
 * in runs, and an observation row each time a product's eight observed values change, so a price
 * history can be read back. A ProductLibrary opens the file and migrates it step by step to
 * kSchemaVersion. It caches prepared statements, and its database methods take m_mutex.
 * KeepRunInLibrary records a run with beginRun and hands back a keeper that writes each page
 * through keepPage in one transaction. Searches turn a LibraryFilter into a WHERE clause after
 * flushing pending products into the trigram word index. A corrupt file is renamed aside and a
 * fresh one started; other failures leave one notice for takeNotice.
 */
#include "library/product_library.h"

#include "app/client_log.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tk {

namespace {

// One step per schema version; a file at version N runs the steps after N, in one transaction.
constexpr const char* kSchemaSteps[] = {
    // 1: products with their latest values (what the list filters and sorts by), runs, and the observations.
    R"(
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY,
  started INTEGER NOT NULL,
  source INTEGER NOT NULL,
  keyword TEXT NOT NULL DEFAULT '',
  tmall_only INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS products (
  item_id INTEGER PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  nick TEXT NOT NULL DEFAULT '',
  shop TEXT NOT NULL DEFAULT '',
  short_title TEXT NOT NULL DEFAULT '',
  link TEXT NOT NULL DEFAULT '',
  promotion_link TEXT NOT NULL DEFAULT '',
  picture TEXT NOT NULL DEFAULT '',
  small_pictures TEXT NOT NULL DEFAULT '',
  sources INTEGER NOT NULL DEFAULT 0,
  tmall INTEGER,
  first_seen INTEGER NOT NULL,
  last_seen INTEGER NOT NULL,
  favourite INTEGER NOT NULL DEFAULT 0,
  price INTEGER, coupon INTEGER, coupon_end TEXT NOT NULL DEFAULT '', coupon_end_day INTEGER,
  coupon_price INTEGER, coupon_left INTEGER, rate INTEGER, commission INTEGER, sales INTEGER, promotion INTEGER,
  drop_percent INTEGER NOT NULL DEFAULT 0
);
-- The filters the tab offers that narrow a search; every index costs each page of a run its upkeep.
CREATE INDEX IF NOT EXISTS products_last_seen ON products (last_seen);
CREATE INDEX IF NOT EXISTS products_price ON products (price);
CREATE INDEX IF NOT EXISTS products_rate ON products (rate);
CREATE INDEX IF NOT EXISTS products_sales ON products (sales);
CREATE INDEX IF NOT EXISTS products_favourite ON products (last_seen) WHERE favourite = 1;
CREATE TABLE IF NOT EXISTS observations (
  item_id INTEGER NOT NULL,
  run INTEGER NOT NULL,
  price INTEGER, coupon INTEGER, coupon_end_day INTEGER, coupon_price INTEGER,
  rate INTEGER, commission INTEGER, sales INTEGER, promotion INTEGER,
  PRIMARY KEY (item_id, run)
) WITHOUT ROWID;
)",
    // 2: the words of titles and shops in a trigram index, so that a substring of three characters or more is
    // found without reading every product (a phrase query, which the positions answer). Indexing costs a new
    // product more than the rest of its write, so a run only notes its new products in words_pending and the
    // first search for a word indexes them (flushWords). The triggers keep both: an indexed product that goes
    // or changes its texts leaves the index (a changed one is noted again).
    R"(
CREATE VIRTUAL TABLE IF NOT EXISTS product_words USING fts5(title, nick, content='products', content_rowid='item_id',
  tokenize='trigram');
INSERT INTO product_words(product_words) VALUES ('rebuild');
CREATE TABLE IF NOT EXISTS words_pending (item_id INTEGER PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS product_words_insert AFTER INSERT ON products BEGIN
  INSERT OR IGNORE INTO words_pending (item_id) VALUES (new.item_id);
END;
CREATE TRIGGER IF NOT EXISTS product_words_delete AFTER DELETE ON products BEGIN
  INSERT INTO product_words(product_words, rowid, title, nick) SELECT 'delete', old.item_id, old.title, old.nick
    WHERE NOT EXISTS (SELECT 1 FROM words_pending WHERE item_id = old.item_id);
  DELETE FROM words_pending WHERE item_id = old.item_id;
END;
CREATE TRIGGER IF NOT EXISTS product_words_update AFTER UPDATE OF title, nick ON products
  WHEN old.title IS NOT new.title OR old.nick IS NOT new.nick BEGIN
  INSERT INTO product_words(product_words, rowid, title, nick) SELECT 'delete', old.item_id, old.title, old.nick
    WHERE NOT EXISTS (SELECT 1 FROM words_pending WHERE item_id = old.item_id);
  INSERT OR IGNORE INTO words_pending (item_id) VALUES (new.item_id);
END;
)",
};
// The version is the number of steps, so appending a step raises it. An older file then runs only
// the new steps, and a file stamped higher than this is refused by open.
constexpr int kSchemaVersion = static_cast<int>(std::size(kSchemaSteps));

// A page of a run holds up nothing for longer than this when another program writes the file.
constexpr int kBusyMs = 500;
// How long a search reads rows in the order asked for before it lets a filter's index lead instead.
constexpr int kInOrderBudgetMs = 30;

// Each enumerator indexes both kStatements and m_statements. The enumerators must stay in the same
// order as the SQL texts, and kStatementCount sizes both.
enum Statement {
    StLatest,
    StInsertProduct,
    StUpdateProduct,
    StTouchProduct,
    StInsertObservation,
    StInsertRun,
    StHistory,
    StFavourite,
    StCountBefore,
    StPruneObservations,
    StPruneProducts,
    kStatementCount
};
// Parameters are bound by number from keepPage's values array. The insert uses ?12 for both
// first_seen and last_seen and writes drop_percent 0. The update takes 23 parameters, with the
// drop at ?23. The touch reads only ?1 to ?12, ?15 and ?18.
constexpr const char* kStatements[kStatementCount] = {
    "SELECT price, coupon, coupon_end_day, coupon_price, rate, commission, sales, promotion, drop_percent "
    "FROM products WHERE item_id = ?1",
    "INSERT INTO products (item_id, title, nick, shop, short_title, link, promotion_link, picture, small_pictures, "
    "sources, tmall, first_seen, last_seen, price, coupon, coupon_end, coupon_end_day, coupon_price, coupon_left, "
    "rate, commission, sales, promotion, drop_percent) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
    "?22, 0)",
    // A text the source left out keeps what an earlier run brought.
    "UPDATE products SET title = coalesce(nullif(?2, ''), title), nick = coalesce(nullif(?3, ''), nick), "
    "shop = coalesce(nullif(?4, ''), shop), short_title = coalesce(nullif(?5, ''), short_title), "
    "link = coalesce(nullif(?6, ''), link), promotion_link = coalesce(nullif(?7, ''), promotion_link), "
    "picture = coalesce(nullif(?8, ''), picture), small_pictures = coalesce(nullif(?9, ''), small_pictures), "
    "sources = sources | ?10, tmall = coalesce(?11, tmall), last_seen = max(last_seen, ?12), price = ?13, "
    "coupon = ?14, coupon_end = ?15, coupon_end_day = ?16, coupon_price = ?17, coupon_left = ?18, rate = ?19, "
    "commission = ?20, sales = ?21, promotion = ?22, drop_percent = ?23 WHERE item_id = ?1",
    // Seen again with the same values: the indexed values stay as they are.
    "UPDATE products SET title = coalesce(nullif(?2, ''), title), nick = coalesce(nullif(?3, ''), nick), "
    "shop = coalesce(nullif(?4, ''), shop), short_title = coalesce(nullif(?5, ''), short_title), "
    "link = coalesce(nullif(?6, ''), link), promotion_link = coalesce(nullif(?7, ''), promotion_link), "
    "picture = coalesce(nullif(?8, ''), picture), small_pictures = coalesce(nullif(?9, ''), small_pictures), "
    "sources = sources | ?10, tmall = coalesce(?11, tmall), last_seen = max(last_seen, ?12), coupon_end = ?15, "
    "coupon_left = ?18 WHERE item_id = ?1",
    "INSERT OR REPLACE INTO observations (item_id, run, price, coupon, coupon_end_day, coupon_price, rate, "
    "commission, sales, promotion) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
    "INSERT INTO runs (started, source, keyword, tmall_only) VALUES (?1, ?2, ?3, ?4)",
    "SELECT o.run, r.started, o.price, o.coupon, o.coupon_end_day, o.coupon_price, o.rate, o.commission, o.sales, "
    "o.promotion FROM observations o JOIN runs r ON r.id = o.run WHERE o.item_id = ?1 ORDER BY r.started, o.run",
    "UPDATE products SET favourite = ?2 WHERE item_id = ?1",
    "SELECT count(*) FROM products WHERE last_seen < ?1 AND favourite = 0",
    "DELETE FROM observations WHERE item_id IN (SELECT item_id FROM products WHERE last_seen < ?1 AND favourite = 0)",
    "DELETE FROM products WHERE last_seen < ?1 AND favourite = 0",
};

// The columns every product read takes, in this order.
constexpr const char* kProductColumnsSql =
    "item_id, title, nick, shop, short_title, link, promotion_link, picture, small_pictures, sources, tmall, "
    "first_seen, last_seen, favourite, price, coupon, coupon_end, coupon_price, coupon_left, rate, commission, "
    "sales, promotion, drop_percent";

// A value bound to a statement: nothing (NULL), a whole number, a real or a text.
struct Value {
    // Only the member matching kind is read by Bind; the others keep their defaults.
    enum Kind { Null, Int, Real, Text } kind = Null;
    int64_t whole = 0;
    double real = 0;
    std::string text;
    Value() = default;
    // The constructors are implicit, so a braced list can mix int64_t, double, std::string and
    // Opt(...) values, as keepPage's arrays do.
    Value(int64_t v) : kind(Int), whole(v) {}
    Value(double v) : kind(Real), real(v) {}
    Value(std::string v) : kind(Text), text(std::move(v)) {}
};

void Bind(sqlite3_stmt* st, int n, const Value& v) {
    switch (v.kind) {
    case Value::Int: sqlite3_bind_int64(st, n, v.whole); break;
    case Value::Real: sqlite3_bind_double(st, n, v.real); break;
    // SQLITE_TRANSIENT makes SQLite copy the text, so the Value may be destroyed before the
    // statement is stepped.
    case Value::Text: sqlite3_bind_text(st, n, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT); break;
    case Value::Null: sqlite3_bind_null(st, n); break;
    }
}
// An absent value binds as NULL, which the update statements store as is (price = ?13 and so on).
Value Opt(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(); }

std::optional<int64_t> ColumnOpt(sqlite3_stmt* st, int i) {
    // SQL NULL is kept apart from 0. Any other column type is converted to an integer by
    // sqlite3_column_int64.
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st, i);
}
std::string ColumnText(sqlite3_stmt* st, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    // The length comes from sqlite3_column_bytes, called after the text, so the whole value is
    // copied. A NULL column gives an empty string.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

// The eight observed values from column first on, in the order the statements name them: price, coupon,
// coupon_end_day, coupon_price, rate, commission, sales, promotion.
LibraryObservation ObservedValues(sqlite3_stmt* st, int first) {
    LibraryObservation o;
    // The pointers to members run in the same order as the columns, so column first + i fills
    // field i.
    std::optional<int64_t> LibraryObservation::*const fields[] = {
        &LibraryObservation::price, &LibraryObservation::coupon,     &LibraryObservation::couponEndDay,
        &LibraryObservation::couponPrice, &LibraryObservation::rate, &LibraryObservation::commission,
        &LibraryObservation::sales, &LibraryObservation::promotion};
    for (int i = 0; i < 8; ++i) o.*fields[i] = ColumnOpt(st, first + i);
    return o;
}

// Puts a cached statement back for its next use, whatever happened to it.
struct Reset {
    sqlite3_stmt* st;
    // Resetting releases the statement for its next step, and clearing the bindings makes
    // parameters left unbound on the next use NULL rather than an earlier row's values.
    ~Reset() {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
};

// These two codes mean the file itself is unusable; callers answer them with moveAside rather than
// a notice.
bool Corrupt(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

// The values an observation keeps, from a list row.
LibraryObservation ObservationOf(const ProductRecord& row) {
    LibraryObservation o;
    // Price, coupon, coupon price, rate and commission go through ScaledNumber's default scale.
    // Sales and promotion are counts and use scale 1.
    o.price = ScaledNumber(row[ColPrice]);
    o.coupon = ScaledNumber(row[ColCoupon]);
    // A coupon of zero or less is stored as no coupon. This keeps a "0" from one source and an
    // empty cell from another as the same observation.
    if (o.coupon && *o.coupon <= 0) o.coupon.reset();
    o.couponEndDay = DayNumber(row[ColCouponEnd]);
    o.couponPrice = ScaledNumber(row[ColCouponPrice]);
    // The open platform fills the price after coupon without a coupon too (the price itself then); the web
    // search leaves it empty. Both are one observation.
    if (!o.coupon && o.couponPrice && o.couponPrice == o.price) o.couponPrice.reset();
    o.rate = ScaledNumber(row[ColRate]);
    o.commission = ScaledNumber(row[ColCommission]);
    o.sales = ScaledNumber(row[ColSales], 1);
    o.promotion = ScaledNumber(row[ColPromotion], 1);
    return o;
}

// Only the eight observed values are compared. A change in coupon_left or the coupon_end text
// alone touches the product without a new observation.
bool SameValues(const LibraryObservation& a, const LibraryObservation& b) {
    return a.price == b.price && a.coupon == b.coupon && a.couponEndDay == b.couponEndDay &&
           a.couponPrice == b.couponPrice && a.rate == b.rate && a.commission == b.commission &&
           a.sales == b.sales && a.promotion == b.promotion;
}

// How much the price after coupon fell, in whole percent (at least 1 when it fell at all).
int DropPercent(const LibraryObservation& before, const LibraryObservation& now) {
    // Worked example: paid() of 10000 before and 8950 now gives 1050 * 100 / 10000 = 10.5, which
    // lround makes 11. A fall from 10000 to 9999 rounds to 0 and is raised to 1.
    const std::optional<int64_t> was = before.paid(), is = now.paid();
    // There is no drop when either price is missing, the earlier one is not positive, or the price
    // stayed or rose.
    if (!was || !is || *was <= 0 || *is >= *was) return 0;
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(*was - *is) * 100.0 / *was)));
}

std::optional<int64_t> ItemIdNumber(std::string_view text) {
    // At most 18 digits always fits in int64_t, so stoll cannot throw for any text that gets past
    // this test. Signs, spaces and empty text give nothing.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoll(std::string(text));
}

std::string LikePattern(std::string_view word) {
    std::string out = "%";
    for (char c : word) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

// Any other column, ColNumber included, sorts by last_seen. Only these fixed names ever reach the
// ORDER BY text.
const char* OrderExpression(int column) {
    switch (column) {
    case ColTitle: return "title";
    case ColPrice: return "price";
    case ColRate: return "rate";
    case ColCommission: return "commission";
    case ColPromotion: return "promotion";
    case ColSales: return "sales";
    case ColNick: return "nick";
    case ColItemId: return "item_id";
    case ColLink: return "link";
    case ColCoupon: return "coupon";
    case ColCouponPrice: return "coupon_price";
    case ColCouponLeft: return "coupon_left";
    case ColCouponEnd: return "coupon_end_day";
    default: return "last_seen";
    }
}

// Whole days since the Unix epoch in UTC, the same count DayNumber gives for coupon_end_day.
int64_t Today() { return QDateTime::currentSecsSinceEpoch() / 86400; }

// The WHERE clause of a filter and the values it binds. inOrder: the rows are read in the order asked for and
// the filters only test them (the indexes of the filtered columns are not used), which finds the first screen
// at once when many rows match; otherwise the planner may start from a filter's index, which is quick when few
// do.
struct Where {
    std::string sql;
    std::vector<Value> values;
    bool narrows = false; // a filter the planner could start from
    // The first clause opens with WHERE and every later one joins with AND.
    void add(const std::string& clause) { sql += (sql.empty() ? " WHERE " : " AND ") + clause; }
};
Where WhereOf(const LibraryFilter& f, bool inOrder = false) {
    Where w;
    // In SQLite a unary + in front of a column keeps the planner from using that column's index.
    // That is how the in-order form makes the filters test rows without leading the search.
    const std::string plus = inOrder ? "+" : "";
    const std::string words = GbkToUtf8(f.words);
    size_t at = 0;
    // Words are split at single spaces; runs of spaces give empty words, which add nothing.
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        const std::string_view word = std::string_view(words).substr(at, end - at);
        // Utf8Length counts characters, not bytes. Three characters, such as 连衣裙, are one trigram
        // phrase; a two-character word falls back to LIKE over title and nick.
        if (Utf8Length(word) >= 3) {
            // A phrase of the trigram index: quotes doubled inside.
            std::string phrase = "\"";
            for (char c : word) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
            // The MATCH covers the title and nick columns of the word index. Shop is not among the
            // indexed columns.
            w.add(plus + "item_id IN (SELECT rowid FROM product_words WHERE product_words MATCH ?)");
            w.values.push_back(phrase + "\"");
            w.narrows = true;
        } else if (!word.empty()) {
            // Shorter than a trigram: every title is read.
            const std::string pattern = LikePattern(word);
            w.add("(title LIKE ? ESCAPE '\\' OR nick LIKE ? ESCAPE '\\')");
            w.values.push_back(pattern);
            w.values.push_back(pattern);
        }
        at = end + 1;
    }
    // Yuan become whole cents by rounding: 19.9 gives 1990. The same factor is applied to the rate
    // bound.
    auto cents = [](double yuan) { return static_cast<int64_t>(std::llround(yuan * 100)); };
    // Only the trigram words and these four ranges mark the filter as narrowing. LIKE words,
    // tmall, coupon, seen and favourite filters never do.
    if (f.priceFrom || f.priceTo || f.minRate || f.minSales) w.narrows = true;
    if (f.priceFrom) {
        w.add(plus + "price >= ?");
        w.values.push_back(cents(*f.priceFrom));
    }
    if (f.priceTo) {
        w.add(plus + "price <= ?");
        w.values.push_back(cents(*f.priceTo));
    }
    if (f.minRate) {
        w.add(plus + "rate >= ?");
        w.values.push_back(cents(*f.minRate));
    }
    if (f.minSales) {
        w.add(plus + "sales >= ?");
        w.values.push_back(*f.minSales);
    }
    if (f.tmallOnly) w.add("tmall = 1");
    if (f.couponValid) {
        // A coupon without an end day counts as valid, and one ending today still does.
        w.add("coupon > 0 AND (coupon_end_day IS NULL OR coupon_end_day >= ?)");
        w.values.push_back(Today());
    }
    if (f.seenSince) {
        w.add("last_seen >= ?");
        w.values.push_back(*f.seenSince);
    }
    if (f.favouritesOnly) w.add("favourite = 1");
    return w;
}

// Ties are broken by item_id in the same direction, so LIMIT and OFFSET pages neither repeat nor
// skip rows. The last two placeholders are bound after the filter values.
std::string SearchSql(const LibraryFilter& filter, const LibraryOrder& order, Where& where, bool inOrder = false) {
    where = WhereOf(filter, inOrder);
    const char* direction = order.ascending ? " ASC" : " DESC";
    return std::string("SELECT ") + kProductColumnsSql + " FROM products" + where.sql + " ORDER BY " +
           OrderExpression(order.column) + direction + ", item_id" + direction + " LIMIT ? OFFSET ?";
}

// Always two decimals: 1990 cents gives 19.90.
std::string CouponPriceText(std::optional<int64_t> cents) {
    if (!cents) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*cents) / 100.0);
    return text;
}

LibraryProduct ProductFromRow(sqlite3_stmt* st) {
    LibraryProduct p;
    ProductRecord& r = p.record;
    auto gbk = [&](int i) { return Utf8ToGbk(ColumnText(st, i)); };
    // Column numbers follow kProductColumnsSql, and stored UTF-8 texts are handed back in GBK.
    r[ColItemId] = std::to_string(sqlite3_column_int64(st, 0));
    r[ColTitle] = gbk(1);
    r[ColNick] = gbk(2);
    r.extras[ExtraShopTitle] = gbk(3);
    r.extras[ExtraShortTitle] = gbk(4);
    r[ColLink] = gbk(5);
    r.extras[ExtraPromotionLink] = gbk(6);
    r.extras[ExtraPicture] = gbk(7);
    r.extras[ExtraSmallPictures] = gbk(8);
    p.sources = sqlite3_column_int(st, 9);
    // A NULL tmall leaves both p.tmall and ExtraTmall unset, meaning not known, rather than false.
    if (const std::optional<int64_t> tmall = ColumnOpt(st, 10)) {
        p.tmall = *tmall != 0;
        r.extras[ExtraTmall] = *p.tmall ? "1" : "0";
    }
    p.firstSeen = sqlite3_column_int64(st, 11);
    p.lastSeen = sqlite3_column_int64(st, 12);
    p.favourite = sqlite3_column_int(st, 13) != 0;
    r[ColPrice] = ScaledText(ColumnOpt(st, 14));
    r[ColCoupon] = ScaledText(ColumnOpt(st, 15));
    r[ColCouponEnd] = gbk(16);
    r[ColCouponPrice] = CouponPriceText(ColumnOpt(st, 17));
    r[ColCouponLeft] = ScaledText(ColumnOpt(st, 18), 1);
    r[ColRate] = ScaledText(ColumnOpt(st, 19));
    r[ColCommission] = ScaledText(ColumnOpt(st, 20));
    r[ColSales] = ScaledText(ColumnOpt(st, 21), 1);
    r[ColPromotion] = ScaledText(ColumnOpt(st, 22), 1);
    // The drop percent stored by the last change, which DropMark can render.
    p.dropPercent = sqlite3_column_int(st, 23);
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

std::optional<int64_t> ScaledNumber(std::string_view text, int scale) {
    const size_t first = text.find_first_not_of(" \t");
    // Blank or whitespace-only text gives no value, rather than whatever TextToNumber makes of it.
    if (first == std::string_view::npos) return std::nullopt;
    const double value = TextToNumber(text);
    // Non-finite results and magnitudes above 1e15 are rejected. The scaled value then stays far
    // inside int64_t. For example, 19.9 at scale 100 gives 1990.
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
    return static_cast<int64_t>(std::llround(value * scale));
}

std::string ScaledText(std::optional<int64_t> value, int scale) {
    if (!value) return {};
    return FormatReal(static_cast<double>(*value) / scale);
}

std::optional<int64_t> DayNumber(std::string_view text) {
    // Only the first ten characters are read as yyyy-MM-dd, so a trailing time is ignored. Shorter
    // or invalid text gives nothing.
    if (text.size() < 10) return std::nullopt;
    const QDate date = QDate::fromString(QString::fromLatin1(text.data(), 10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return std::nullopt;
    // Days from the Unix epoch, the scale Today and coupon_end_day share.
    return QDate(1970, 1, 1).daysTo(date);
}

std::string DayText(int64_t day) {
    return QDate(1970, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// A positive percent such as 12 gives ↓12%, and zero or less gives empty text.
std::string DropMark(int percent) { return percent > 0 ? "↓" + std::to_string(percent) + "%" : std::string(); }

std::vector<HistoryPoint> HistorySeries(const std::vector<LibraryObservation>& observations) {
    // Stored cents become yuan. The has flags tell a missing price or commission from zero, and
    // paid is set only when paid() has a value.
    std::vector<HistoryPoint> points;
    for (const LibraryObservation& o : observations) {
        HistoryPoint p;
        p.seen = o.seen;
        p.hasPrice = o.price.has_value();
        if (o.price) p.price = static_cast<double>(*o.price) / 100.0;
        if (const std::optional<int64_t> paid = o.paid()) p.paid = static_cast<double>(*paid) / 100.0;
        p.hasCommission = o.commission.has_value();
        if (o.commission) p.commission = static_cast<double>(*o.commission) / 100.0;
        points.push_back(p);
    }
    return points;
}

PageKeeper KeepRunInLibrary(const std::shared_ptr<ProductLibrary>& library, int source,
                            const SearchConditions& conditions, std::function<void(bool kept)> afterPage) {
    // Without a library, or when the run cannot be recorded, the keeper is empty and pages are not
    // kept.
    if (!library) return {};
    const std::optional<LibraryRun> run = library->beginRun(source, conditions, QDateTime::currentSecsSinceEpoch());
    if (!run) return {};
    // The keeper holds the library by shared_ptr, so the library outlives every page of the run.
    // afterPage learns whether each page was written.
    return [library, run = *run, afterPage = std::move(afterPage)](const std::vector<ProductRecord>& rows) {
        const bool kept = library->keepPage(run, rows);
        if (afterPage) afterPage(kept);
    };
}

// ---------------------------------------------------------------------------------------------------------

std::string ProductLibrary::DefaultPath() {
    // The library lives in the per-user application data directory; open creates the directory
    // when needed.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("library.db"))
        .toStdString();
}

ProductLibrary::ProductLibrary(std::string path) : m_path(std::move(path)) {
    const std::lock_guard lock(m_mutex);
    // A more specific notice from open (newer schema, moved aside) is kept; only a plain failure
    // gets the generic text.
    if (!open() && m_state == LibraryState::Failed && !m_notice) m_notice = Gbk(kLibraryOpenFailedMessage);
}

ProductLibrary::~ProductLibrary() {
    const std::lock_guard lock(m_mutex);
    close();
}

LibraryState ProductLibrary::state() const { return m_state; }

// Each notice is handed out once; the next call returns nothing until a new one is set.
std::optional<std::string> ProductLibrary::takeNotice() {
    const std::lock_guard lock(m_mutex);
    std::optional<std::string> notice;
    notice.swap(m_notice);
    return notice;
}

void ProductLibrary::close() {
    // Statements are finalized before the connection closes. The cleared vector leaves statement()
    // with no slots until open fills them again.
    for (sqlite3_stmt*& st : m_statements) sqlite3_finalize(st);
    m_statements.clear();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool ProductLibrary::open() {
    close();
    m_state = LibraryState::Failed;
    QDir().mkpath(QFileInfo(QString::fromStdString(m_path)).absolutePath());
    // sqlite3_open_v2 may hand back a handle even when it fails, so close() runs on that path too.
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        qCWarning(lcCollect) << "library: cannot open" << m_path.c_str() << sqlite3_errmsg(m_db);
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyMs);
    // The version first: a newer program's file is not touched, not even to switch its journal.
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr);
    int version = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(st, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    // Reading sqlite_master makes SQLite read the file header, so a file that is not a database
    // reports SQLITE_NOTADB here rather than on a later write.
    if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // moveAside reopens a fresh file at the same path, so success is judged by the state it
    // leaves.
    if (Corrupt(rc)) {
        moveAside();
        return m_state == LibraryState::Ready;
    }
    if (rc != SQLITE_OK) {
        qCWarning(lcCollect) << "library: cannot read" << m_path.c_str() << sqlite3_errstr(rc);
        close();
        return false;
    }
    // The file is left untouched, in the Newer state, with its notice for the user.
    if (version > kSchemaVersion) {
        qCWarning(lcCollect) << "library: schema" << version << "is newer than" << kSchemaVersion;
        close();
        m_state = LibraryState::Newer;
        m_notice = Gbk(kLibraryNewerMessage);
        return false;
    }
    // A corrupt result here gets the same move aside as one from the first read.
    rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    if (Corrupt(rc)) {
        moveAside();
        return m_state == LibraryState::Ready;
    }
    if (!migrate()) {
        close();
        return false;
    }
    // Slots for every statement, each prepared on first use by statement().
    m_statements.assign(kStatementCount, nullptr);
    m_state = LibraryState::Ready;
    return true;
}

bool ProductLibrary::migrate() {
    // BEGIN IMMEDIATE takes the write lock before the version is read, so two programs never run
    // the same steps.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // Read again inside the transaction: another program may have migrated meanwhile.
    int version = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    bool ok = version <= kSchemaVersion;
    // Steps run from the stored version on. A file at version 1 runs only the trigram step, and a
    // new file runs both.
    for (int step = version; ok && step < kSchemaVersion; ++step)
        ok = sqlite3_exec(m_db, kSchemaSteps[step], nullptr, nullptr, nullptr) == SQLITE_OK;
    // The version is written only when steps ran, inside the same transaction, so the version and
    // the schema never part.
    if (ok && version < kSchemaVersion)
        ok = sqlite3_exec(m_db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), nullptr, nullptr,
                          nullptr) == SQLITE_OK;
    // Rollback leaves the file at its old version for the next open to try again.
    if (!ok) {
        qCWarning(lcCollect) << "library: migration failed:" << sqlite3_errmsg(m_db);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void ProductLibrary::moveAside() {
    // Renamed while the connection still holds them: closing it may delete a -wal and -shm by their names.
    const QString path = QString::fromStdString(m_path);
    const QString broken =
        path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // moved stays true only when the main file and every -wal and -shm file present were all
    // renamed.
    bool moved = QFile::rename(path, broken);
    for (const char* tail : {"-wal", "-shm"}) {
        const QString part = path + QLatin1String(tail);
        if (QFile::exists(part)) moved = QFile::rename(part, broken + QLatin1String(tail)) && moved;
    }
    close();
    qCWarning(lcCollect) << "library: corrupt file moved aside to" << broken << (moved ? "" : "(not all of it)");
    if (!moved) {
        m_state = LibraryState::Failed;
        m_notice = Gbk(kLibraryOpenFailedMessage);
        return;
    }
    // open creates an empty library at the old path. The notice set after it tells the user the
    // name the broken file now has.
    open();
    m_notice = ToGbk(QString::fromUtf8(kLibraryBrokenMessage).arg(QFileInfo(broken).fileName()));
}

// Corruption moves the file aside. Any other failure is told once per library object, since
// nothing here sets m_toldWriteFailed back.
void ProductLibrary::failed(int code) {
    qCWarning(lcCollect) << "library:" << sqlite3_errstr(code) << (m_db ? sqlite3_errmsg(m_db) : "");
    if (Corrupt(code)) {
        moveAside();
        return;
    }
    if (!m_toldWriteFailed) {
        m_toldWriteFailed = true;
        m_notice = Gbk(kLibraryWriteFailedMessage);
    }
}

sqlite3_stmt* ProductLibrary::statement(int which) {
    if (!m_db) return nullptr;
    // which must be a Statement enumerator below kStatementCount, and open must have sized
    // m_statements.
    sqlite3_stmt*& st = m_statements[static_cast<size_t>(which)];
    // A failed prepare leaves the slot null, so the next call tries again.
    if (!st && sqlite3_prepare_v2(m_db, kStatements[which], -1, &st, nullptr) != SQLITE_OK) {
        qCWarning(lcCollect) << "library: cannot prepare:" << sqlite3_errmsg(m_db);
        st = nullptr;
    }
    return st;
}

std::optional<LibraryRun> ProductLibrary::beginRun(int source, const SearchConditions& conditions, int64_t now) {
    const std::lock_guard lock(m_mutex);
    if (!ready()) return std::nullopt;
    sqlite3_stmt* st = statement(StInsertRun);
    if (!st) return std::nullopt;
    const Reset reset{st};
    Bind(st, 1, now);
    Bind(st, 2, int64_t{source});
    Bind(st, 3, GbkToUtf8(conditions.keyword));
    Bind(st, 4, int64_t{conditions.tmallOnly ? 1 : 0});
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        failed(rc);
        return std::nullopt;
    }
    LibraryRun run;
    run.id = sqlite3_last_insert_rowid(m_db);
    run.started = now;
    run.source = source;
    // A Tmall-only flag matters only for web runs. keepPage then marks a product without its own
    // Tmall flag as Tmall.
    run.tmallOnly = source == SourceWeb && conditions.tmallOnly;
    return run;
}

bool ProductLibrary::keepPage(const LibraryRun& run, const std::vector<ProductRecord>& rows) {
    const std::lock_guard lock(m_mutex);
    if (!ready()) return false;
    // An empty page counts as kept without opening a transaction.
    if (rows.empty()) return true;
    auto write = [&]() -> int {
        // The page is one transaction, so either all of its rows are written or none.
        int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        sqlite3_stmt* latest = statement(StLatest);
        sqlite3_stmt* insert = statement(StInsertProduct);
        sqlite3_stmt* update = statement(StUpdateProduct);
        sqlite3_stmt* touch = statement(StTouchProduct);
        sqlite3_stmt* observe = statement(StInsertObservation);
        // A statement that cannot be prepared fails the whole page before any row is written.
        if (!latest || !insert || !update || !touch || !observe) rc = SQLITE_ERROR;
        for (size_t i = 0; rc == SQLITE_OK && i < rows.size(); ++i) {
            const ProductRecord& row = rows[i];
            const std::optional<int64_t> id = ItemIdNumber(row[ColItemId]);
            if (!id) continue; // a product without its id cannot be found again
            const LibraryObservation now = ObservationOf(row);
            std::optional<LibraryObservation> before;
            int drop = 0;
            {
                const Reset reset{latest};
                Bind(latest, 1, *id);
                const int step = sqlite3_step(latest);
                // The stored row gives the earlier values and the stored drop percent. The drop
                // percent carries over when nothing changed.
                if (step == SQLITE_ROW) {
                    before = ObservedValues(latest, 0);
                    drop = sqlite3_column_int(latest, 8);
                } else if (step != SQLITE_DONE) {
                    rc = step;
                    break;
                }
            }
            const bool changed = !before || !SameValues(*before, now);
            // The drop is recomputed only on a change. A new product is inserted with 0 whatever
            // drop holds.
            if (before && changed) drop = DropPercent(*before, now);
            Value tmall;
            // The row's own flag wins. Failing that, a Tmall-only run says 1; otherwise NULL,
            // which coalesce turns into the stored value on update.
            if (!row.extras[ExtraTmall].empty()) tmall = int64_t{row.extras[ExtraTmall] == "1" ? 1 : 0};
            else if (run.tmallOnly) tmall = int64_t{1};
            // An unknown product is inserted, a changed one updated, and an unchanged one only
            // touched.
            sqlite3_stmt* st = !before ? insert : changed ? update : touch;
            {
                const Reset reset{st};
                // Entry n binds parameter n + 1, in the order the insert and update statements
                // number them.
                const Value values[] = {*id,
                                        GbkToUtf8(row[ColTitle]),
                                        GbkToUtf8(row[ColNick]),
                                        GbkToUtf8(row.extras[ExtraShopTitle]),
                                        GbkToUtf8(row.extras[ExtraShortTitle]),
                                        GbkToUtf8(row[ColLink]),
                                        GbkToUtf8(row.extras[ExtraPromotionLink]),
                                        GbkToUtf8(row.extras[ExtraPicture]),
                                        GbkToUtf8(row.extras[ExtraSmallPictures]),
                                        int64_t{run.source},
                                        tmall,
                                        run.started,
                                        Opt(now.price),
                                        Opt(now.coupon),
                                        GbkToUtf8(row[ColCouponEnd]),
                                        Opt(now.couponEndDay),
                                        Opt(now.couponPrice),
                                        Opt(ScaledNumber(row[ColCouponLeft], 1)),
                                        Opt(now.rate),
                                        Opt(now.commission),
                                        Opt(now.sales),
                                        Opt(now.promotion),
                                        int64_t{drop}};
                // Only the update has ?23. The touch loops over 22 entries but binds just ?1 to
                // ?12, ?15 (coupon_end) and ?18 (coupon_left).
                const int count = st == update ? 23 : 22;
                for (int n = 0; n < count; ++n)
                    if (st != touch || n < 12 || n == 14 || n == 17) Bind(st, n + 1, values[n]);
                const int step = sqlite3_step(st);
                if (step != SQLITE_DONE) rc = step;
            }
            // Observations are written only for new or changed products. INSERT OR REPLACE keeps
            // the last values when a run meets the same product twice.
            if (rc != SQLITE_OK || !changed) continue;
            const Reset reset{observe};
            const Value values[] = {*id,           run.id,          Opt(now.price),      Opt(now.coupon),
                                    Opt(now.couponEndDay), Opt(now.couponPrice), Opt(now.rate), Opt(now.commission),
                                    Opt(now.sales), Opt(now.promotion)};
            for (int n = 0; n < 10; ++n) Bind(observe, n + 1, values[n]);
            const int step = sqlite3_step(observe);
            if (step != SQLITE_DONE) rc = step;
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        // Any failure rolls the page back.
        if (rc != SQLITE_OK) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    };
    int rc = write();
    // failed moves the corrupt file aside and opens a fresh one; the page is tried once more
    // there.
    if (Corrupt(rc)) {
        failed(rc);
        // A new file was started: the page goes into it.
        if (ready()) rc = write();
    }
    if (rc == SQLITE_OK) return true;
    failed(rc);
    return false;
}

void ProductLibrary::flushWords(const LibraryFilter& filter) {
    // Only a search with words flushes; a search without words leaves the pending products for
    // later.
    if (filter.words.empty()) return;
    sqlite3_stmt* st = nullptr;
    bool pending = false;
    // The read-only EXISTS check spares the write transaction when nothing is pending.
    if (sqlite3_prepare_v2(m_db, "SELECT EXISTS (SELECT 1 FROM words_pending)", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        pending = sqlite3_column_int(st, 0) != 0;
    sqlite3_finalize(st);
    if (!pending) return;
    // Pending products are indexed and the list emptied in one transaction, so a failure leaves
    // them pending for the next search.
    int rc = sqlite3_exec(m_db,
                          "BEGIN IMMEDIATE; INSERT INTO product_words(rowid, title, nick) SELECT p.item_id, p.title, "
                          "p.nick FROM words_pending w JOIN products p ON p.item_id = w.item_id; DELETE FROM "
                          "words_pending; COMMIT;",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        failed(rc);
    }
}

std::vector<LibraryProduct> ProductLibrary::search(const LibraryFilter& filter, const LibraryOrder& order, int limit,
                                                   int offset) {
    const std::lock_guard lock(m_mutex);
    std::vector<LibraryProduct> out;
    if (!ready()) return out;
    flushWords(filter);
    if (!ready()) return out;
    // Each attempt starts from an empty result, so rows from an interrupted attempt are not kept.
    auto run = [&](bool inOrder) {
        out.clear();
        Where where;
        const std::string sql = SearchSql(filter, order, where, inOrder);
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            int n = 0;
            for (const Value& v : where.values) Bind(st, ++n, v);
            Bind(st, ++n, int64_t{limit});
            Bind(st, ++n, int64_t{offset});
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(ProductFromRow(st));
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc;
    };
    // Starting at SQLITE_INTERRUPT makes the indexed plan run whenever the in-order attempt is
    // skipped.
    int rc = SQLITE_INTERRUPT;
    // The most recently seen first, narrowed by a filter: reading in that order finds a screen of rows at once
    // unless few match; then, past a short budget, the filter's index is quicker.
    if (order.column == ColNumber && WhereOf(filter).narrows) {
        struct Budget {
            std::chrono::steady_clock::time_point until;
        } budget{std::chrono::steady_clock::now() + std::chrono::milliseconds(kInOrderBudgetMs)};
        // SQLite calls the handler about every 2000 virtual machine steps. A nonzero return stops
        // the statement with SQLITE_INTERRUPT once the budget has passed.
        sqlite3_progress_handler(
            m_db, 2000,
            [](void* b) { return std::chrono::steady_clock::now() > static_cast<Budget*>(b)->until ? 1 : 0; }, &budget);
        rc = run(true);
        // The handler is removed at once so that no later statement on this connection is cut
        // short.
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    // After an interrupt, the query is built without the + prefixes, so the planner may start from
    // a filter's index.
    if (rc == SQLITE_INTERRUPT) rc = run(false);
    if (rc != SQLITE_OK) failed(rc);
    return out;
}

int64_t ProductLibrary::count(const LibraryFilter& filter) {
    const std::lock_guard lock(m_mutex);
    if (!ready()) return 0;
    flushWords(filter);
    if (!ready()) return 0;
    // Counting needs no order, so only the plain form of the filter is built.
    const Where where = WhereOf(filter);
    sqlite3_stmt* st = nullptr;
    int64_t n = 0;
    int rc = sqlite3_prepare_v2(m_db, ("SELECT count(*) FROM products" + where.sql).c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        int k = 0;
        for (const Value& v : where.values) Bind(st, ++k, v);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) failed(rc);
    return n;
}

std::vector<std::string> ProductLibrary::explainSearch(const LibraryFilter& filter, const LibraryOrder& order) {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    if (!ready()) return lines;
    const bool both = order.column == ColNumber && WhereOf(filter).narrows;
    for (const bool inOrder : {true, false}) {
        if (inOrder && !both) continue;
        Where where;
        const std::string sql = "EXPLAIN QUERY PLAN " + SearchSql(filter, order, where, inOrder);
        sqlite3_stmt* st = nullptr;
        // The labels appear only when both plans exist; otherwise the lines are the one plan's.
        if (both) lines.push_back(inOrder ? "in order (first try):" : "by the filters' indexes (past the budget):");
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            int n = 0;
            for (const Value& v : where.values) Bind(st, ++n, v);
            // The plan is shown for a first page of 50 rows.
            Bind(st, ++n, int64_t{50});
            Bind(st, ++n, int64_t{0});
            while (sqlite3_step(st) == SQLITE_ROW) lines.push_back(ColumnText(st, 3));
        }
        sqlite3_finalize(st);
    }
    return lines;
}

std::vector<LibraryObservation> ProductLibrary::history(const std::string& itemId) {
    const std::lock_guard lock(m_mutex);
    std::vector<LibraryObservation> out;
    const std::optional<int64_t> id = ItemIdNumber(itemId);
    // An id that is not all digits, or a library that is not ready, gives an empty history.
    sqlite3_stmt* st = ready() && id ? statement(StHistory) : nullptr;
    if (!st) return out;
    const Reset reset{st};
    Bind(st, 1, *id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Observed values start at column 2, after the run id and its start time. Rows come
        // ordered by start time, then run.
        LibraryObservation o = ObservedValues(st, 2);
        o.run = sqlite3_column_int64(st, 0);
        o.seen = sqlite3_column_int64(st, 1);
        out.push_back(o);
    }
    if (rc != SQLITE_DONE) failed(rc);
    return out;
}

std::optional<LibraryProduct> ProductLibrary::product(const std::string& itemId) {
    const std::lock_guard lock(m_mutex);
    const std::optional<int64_t> id = ItemIdNumber(itemId);
    if (!ready() || !id) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    std::optional<LibraryProduct> out;
    const std::string sql = std::string("SELECT ") + kProductColumnsSql + " FROM products WHERE item_id = ?1";
    // A fresh statement rather than a cached one. An unknown id gives nothing, and errors here
    // reach no notice.
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, *id);
        if (sqlite3_step(st) == SQLITE_ROW) out = ProductFromRow(st);
    }
    sqlite3_finalize(st);
    return out;
}

bool ProductLibrary::setFavourite(const std::string& itemId, bool on) {
    const std::lock_guard lock(m_mutex);
    const std::optional<int64_t> id = ItemIdNumber(itemId);
    sqlite3_stmt* st = ready() && id ? statement(StFavourite) : nullptr;
    if (!st) return false;
    const Reset reset{st};
    Bind(st, 1, *id);
    Bind(st, 2, int64_t{on ? 1 : 0});
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        failed(rc);
        return false;
    }
    // False for an id not in the library, since no row matched.
    return sqlite3_changes(m_db) == 1;
}

int64_t ProductLibrary::countSeenBefore(int64_t before) {
    const std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = ready() ? statement(StCountBefore) : nullptr;
    if (!st) return 0;
    const Reset reset{st};
    Bind(st, 1, before);
    // Favourites never count, and any step failure reads as 0.
    return sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

int64_t ProductLibrary::pruneSeenBefore(int64_t before) {
    const std::lock_guard lock(m_mutex);
    if (!ready()) return -1;
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    int64_t removed = 0;
    // Observations go first, while products still shows which items qualify. Deleting products
    // first would leave their observations behind.
    for (int which : {StPruneObservations, StPruneProducts}) {
        if (rc != SQLITE_OK) break;
        sqlite3_stmt* st = statement(which);
        if (!st) {
            rc = SQLITE_ERROR;
            break;
        }
        const Reset reset{st};
        Bind(st, 1, before);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        // After the loop, removed holds the count from the last statement, the products deleted.
        removed = sqlite3_changes(m_db);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        failed(rc);
        return -1;
    }
    // -1 means nothing was removed because of a failure; 0 means nothing qualified.
    return removed;
}

void ProductLibrary::limitPagesForTest(int pages) {
    const std::lock_guard lock(m_mutex);
    // Caps the file at the given number of pages, so writes beyond it fail with SQLITE_FULL.
    if (m_db) sqlite3_exec(m_db, ("PRAGMA max_page_count = " + std::to_string(pages)).c_str(), nullptr, nullptr, nullptr);
}

} // namespace tk
