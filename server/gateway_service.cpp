#include "gateway_service.h"

#include "wire/result_table.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"
#include "wire.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tk::gateway {

namespace {
// Frozen as the client reads the flag: the cell's number within 1e-7 of 1.
bool IsFrozenFlag(std::string_view cell) { return std::fabs(TextToNumber(cell) - 1.0) <= 1e-7; }
} // namespace

std::optional<std::string> StrictGbkToUtf8(std::string_view gbk) {
    if (gbk.empty()) return std::string();
    // The code page's own extras (0x80 alone, 0xFF alone) are not GBK; ICU would map them.
    for (size_t i = 0; i < gbk.size(); ++i) {
        auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) continue;
        if (b == 0x80 || b == 0xFF || i + 1 >= gbk.size()) return std::nullopt;
        auto t = static_cast<unsigned char>(gbk[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF) return std::nullopt;
    }
    struct Closer {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    thread_local std::unique_ptr<UConverter, Closer> cnv;
    UErrorCode err = U_ZERO_ERROR;
    if (!cnv) {
        cnv.reset(ucnv_open("GBK", &err));
        if (U_FAILURE(err)) return std::nullopt;
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) return std::nullopt;
    }
    ucnv_reset(cnv.get());
    std::u16string utf16(gbk.size() + 1, u'\0');
    int32_t n = ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
                              gbk.data(), static_cast<int32_t>(gbk.size()), &err);
    if (U_FAILURE(err)) return std::nullopt;
    std::string utf8(static_cast<size_t>(n) * 3 + 1, '\0');
    int32_t len = 0;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &len, reinterpret_cast<const UChar*>(utf16.data()),
                n, &err);
    if (U_FAILURE(err)) return std::nullopt;
    utf8.resize(static_cast<size_t>(len));
    return utf8;
}

GatewayService::GatewayService(Database& db, AccountGuard& guard, RefusalLog& log, std::vector<std::string> symbols,
                               std::function<int64_t()> clock)
    : m_db(db), m_guard(guard), m_log(log), m_symbols(std::move(symbols)), m_clock(std::move(clock)) {}

void GatewayService::refuse(const std::string& address, const Statement& st, std::string_view reason) {
    m_log.refused(address, StatementKindName(st.kind), reason);
}

std::optional<GatewayService::Prepared> GatewayService::prepare(std::string_view post, const std::string& address,
                                                                bool query, std::optional<int64_t>& stamp) {
    auto request = DecodeRequest(post, m_symbols);
    if (!request) {
        m_log.refused(address, "statement", "not a scrambled statement");
        return std::nullopt;
    }
    stamp = request->stamp;
    // The client's statements are one line of text; control characters never belong in them.
    for (char c : request->sql)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            m_log.refused(address, "statement", "control character");
            return std::nullopt;
        }
    auto statement = RecogniseStatement(request->sql);
    if (!statement) {
        m_log.refused(address, "statement", "not one of the client's statements");
        return std::nullopt;
    }
    if (statement->isQuery() != query) {
        refuse(address, *statement, query ? "a write sent as a query" : "a query sent as an execute");
        return std::nullopt;
    }
    if (auto problem = ValueProblem(*statement)) {
        refuse(address, *statement, *problem);
        return std::nullopt;
    }
    // A value holding a separator could never be read back as one cell.
    if (!query)
        for (const std::string& v : statement->values)
            if (ContainsText(v, kRowSeparator) || ContainsText(v, kColSeparator)) {
                refuse(address, *statement, "a value holds an answer separator");
                return std::nullopt;
            }
    Prepared out{std::move(*statement), {}};
    for (const std::string& v : out.statement.values) {
        auto utf8 = StrictGbkToUtf8(v);
        if (!utf8) {
            refuse(address, out.statement, "a value is not GBK");
            return std::nullopt;
        }
        out.values.push_back(std::move(*utf8));
    }
    return out;
}

int GatewayService::column(const Rows& rows, std::string_view name) {
    if (rows.empty()) return -1;
    for (size_t i = 0; i < rows[0].size(); ++i)
        if (rows[0][i] == name) return static_cast<int>(i);
    return -1;
}

Rows GatewayService::headerOnly() const { return Rows{m_db.userColumns()}; }

void GatewayService::blank(Rows& rows, std::initializer_list<std::string_view> columns) {
    for (std::string_view name : columns) {
        int c = column(rows, name);
        if (c < 0) continue;
        for (size_t r = 1; r < rows.size(); ++r)
            if (static_cast<size_t>(c) < rows[r].size()) rows[r][static_cast<size_t>(c)].clear();
    }
}

Rows GatewayService::blankRows(const Rows& rows, size_t count) {
    Rows out{rows.empty() ? std::vector<std::string>{} : rows[0]};
    for (size_t r = 0; r < count; ++r) out.emplace_back(out[0].size());
    return out;
}

Rows GatewayService::endedRow(const Rows& rows, bool frozen) {
    Rows out = blankRows(rows, 1);
    const int key = column(rows, "zxkey");
    if (!frozen && key >= 0) out[1][static_cast<size_t>(key)] = kEndedProofKey;
    return out;
}

