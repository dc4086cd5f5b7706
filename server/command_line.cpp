/*
 * Runs one of four commands chosen by the first positional word: serve, setup, users or backup.
 * RunCommand first splits the arguments with parse into positional words, valued flags and
 * switches, and rejects unknown or misplaced options. It then opens the database, except for
 * backup, and passes the parsed flags and the open Database to serve, setupCommand or
 * usersCommand. serve range-checks every limit into GuardLimits and FrontOptions, raises the
 * descriptor limit, and builds AccountGuard, GatewayService and HttpFront in that order, each on
 * the one before. It then runs the front until SIGINT or SIGTERM. Exit codes are 0 for success, 1
 * for a failure while working and 2 for a usage error.
 */
#include "command_line.h"

#include "account_guard.h"
#include "backup.h"
#include "database.h"
#include "wire/codec.h"
#include "gateway_service.h"
#include "http_front.h"
#include "refusal_log.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <regex>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <pthread.h>
#include <thread>

namespace tk::gateway {
namespace {

// Printed on every usage error and for help. It is text only: parse knows options solely through
// kFlags and kSwitches, so an option listed here but absent from those lists is refused as
// unknown.
constexpr const char* kUsage =
    "usage:\n"
    "  taoke-gateway serve --db DB [--listen HOST:PORT] [--reuse-port] [--page /link.asp] [--symbols LIST]\n"
    "                [--fixed-clock N] [--trusted-proxy ADDR[/PREFIX]]... [LIMITS]\n"
    "  taoke-gateway setup show --db DB\n"
    "  taoke-gateway setup set --db DB [--version V] [--download-url U] [--notice-switch N] [--notice-text T]\n"
    "  taoke-gateway setup clear --db DB\n"
    "  taoke-gateway users list --db DB\n"
    "  taoke-gateway users add NAME PASSWORD EMAIL --db DB\n"
    "  taoke-gateway users freeze|unfreeze NAME --db DB\n"
    "  taoke-gateway users set NAME FIELD VALUE --db DB\n"
    "    FIELD: password, email, ip, frozen, zxkey, zx, zctime, spare1, spare2, spare3\n"
    "  taoke-gateway backup --db FILE --to FILE\n"
    "  DB: an SQLite file, or a PostgreSQL database as postgresql://USER@HOST[:PORT]/NAME (password from\n"
    "      PGPASSFILE, ~/.pgpass or the URI); several gateway processes may serve one PostgreSQL database\n"
    "  --reuse-port                         let several gateway processes listen on one port (SO_REUSEPORT)\n"
    "  LIMITS of serve (default):\n"
    "    --guess-limit N (10)               misses of one address on one account within the guess window\n"
    "    --guess-limit-per-address N (50)   misses of one address on all accounts within the guess window\n"
    "    --guess-window S (600)             seconds\n"
    "    --guess-block S (600)              first block after too many misses; doubles with each further one\n"
    "    --guess-block-max S (86400)\n"
    "    --register-limit N (20)            new accounts of one address within the registration window\n"
    "    --register-window S (3600)\n"
    "    --exists-limit N (60)              name and e-mail checks of one address within the existence window\n"
    "                                       (a registration takes two); past it they answer \"taken\"\n"
    "    --exists-window S (3600)\n"
    "    --proof-lifetime S (86400)         a proof of account lasts this long after its address's last heartbeat\n"
    "                                       with the account's current online key\n"
    "    --login-grace S (300)              a log-in's proof before its address writes the online key\n"
    "    --statement-timeout S (5)          a statement not done by then fails: on PostgreSQL its connection is\n"
    "                                       dropped; on SQLite it waits no longer for another's write lock\n"
    "    --body-limit BYTES (65536)         any request body\n"
    "    --head-limit BYTES (8192)          request line and headers\n"
    "    --read-timeout S (5)               for a whole request to arrive\n"
    "    --keep-alive-timeout S (5)         between requests on one connection\n"
    "    --write-timeout S (5)\n"
    "    --connections N (1000)             open connections in all; at the cap the longest idle one is closed\n"
    "    --connections-per-address N (64)   open connections of one address, an IPv6 one counted by its /64\n"
    "                                       (a trusted proxy is exempt)\n"
    "    --threads N (4, or one per core)   workers\n"
    "    --workers-per-address N (half)     workers one client may keep busy at once (an address, an IPv6 /64,\n"
    "                                       or behind a trusted proxy the address it forwards for)\n"
    "    --backlog N (512)                  listen backlog\n";

// What parse returns. words[0] is the command and the rest are its positional arguments. A
// non-empty error means parsing stopped there and the other members are incomplete.
struct Parsed {
    std::vector<std::string> words;
    // A flag given several times keeps every value. --trusted-proxy uses all of them, while
    // value() gives the others their last.
    std::map<std::string, std::vector<std::string>> flags; // every value of each flag, in order
    std::vector<std::string> switches;                     // flags without a value
    std::string error;

