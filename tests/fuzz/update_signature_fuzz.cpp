// What an update's server hands the client besides the file: the signature line (FILE.sig), the version of the
// Setup row and the download address. Pieces: signature, version, address.
#include "fuzz/fuzz_support.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {
// A file to verify against and a key of this process: no input can hold a signature that holds for them.
struct Fixture {
    QString path = QDir::temp().filePath(QStringLiteral("taoke-update-fuzz-%1.bin").arg(getpid()));
    std::string publicKey = tk::NewUpdateKeyPair().value().publicBase64;
    Fixture() {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("the new program");
    }
    ~Fixture() { QFile::remove(path); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    tk::fuzz::Pieces pieces(data, size);
    const std::string_view signature = pieces.next(), version = pieces.next(), address = pieces.next();
    tk::fuzz::Check(!tk::VerifyUpdateFile(fixture.publicKey, signature, fixture.path, version),
                    "no signature of the input holds for a key it never saw");
    tk::VerifyUpdateFile(signature, signature, fixture.path, version); // the input as a key, too
    const auto order = tk::CompareVersions(version, "1.001");
    const auto reverse = tk::CompareVersions("1.001", version);
    tk::fuzz::Check(order.has_value() == reverse.has_value() && (!order || *order == -*reverse),
                    "versions compare both ways alike");
    const std::string sigUrl = tk::SignatureUrl(address);
    tk::fuzz::Check(sigUrl.size() == address.size() + 4 && sigUrl.find(".sig") != std::string::npos,
                    "the signature's address is the address with .sig");
    return 0;
}
