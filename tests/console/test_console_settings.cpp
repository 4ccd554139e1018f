// System settings page of the administrator window: where the form reads from and what each save writes.
#include "console_fixture.h"
#include "named_child.h"
#include "store_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/console/admin_window.h"
#include "ui/console/console_widgets.h"

#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using Pairs = QList<QPair<QString, QString>>;
// Registering Pairs lets it be used as a QTest data column.
Q_DECLARE_METATYPE(Pairs)

namespace {

// Turns a map into the list of {key, value} records that admin_get_settings returns; QVariantMap
// yields its keys in sorted order.
QVariantList server_items(const QVariantMap& values) {
    QVariantList items;
    for (auto it = values.begin(); it != values.end(); ++it)
        items << QVariantMap{{"key", it.key()}, {"value", it.value()}};
    return items;
}

// Collects the key and value of each admin_set_setting call, in the order the calls were made.
Pairs set_calls(const RecordingClient& client) {
    Pairs out;
    for (const RecordingClient::Call& c : client.calls_of("admin_set_setting"))
        out << qMakePair(c.args.at(0).toString(), c.args.at(1).toString());
    return out;
}

}  // namespace

class ConsoleSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    std::unique_ptr<StoreFixture> stores;
    std::unique_ptr<Database> db;
    // A new recorder is made in init, so each test sees only its own dialogs.
    std::unique_ptr<DialogRecorder> dialogs;

  private slots:
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        stores = std::make_unique<StoreFixture>();
    }
    void init() {
        db = stores->fresh();
        dialogs = std::make_unique<DialogRecorder>();
    }
    void cleanup() { dialogs.reset(); }

    // A successful, non-empty server list replaces the store completely, and keys missing from it
    // fall back to the prices of generation_cost and then 1.0. An empty list, a refused read and
    // no client all read the store's values instead.
    void load_fallbacks_data() {
        QTest::addColumn<QString>("source");  // "none": no client; "fail": refused; "items": the list below
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("rewriting");
        QTest::addColumn<double>("cost_2k");
        QTest::addColumn<double>("cost_4k");
        QTest::addColumn<QString>("fabric_prompt");
        // The local store of every row holds these values.
        QTest::newRow("server holds only the common price")
            << "items" << server_items({{"generation_cost", "2.5"}}) << ""
            << "" << 2.5 << 2.5 << "";
        // An empty list is treated like no answer: the store's values are shown.
        QTest::newRow("empty server list") << "items" << QVariantList{} << "loc-relay"
                                           << "loc-rewrite" << 3.0 << 4.0 << "loc-prompt";
        QTest::newRow("refused read") << "fail" << QVariantList{} << "loc-relay"
                                      << "loc-rewrite" << 3.0 << 4.0 << "loc-prompt";
        QTest::newRow("no client") << "none" << QVariantList{} << "loc-relay"
                                   << "loc-rewrite" << 3.0 << 4.0 << "loc-prompt";
        // yunwu_api_key is missing, so the relay field takes the older api_key value.
        QTest::newRow("older relay key name") << "items" << server_items({{"api_key", "old"}}) << "old"
                                              << "" << 1.0 << 1.0 << "";
        // yunwu_api_key is present but empty, so it wins over api_key and the field stays empty.
        QTest::newRow("present and empty counts as present")
            << "items" << server_items({{"yunwu_api_key", ""}, {"api_key", "old"}}) << ""
            << "" << 1.0 << 1.0 << "";
        // 1500 is clamped to the spin box bound of 1000. The 4K price is missing, so it takes
        // generation_cost, 0.5.
        QTest::newRow("price above the range")
            << "items" << server_items({{"generation_cost_2k", "1500"}, {"generation_cost", "0.5"}}) << ""
            << "" << 1000.0 << 0.5 << "";
        // Text that is not a number gives 0.0 and does not fall back to another key.
        QTest::newRow("prices that are no numbers")
            << "items" << server_items({{"generation_cost_2k", "abc"}, {"generation_cost_4k", ""}}) << ""
            << "" << 0.0 << 0.0 << "";
        // List entries that are not records are skipped; the remaining records are still read.
        QTest::newRow("items that are not records")
            << "items"
            << (QVariantList{"noise", 3} +
                server_items({{"bailian_api_key", "b"}, {"fabric_replace_prompt", "p"}}))
            << ""
            << "b" << 1.0 << 1.0 << "p";
    }
    void load_fallbacks() {
        QFETCH(QString, source);
        QFETCH(QVariantList, items);
        QFETCH(QString, relay);
        QFETCH(QString, rewriting);
        QFETCH(double, cost_2k);
        QFETCH(double, cost_4k);
        QFETCH(QString, fabric_prompt);
        db->set_setting("yunwu_api_key", "loc-relay");
        db->set_setting("bailian_api_key", "loc-rewrite");
        db->set_setting("generation_cost_2k", "3");
        db->set_setting("generation_cost_4k", "4");
        db->set_setting("fabric_replace_prompt", "loc-prompt");
        RecordingClient client;
        // The reply is chosen by source: a refusal, or the row's list.
        client.reply("admin_get_settings",
                     source == "fail" ? RecordingClient::fail("拒绝") : RecordingClient::items(items));
        AdminUnderTest w(db.get(), source == "none" ? nullptr : &client);
        // Even a refused read must raise no dialog while the window is built.
        QCOMPARE(dialogs->calls.size(), 0);
        QCOMPARE(named<console_ui::AppleInput>(w.settings, "yunwu_key_input")->text(), relay);
        QCOMPARE(named<console_ui::AppleInput>(w.settings, "bailian_key_input")->text(), rewriting);
        QCOMPARE(named<QDoubleSpinBox>(w.settings, "cost_2k_spin")->value(), cost_2k);
        QCOMPARE(named<QDoubleSpinBox>(w.settings, "cost_4k_spin")->value(), cost_4k);
        QCOMPARE(named<QPlainTextEdit>(w.settings, "fabric_prompt_edit")->toPlainText(), fabric_prompt);
        // The model choice offers exactly one entry.
        QCOMPARE(named<console_ui::AppleComboBox>(w.settings, "model_combo")->currentText(),
                 QStringLiteral("云雾 API（推荐，支持图生图）"));
        QCOMPARE(named<console_ui::AppleComboBox>(w.settings, "model_combo")->count(), 1);
    }

    void keys_are_masked() {
        AdminUnderTest w(db.get());
        QCOMPARE(named<console_ui::AppleInput>(w.settings, "yunwu_key_input")->echoMode(),
                 QLineEdit::Password);
        QCOMPARE(named<console_ui::AppleInput>(w.settings, "bailian_key_input")->echoMode(),
                 QLineEdit::Password);
    }

    // Saves both keys, then makes the third write fail to show that saving stops at the first
    // refusal.
    void saving_the_keys_stops_at_the_first_refusal() {
        RecordingClient client;
        AdminUnderTest w(db.get(), &client);
        // The surrounding spaces are trimmed before writing. The writes go in order: provider,
        // relay key, rewriting key, then api_key with the same value as the relay key.
        named<console_ui::AppleInput>(w.settings, "yunwu_key_input")->setText("  relay-key ");
        named<console_ui::AppleInput>(w.settings, "bailian_key_input")->setText("");
        QTest::mouseClick(named<QPushButton>(w.settings, "save_api_key_button"), Qt::LeftButton);
        QCOMPARE(set_calls(client), (Pairs{{"model_provider", "yunwu"},
                                           {"yunwu_api_key", "relay-key"},
                                           {"bailian_api_key", ""},
                                           {"api_key", "relay-key"}}));
        QCOMPARE(dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(dialogs->last().title, QStringLiteral("成功"));
        QCOMPARE(dialogs->last().text, QStringLiteral("API Key 配置保存成功！"));

        client.clear();
        dialogs->clear();
        // Scripted replies are used one per call, in order. The third write, bailian_api_key, is
        // refused, so api_key is never written.
        client.script["admin_set_setting"] = {RecordingClient::ok(), RecordingClient::ok(),
                                              RecordingClient::fail("无权限"), RecordingClient::ok()};
        w.settings->save_api_key();
        QCOMPARE(
            set_calls(client),
            (Pairs{{"model_provider", "yunwu"}, {"yunwu_api_key", "relay-key"}, {"bailian_api_key", ""}}));
        QCOMPARE(dialogs->calls.size(), 1);
        QCOMPARE(dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs->last().title, QStringLiteral("提示"));
        // A single warning names the refused key and gives the reason; it never includes the key's
        // value.
        QCOMPARE(dialogs->last().text, QStringLiteral("保存失败（bailian_api_key）：无权限"));
        QVERIFY(!dialogs->last().text.contains("relay-key"));
    }

    // Each price is written in its shortest decimal form with at least one decimal: 3 → "3.0" and
    // 0.15 → "0.15". 5000 is clamped to the bound, "1000.0". 2.346 is rounded to two decimals,
    // "2.35". generation_cost always repeats the 2K price.
    void prices_are_saved_as_shortest_decimals_data() {
        QTest::addColumn<double>("price_2k");
        QTest::addColumn<double>("price_4k");
        QTest::addColumn<Pairs>("written");
        QTest::newRow("1.5 and 3") << 1.5 << 3.0
                                   << Pairs{{"generation_cost_2k", "1.5"},
                                            {"generation_cost_4k", "3.0"},
                                            {"generation_cost", "1.5"}};
        QTest::newRow("two decimals and the bound") << 0.15 << 5000.0
                                                    << Pairs{{"generation_cost_2k", "0.15"},
                                                             {"generation_cost_4k", "1000.0"},
                                                             {"generation_cost", "0.15"}};
        QTest::newRow("zero and three decimals")
            << 0.0 << 2.346
            << Pairs{
                   {"generation_cost_2k", "0.0"}, {"generation_cost_4k", "2.35"}, {"generation_cost", "0.0"}};
    }
    void prices_are_saved_as_shortest_decimals() {
        QFETCH(double, price_2k);
        QFETCH(double, price_4k);
        QFETCH(Pairs, written);
        RecordingClient client;
        AdminUnderTest w(db.get(), &client);
        named<QDoubleSpinBox>(w.settings, "cost_2k_spin")->setValue(price_2k);
        named<QDoubleSpinBox>(w.settings, "cost_4k_spin")->setValue(price_4k);
        QTest::mouseClick(named<QPushButton>(w.settings, "save_cost_button"), Qt::LeftButton);
        QCOMPARE(set_calls(client), written);
        QCOMPARE(dialogs->last().text, QStringLiteral("2K/4K 生成点数设置保存成功！"));

        // The same values into the local store without a client.
        AdminUnderTest local(db.get());
        named<QDoubleSpinBox>(local.settings, "cost_2k_spin")->setValue(price_2k);
        named<QDoubleSpinBox>(local.settings, "cost_4k_spin")->setValue(price_4k);
        local.settings->save_cost();
        for (const auto& kv : written)
            QCOMPARE(db->get_setting(kv.first), kv.second);
    }

    // A stored price above the range is shown as the bound with its suffix. Saving then writes the
    // bound to both the 2K key and the common key.
    void a_stored_price_beyond_the_range_is_saved_as_the_bound() {
        db->set_setting("generation_cost_2k", "1500");
        AdminUnderTest w(db.get());
        QCOMPARE(named<QDoubleSpinBox>(w.settings, "cost_2k_spin")->text(),
                 QStringLiteral("1000.00 点/张（2K）"));
        w.settings->save_cost();
        QCOMPARE(db->get_setting("generation_cost_2k"), QStringLiteral("1000.0"));
        QCOMPARE(db->get_setting("generation_cost"), QStringLiteral("1000.0"));
    }

    // Each template is trimmed at both ends, but inner line breaks are kept. Whitespace alone
    // becomes an empty string. The writes go in the fixed order fabric, print, text style,
    // extract.
    void templates_are_saved_trimmed_and_in_order() {
        RecordingClient client;
        AdminUnderTest w(db.get(), &client);
        named<QPlainTextEdit>(w.settings, "fabric_prompt_edit")->setPlainText("\n\n  面料模板\n第二行  \n\n");
        named<QPlainTextEdit>(w.settings, "print_prompt_edit")->setPlainText("印花");
        named<QPlainTextEdit>(w.settings, "text_style_prompt_edit")->setPlainText("   ");
        named<QPlainTextEdit>(w.settings, "extract_prompt_edit")->setPlainText("提取");
        named<QDoubleSpinBox>(w.settings, "cost_2k_spin")
            ->setValue(7);  // an unsaved edit of another group stays in its field
        QTest::mouseClick(named<QPushButton>(w.settings, "save_prompts_button"), Qt::LeftButton);
        QCOMPARE(set_calls(client), (Pairs{{"fabric_replace_prompt", "面料模板\n第二行"},
                                           {"print_replace_prompt", "印花"},
                                           {"text_to_style_prompt", ""},
                                           {"extract_pattern_prompt", "提取"}}));
        QCOMPARE(dialogs->last().text, QStringLiteral("系统提示词保存成功！"));
        QCOMPARE(named<QDoubleSpinBox>(w.settings, "cost_2k_spin")->value(), 7.0);

        client.clear();
        dialogs->clear();
        // A single scripted failure with an empty reason: only the first template is attempted,
        // and the message ends right after the colon.
        client.script["admin_set_setting"] = {RecordingClient::fail("")};
        w.settings->save_prompts();
        QCOMPARE(set_calls(client).size(), 1);
        QCOMPARE(dialogs->texts(), QStringList{"保存失败（fabric_replace_prompt）："});

        AdminUnderTest local(db.get());
        named<QPlainTextEdit>(local.settings, "fabric_prompt_edit")->setPlainText(" 本地 ");
        local.settings->save_prompts();
        // Without a client, the template is written trimmed to the store.
        QCOMPARE(db->get_setting("fabric_replace_prompt"), QStringLiteral("本地"));
    }

    // Without a client, all four key settings go to the store; the rewriting key is trimmed from "
    // k2 " to "k2".
    void keys_saved_in_the_local_store() {
        AdminUnderTest w(db.get());
        named<console_ui::AppleInput>(w.settings, "yunwu_key_input")->setText("k1");
        named<console_ui::AppleInput>(w.settings, "bailian_key_input")->setText(" k2 ");
        w.settings->save_api_key();
        QCOMPARE(db->get_setting("model_provider"), QStringLiteral("yunwu"));
        QCOMPARE(db->get_setting("yunwu_api_key"), QStringLiteral("k1"));
        QCOMPARE(db->get_setting("api_key"), QStringLiteral("k1"));
        QCOMPARE(db->get_setting("bailian_api_key"), QStringLiteral("k2"));
        QCOMPARE(dialogs->texts(), QStringList{"API Key 配置保存成功！"});
    }
};

QOVA_TEST_MAIN(ConsoleSettingsTest)
#include "test_console_settings.moc"