    // True only for flags that take a value; switches are tested with on().
    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
    bool on(const std::string& flag) const {
        return std::find(switches.begin(), switches.end(), flag) != switches.end();
    }
    // The last value given.
    const std::string& value(const std::string& flag) const { return flags.at(flag).back(); }
};

// Options that take the next argument as their value. The nullptr ends the list for the scans in
// parse.
const char* const kFlags[] = {"--db",
                              "--listen",
                              "--page",
                              "--symbols",
                              "--fixed-clock",
                              "--trusted-proxy",
                              "--version",
                              "--download-url",
                              "--notice-switch",
                              "--notice-text",
                              "--to",
                              "--guess-limit",
                              "--guess-limit-per-address",
                              "--guess-window",
                              "--guess-block",
                              "--guess-block-max",
                              "--register-limit",
                              "--register-window",
                              "--proof-lifetime",
                              "--login-grace",
                              "--exists-limit",
                              "--exists-window",
                              "--statement-timeout",
                              "--body-limit",
                              "--head-limit",
                              "--read-timeout",
                              "--keep-alive-timeout",
                              "--write-timeout",
                              "--connections",
                              "--connections-per-address",
                              "--threads",
                              "--workers-per-address",
                              "--backlog",
                              nullptr};
// Options that stand alone, ended by nullptr like kFlags.
const char* const kSwitches[] = {"--reuse-port", nullptr};

// Walks the arguments left to right. A known flag takes the following argument whatever it looks
// like, so "--db --listen" gives --db the value "--listen". Anything longer than two characters
// that starts with "--" and is not known is an error. Everything else is a word, including "--"
// itself and "-h".
Parsed parse(const std::vector<std::string>& args) {
    Parsed p;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool known = false;
        bool isSwitch = false;
        for (const char* const* f = kFlags; *f; ++f) known = known || a == *f;
        for (const char* const* f = kSwitches; *f; ++f) isSwitch = isSwitch || a == *f;
        if (isSwitch) {
            p.switches.push_back(a);
        } else if (known) {
            // A valued flag given as the last argument has nothing to take: ["serve", "--db"]
            // gives the error "--db needs a value".
            if (i + 1 >= args.size()) {
                p.error = a + " needs a value";
                return p;
            }
            p.flags[a].push_back(args[++i]);
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            p.error = "unknown option " + a;
            return p;
        } else {
            p.words.push_back(a);
        }
    }
    return p;
}

// One line per row with its cells joined by tabs; no header line is added.
void printRows(const Rows& rows, std::ostream& out) {
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) out << (c ? "\t" : "") << row[c];
        out << '\n';
    }
}

// A whole number within [low, high] from a flag, or the default when the flag is absent.
bool numberFlag(const Parsed& p, const char* flag, int64_t low, int64_t high, int64_t& value, std::ostream& err) {
    // An absent flag leaves value untouched, so the default the caller stored there stands.
    if (!p.has(flag)) return true;
    const std::string& text = p.value(flag);
    // The checks run left to right, so stoll only ever sees at most 18 plain digits, which always
    // fit in int64_t and cannot throw. A sign or a blank fails the digit test. For example
    // "--threads 0" is below the low bound of 1, and "007" is accepted as 7.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(text) < low || std::stoll(text) > high) {
        err << flag << " wants a whole number from " << low << " to " << high << '\n';
        return false;
    }
    value = std::stoll(text);
    return true;
}

