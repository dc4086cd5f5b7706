/*
 * Signs and verifies update files with Ed25519 over a message that binds the announced version to
 * the file's SHA-256 in hex. The private key travels as PKCS#8 PEM and the public key as base64 of
 * its 32 raw bytes. Signatures are base64 of 64 bytes, and both are decoded strictly before use.
 * Dotted-version comparison and the derivation of the signature address complete what UpdateState
 * needs to accept a download.
 */
#include "update/update_signature.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tk {

namespace {

constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// The deleters let std::unique_ptr free OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Strict base64 of exactly `bytes` bytes, blanks and line ends around it ignored.
std::optional<QByteArray> DecodeExact(std::string_view text, size_t bytes) {
    const QByteArray trimmed = QByteArray(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    // Invalid characters abort decoding. A 32-byte key is 44 characters ending in one "=", and a
    // 64-byte signature is 88 characters ending in "==". Any other decoded length gives nothing.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || static_cast<size_t>(decoded.decoded.size()) != bytes) return std::nullopt;
    return decoded.decoded;
}

Pkey ReadPrivateKey(std::string_view pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A valid PEM holding a key of another type, such as RSA, is refused, so signing only ever
    // uses Ed25519.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

std::optional<std::string> RawPublicBase64(EVP_PKEY* key) {
    unsigned char raw[kPublicKeyBytes];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != kPublicKeyBytes) return std::nullopt;
    // Ed25519 public keys are 32 bytes, giving 44 base64 characters.
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(len)).toBase64().toStdString();
}

} // namespace

std::string UpdateSignedBytes(std::string_view version, std::string_view fileSha256Hex) {
    std::string bytes(kUpdateSignatureTag);
    bytes += version;
    bytes += '\n';
    // The newline separates the version from the 64 hex characters. A signature made for one
    // version therefore fails for the same file announced as another.
    bytes += fileSha256Hex;
    return bytes;
}

std::optional<std::string> FileSha256Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    // The file is hashed in 64 KiB blocks, so its size does not matter. An empty file still
    // hashes, while a read error gives nothing.
    std::vector<char> block(1 << 16);
    for (;;) {
        const qint64 n = file.read(block.data(), static_cast<qint64>(block.size()));
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1) return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
    // toHex yields lowercase, which gives signer and verifier the same message bytes.
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(len)).toHex().toStdString();
}

std::optional<UpdateKeyPair> NewUpdateKeyPair() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return std::nullopt;
    Bio bio(BIO_new(BIO_s_mem()));
    // Written without a cipher, so the PEM is unencrypted and ReadPrivateKey needs no passphrase.
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    auto publicKey = RawPublicBase64(key.get());
    if (!publicKey || len <= 0) return std::nullopt;
    // data points into the BIO's buffer, so it is copied here before the BIO is freed.
    return UpdateKeyPair{std::string(data, static_cast<size_t>(len)), *publicKey};
}

std::optional<std::string> UpdatePublicKeyOf(std::string_view privatePem) {
    const Pkey key = ReadPrivateKey(privatePem);
    return key ? RawPublicBase64(key.get()) : std::nullopt;
}

std::optional<std::string> SignUpdateFile(std::string_view privatePem, const QString& path, std::string_view version) {
    const Pkey key = ReadPrivateKey(privatePem);
    const auto sha = FileSha256Hex(path);
    if (!key || !sha) return std::nullopt;
    const std::string message = UpdateSignedBytes(version, *sha);
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char signature[kSignatureBytes];
    size_t len = sizeof signature;
    // Ed25519 signs the whole message in one call, so no digest is given to the init call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        len != kSignatureBytes)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(len)).toBase64().toStdString();
}

bool VerifyUpdateFile(std::string_view publicKeyBase64, std::string_view signatureText, const QString& path,
                      std::string_view version) {
    const auto rawKey = DecodeExact(publicKeyBase64, kPublicKeyBytes);
    const auto signature = DecodeExact(signatureText, kSignatureBytes);
    if (!rawKey || !signature) return false;
    // The key is rebuilt from its raw bytes, so no PEM or DER parsing sees server-supplied text.
    const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(rawKey->constData()),
                                               kPublicKeyBytes));
    const auto sha = FileSha256Hex(path);
    if (!key || !sha) return false;
    const std::string message = UpdateSignedBytes(version, *sha);
    MdCtx ctx(EVP_MD_CTX_new());
    // Any failure, from decoding through hashing to the check itself, yields false.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                            kSignatureBytes, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

namespace {
// The pieces of a dotted number without their leading zeros; nothing when a piece is empty or not all digits.
std::optional<std::vector<std::string_view>> VersionPieces(std::string_view v) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const size_t dot = v.find('.');
        std::string_view p = v.substr(0, dot);
        // "", "1..2" and "1." all have an empty piece and are refused, as is any non-digit such as
        // "1a".
        if (p.empty()) return std::nullopt;
        for (char c : p)
            if (c < '0' || c > '9') return std::nullopt;
        while (p.size() > 1 && p.front() == '0') p.remove_prefix(1);
        pieces.push_back(p);
        if (dot == std::string_view::npos) return pieces;
        v.remove_prefix(dot + 1);
    }
}
} // namespace

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
    const auto pa = VersionPieces(a), pb = VersionPieces(b);
    if (!pa || !pb) return std::nullopt;
    for (size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
        // Pieces compare as numbers of any length: the longer is larger, equal lengths compare as text.
        const std::string_view x = i < pa->size() ? (*pa)[i] : "0", y = i < pb->size() ? (*pb)[i] : "0";
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string SignatureUrl(std::string_view downloadUrl) {
    const size_t end = downloadUrl.find_first_of("?#");
    std::string url(downloadUrl.substr(0, end));
    url += kSignatureSuffix;
    if (end != std::string_view::npos) url += downloadUrl.substr(end);
    return url;
}

} // namespace tk
