#pragma once
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Signed program updates. The maker signs each release on his own machine with an Ed25519 key; the client
// carries the public key from its build and starts a downloaded file only when its signature verifies for the
// version the Setup row announces and that version is newer than the running one.
//
// Signed bytes: "taoke-update-v1\n" + version + "\n" + lower-case hex SHA-256 of the file.
// FILE.sig: the 64-byte signature in base64 on one line. A public key: its 32 raw bytes in base64.
// The private key file: PKCS#8 PEM.
namespace tk {

inline constexpr std::string_view kUpdateSignatureTag = "taoke-update-v1\n";
inline constexpr std::string_view kSignatureSuffix = ".sig";

std::string UpdateSignedBytes(std::string_view version, std::string_view fileSha256Hex);
// Lower-case hex SHA-256 of the file's bytes; nothing when it cannot be read.
std::optional<std::string> FileSha256Hex(const QString& path);

struct UpdateKeyPair {
    std::string privatePem;
    std::string publicBase64;
};
std::optional<UpdateKeyPair> NewUpdateKeyPair();
// The public key (base64 of 32 bytes) of a private key file's contents; nothing when it is no Ed25519 key.
std::optional<std::string> UpdatePublicKeyOf(std::string_view privatePem);

// The .sig line (base64, no line end) for the file as the given version; nothing when the key or file fails.
std::optional<std::string> SignUpdateFile(std::string_view privatePem, const QString& path, std::string_view version);

// True when signatureText (one base64 line; surrounding blanks and line ends are ignored) is the key's
// signature of the file as that version.
bool VerifyUpdateFile(std::string_view publicKeyBase64, std::string_view signatureText, const QString& path,
                      std::string_view version);

// Dotted numbers compared piece by piece ("1.010" > "1.002" > "1.001" = "1.1"; a missing piece is 0). A
// piece that is not all digits makes the version unreadable: nothing is answered.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

// The signature's address: ".sig" appended to the path, before any query or fragment.
std::string SignatureUrl(std::string_view downloadUrl);

} // namespace tk