// The maker's texts go into cells that the wire joins with these separators, and control characters would
// reach every client: such a value would shift the Setup row (sending every client to the update window or
// into endless retries) or break an account's row.
bool refuseUnsafeValue(const std::string& what, const std::string& value, std::ostream& err) {
    // Separators are checked before single bytes. The first problem found is written to err and
    // returns true, so the caller can chain checks with ||.
    for (const char* separator : {"[xW|Col]", "[xW|Row]"})
        if (value.find(separator) != std::string::npos) {
            err << "refused: " << what << " holds \"" << separator
                << "\", the gateway's answer separator; clients would read the row shifted\n";
            return true;
        }
    // Tab, newline and carriage return count as control characters too, as does DEL (0x7F).
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) {
            // "0x%02X" needs five bytes with its terminator. A tab, for example, is reported as
            // 0x09.
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            err << "refused: " << what << " holds the control character " << code << "\n";
            return true;
        }
    return false;
}

// What the client would refuse to send (its registration and password boxes): an account made of it could
// never log in. Names and passwords: 8 to 20 letters, digits, "`" or "|" (the client's forbidden list holds
// every other sign, the blank and every byte of 0x80 and above); e-mail addresses: at most 30 characters,
// matching the client's pattern as a whole. The gateway does not link the client's code: its rules are
// written again here, as its statement checks write the boxes' lengths again.
std::optional<std::string> clientValueProblem(const std::string& field, const std::string& value) {
    // Every printable ASCII sign except "`" and "|", plus the blank. Those two signs therefore
    // pass together with letters and digits.
    static const std::string kSigns = " !\"#$%&'()*+,-./:;<=>?@[\\]^_{}~";
    if (field == "name" || field == "password") {
        // Length is counted in bytes. Since any byte of 0x80 or above is refused just below, bytes
        // and characters agree for every value that passes. For example "abcdefg" (7) is refused.
        if (value.size() < 8 || value.size() > 20)
            return "the " + field + " must be 8 to 20 characters, as the client sends it (this one has " +
                   std::to_string(value.size()) + " bytes)";
        for (unsigned char c : value)
            if (c >= 0x80 || c < 0x20 || c == 0x7F || kSigns.find(static_cast<char>(c)) != std::string::npos)
                return "the " + field + " may hold letters and digits only, as the client sends it";
        return std::nullopt;
    }
    if (field == "email") {
        static const std::regex pattern(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)");
        // Length is tested before the pattern, so an over-long address is reported by its length
        // even when the pattern would also reject it.
        if (value.size() > 30)
            return "the e-mail address must be at most 30 characters, as the client sends it (this one has " +
                   std::to_string(value.size()) + " bytes)";
        if (!std::regex_match(value, pattern)) return "the e-mail address is not one the client accepts";
        return std::nullopt;
    }
    // Only name, password, email and zx have client rules. Other settable fields (ip, frozen,
    // zxkey, zctime, spare1 to spare3) get only refuseUnsafeValue's check.
    if (field == "zx") {
        // An INTEGER column: a whole number that both back ends store as one.
        const bool digits = !value.empty() && value.size() <= 11 &&
                            value.find_first_not_of("0123456789", value[0] == '-' ? 1 : 0) == std::string::npos &&
                            value != "-";
        // The 11-character cap keeps stoll within int64_t before the int32 comparison.
        // "-2147483648" passes, "2147483648" fails the upper bound, and a lone "-" is refused by
        // the digit test before stoll could throw on it.
        if (!digits || std::stoll(value) < INT32_MIN || std::stoll(value) > INT32_MAX)
            return "zx must be a whole number (0 offline, 1 online)";
    }
    return std::nullopt;
}

