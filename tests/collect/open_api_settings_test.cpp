/*
 * Checks that OpenApiSettingsStore writes the settings to a file under the given folder and hands
 * the app secret to a SecretStore. When the store has no service, the secret goes to a separate
 * file that only the user can read, the first such save warns, and a keyring that turns up later
 * takes the secret over and the file goes. CheckOpenApiInput is checked for the problem text each
 * kind of bad input gives.
 */
#include "collect/open_api_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>

using namespace tk;

namespace {

// A keyring behind the interface: it keeps secrets in memory, or plays a machine without a keyring service.
struct FakeKeyring : SecretStore {
    // Setting running to false plays a machine without a keyring service, so read and write report
    // NoService.
    bool running = true;
    std::map<std::string, std::string> kept;
    Read read(const std::string& key) override {
        if (!running) return {Status::NoService, {}};
        auto it = kept.find(key);
        // An unknown key reports NotFound with no secret.
        return it == kept.end() ? Read{Status::NotFound, {}} : Read{Status::Ok, it->second};
    }
    Status write(const std::string& key, const std::string& secret) override {
        if (!running) return Status::NoService;
        kept[key] = secret;
        return Status::Ok;
    }
    // Remove always succeeds, whether or not the service is running.
    Status remove(const std::string& key) override {
        kept.erase(key);
        return Status::Ok;
    }
};

// Returns a marker led by the byte 0x01 when the file cannot be opened.
std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("\x01none");
}

const char* const kSecret = "s3cr3t-value-XYZ";

} // namespace

TEST(OpenApiSettingsStore, SecretInTheKeyringNeverInTheSettingsFile) {
    QTemporaryDir dir;
    auto keyring = std::make_shared<FakeKeyring>();
    OpenApiSettingsStore store(dir.path().toStdString() + "/cfg", keyring);
    // The settings are app key, PID and sort, in that order; problem explains a refused save.
    const auto saved = store.save({"12345678", "mm_1_2_3", "tk_rate_des"}, kSecret);
    ASSERT_TRUE(saved.ok) << saved.problem;
    // With the keyring at work, neither the file flag nor the warning is set.
    EXPECT_FALSE(saved.inFile || saved.warnNow);
    EXPECT_EQ(keyring->kept.at(kOpenApiSecretKey), kSecret);
    EXPECT_EQ(ReadAll(store.settingsPath()).find(kSecret), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store.secretFilePath())));
    EXPECT_EQ(store.secret(), kSecret);

    // Saving again without a secret keeps the stored one.
    ASSERT_TRUE(store.save({"12345678", "456", ""}, "").ok);
    EXPECT_EQ(store.secret(), kSecret);
    std::string problem;
    // Builds the full client config for the given URL from the saved settings and the kept secret,
    // or fills problem.
    const auto config = store.config("http://x/router/rest", &problem);
    ASSERT_TRUE(config) << problem;
    EXPECT_EQ(config->adzoneId, "456");
    EXPECT_EQ(config->appSecret, kSecret);
}

TEST(OpenApiSettingsStore, WithoutAKeyringAFileOnlyTheUserReadsAndOneWarning) {
    QTemporaryDir dir;
    auto keyring = std::make_shared<FakeKeyring>();
    keyring->running = false;
    OpenApiSettingsStore store(dir.path().toStdString() + "/cfg", keyring);
    const auto first = store.save({"12345678", "3", ""}, kSecret);
    ASSERT_TRUE(first.ok) << first.problem;
    EXPECT_TRUE(first.inFile);
    // The first save that falls back to the file warns at once.
    EXPECT_TRUE(first.warnNow);
    struct stat st {};
    ASSERT_EQ(::stat(store.secretFilePath().c_str(), &st), 0);
    // Only the user's read and write bits are set on the secret file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(store.secretFilePath()), kSecret);
    EXPECT_EQ(ReadAll(store.settingsPath()).find(kSecret), std::string::npos);
    EXPECT_EQ(store.secret(), kSecret);
    const auto second = store.save({"12345678", "3", ""}, "other-secret");
    EXPECT_TRUE(second.inFile);
    // A later file save updates the secret without warning again.
    EXPECT_FALSE(second.warnNow);
    EXPECT_EQ(store.secret(), "other-secret");

    // A keyring that turns up later takes the secret over and the file goes.
    keyring->running = true;
    ASSERT_TRUE(store.save({"12345678", "3", ""}, kSecret).ok);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store.secretFilePath())));
    EXPECT_EQ(store.secret(), kSecret);
}

// The secret flag says whether a secret was given. The bad PID shapes share one message, and an
// empty problem means the input is accepted.
TEST(OpenApiSettingsStore, InputChecks) {
    struct Case {
        OpenApiUserSettings settings;
        bool secret;
        const char* problem; // empty: accepted
    } cases[] = {
        {{"k", "mm_1_2_3", ""}, true, ""},
        {{"k", "42", "total_sales_des"}, true, ""},
        {{"", "42", ""}, true, "请填写 App Key"},
        {{"k", "42", ""}, false, "请填写 App Secret"},
        {{"k", "", ""}, true, "请填写 PID 或推广位 ID"},
        {{"k", "mm_1_2", ""}, true, kOpenApiBadPid},
        {{"k", "pid-3", ""}, true, kOpenApiBadPid},
        {{"k", "3", "cheap_first"}, true, "排序方式不正确"},
    };
    for (const Case& c : cases) {
        const auto problem = CheckOpenApiInput(c.settings, c.secret);
        // value_or("") turns an accepted input into the empty expected text.
        EXPECT_EQ(problem.value_or(""), c.problem) << c.settings.pid;
    }
}
