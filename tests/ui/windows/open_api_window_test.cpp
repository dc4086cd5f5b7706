// The open platform through the window: the settings dialog from 采集菜单, the collector tab's source and sort,
// a whole run against sample-search's /router/rest and an error answer. The keyring is a fake behind the
// interface; a last test talks to a real Secret Service when one runs.
#include "collect/open_api_settings.h"
#include "ui/windows/main_window_support.h"
#include "ui/open_api_collector.h"
#include "ui/open_api_settings_dialog.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace tk;
using namespace tk::test;

namespace {

// Builds a QString from UTF-8 bytes; used wherever a Chinese literal is compared with a widget's
// text or a menu entry.
QString U(const char* s) { return QString::fromUtf8(s); }

// In-memory keyring for the settings store: with running false, read and write answer NoService,
// as on a machine with no Secret Service, which sends the secret to the fallback; remove ignores
// running and always answers Ok.
struct FakeKeyring : SecretStore {
    bool running = true;
    std::map<std::string, std::string> kept;
    Read read(const std::string& key) override {
        if (!running) return {Status::NoService, {}};
        auto it = kept.find(key);
        // An absent key gives NotFound with an empty secret, kept apart from NoService so the
        // store can tell "nothing saved yet" from "no keyring at all".
        return it == kept.end() ? Read{Status::NotFound, {}} : Read{Status::Ok, it->second};
    }
    Status write(const std::string& key, const std::string& secret) override {
        if (!running) return Status::NoService;
        kept[key] = secret;
        return Status::Ok;
    }
    Status remove(const std::string& key) override {
        kept.erase(key);
        return Status::Ok;
    }
};

// Keeps every product the engine hands over, in order, so the engine-only run can be compared cell
// by cell with the window's list.
struct Rows : ProductSink {
    std::vector<ProductRecord> rows;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
};

const char* const kDemoKey = "10000001";
const char* const kDemoSecret = "sample-secret-0001";

// The whole file, or an empty string when it cannot be opened; tests search it to check that the
// secret text is absent from the plain settings file.
std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Each test gets a fresh temporary folder and a fresh fake keyring; SetUp installs the store
// factory and points search and openApiUrl at the sample servers before the MainWindow is made,
// then clicks 超级按钮_淘客采集 to open the collector tab.
struct OpenApiWindow : MainWindowSuite {
    QTemporaryDir dir;
    std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
    AppState app;
    std::unique_ptr<MainWindow> w;

    // Each call builds a new store over the same folder and keyring, so a load after a save reads
    // back what the window stored instead of reusing an object held in memory.
    OpenApiSettingsStore store() const { return OpenApiSettingsStore(dir.path().toStdString() + "/taoke", keyring); }
    void SetUp() override {
        // The window's code gets its settings store through this factory, so it shares the test's
        // folder and fake keyring.
        SetOpenApiStoreFactory([this] { return store(); });
        PointAt(app, s_gateway->baseUrl(), searchHost());
        app.settings.openApiUrl = "http://" + searchHost() + "/router/rest";
        w = std::make_unique<MainWindow>(app);
        w->show();
        QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
    }
    void TearDown() override {
        // The window goes first, while the factory that captures this fixture is still installed;
        // then both hooks are reset so a later test cannot reach this fixture through them.
        w.reset();
        SetOpenApiStoreFactory({});
        SetOpenApiDialogHook({});
        MainWindowSuite::TearDown();
    }
    // Opens 开放平台设置 from the list's menu and lets fill work the dialog.
    bool settingsDialog(const std::function<void(OpenApiSettingsDialog&)>& fill) {
        // The hook is handed the dialog once it opens, and fill acts in place of the user; it is
        // cleared afterwards so a dialog opened later is not driven by the same lambda.
        SetOpenApiDialogHook(fill);
        for (QAction* a : w->collector->采集菜单->actions())
            if (a->text() == U("开放平台设置")) a->trigger();
        SetOpenApiDialogHook({});
        return true;
    }
};

} // namespace