// True when refused, with the reason already written to err. This is the same convention as
// refuseUnsafeValue, so the two chain with ||.
bool refuseClientValue(const std::string& field, const std::string& value, std::ostream& err) {
    auto problem = clientValueProblem(field, value);
    if (problem) err << "refused: " << *problem << '\n';
    return problem.has_value();
}

// Every flag is validated before any server object is built, and the first bad one returns 2. Only
// a failed bind or a failed run returns 1.
int serve(const Parsed& p, Database& db, std::ostream& out, std::ostream& err) {
    std::string listen = p.has("--listen") ? p.value("--listen") : "127.0.0.1:8080";
    // The port follows the last colon. A colon at index 0 (":8080") is refused, so the host is
    // never empty here.
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        err << "--listen wants HOST:PORT\n";
        return 2;
    }
    std::string host = listen.substr(0, colon);
    // Brackets come off an IPv6 host only when both are present with something between:
    // "[::1]:8080" gives host "::1". "[]" stays as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = -1;
    try {
        size_t used = 0;
        // used must cover the whole rest, so "8080x" ends as -1. An empty or non-numeric port
        // throws and also leaves -1. Port 0 passes and asks the system for a free port.
        port = std::stoi(listen.substr(colon + 1), &used);
        if (used != listen.size() - colon - 1) port = -1;
    } catch (...) {
    }
    if (port < 0 || port > 65535) {
        err << "bad port in --listen " << listen << '\n';
        return 2;
    }
    // Whatever the entries are, the list must split into exactly 11 of them; the default has 11.
    std::string symbolText = p.has("--symbols") ? p.value("--symbols") : "q,k,z,b,x,l,p,u,f,j,c";
    std::vector<std::string> symbols = SplitSymbolList(symbolText);
    if (symbols.size() != 11) {
        err << "--symbols wants 11 entries separated by \",\"\n";
        return 2;
    }
    std::optional<int64_t> fixedClock;
    // When given, the clock passed to GatewayService below returns this value on every call
    // instead of the current time.
    if (p.has("--fixed-clock")) {
        try {
            fixedClock = std::stoll(p.value("--fixed-clock"));
        } catch (...) {
            err << "--fixed-clock wants a number\n";
            return 2;
        }
    }

    GuardLimits limits;
    FrontOptions options;
    LoopOptions& loop = options.loop;
    // The locals start from the option defaults so that numberFlag leaves them unchanged for an
    // absent flag. Timeouts are handled here in whole seconds and stored back in milliseconds: the
    // default readTimeoutMs of 5000 becomes 5 and then 5000 again.
    int64_t readTimeout = loop.readTimeoutMs / 1000, keepAlive = loop.keepAliveMs / 1000,
            writeTimeout = loop.writeTimeoutMs / 1000;
    int64_t statementTimeout = 5;
    int64_t maxBody = static_cast<int64_t>(loop.maxBody), maxHead = static_cast<int64_t>(loop.maxHead);
    int64_t connections = static_cast<int64_t>(loop.maxConnections),
            perAddress = static_cast<int64_t>(loop.maxConnectionsPerAddress), threads = loop.threads,
            backlog = loop.backlog;
    constexpr int64_t kMany = 1'000'000'000;
    // The && chain stops at the first bad flag, so one run reports at most one error. Only
    // --register-limit and --exists-limit may be 0. The 3600-second ceilings keep the later
    // multiplication by 1000 within int (3,600,000).
    const bool numbersOk =
        numberFlag(p, "--guess-limit", 1, kMany, limits.guessesPerAccount, err) &&
        numberFlag(p, "--guess-limit-per-address", 1, kMany, limits.guessesPerAddress, err) &&
        numberFlag(p, "--guess-window", 1, kMany, limits.guessWindow, err) &&
        numberFlag(p, "--guess-block", 1, kMany, limits.guessBlock, err) &&
        numberFlag(p, "--guess-block-max", 1, kMany, limits.guessBlockMax, err) &&
        numberFlag(p, "--register-limit", 0, kMany, limits.registrations, err) &&
        numberFlag(p, "--register-window", 1, kMany, limits.registrationWindow, err) &&
        numberFlag(p, "--proof-lifetime", 1, kMany, limits.proofLifetime, err) &&
        numberFlag(p, "--login-grace", 1, kMany, limits.loginGrace, err) &&
        numberFlag(p, "--exists-limit", 0, kMany, limits.existenceChecks, err) &&
        numberFlag(p, "--exists-window", 1, kMany, limits.existenceWindow, err) &&
        numberFlag(p, "--statement-timeout", 1, 3600, statementTimeout, err) &&
        numberFlag(p, "--body-limit", 1024, 64 << 20, maxBody, err) &&
        numberFlag(p, "--head-limit", 1024, 1 << 20, maxHead, err) &&
        numberFlag(p, "--read-timeout", 1, 3600, readTimeout, err) &&
        numberFlag(p, "--keep-alive-timeout", 1, 3600, keepAlive, err) &&
        numberFlag(p, "--write-timeout", 1, 3600, writeTimeout, err) &&
        numberFlag(p, "--connections", 1, 1'000'000, connections, err) &&
        numberFlag(p, "--connections-per-address", 1, 1'000'000, perAddress, err) &&
        numberFlag(p, "--threads", 1, 256, threads, err) && numberFlag(p, "--backlog", 1, 65535, backlog, err);
    // The default is half the final thread count, at least one: 4 threads give 2 and 1 thread
    // gives 1. It depends on --threads, so it is filled and checked only after the chain
    // succeeded.
    int64_t busyPerAddress = std::max<int64_t>(1, threads / 2);
    if (!numbersOk || !numberFlag(p, "--workers-per-address", 1, 256, busyPerAddress, err)) return 2;
    // A maximum below the first block is raised to it: --guess-block-max 60 with the default block
    // of 600 becomes 600.
    limits.guessBlockMax = std::max(limits.guessBlockMax, limits.guessBlock);
    loop.readTimeoutMs = static_cast<int>(readTimeout * 1000);
    loop.keepAliveMs = static_cast<int>(keepAlive * 1000);
    loop.writeTimeoutMs = static_cast<int>(writeTimeout * 1000);
    loop.maxBody = static_cast<size_t>(maxBody);
    loop.maxHead = static_cast<size_t>(maxHead);
    loop.maxConnections = static_cast<size_t>(connections);
    loop.maxConnectionsPerAddress = static_cast<size_t>(perAddress);
    loop.threads = static_cast<int>(threads);
    loop.maxBusyPerAddress = static_cast<size_t>(busyPerAddress);
    loop.backlog = static_cast<int>(backlog);
    loop.reusePort = p.on("--reuse-port");
    // Every value is added in the order given. The first that is neither an address nor a network
    // stops serve with the reason TrustedProxies::add wrote.
    if (p.has("--trusted-proxy"))
        for (const std::string& spec : p.flags.at("--trusted-proxy")) {
            std::string error;
            if (!options.proxies.add(spec, error)) {
                err << "--trusted-proxy: " << error << '\n';
                return 2;
            }
        }
    if (p.has("--page")) {
        options.page = p.value("--page");
        // A page without a leading slash gets one: "link.asp" becomes "/link.asp", and an empty
        // value becomes "/".
        if (options.page.empty() || options.page[0] != '/') options.page.insert(options.page.begin(), '/');
    }

    // Room for every connection the caps allow, when the hard limit lets the process have it.
    rlimit files{};
    // Wants one descriptor per allowed connection plus 64 for the listening socket, the database
    // and the rest. The soft limit is only ever raised, never past the hard limit, and serve goes
    // on whatever setrlimit returns. For example, --connections 1000 wants 1064.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t want = static_cast<rlim_t>(connections) + 64;
        if (files.rlim_cur < want) {
            files.rlim_cur = std::min(want, files.rlim_max);
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }

    RefusalLog log(err);
    // The database settings come first because the guard and the service built next use this same
    // Database.
    db.setStatementTimeout(static_cast<int>(statementTimeout * 1000));
    db.setTroubleReport([&err](const std::string& line) { err << (line + "\n") << std::flush; });
    AccountGuard guard(db, limits);
    GatewayService service(db, guard, log, symbols, [fixedClock]() -> int64_t {
        return fixedClock ? *fixedClock : static_cast<int64_t>(std::time(nullptr));
    });
    // options is moved into the front and is not read again here.
    HttpFront front(service, std::move(options), log);

    // SIGINT/SIGTERM end the server cleanly; they are waited for on a thread of their own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before bind and run, so every thread started afterwards inherits the mask. SIGINT
    // and SIGTERM then stay pending for sigwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int bound = front.bind(host, port);
    if (bound < 0) {
        err << "cannot listen on " << listen << '\n';
        return 1;
    }
    // bound is the port actually listening, which differs from --listen when that asked for port
    // 0.
    out << "taoke-gateway listening on " << host << ':' << bound << std::endl;

    // Blocks until SIGINT or SIGTERM arrives, then calls front.stop so that run returns.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig != 0) front.stop();
    });
    bool ok = front.run();
    // When run() ends for another reason, wake the waiter so that it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return ok ? 0 : 1;
}

