// The gateway behind TLS: a TLS front (as nginx would be) before a real gateway, with a certificate of a CA
// made for the test. The transport connects only when it trusts that CA; a failed verification is a failed
// exchange whose reason is in the log.
#include "app/app_state.h"
#include "gateway/gateway_client.h"
#include "wire/result_table.h"
#include "net/curl_engine.h"
#include "support/gateway_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

using namespace tk;

namespace {

bool Openssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // The 30 second wait bounds a hung openssl; a program that cannot start, times out, crashes or
    // exits nonzero all give false.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::string ReadText(const QString& path) {
    QFile f(path);
    // An unreadable file gives an empty string rather than an error, so a caller cannot tell it
    // from an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A throw-away CA ("NAME.pem", "NAME.key") in dir.
bool MakeCa(const QString& dir, const QString& name) {
    // -nodes leaves the key unencrypted so the later signing step needs no passphrase; the name
    // doubles as the subject so two CAs in one folder differ.
    return Openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + name});
}

// server.pem / server.key for 127.0.0.1, signed by the CA of that name.
bool MakeServerCertificate(const QString& dir, const QString& ca) {
    QFile ext(dir + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") <= 0) return false;
    ext.close();
    // Key and request first, then signing with the CA's key; && stops at the first step that
    // fails, and -CAcreateserial makes the serial file on first use.
    return Openssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                         "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
           Openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"});
}

// Terminates TLS and hands every request on to the plain gateway, as a reverse proxy would.
class TlsFront {
public:
    TlsFront(const QString& cert, const QString& key, int gatewayPort)
        : m_server(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData()) {
        // Captures only the port, so a fresh upstream client is made for each request and the
        // lambda holds no pointer into TlsFront.
        auto forward = [gatewayPort](const httplib::Request& req, httplib::Response& res) {
            httplib::Client up("127.0.0.1", gatewayPort);
            httplib::Headers headers = req.headers;
            // These headers describe this connection or are set again by the upstream client, so
            // copying them would send duplicates or stale values.
            for (const char* own : {"Host", "Content-Length", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
                headers.erase(own);
            const std::string type = req.get_header_value("Content-Type");
            const httplib::Result r = req.method == "POST"
                                          ? up.Post(req.target.c_str(), headers, req.body, type.c_str())
                                          : up.Get(req.target.c_str(), headers);
            // No upstream answer is reported as 502, as a proxy would.
            if (!r) {
                res.status = 502;
                return;
            }
            res.status = r->status;
            res.set_content(r->body, r->get_header_value("Content-Type").c_str());
        };
        m_server.Get(".*", forward);
        m_server.Post(".*", forward);
        // bind_to_any_port returns the chosen port, or a negative value on failure, which valid()
        // rejects; binding before the thread starts means baseUrl is known when the constructor
        // returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TlsFront() {
        // stop() makes listen_after_bind return, so join does not block.
        m_server.stop();
        m_thread.join();
    }
    bool valid() const { return m_server.is_valid() && m_port > 0; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

// The taoke.net warnings while it lives.
class NetLog {
public:
    // A Qt message handler is a plain function pointer, hence the static state; messages are not
    // passed on to the previous handler while this one is installed.
    NetLog() { s_previous = qInstallMessageHandler(record); }
    ~NetLog() { qInstallMessageHandler(s_previous); }
    std::string text() const {
        std::lock_guard lock(s_lock);
        return s_text;
    }
    void clear() {
        std::lock_guard lock(s_lock);
        s_text.clear();
    }

private:
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (!context.category || std::string_view(context.category) != "taoke.net") return;
        // Messages may arrive from threads other than the test's, so the text is guarded.
        std::lock_guard lock(s_lock);
        s_text += message.toStdString() + "\n";
    }
    static inline std::mutex s_lock;
    static inline std::string s_text;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

TEST(HttpsGateway, ConnectsOnlyWhenItTrustsTheCertificate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(MakeCa(dir.path(), "gateway-ca") && MakeCa(dir.path(), "other-ca") &&
                MakeServerCertificate(dir.path(), "gateway-ca"))
        << "openssl could not make the test's certificates";
    // The fixture speaks plain HTTP; only TlsFront speaks TLS, so the transport's verification
    // alone decides each case.
    test::GatewayFixture gateway;
    ASSERT_TRUE(gateway.start()) << gateway.error();
    TlsFront front(dir.filePath("server.pem"), dir.filePath("server.key"), gateway.port());
    ASSERT_TRUE(front.valid());

    // Kept so the last line can restore it for later tests in the same process.
    const std::string builtIn = net::GatewayCa();
    const struct {
        const char* name;
        std::string ca;
        bool connects;
    } cases[] = {
        {"the gateway's CA built in", ReadText(dir.filePath("gateway-ca.pem")), true},
        {"another CA built in", ReadText(dir.filePath("other-ca.pem")), false},
        {"the system's store alone", "", false},
    };
    NetLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so a "certificate" message found below comes from this case's attempt.
        log.clear();
        net::SetGatewayCa(c.ca);
        // A fresh AppState per case keeps clientIp from an earlier case from leaking in.
        AppState app;
        const GatewayDescriptor gw = ConnectGateway(app, front.baseUrl(), "link.asp", app.settings.gatewaySymbols, 1, 1);
        EXPECT_EQ(gw.connected, c.connects ? 1 : 0);
        if (c.connects) {
            EXPECT_EQ(app.clientIp, "127.0.0.1");
            // A query through the front shows data flows after the handshake, not only that it
            // succeeded.
            const ResultTable setup = QueryGateway(gw, "select top 1 * from Setup");
            EXPECT_EQ(RowCount(setup), 1);
            EXPECT_EQ(CellText(setup, 4, 1), "1.001");
        } else {
            EXPECT_NE(log.text().find("certificate"), std::string::npos) << log.text();
        }
    }
    net::SetGatewayCa(builtIn);
}
