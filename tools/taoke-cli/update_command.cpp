// taoke-cli update-key / update-sign: the maker's side of signed program updates, run on his own machine.
//   update-key new --out DIR                  writes DIR/update.key (private, 0600) and DIR/update.pub
//   update-sign FILE --version V --key KEY    writes FILE.sig for FILE published as version V
// The public key goes into the client's build (TAOKE_UPDATE_PUBLIC_KEY); the private key never goes near the
// server. FILE and FILE.sig are both put on the web server the Setup row's address points at.
#include "commands.h"

#include "update/update_signature.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tk::cli {

namespace {

int usageError(const char* command, const std::string& problem, const char* usage) {
    if (!problem.empty()) std::fprintf(stderr, "taoke-cli %s: %s\n", command, problem.c_str());
    std::fprintf(stderr, "usage: taoke-cli %s\n", usage);
    return 2;
}

// Creates the file with the given mode (never over an existing one) and writes the text.
bool writeNewFile(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The mode asked for, whatever the umask let through.
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (!ok) error = path + ": " + std::strerror(errno);
    ok = ::close(fd) == 0 && ok;
    return ok;
}

} // namespace

int runUpdateKeyCommand(Args args) {
    constexpr const char* kUsage = "update-key new --out DIR";
    bool missing = false;
    const auto out = takeOption(args, "--out", &missing);
    if (missing || !out || args.size() != 1 || args.front() != "new") return usageError("update-key", "", kUsage);
    const auto pair = NewUpdateKeyPair();
    if (!pair) return usageError("update-key", "the key pair could not be made", kUsage);
    if (!QDir().mkpath(QString::fromLocal8Bit(*out))) {
        std::fprintf(stderr, "taoke-cli update-key: cannot make %s\n", out->c_str());
        return 1;
    }
    const std::string keyPath = *out + "/update.key", pubPath = *out + "/update.pub";
    std::string error;
    // An existing pair is never replaced: clients built with its public key would refuse every later update.
    if (QFile::exists(QString::fromLocal8Bit(pubPath))) error = pubPath + ": exists already";
    if (error.empty() && writeNewFile(keyPath, pair->privatePem, 0600, error) &&
        !writeNewFile(pubPath, pair->publicBase64 + "\n", 0644, error))
        ::unlink(keyPath.c_str());
    if (!error.empty()) {
        std::fprintf(stderr, "taoke-cli update-key: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", pair->publicBase64.c_str());
    std::fprintf(stderr,
                 "private key: %s (keep it off the server)\npublic key:  %s (build with "
                 "-DTAOKE_UPDATE_PUBLIC_KEY=%s)\n",
                 keyPath.c_str(), pubPath.c_str(), pair->publicBase64.c_str());
    return 0;
}

int runUpdateSignCommand(Args args) {
    constexpr const char* kUsage = "update-sign FILE --version V --key update.key";
    bool missing = false;
    const auto version = takeOption(args, "--version", &missing);
    const auto keyPath = takeOption(args, "--key", &missing);
    if (missing || !version || !keyPath || args.size() != 1) return usageError("update-sign", "", kUsage);
    if (!CompareVersions(*version, *version))
        return usageError("update-sign", "the version must be dotted numbers, as in 1.002", kUsage);
    QFile keyFile(QString::fromLocal8Bit(*keyPath));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "taoke-cli update-sign: cannot read %s\n", keyPath->c_str());
        return 1;
    }
    const std::string pem = keyFile.read(64 * 1024).toStdString();
    if (!UpdatePublicKeyOf(pem)) {
        std::fprintf(stderr, "taoke-cli update-sign: %s is no update key (taoke-cli update-key new makes one)\n",
                     keyPath->c_str());
        return 1;
    }
    const std::string& file = args.front();
    const auto signature = SignUpdateFile(pem, QString::fromLocal8Bit(file), *version);
    if (!signature) {
        std::fprintf(stderr, "taoke-cli update-sign: cannot read %s\n", file.c_str());
        return 1;
    }
    const std::string sigPath = file + std::string(kSignatureSuffix);
    QFile sig(QString::fromLocal8Bit(sigPath));
    if (!sig.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        sig.write((*signature + "\n").c_str()) != static_cast<qint64>(signature->size() + 1) || !sig.flush()) {
        std::fprintf(stderr, "taoke-cli update-sign: cannot write %s\n", sigPath.c_str());
        return 1;
    }
    std::fprintf(stderr, "signed %s as version %s: %s\n", file.c_str(), version->c_str(), sigPath.c_str());
    return 0;
}

} // namespace tk::cli