// Each form needs an exact word count: "setup show x" prints the usage and returns 2.
int setupCommand(const Parsed& p, Database& db, std::ostream& out, std::ostream& err) {
    const std::string sub = p.words.size() > 1 ? p.words[1] : "";
    if (sub == "show" && p.words.size() == 2) {
        Rows rows = db.setupRows();
        if (rows.size() < 2) {
            out << "(no Setup row)\n";
            return 0;
        }
        // rows[0] is read as the column names and rows[1] as the Setup row's values, printed one
        // name and value pair per line.
        for (size_t c = 0; c < rows[0].size(); ++c) out << rows[0][c] << '\t' << rows[1][c] << '\n';
        return 0;
    }
    if (sub == "clear" && p.words.size() == 2) return db.clearSetup() ? 0 : 1;
    if (sub == "set" && p.words.size() == 2) {
        static const std::pair<const char*, const char*> fields[] = {{"--version", "version"},
                                                                     {"--download-url", "downurl"},
                                                                     {"--notice-switch", "noticeswitch"},
                                                                     {"--notice-text", "notice"}};
        // All given values are checked before any is written, so one refused value leaves the
        // Setup row untouched. A later database failure can still leave earlier fields written,
        // and "setup set" with no flags writes nothing and returns 0.
        for (const auto& [flag, column] : fields)
            if (p.has(flag) && refuseUnsafeValue(flag, p.value(flag), err)) return 1;
        // Fields are written in this table's order, not in the order they appeared on the command
        // line.
        for (const auto& [flag, column] : fields) {
            if (p.has(flag) && !db.setSetupField(column, p.value(flag))) {
                err << "cannot set " << column << ": " << db.lastError() << '\n';
                return 1;
            }
        }
        return 0;
    }
    err << kUsage;
    return 2;
}

