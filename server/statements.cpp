/*
 * Recognises SQL text against a fixed table of statement shapes and checks the values that text
 * carries. RecogniseStatement tries the StatementShapes in order, and matchShape fills a
 * Statement's quoted values and id as it goes. The first shape that consumes the whole text gives
 * the kind. ValueProblem then checks those values against per-kind rules from rulesFor: the count
 * must equal the rule count, and each value must respect its byte limit and whether it may be
 * empty.
 */
#include "statements.h"

namespace tk::gateway {

const std::vector<StatementShape>& StatementShapes() {
    // Built once on first call; the order of this list is the order RecogniseStatement tries the
    // shapes in.
    static const std::vector<StatementShape> shapes = {
        {StatementKind::SetupRead, "select top 1 * from Setup"},
        {StatementKind::UserByNameAndPassword, "select * from users where username='$' and password='$'"},
        {StatementKind::UserById, "select * from users where id=#"},
        {StatementKind::UserByName, "select * from users where username='$'"},
        {StatementKind::UserByEmail, "select * from users where email='$'"},
        {StatementKind::UserByNameAndEmail, "select * from users where username='$' and email='$'"},
        {StatementKind::SetOnline, "update  users set `ip`='$',`zx`=1,`zxkey`='$' where id=#"},
        {StatementKind::SetOffline, "update  users set `zx`=0  where id=#"},
        {StatementKind::InsertUser,
         "INSERT INTO users (`username`,`password`,`email`,`ip`,`zctime`) VALUES ('$','$','$','$','$')"},
        {StatementKind::SetPassword, "update  users set `password`='$'  where id=#"},
    };
    return shapes;
}

namespace {

bool matchShape(std::string_view pattern, std::string_view sql, Statement& out) {
    size_t p = 0, s = 0;
    // Reset first, because RecogniseStatement reuses one Statement across every shape it tries,
    // and a failed attempt may leave values behind.
    out.values.clear();
    out.id = -1;
    while (p < pattern.size()) {
        char want = pattern[p];
        if (want == '$') {
            // A value runs up to the next single quote, so it never contains one; s stops on that
            // quote, which the pattern's closing quote then matches literally.
            size_t quote = sql.find('\'', s);
            if (quote == std::string_view::npos) return false;
            out.values.emplace_back(sql.substr(s, quote - s));
            s = quote;
            ++p;
        } else if (want == '#') {
            size_t start = s;
            while (s < sql.size() && sql[s] >= '0' && sql[s] <= '9') ++s;
            if (s == start) return false;
            std::string_view digits = sql.substr(start, s - start);
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            // Up to 18 digits always fit in int64_t; with 19 or more, the text still matches the
            // shape but out.id stays at -1.
            if (digits.size() <= 18) {
                int64_t id = 0;
                for (char c : digits) id = id * 10 + (c - '0');
                out.id = id;
            }
            ++p;
        } else {
            if (s >= sql.size() || sql[s] != want) return false;
            ++p;
            ++s;
        }
    }
    // The whole text must also be used up, so bytes trailing a complete shape make the match fail.
    return s == sql.size();
}

} // namespace

// Returns nothing when no shape matches the full text; otherwise st holds the values and id from
// the matching attempt, with kind taken from that shape.
std::optional<Statement> RecogniseStatement(std::string_view sql) {
    Statement st;
    for (const StatementShape& shape : StatementShapes()) {
        if (matchShape(shape.pattern, sql, st)) {
            st.kind = shape.kind;
            return st;
        }
    }
    return std::nullopt;
}

std::string_view StatementKindName(StatementKind kind) {
    switch (kind) {
    case StatementKind::SetupRead: return "setup";
    case StatementKind::UserByNameAndPassword: return "log-in";
    case StatementKind::UserById: return "user-by-id";
    case StatementKind::UserByName: return "name-taken";
    case StatementKind::UserByEmail: return "email-taken";
    case StatementKind::UserByNameAndEmail: return "recovery";
    case StatementKind::SetOnline: return "set-online";
    case StatementKind::SetOffline: return "set-offline";
    case StatementKind::InsertUser: return "registration";
    case StatementKind::SetPassword: return "password-change";
    }
    // Reached only for a value outside the enumerators, since each enumerator returns above.
    return "statement";
}

namespace {

struct ValueRule {
    std::string_view what;
    size_t maxBytes;
    bool mayBeEmpty;
};

// The client's entry boxes: names and passwords 20, e-mail addresses 30 (the recovery box as wide as the
// registration box), the online key 50 characters. A log-in or recovery of a box holding only quotes sends
// empty values; registration and the password change refuse those before they send. The IP address is what
// "?C=4" answered (empty when that failed), the registration time the server clock in decimal.
constexpr size_t kName = 20, kPassword = 20, kEmail = 30, kKey = 50, kIp = 45, kClock = 20;

std::vector<ValueRule> rulesFor(StatementKind kind) {
    switch (kind) {
    case StatementKind::SetupRead:
    case StatementKind::UserById:
    // These shapes hold no '$', so zero values are expected and any value at all fails the count
    // check.
    case StatementKind::SetOffline: return {};
    case StatementKind::UserByNameAndPassword: return {{"name", kName, true}, {"password", kPassword, true}};
    case StatementKind::UserByName: return {{"name", kName, false}};
    case StatementKind::UserByEmail: return {{"e-mail", kEmail, false}};
    case StatementKind::UserByNameAndEmail: return {{"name", kName, true}, {"e-mail", kEmail, true}};
    case StatementKind::SetOnline: return {{"IP address", kIp, true}, {"online key", kKey, false}};
    case StatementKind::InsertUser:
        return {{"name", kName, false},
                {"password", kPassword, false},
                {"e-mail", kEmail, false},
                {"IP address", kIp, true},
                {"registration time", kClock, false}};
    case StatementKind::SetPassword: return {{"password", kPassword, false}};
    }
    return {};
}

} // namespace

std::optional<std::string> ValueProblem(const Statement& st) {
    const std::vector<ValueRule> rules = rulesFor(st.kind);
    // The count is checked before any value is indexed, so a Statement with too few values is
    // refused rather than read past its end.
    if (rules.size() != st.values.size()) return "wrong number of values";
    for (size_t i = 0; i < rules.size(); ++i) {
        const std::string& v = st.values[i];
        // Values are checked in statement order and the first failure is reported; emptiness is
        // tested before length, and length counts raw bytes, so a 21-byte name gives "name of 21
        // bytes (at most 20)".
        if (v.empty() && !rules[i].mayBeEmpty) return std::string("empty ") + std::string(rules[i].what);
        if (v.size() > rules[i].maxBytes)
            return std::string(rules[i].what) + " of " + std::to_string(v.size()) + " bytes (at most " +
                   std::to_string(rules[i].maxBytes) + ")";
    }
    return std::nullopt;
}

} // namespace tk::gateway