bool GatewayService::guessingOpen(const Prepared& p, const std::string& address, int64_t now) {
    switch (m_guard.guessing(address, p.values[0], now)) {
    case AccountGuard::Guess::Open: return true;
    case AccountGuard::Guess::AccountBlocked:
        refuse(address, p.statement, "guessing limit on account '" + p.values[0] + "': answered as a miss unread");
        return false;
    case AccountGuard::Guess::AddressBlocked:
        refuse(address, p.statement, "guessing limit on this address: answered as a miss unread");
        return false;
    case AccountGuard::Guess::Unreadable:
        refuse(address, p.statement, "guessing counter unreadable: answered as a miss unread");
        return false;
    }
    return false;
}

void GatewayService::countMiss(const Prepared& p, const std::string& address, int64_t now) {
    int64_t block = 0;
    switch (m_guard.missed(address, p.values[0], now, block)) {
    case AccountGuard::Guess::Open:
    case AccountGuard::Guess::Unreadable: break;
    case AccountGuard::Guess::AccountBlocked:
        refuse(address, p.statement,
               "guessing limit reached on account '" + p.values[0] + "': blocked for " + std::to_string(block) + " s");
        break;
    case AccountGuard::Guess::AddressBlocked:
        refuse(address, p.statement,
               "guessing limit reached on this address: blocked for " + std::to_string(block) + " s");
        break;
    }
}

std::optional<Rows> GatewayService::logIn(const Prepared& p, const std::string& address, int64_t now) {
    if (!guessingOpen(p, address, now)) return headerOnly();
    auto rows = m_db.usersByName(p.values[0]);
    if (!rows || rows->empty()) return std::nullopt;
    // The name matches in any letter case; the password byte for byte.
    const int password = column(*rows, "password");
    Rows found{rows->front()};
    for (size_t r = 1; r < rows->size(); ++r)
        if (password >= 0 && (*rows)[r][static_cast<size_t>(password)] == p.values[1]) found.push_back((*rows)[r]);
    if (found.size() == 1) {
        countMiss(p, address, now);
    } else if (found.size() == 2) {
        if (!m_guard.succeeded(address, p.values[0], now, true)) {
            refuse(address, p.statement, "guessing counter unwritable: answered as a miss");
            return headerOnly();
        }
        const int frozen = column(found, "frozen"), id = column(found, "id");
        if (frozen < 0 || id < 0) return found;
        const std::string& userId = found[1][static_cast<size_t>(id)];
        if (IsFrozenFlag(found[1][static_cast<size_t>(frozen)]))
            refuse(address, p.statement, "account " + userId + " is frozen: no proof");
        else
            m_guard.prove(address, TextToInt64(userId), now);
    }
    return found;
}

std::optional<Rows> GatewayService::recover(const Prepared& p, const std::string& address, int64_t now) {
    if (!guessingOpen(p, address, now)) return headerOnly();
    auto rows = m_db.usersByNameAndEmail(p.values[0], p.values[1]);
    if (!rows) return std::nullopt;
    // The password is what recovery is for; the session's key and address are not.
    blank(*rows, {"zxkey", "ip"});
    if (rows->size() <= 1) {
        countMiss(p, address, now);
    } else if (!m_guard.succeeded(address, p.values[0], now, false)) {
        refuse(address, p.statement, "guessing counter unwritable: answered as a miss");
        return headerOnly();
    }
    return rows;
}

std::optional<Rows> GatewayService::existing(const Prepared& p, const std::string& address, int64_t now) {
    switch (m_guard.existenceCheck(address, now)) {
    case AccountGuard::Guess::Open: break;
    case AccountGuard::Guess::Unreadable:
        refuse(address, p.statement, "existence counter unwritable: answered as taken");
        return blankRows(headerOnly(), 1);
    default:
        refuse(address, p.statement,
               "existence check limit: " + std::to_string(m_guard.limits().existenceChecks) + " in " +
                   std::to_string(m_guard.limits().existenceWindow) + " s: answered as taken");
        return blankRows(headerOnly(), 1);
    }
    const bool byName = p.statement.kind == StatementKind::UserByName;
    auto rows = byName ? m_db.usersByName(p.values[0]) : m_db.usersByEmail(p.values[0]);
    if (!rows || rows->empty()) return std::nullopt;
    // Registration only counts these rows: whether, and nothing else.
    return blankRows(*rows, rows->size() - 1);
}