int usersCommand(const Parsed& p, Database& db, std::ostream& out, std::ostream& err) {
    // w[0] is "users" and w[1] the subcommand; each form below needs its exact word count.
    const std::vector<std::string>& w = p.words;
    const std::string sub = w.size() > 1 ? w[1] : "";
    // Maps Database::Change to an exit code: Done gives 0, and NoSuchUser or any other result
    // gives 1 with a message.
    auto report = [&](Database::Change c, const std::string& name) {
        if (c == Database::Change::Done) return 0;
        if (c == Database::Change::NoSuchUser)
            err << "no user " << name << '\n';
        else
            err << "cannot change " << name << ": " << db.lastError() << '\n';
        return 1;
    };
    if (sub == "list" && w.size() == 2) {
        printRows(db.userRows(), out);
        return 0;
    }
    // Writes frozen as "1" or "0" directly, without the value checks that "users set" applies.
    if ((sub == "freeze" || sub == "unfreeze") && w.size() == 3)
        return report(db.setUserField(w[2], "frozen", sub == "freeze" ? "1" : "0"), w[2]);
    if (sub == "set" && w.size() == 5) {
        static const char* const fields[] = {"password", "email",  "ip",     "frozen", "zxkey",
                                             "zx",       "zctime", "spare1", "spare2", "spare3"};
        bool known = false;
        // The field must match exactly, so "Password" is unknown and returns 2 with the usage.
        for (const char* f : fields) known = known || w[3] == f;
        if (!known) {
            err << "unknown field " << w[3] << '\n' << kUsage;
            return 2;
        }
        // The separator and control-byte check runs first. refuseClientValue then applies the
        // client's rules only where it has any (password, email, zx).
        if (refuseUnsafeValue(w[3], w[4], err) || refuseClientValue(w[3], w[4], err)) return 1;
        return report(db.setUserField(w[2], w[3], w[4]), w[2]);
    }
    if (sub == "add" && w.size() == 5) {
        // All six checks precede addUser, so a refused account writes nothing. Unsafe bytes are
        // reported before the client's rules.
        if (refuseUnsafeValue("the name", w[2], err) || refuseUnsafeValue("the password", w[3], err) ||
            refuseUnsafeValue("the e-mail address", w[4], err) || refuseClientValue("name", w[2], err) ||
            refuseClientValue("password", w[3], err) || refuseClientValue("email", w[4], err))
            return 1;
        if (db.addUser(w[2], w[3], w[4])) return 0;
        err << "cannot add " << w[2] << ": " << db.lastError() << '\n';
        return 1;
    }
    err << kUsage;
    return 2;
}

