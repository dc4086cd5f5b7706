#pragma once
#include "collect/open_api_client.h"

#include <memory>
#include <optional>
#include <string>

namespace tk {

// Where secrets are kept. The system keyring in the programs; a fake in the tests.
class SecretStore {
public:
    enum class Status { Ok, NotFound, NoService, Failed };
    struct Read {
        Status status = Status::NotFound;
        std::string secret;
    };
    virtual ~SecretStore() = default;
    virtual Read read(const std::string& key) = 0;
    virtual Status write(const std::string& key, const std::string& secret) = 0;
    virtual Status remove(const std::string& key) = 0;
};

// The system keyring through QtKeychain (Secret Service, KWallet…). NoService when none runs.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(std::string service = "taoke");
    Read read(const std::string& key) override;
    Status write(const std::string& key, const std::string& secret) override;
    Status remove(const std::string& key) override;

private:
    std::string m_service;
};

// A file per key readable by the user alone (0600), for machines without a keyring service.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(std::string folder);
    Read read(const std::string& key) override;
    Status write(const std::string& key, const std::string& secret) override;
    Status remove(const std::string& key) override;
    std::string pathOf(const std::string& key) const;

private:
    std::string m_folder;
};

// What the user set in 开放平台设置; the secret is not among them.
struct OpenApiUserSettings {
    std::string appKey; // UTF-8
    std::string pid;    // as typed: a PID or an ad zone id
    std::string sort;   // the method's sort value
    bool active = false; // the window collects from the open platform rather than the web search
};

// The user's config folder of the client ($XDG_CONFIG_HOME/taoke), shared by the window and taoke-cli.
std::string UserConfigFolder();

// The settings in open_api.ini of a folder, the secret in the keyring or, without one, in the 0600 file.
class OpenApiSettingsStore {
public:
    OpenApiSettingsStore(std::string folder, std::shared_ptr<SecretStore> keyring);
    // The client's own: the user's config folder and the system keyring.
    static OpenApiSettingsStore userStore();

    OpenApiUserSettings load() const;
    std::optional<std::string> secret() const; // nothing when none was stored

    struct Saved {
        bool ok = false;
        bool inFile = false;    // no keyring service: the secret went to the 0600 file
        bool warnNow = false;   // the first time that happened: tell the user once
        std::string problem;    // UTF-8, when not ok
    };
    // An empty secret keeps the stored one.
    Saved save(const OpenApiUserSettings& settings, const std::string& secret);

    std::string settingsPath() const;
    std::string secretFilePath() const;

    // The ready-to-run configuration; nothing with a reason (UTF-8) when a piece is missing or malformed.
    std::optional<OpenApiConfig> config(const std::string& url, std::string* problem) const;

private:
    std::string m_folder;
    std::shared_ptr<SecretStore> m_keyring;
    mutable FileSecretStore m_file; // reading the fallback file changes nothing
};

inline constexpr const char* kOpenApiSecretKey = "open-platform-app-secret";
inline constexpr const char* kOpenApiNoKeyringWarning =
    "没有找到系统钥匙串服务，App Secret 已保存在只有您本人可读的文件中（权限 0600）。";
inline constexpr const char* kOpenApiBadPid = "PID 格式不正确：请填写 mm_数字_数字_数字 形式的 PID，或其最后一段数字（推广位 ID）";

// Checks the typed values; the reason (UTF-8) when one is missing or malformed.
std::optional<std::string> CheckOpenApiInput(const OpenApiUserSettings& settings, bool haveSecret);

} // namespace tk
