/*
 * Wraps a ServerProcess that runs sample-search on a free loopback port with the given app key and
 * secret. start appends any extra flags.
 */
#pragma once
// sample-search as the open platform's /router/rest, with an app key and secret of the test's choosing.
#include "support/paths.h"
#include "support/server_process.h"

#include <string>

namespace tk::test {

class SampleRouter {
public:
    SampleRouter(std::string key, std::string secret) : m_key(std::move(key)), m_secret(std::move(secret)) {}
    bool start(const QStringList& flags = {}) {
        return m_proc.start(sampleSearchBinary(), QStringList{"--listen", "127.0.0.1:0", "--app-key",
                                                              QString::fromStdString(m_key), "--app-secret",
                                                              QString::fromStdString(m_secret)} +
                                                      flags);
    }
    // hostPort is only known once start has succeeded, so url is valid only after start.
    std::string url() const { return "http://" + m_proc.hostPort() + "/router/rest"; }
    std::string error() const { return m_proc.error(); }

private:
    std::string m_key, m_secret;
    ServerProcess m_proc;
};

} // namespace tk::test