// Before any Database::open: a backup must not create (or migrate) the file it copies.
int backupCommand(const Parsed& p, std::ostream& err) {
    // backup takes no further positional words, and both --db and --to must be present and
    // non-empty.
    auto db = p.flags.find("--db");
    auto to = p.flags.find("--to");
    if (p.words.size() != 1 || db == p.flags.end() || to == p.flags.end() || p.value("--db").empty() ||
        p.value("--to").empty()) {
        err << kUsage;
        return 2;
    }
    if (Database::isPostgresUri(p.value("--db"))) {
        err << "backup copies an SQLite file; back up a PostgreSQL database with its own tools, e.g.\n"
               "  pg_dump --format=custom --file=FILE '"
            << Database::redacted(p.value("--db")) << "'\n";
        return 2;
    }
    std::string error;
    if (BackupDatabase(p.value("--db"), p.value("--to"), error)) return 0;
    err << error << '\n';
    return 1;
}

} // namespace

// Help is only recognised as the sole argument: "serve --help" is an unknown option to parse and
// returns 2.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        out << kUsage << "See taoke-gateway(1) for every option, with examples.\n";
        return 0;
    }
    Parsed p = parse(args);
    if (!p.error.empty()) {
        err << p.error << '\n' << kUsage;
        return 2;
    }
    const std::string command = p.words.empty() ? "" : p.words[0];
    // A switch is refused with any command but serve, checked before the command itself is.
    if (!p.switches.empty() && command != "serve") {
        err << p.switches.front() << " belongs to serve\n" << kUsage;
        return 2;
    }
    // backup is dispatched before the --db check and before Database::open, and does its own
    // argument checks.
    if (command == "backup") return backupCommand(p, err);
    if (command != "serve" && command != "setup" && command != "users") {
        err << kUsage;
        return 2;
    }
    if (command == "serve" && p.words.size() != 1) {
        err << kUsage;
        return 2;
    }
    if (!p.has("--db") || p.value("--db").empty()) {
        err << "--db is required: an SQLite file or a postgresql:// URI\n";
        return 2;
    }
    const std::string dbPath = p.value("--db");
    std::string error;
    // On failure open returns an empty handle and fills error; the path is printed through
    // Database::redacted, as elsewhere in this file.
    auto db = Database::open(dbPath, error);
    if (!db) {
        err << "cannot open " << Database::redacted(dbPath) << ": " << error << '\n';
        return 1;
    }
    if (command == "serve") return serve(p, *db, out, err);
    if (command == "setup") return setupCommand(p, *db, out, err);
    return usersCommand(p, *db, out, err);
}

} // namespace tk::gateway
