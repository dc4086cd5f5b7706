/*
 * Keeps the open platform settings: plain values go to open_api.ini through QSettings, and the app
 * secret goes to a keyring through QtKeychain. When no keyring service answers, the secret goes to
 * a 0600 file in the same folder instead, and a flag in the ini says which store holds it. save
 * writes the secret before the ini values, so a refused secret leaves them as they were. config
 * joins load, secret and CheckOpenApiInput into a ready OpenApiConfig.
 */
#include "collect/open_api_settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tk {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs a keychain job to its end while events flow; a keyring that never answers counts as none.
template <class Job> bool RunJob(Job& job) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // After ten seconds the loop quits with finished still false, which callers report as
    // NoService.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Auto-delete is off because the job lives on the caller's stack and must not delete itself.
    job.setAutoDelete(false);
    job.start();
    // A job that finished inside start has already set finished; exec would then only wait out the
    // timeout.
    if (!finished) loop.exec();
    return finished;
}

// Any error not listed here, OtherError included, maps to Failed; write treats OtherError on its
// own.
SecretStore::Status StatusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return SecretStore::Status::Ok;
    case QKeychain::EntryNotFound: return SecretStore::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return SecretStore::Status::NoService;
    default: return SecretStore::Status::Failed;
    }
}
} // namespace

KeychainSecretStore::KeychainSecretStore(std::string service) : m_service(std::move(service)) {}

SecretStore::Read KeychainSecretStore::read(const std::string& key) {
    QKeychain::ReadPasswordJob job(Q(m_service));
    job.setKey(Q(key));
    // A read that did not finish in time is reported as NoService, not NotFound.
    if (!RunJob(job)) return {Status::NoService, {}};
    Read r{StatusOf(job.error()), {}};
    // The secret is filled only on Ok; every other status carries an empty string.
    if (r.status == Status::Ok) r.secret = job.textData().toStdString();
    return r;
}

SecretStore::Status KeychainSecretStore::write(const std::string& key, const std::string& secret) {
    QKeychain::WritePasswordJob job(Q(m_service));
    job.setKey(Q(key));
    job.setTextData(Q(secret));
    if (!RunJob(job)) return Status::NoService;
    // Without a session bus or a Secret Service the job fails with OtherError: no keyring to use.
    const Status s = StatusOf(job.error());
    return s == Status::Failed && job.error() == QKeychain::OtherError ? Status::NoService : s;
}

SecretStore::Status KeychainSecretStore::remove(const std::string& key) {
    QKeychain::DeletePasswordJob job(Q(m_service));
    job.setKey(Q(key));
    if (!RunJob(job)) return Status::NoService;
    return StatusOf(job.error());
}

FileSecretStore::FileSecretStore(std::string folder) : m_folder(std::move(folder)) {}

// The key goes into the path unchanged: kOpenApiSecretKey gives
// folder/open-platform-app-secret.secret.
std::string FileSecretStore::pathOf(const std::string& key) const { return m_folder + "/" + key + ".secret"; }

SecretStore::Read FileSecretStore::read(const std::string& key) {
    QFile f(Q(pathOf(key)));
    // Any failure to open, whether the file is missing or unreadable, is reported as NotFound.
    if (!f.open(QIODevice::ReadOnly)) return {Status::NotFound, {}};
    return {Status::Ok, f.readAll().toStdString()};
}

SecretStore::Status FileSecretStore::write(const std::string& key, const std::string& secret) {
    if (!QDir().mkpath(Q(m_folder))) return Status::Failed;
    const std::string path = pathOf(key);
    const std::string temp = path + ".tmp";
    // Created 0600 from the start, so the secret is never readable by others, not even for a moment.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Status::Failed;
    // A short write counts as failure and is not retried.
    const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    const bool closed = ::close(fd) == 0;
    // The rename replaces the old secret file in one step, so a reader sees either the old secret
    // or the new one, never a partial file.
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return Status::Failed;
    }
    return Status::Ok;
}

SecretStore::Status FileSecretStore::remove(const std::string& key) {
    // A file that is already gone counts as removed.
    return ::unlink(pathOf(key).c_str()) == 0 || errno == ENOENT ? Status::Ok : Status::Failed;
}

std::string UserConfigFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("taoke"))
        .toStdString();
}

OpenApiSettingsStore::OpenApiSettingsStore(std::string folder, std::shared_ptr<SecretStore> keyring)
    : m_folder(std::move(folder)), m_keyring(std::move(keyring)), m_file(m_folder) {}

OpenApiSettingsStore OpenApiSettingsStore::userStore() {
    return OpenApiSettingsStore(UserConfigFolder(), std::make_shared<KeychainSecretStore>());
}

std::string OpenApiSettingsStore::settingsPath() const { return m_folder + "/open_api.ini"; }
std::string OpenApiSettingsStore::secretFilePath() const { return m_file.pathOf(kOpenApiSecretKey); }