// The steps run in this order inside one dialog: a PID refused on save, a good PID passing 测试连接, a
// wrong secret giving the platform's error, then a save with sort index 1 and 选择框_开放平台 ticked.
TEST_F(OpenApiWindow, SettingsDialogChecksTestsAndStoresWithTheSecretInTheKeyring) {
    // With nothing saved, the tab names the web search as its source and hides the sort box.
    EXPECT_EQ(w->collector->openApi()->标签_采集来源->text(), U("采集来源：网页搜索"));
    EXPECT_FALSE(w->collector->openApi()->组合框_排序->isVisible());
    MessageRecorder rec;
    settingsDialog([&](OpenApiSettingsDialog& d) {
        d.编辑框_AppKey->setText(kDemoKey);
        d.编辑框_AppSecret->setText(kDemoSecret);
        d.编辑框_PID->setText("mm_1_2");
        QTest::mouseClick(d.按钮_保存, Qt::LeftButton);
        // mm_1_2 (three parts) is refused with kOpenApiBadPid as a warning; mm_11_22_33 (four
        // parts) is accepted below.
        EXPECT_EQ(rec.lastUtf8(), kOpenApiBadPid);
        EXPECT_EQ(rec.last().icon, MessageIcon::Warning);

        d.编辑框_PID->setText("mm_11_22_33");
        QTest::mouseClick(d.按钮_测试连接, Qt::LeftButton);
        EXPECT_EQ(rec.last().icon, MessageIcon::Information) << rec.lastUtf8();
        // rfind with position 0 checks only that the message begins with 连接成功, whatever detail
        // follows it.
        EXPECT_EQ(rec.lastUtf8().rfind("连接成功", 0), 0u) << rec.lastUtf8();
        // A wrong secret: the error in Chinese with the platform's words, and no advice to open these settings.
        d.编辑框_AppSecret->setText("wrong");
        QTest::mouseClick(d.按钮_测试连接, Qt::LeftButton);
        EXPECT_EQ(rec.lastUtf8(), "开放平台返回错误：签名无效，请检查 App Key 和 App Secret 是否填对（Invalid signature）");

        d.编辑框_AppSecret->setText(kDemoSecret);
        // Index 1 of the sort box is stored as total_sales_des, as checked after the dialog
        // closes.
        d.组合框_排序->setCurrentIndex(1);
        d.选择框_开放平台->setChecked(true);
        // Counting messages around the save shows that a save backed by a keyring adds none,
        // unlike the no-keyring test below.
        const size_t before = rec.count();
        QTest::mouseClick(d.按钮_保存, Qt::LeftButton);
        EXPECT_EQ(rec.count(), before); // a keyring: nothing to warn about
    });
    // at throws if the secret was never written, which fails the test.
    EXPECT_EQ(keyring->kept.at(kOpenApiSecretKey), kDemoSecret);
    const OpenApiUserSettings saved = store().load();
    EXPECT_EQ(saved.appKey, kDemoKey);
    EXPECT_EQ(saved.pid, "mm_11_22_33");
    EXPECT_EQ(saved.sort, "total_sales_des");
    EXPECT_TRUE(saved.active);
    EXPECT_EQ(ReadAll(store().settingsPath()).find(kDemoSecret), std::string::npos);
    EXPECT_EQ(w->collector->openApi()->标签_采集来源->text(), U("采集来源：开放平台  ·  排序：销量从高到低"));
    EXPECT_TRUE(w->collector->openApi()->组合框_排序->isVisible());

    // Reopened: the stored secret is not shown, and saving with the box empty keeps it.
    settingsDialog([&](OpenApiSettingsDialog& d) {
        EXPECT_TRUE(d.编辑框_AppSecret->text().isEmpty());
        EXPECT_EQ(d.编辑框_PID->text(), U("mm_11_22_33"));
        QTest::mouseClick(d.按钮_保存, Qt::LeftButton);
    });
    // The empty secret box did not overwrite the secret stored by the first dialog.
    EXPECT_EQ(store().secret(), kDemoSecret);
}

// Two saves with the keyring down raise kOpenApiNoKeyringWarning only once; the secret can still
// be read back from the store but is absent from the settings file.
TEST_F(OpenApiWindow, WithoutAKeyringTheSecretGoesToAPrivateFileWithOneWarning) {
    keyring->running = false;
    MessageRecorder rec;
    for (int i = 0; i < 2; ++i)
        settingsDialog([&](OpenApiSettingsDialog& d) {
            d.编辑框_AppKey->setText(kDemoKey);
            d.编辑框_AppSecret->setText(kDemoSecret);
            // A bare 42 passes as a PID here, since the only message expected is the keyring
            // warning.
            d.编辑框_PID->setText("42");
            QTest::mouseClick(d.按钮_保存, Qt::LeftButton);
        });
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), kOpenApiNoKeyringWarning);
    EXPECT_EQ(store().secret(), kDemoSecret);
    EXPECT_EQ(ReadAll(store().settingsPath()).find(kDemoSecret), std::string::npos);
}