std::optional<Rows> GatewayService::readById(const Statement& st, const std::string& address, int64_t now) {
    const AccountGuard::ProofState proof = m_guard.standing(address, st.id, now);
    if (proof.standing == AccountGuard::Standing::None || proof.standing == AccountGuard::Standing::Unreadable) {
        refuse(address, st, notProved(st.id, proof.standing));
        return headerOnly();
    }
    auto rows = m_db.userById(st.id);
    if (!rows || rows->size() != 2) return rows;
    const std::vector<std::string>& row = (*rows)[1];
    const int frozenAt = column(*rows, "frozen"), keyAt = column(*rows, "zxkey");
    const bool frozen = frozenAt >= 0 && IsFrozenFlag(row[static_cast<size_t>(frozenAt)]);
    const std::string_view rowKey = keyAt >= 0 ? std::string_view(row[static_cast<size_t>(keyAt)]) : "";
    const auto account = [&] { return "account " + std::to_string(st.id); };
    if (proof.standing == AccountGuard::Standing::Ended) {
        refuse(address, st, notProved(st.id, proof.standing));
        return endedRow(*rows, frozen);
    }
    if (frozen) {
        m_guard.end(st.id, address, Database::Proofs::All);
        refuse(address, st, account() + " is frozen: its proofs end");
        return endedRow(*rows, true);
    }
    if (!proof.key.empty() && proof.key != rowKey) {
        // The maker cleared the key: the client reads that and logs off (its offline write must still go
        // through); the proof is not renewed any more.
        if (rowKey.empty()) return rows;
        // Another address has logged in since (or the maker changed the key): this address's client ends.
        m_guard.end(st.id, address, Database::Proofs::OfAddress);
        refuse(address, st, account() + ": its online key was written elsewhere: the proof of this address ends");
        return endedRow(*rows, false);
    }
    if (proof.renewDue) m_guard.renew(address, st.id, now);
    return rows;
}

std::string GatewayService::notProved(int64_t id, AccountGuard::Standing standing) {
    const std::string account = "account " + std::to_string(id);
    switch (standing) {
    case AccountGuard::Standing::Unreadable: return account + ": its proof could not be read";
    case AccountGuard::Standing::Ended: return account + ": the proof of this address has ended";
    default: return account + " not proved from this address";
    }
}

std::string GatewayService::query(std::string_view post, const std::string& address) {
    const int64_t now = m_clock();
    std::optional<int64_t> stamp;
    auto prepared = prepare(post, address, true, stamp);
    if (!prepared) return RefusedQueryAnswer(stamp, now);
    const Statement& st = prepared->statement;
    std::optional<Rows> rows;
    switch (st.kind) {
    case StatementKind::SetupRead: rows = m_db.setupRow(); break;
    case StatementKind::UserByNameAndPassword: rows = logIn(*prepared, address, now); break;
    case StatementKind::UserById: rows = readById(st, address, now); break;
    case StatementKind::UserByName:
    case StatementKind::UserByEmail: rows = existing(*prepared, address, now); break;
    case StatementKind::UserByNameAndEmail: rows = recover(*prepared, address, now); break;
    default: break;
    }
    if (!rows) return RefusedQueryAnswer(stamp, now);
    // A column added while the gateway runs shows in the answers' header: header-only answers follow it.
    if (st.kind != StatementKind::SetupRead && !rows->empty()) m_db.noteUserColumns(rows->front());
    // Most cells are ASCII, which reads the same in both.
    for (auto& row : *rows)
        for (std::string& cell : row)
            if (std::any_of(cell.begin(), cell.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                cell = Utf8ToGbk(cell);
    std::string plain = JoinRows(*rows);
    if (stamp) plain += Trailer(now);
    return ScrambleAnswer(plain);
}

std::string GatewayService::execute(std::string_view post, const std::string& address) {
    const int64_t now = m_clock();
    std::optional<int64_t> stamp;
    auto prepared = prepare(post, address, false, stamp);
    if (!prepared) return "1";
    const Statement& st = prepared->statement;
    const std::vector<std::string>& v = prepared->values;
    // An ended proof no longer acts, not even the log-out's write.
    auto live = [&] {
        const AccountGuard::Standing standing = m_guard.standing(address, st.id, now).standing;
        if (standing == AccountGuard::Standing::Live) return true;
        refuse(address, st, notProved(st.id, standing));
        return false;
    };
    switch (st.kind) {
    case StatementKind::SetOnline: return live() && m_db.setOnline(st.id, v[0], v[1], address, now) ? "0" : "1";
    case StatementKind::SetOffline:
        if (!live() || !m_db.setOffline(st.id)) return "1";
        m_guard.end(st.id, address, Database::Proofs::OfAddress);
        return "0";
    case StatementKind::SetPassword:
        if (!live() || !m_db.setPassword(st.id, v[0])) return "1";
        m_guard.end(st.id, address, Database::Proofs::OfOtherAddresses);
        return "0";
    case StatementKind::InsertUser: {
        if (!m_guard.mayRegister(address, now)) {
            refuse(address, st,
                   "registration limit: " + std::to_string(m_guard.limits().registrations) + " accounts in " +
                       std::to_string(m_guard.limits().registrationWindow) + " s");
            return "1";
        }
        auto id = m_db.insertUser(v[0], v[1], v[2], v[3], v[4]);
        if (!id) return "1";
        m_guard.registered(address, now);
        m_guard.prove(address, *id, now);
        return "0";
    }
    default: return "1";
    }
}

} // namespace tk::gateway