OpenApiUserSettings OpenApiSettingsStore::load() const {
    QSettings ini(Q(settingsPath()), QSettings::IniFormat);
    OpenApiUserSettings s;
    s.appKey = ini.value("open_api/app_key").toString().toStdString();
    s.pid = ini.value("open_api/pid").toString().toStdString();
    s.sort = ini.value("open_api/sort").toString().toStdString();
    s.active = ini.value("open_api/active").toBool();
    // A stored sort the method would not accept becomes empty, which means the platform's own
    // order.
    if (!ValidOpenApiSort(s.sort)) s.sort.clear();
    return s;
}

std::optional<std::string> OpenApiSettingsStore::secret() const {
    QSettings ini(Q(settingsPath()), QSettings::IniFormat);
    // The file is consulted only when the last save put the secret there; if it cannot be read,
    // the keyring is still tried.
    if (ini.value("open_api/secret_in_file").toBool()) {
        const SecretStore::Read r = m_file.read(kOpenApiSecretKey);
        if (r.status == SecretStore::Status::Ok) return r.secret;
    }
    if (m_keyring) {
        const SecretStore::Read r = m_keyring->read(kOpenApiSecretKey);
        if (r.status == SecretStore::Status::Ok) return r.secret;
    }
    return std::nullopt;
}

OpenApiSettingsStore::Saved OpenApiSettingsStore::save(const OpenApiUserSettings& settings, const std::string& secret) {
    Saved saved;
    QDir().mkpath(Q(m_folder));
    QSettings ini(Q(settingsPath()), QSettings::IniFormat);
    // An empty secret skips this block and leaves the stored secret wherever it is.
    if (!secret.empty()) {
        const SecretStore::Status s = m_keyring ? m_keyring->write(kOpenApiSecretKey, secret)
                                                : SecretStore::Status::NoService;
        if (s == SecretStore::Status::Ok) {
            // Once the keyring holds the secret, the fallback file is deleted and the flag is
            // cleared so that secret() goes to the keyring; the removal's result is not checked.
            m_file.remove(kOpenApiSecretKey);
            ini.setValue("open_api/secret_in_file", false);
        } else if (s == SecretStore::Status::NoService) {
            if (m_file.write(kOpenApiSecretKey, secret) != SecretStore::Status::Ok) {
                saved.problem = "App Secret 无法保存到 " + secretFilePath();
                return saved;
            }
            saved.inFile = true;
            // warnNow is true only on the first fallback save, because no_keyring_warned stays set
            // for every later one.
            saved.warnNow = !ini.value("open_api/no_keyring_warned").toBool();
            ini.setValue("open_api/secret_in_file", true);
            ini.setValue("open_api/no_keyring_warned", true);
        } else {
            saved.problem = "系统钥匙串拒绝保存 App Secret";
            return saved;
        }
    }
    ini.setValue("open_api/app_key", Q(settings.appKey));
    ini.setValue("open_api/pid", Q(settings.pid));
    ini.setValue("open_api/sort", Q(settings.sort));
    ini.setValue("open_api/active", settings.active);
    // The explicit sync makes a write failure visible in status() here, so it can be reported
    // through saved.problem.
    ini.sync();
    saved.ok = ini.status() == QSettings::NoError;
    if (!saved.ok) saved.problem = "设置无法写入 " + settingsPath();
    return saved;
}

// The checks run in a fixed order, and the first value that is missing or malformed gives the only
// reason returned.
std::optional<std::string> CheckOpenApiInput(const OpenApiUserSettings& s, bool haveSecret) {
    if (s.appKey.empty()) return std::string("请填写 App Key");
    if (!haveSecret) return std::string("请填写 App Secret");
    if (s.pid.empty()) return std::string("请填写 PID 或推广位 ID");
    if (!AdzoneFromPid(s.pid)) return std::string(kOpenApiBadPid);
    if (!ValidOpenApiSort(s.sort)) return std::string("排序方式不正确");
    return std::nullopt;
}

std::optional<OpenApiConfig> OpenApiSettingsStore::config(const std::string& url, std::string* problem) const {
    const OpenApiUserSettings s = load();
    const std::optional<std::string> key = secret();
    // Nothing is built unless every check passes, so *key and *AdzoneFromPid below always hold
    // values.
    if (auto refused = CheckOpenApiInput(s, key.has_value())) {
        if (problem) *problem = *refused;
        return std::nullopt;
    }
    OpenApiConfig c;
    c.url = url;
    c.appKey = s.appKey;
    c.appSecret = *key;
    // A PID such as mm_1_2_3 gives the ad zone id 3.
    c.adzoneId = *AdzoneFromPid(s.pid);
    // signMethod and simplify keep their defaults, HmacSha256 and true.
    c.sort = s.sort;
    return c;
}

} // namespace tk