// One set of saved settings drives both an engine-only run, used as the oracle, and the window's
// run; the two lists must match row for row.
TEST_F(OpenApiWindow, AWholeRunFromTheOpenPlatform) {
    ASSERT_TRUE(store().save({kDemoKey, "mm_1_2_3", "tk_rate_des", true}, kDemoSecret).ok);
    // The settings were saved after the window was made, so the tab is refreshed; the stored
    // tk_rate_des then shows as 佣金比例从高到低.
    w->collector->openApi()->refresh();
    EXPECT_EQ(w->collector->openApi()->组合框_排序->currentText(), U("佣金比例从高到低"));
    // 编辑框3, 编辑框4 and 编辑框10 carry the same keyword, minimum sales and last page that the oracle
    // sets in c below.
    w->collector->编辑框3->setText(U("男"));
    w->collector->编辑框4->setText("100");
    w->collector->编辑框10->setText("2");

    // The oracle: the engine alone with the same settings.
    std::string problem;
    const auto config = store().config(app.settings.openApiUrl, &problem);
    ASSERT_TRUE(config) << problem;
    SearchConditions c;
    c.keyword = Gbk("男");
    c.minSales = "100";
    c.lastPage = "2";
    CollectRequest request;
    request.conditions = c;
    // A pause that does nothing, so the oracle run does not wait between pages.
    request.pause = [](int) {};
    request.source = std::make_shared<OpenApiSource>(*config, c);
    Rows oracle;
    JsonDocument doc;
    CollectProducts(request, oracle, doc);
    ASSERT_GT(oracle.rows.size(), 50u);

    QString progress;
    // mouseClick returns only after the run ends, so the progress text is sampled every 2 ms by a
    // timer that fires while the run processes events.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w->标签_采集进度->isVisible()) progress = w->标签_采集进度->text();
    });
    watch.start(2);
    MessageRecorder rec;
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    watch.stop();
    ASSERT_EQ(w->collector->products()->count(), static_cast<int>(oracle.rows.size()));
    for (size_t i = 0; i < oracle.rows.size(); ++i)
        EXPECT_EQ(w->collector->products()->record(static_cast<int>(i)).cells, oracle.rows[i].cells) << i;
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "亲，已采集完毕！  共采集到  " + std::to_string(oracle.rows.size()) + "  个商品");
    EXPECT_NE(progress.indexOf(U("月销量由本机按开放平台的销量筛选")), -1) << progress.toStdString();

    // Choosing another sort on the tab is stored for the next run.
    w->collector->openApi()->组合框_排序->setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is emitted by hand to run the handler that stores index 3 as
    // final_promotion_price_asc.
    emit w->collector->openApi()->组合框_排序->activated(3);
    EXPECT_EQ(store().load().sort, "final_promotion_price_asc");
}

TEST_F(OpenApiWindow, AnErrorAnswerOrMissingSettingsEndTheRunWithTheReason) {
    ServerProcess refusing;
    // The first half uses a separate sample-search started with --api-error 11 and a second window
    // pointed at it; the second half uses the fixture's window with the secret removed.
    ASSERT_TRUE(StartSampleSearch(refusing, {"--api-error", "11"})) << refusing.error();
    ASSERT_TRUE(store().save({kDemoKey, "3", "", true}, kDemoSecret).ok);
    app.settings.openApiUrl = "http://" + refusing.hostPort() + "/router/rest";
    auto refused = std::make_unique<MainWindow>(app);
    refused->show();
    refused->collector->编辑框10->setText("3");
    MessageRecorder rec;
    QTest::mouseClick(refused->collector->按钮_采集, Qt::LeftButton);
    ASSERT_EQ(rec.count(), 1u);
    // A single message holds the platform's reason, the hint to check 开放平台设置, and the completion
    // line with 0 products; the run ends with the button enabled and collecting false.
    EXPECT_EQ(rec.lastUtf8(), "开放平台返回错误：本机的IP不在应用的IP白名单中，请在开放平台的应用设置里加入本机IP"
                              "（Insufficient isv permissions 请开通对应的API权限）"
                              "（请在“更多”菜单的“开放平台设置”中检查 App Key、App Secret 和 PID）\n"
                              "亲，已采集完毕！  共采集到  0  个商品");
    EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
    EXPECT_TRUE(refused->collector->按钮_采集->isEnabled());
    EXPECT_FALSE(refused->collector->collecting());
    refused.reset();

    // Active without a secret: nothing is fetched, the user is told what is missing.
    keyring->kept.clear();
    rec.clear();
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), std::string(kOpenApiIncomplete) + "请填写 App Secret");
    EXPECT_EQ(w->collector->products()->count(), 0);
    EXPECT_TRUE(w->collector->按钮_采集->isEnabled());
}

// The real keyring, when the machine has one: what is written is read back and removed again.
TEST(OpenApiKeyring, RealSecretServiceWhenOneRuns) {
    // The test is skipped without a session bus or when the write reports NoService, so only a
    // keyring that is running can fail it; the remove at the end leaves nothing behind under
    // taoke-test.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    KeychainSecretStore keyring("taoke-test");
    const auto written = keyring.write("probe", "value-1");
    if (written == SecretStore::Status::NoService) GTEST_SKIP() << "no keyring service";
    ASSERT_EQ(written, SecretStore::Status::Ok);
    const auto read = keyring.read("probe");
    EXPECT_EQ(read.status, SecretStore::Status::Ok);
    EXPECT_EQ(read.secret, "value-1");
    EXPECT_EQ(keyring.remove("probe"), SecretStore::Status::Ok);
    EXPECT_EQ(keyring.read("probe").status, SecretStore::Status::NotFound);
}
