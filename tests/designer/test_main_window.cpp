/*
 * Checks the main window's page stack, sidebar, home cards, top bar and user menu against the
 * feature catalogue. recording_window builds a window in which every feature page except home, my
 * and the three libraries is a RecordingPage; each of these appends its object name to a shared
 * list when shown, so tests can compare that list with the pages a navigation should notify. One
 * DesignerFixture is created in initTestCase and shared by all tests. The dialog and shell
 * recorders are made fresh in init and dropped in cleanup, which also clears any platform forced
 * by a test. Tests that add library entries build their own fixture so the shared store stays
 * empty.
 */
#include "core/installation_settings.h"
#include "core/platform.h"
#include "dialog_recorder.h"
#include "main_window_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/common/size_roles.h"
#include "ui/services/entry_view.h"
#include "ui/services/feature_catalogue.h"
#include "ui/services/page_events.h"
#include "ui/services/size_profile.h"
#include "ui/studios/print_replace/print_replace_page.h"
#include "ui/studios/style_pages/style_lineart_page.h"
#include "ui/widgets/compact_sidebar_button.h"
#include "ui/widgets/feature_card.h"
#include "ui/widgets/line_icon.h"
#include "waits.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

// Object names expected at stack indexes 0 to 16. The home card data uses the same indexes, for
// example pattern_extract at 6.
const QStringList kStackOrder = {"home_page",
                                 "my_page",
                                 "fabric_replace_page",
                                 "pattern_replace_page",
                                 "library_page",
                                 "text_to_style_page",
                                 "pattern_extract_page",
                                 "pattern_library_page",
                                 "style_lineart_page",
                                 "lineart_to_style_page",
                                 "pattern_export_page",
                                 "realtime_design_page",
                                 "garment_extract_page",
                                 "style_remodel_page",
                                 "lineart_library_page",
                                 "custom_model_page",
                                 "virtual_tryon_page"};

// The sidebar buttons that can be checked. checked_buttons adds the feedback button so that a
// wrong mark on it would also show.
const QStringList kMarkedButtons = {"home_btn",  "library_btn", "lineart_lib_btn", "pattern_lib_btn",
                                    "model_btn", "tryon_btn",   "my_btn"};

// A stand-in for a feature page that notes each time navigation shows it.
class RecordingPage : public QWidget, public PageEvents {
  public:
    RecordingPage(QWidget* host, const QString& name, QStringList* calls) : QWidget(host), calls_(calls) {
        setObjectName(name);
    }
    // Navigation tells the page it is shown through this call, so each arrival adds one name to
    // the list.
    void shown() override { *calls_ << objectName(); }
    void signed_in() override { ++sign_ins; }
    int sign_ins = 0;

  private:
    QStringList* calls_;
};

// A window whose feature pages note their arrivals in `calls`; its own pages are the real ones.
std::unique_ptr<MainWindow> recording_window(DesignerFixture& fixture, QStringList* calls) {
    auto make = [calls](Session& session, Library&, Billing&, const Sizes&) {
        FeaturePages pages;
        const std::vector<Feature> own = {Feature::home, Feature::my, Feature::library,
                                          Feature::pattern_library, Feature::lineart_library};
        for (const feature_catalogue::FeatureInfo& info : feature_catalogue::features())
            if (std::find(own.begin(), own.end(), info.feature) == own.end())
                pages[info.feature] = new RecordingPage(session.host(), info.object_name, calls);
        return pages;
    };
    // The account map gives user id 7, the user name shown in the title and top bar, and a balance
    // of 12.
    auto w = std::make_unique<MainWindow>(fixture.db.get(), std::make_shared<AIModel>(),
                                          QVariantMap{{"id", 7}, {"username", "lin"}, {"balance", 12}}, make);
    hold_contact_dialog(*w);
    return w;
}

// One more entry in the library whose page shows its cards in the grid box `grid`.
void add_library_entry(Database& db, const QString& grid) {
    if (grid == QLatin1String("library_grid"))
        db.add_to_production_library(7, QString());
    else if (grid == QLatin1String("lal_grid"))
        db.add_to_lineart_library(7, QStringLiteral("line.png"));
    else
        db.add_to_pattern_library(7, QStringLiteral("pattern.png"));
}

QStringList checked_buttons(MainWindow& w) {
    QStringList out;
    // Lists the checked buttons in a fixed order, so comparisons do not depend on the order of
    // clicks. Each name must exist, because a missing button would leave findChild returning null.
    for (const QString& name : kMarkedButtons + QStringList{"feedback_sidebar_btn"})
        if (w.findChild<CompactSidebarButton*>(name)->isChecked())
            out << name;
    return out;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesignerFixture> fixture;
    std::unique_ptr<DialogRecorder> dialogs;
    std::unique_ptr<ShellRecorder> shell;

  private slots:
    // The variable is cleared before the shared fixture is built, so it does not carry into any
    // window these tests create.
    void initTestCase() {
        qunsetenv("FORCE_WINDOWS_UI");
        fixture = std::make_unique<DesignerFixture>();
    }
    void init() {
        // New recorders for each test, so counts such as count("run_modal") start at zero.
        dialogs = std::make_unique<DialogRecorder>();
        shell = std::make_unique<ShellRecorder>();
    }
    void cleanup() {
        // Clears any platform a test forced, so the next test sees the real one.
        platform::set_os_for_testing(std::nullopt);
        shell.reset();
        dialogs.reset();
    }

    void starts_on_the_home_page() {
        auto w = fixture->window();
        QCOMPARE(w->objectName(), QStringLiteral("main_window"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Qova AI - lin"));
        QCOMPARE(w->session().user_id, qint64(7));
        // The stack holds one page per catalogue entry, in the order of kStackOrder.
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->count(), feature_catalogue::kPageCount);
        for (int i = 0; i < kStackOrder.size(); ++i)
            QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->widget(i)->objectName(), kStackOrder[i]);
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentWidget(), named<QWidget>(w, "home_page"));
        QCOMPARE(named<QLabel>(w, "top_bar_title")->text(), QStringLiteral("工作台"));
        QCOMPARE(checked_buttons(*w), QStringList{"home_btn"});
        QCOMPARE(named<QPushButton>(w, "avatar_btn")->text(), QStringLiteral("L"));
        // A fresh window starts with its quality records passed, no generation running, and one
        // home card for each card in the catalogue.
        QCOMPARE(w->billing().strategy.strategy_version, QStringLiteral("v1"));
        const QualityRecord& print_qc = named<PrintReplacePage>(w, "pattern_replace_page")->quality();
        QVERIFY(print_qc.passed && print_qc.stage == QLatin1String("none"));
        QVERIFY(named<StyleLineartPage>(w, "style_lineart_page")->quality().passed);
        QVERIFY(!w->billing().generations.busy());
        QCOMPARE(w->findChildren<FeatureCard*>().size(), int(feature_catalogue::home_cards().size()));
    }

    void contact_dialog_follows_sign_in_once() {
        auto w = fixture->window();
        QTimer* timer = named<QTimer>(w, "contact_dialog_timer");
        QVERIFY(timer->isSingleShot());
        // The dialog is tied to a single-shot 400 ms timer. The test restarts it at 0 so that it
        // fires immediately.
        QCOMPARE(timer->interval(), 400);
        timer->start(0);
        QOVA_TRY_COMPARE(dialogs->count(QStringLiteral("run_modal")), 1);
        QCOMPARE(dialogs->last().title, QStringLiteral("反馈建议"));
        QCOMPARE(dialogs->last().parent, w.get());
        // A second expiry (a re-armed timer) must not open it again.
        timer->start(0);
        // Waits for the second firing to happen before checking that the dialog count is still 1.
        QOVA_TRY_VERIFY(!timer->isActive());
        QCOMPARE(dialogs->count(QStringLiteral("run_modal")), 1);
    }

    void account_without_id_is_user_zero() {
        // An account map without an id still builds a window, with user id 0.
        auto w = fixture->window({{"username", "amy"}});
        QCOMPARE(w->session().user_id, qint64(0));
    }

    void sizes_follow_the_real_platform_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("sidebar");
        QTest::addColumn<int>("top_bar");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("avatar");
        // Windows: 1560 px wide gives a scale of about 0.94, so the large sidebar icons.
        QTest::newRow("windows") << int(platform::Os::Windows) << QSize(1360, 900) << QSize(1560, 980) << 220
                                 << 72 << 24 << 48;
        // Any non-Windows platform gets the smaller window, the narrow sidebar and a 36-pixel
        // avatar.
        QTest::newRow("other") << int(platform::Os::Other) << QSize(1200, 800) << QSize(1400, 900) << 88 << 60
                               << 24 << 36;
    }
    void sizes_follow_the_real_platform() {
        QFETCH(int, os);
        QFETCH(QSize, minimum);
        QFETCH(QSize, size);
        QFETCH(int, sidebar);
        QFETCH(int, top_bar);
        QFETCH(int, icon);
        QFETCH(int, avatar);
        // The platform is forced before the window is built, because the sizes are compared
        // straight after construction.
        platform::set_os_for_testing(platform::Os(os));
        auto w = fixture->window();
        QCOMPARE(w->minimumSize(), minimum);
        QCOMPARE(w->size(), size);
        QCOMPARE(named<QFrame>(w, "sidebar")->width(), sidebar);
        QCOMPARE(named<QFrame>(w, "top_bar")->height(), top_bar);
        QCOMPARE(named<CompactSidebarButton>(w, "home_btn")->icon()->icon_size(), icon);
        QCOMPARE(named<QPushButton>(w, "avatar_btn")->size(), QSize(avatar, avatar));
    }

    void sidebar_buttons_open_their_pages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("refreshers");
        // A library page's grid box: its cards are read from the store anew on every visit.
        QTest::addColumn<QString>("grid");
        QTest::newRow("home") << "home_btn"
                              << "home_page"
                              << "工作台" << QStringList{} << "";
        QTest::newRow("library") << "library_btn"
                                 << "library_page"
                                 << "生产图库" << QStringList{} << "library_grid";
        QTest::newRow("lineart library") << "lineart_lib_btn"
                                         << "lineart_library_page"
                                         << "线稿库" << QStringList{} << "lal_grid";
        QTest::newRow("pattern library") << "pattern_lib_btn"
                                         << "pattern_library_page"
                                         << "图案库" << QStringList{} << "pl_grid";
        QTest::newRow("model") << "model_btn"
                               << "custom_model_page"
                               << "自定义模特" << QStringList{"custom_model_page"} << "";
        QTest::newRow("try-on") << "tryon_btn"
                                << "virtual_tryon_page"
                                << "模特试穿" << QStringList{"virtual_tryon_page"} << "";
        QTest::newRow("my") << "my_btn"
                            << "my_page"
                            << "我的" << QStringList{} << "";
    }
    void sidebar_buttons_open_their_pages() {
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QStringList, refreshers);
        QFETCH(QString, grid);
        // A store of its own, so the entries added here never reach tests using the shared
        // fixture.
        DesignerFixture own_store;
        auto calls = std::make_unique<QStringList>();
        auto w = recording_window(own_store, calls.get());
        // Start somewhere else, so every mark has to move.
        w->_switch_sidebar(button == QLatin1String("my_btn") ? QStringLiteral("library")
                                                             : QStringLiteral("my"));
        // Clears the arrivals caused by the starting switch, so only the button press counts.
        calls->clear();
        // The entry is added after the window exists, so it can only appear if the visit reads the
        // store.
        if (!grid.isEmpty())
            add_library_entry(*own_store.db, grid);

        QTest::mousePress(w->findChild<CompactSidebarButton*>(button), Qt::LeftButton);
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentWidget()->objectName(), page);
        QCOMPARE(named<QLabel>(w, "top_bar_title")->text(), title);
        QCOMPARE(checked_buttons(*w), QStringList{button});
        QCOMPARE(*calls, refreshers);

        if (!grid.isEmpty())
            QCOMPARE(named<EntryView>(w.get(), grid)->entries()->entry_count(), 1);

        // Every visit refreshes again.
        if (!grid.isEmpty())
            add_library_entry(*own_store.db, grid);
        QTest::mousePress(w->findChild<CompactSidebarButton*>(button), Qt::LeftButton);
        // A second press on an already shown page still notifies it, which doubles the list, and
        // reads the library again, which gives 2 cards.
        QCOMPARE(calls->size(), refreshers.size() * 2);
        if (!grid.isEmpty()) {
            QCOMPARE(named<EntryView>(w.get(), grid)->entries()->entry_count(), 2);
        }
    }

    void home_cards_open_their_pages_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("refreshers");
        // index is the stack position of the page the card opens, matching kStackOrder.
        QTest::newRow("fabric") << "fabric_replace" << 2 << "款式替换面料"
                                << QStringList{"fabric_replace_page"};
        QTest::newRow("print") << "pattern_replace" << 3 << "款式替换印花"
                               << QStringList{"pattern_replace_page"};
        QTest::newRow("text") << "text_to_style" << 5 << "文本生款式图" << QStringList{"text_to_style_page"};
        QTest::newRow("pattern extract")
            << "pattern_extract" << 6 << "衣服图案提取" << QStringList{"pattern_extract_page"};
        QTest::newRow("garment extract")
            << "garment_extract" << 12 << "款式图提取服装" << QStringList{"garment_extract_page"};
        QTest::newRow("to line art") << "style_to_lineart" << 8 << "款式图转线稿"
                                     << QStringList{"style_lineart_page"};
        QTest::newRow("from line art")
            << "lineart_to_style" << 9 << "线稿转款式图" << QStringList{"lineart_to_style_page"};
        QTest::newRow("export") << "pattern_export" << 10 << "工业版图导出"
                                << QStringList{"pattern_export_page"};
        QTest::newRow("realtime") << "realtime_design" << 11 << "实时设计"
                                  << QStringList{"realtime_design_page"};
        QTest::newRow("remodel") << "style_remodel" << 13 << "款改款" << QStringList{"style_remodel_page"};
        QTest::newRow("custom model")
            << "custom_model" << 15 << "自定义模特" << QStringList{"custom_model_page"};
        QTest::newRow("try-on") << "virtual_tryon" << 16 << "模特试穿" << QStringList{"virtual_tryon_page"};
    }
    void home_cards_open_their_pages() {
        QFETCH(QString, key);
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QStringList, refreshers);
        auto calls = std::make_unique<QStringList>();
        auto w = recording_window(*fixture, calls.get());
        auto* card = w->findChild<FeatureCard*>(QStringLiteral("feature_card_") + key);
        QVERIFY(card);
        QCOMPARE(card->title_label()->text(), title);
        // A press on the card is enough to navigate. Only that card's page is told it is shown.
        QTest::mousePress(card, Qt::LeftButton);
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentIndex(), index);
        QCOMPARE(named<QLabel>(w, "top_bar_title")->text(), title);
        QCOMPARE(*calls, refreshers);
        // Only the two pages the sidebar also reaches are marked; the other feature pages mark none.
        QStringList marked;
        if (key == QLatin1String("custom_model"))
            marked << QStringLiteral("model_btn");
        else if (key == QLatin1String("virtual_tryon"))
            marked << QStringLiteral("tryon_btn");
        QCOMPARE(checked_buttons(*w), marked);
    }

    void marks_follow_the_page_and_back_keeps_the_title() {
        auto w = fixture->window();
        w->_switch_sidebar(QStringLiteral("my"));
        // Opening a feature page from the my page clears every mark, because fabric_replace has no
        // sidebar button.
        w->on_feature_clicked(QStringLiteral("fabric_replace"));
        QCOMPARE(checked_buttons(*w), QStringList{});
        auto* back = named<QWidget>(w, "fabric_replace_page")
                         ->findChild<QPushButton*>(QStringLiteral("fabric_replace_page_back_btn"));
        QVERIFY(back);
        QCOMPARE(back->text(), QStringLiteral("←"));
        // The back button returns to home and marks home, while the top bar keeps the title of the
        // feature page just left.
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentWidget(), named<QWidget>(w, "home_page"));
        QCOMPARE(named<QLabel>(w, "top_bar_title")->text(), QStringLiteral("款式替换面料"));
        QCOMPARE(checked_buttons(*w), QStringList{"home_btn"});
    }

    void unknown_keys_change_nothing() {
        auto calls = std::make_unique<QStringList>();
        auto w = recording_window(*fixture, calls.get());
        w->_switch_sidebar(QStringLiteral("library"));
        calls->clear();
        // Feature-only keys such as fabric_replace are not page names or sidebar names. "HOME"
        // shows that matching is case-sensitive.
        for (const char* name : {"", "nope", "fabric_replace", "realtime_design", "HOME"}) {
            w->switch_page(QLatin1String(name));
            w->_switch_sidebar(QLatin1String(name));
        }
        // Feature keys that name the window's own pages do nothing when used as home card keys.
        for (const char* key : {"", "nope", "home", "my", "library", "lineart_library", "pattern_library"})
            w->on_feature_clicked(QLatin1String(key));
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentWidget(),
                 named<QWidget>(w, "library_page"));
        QCOMPARE(named<QLabel>(w, "top_bar_title")->text(), QStringLiteral("生产图库"));
        QCOMPARE(checked_buttons(*w), QStringList{"library_btn"});
        // None of the ignored calls notified any page.
        QVERIFY(calls->isEmpty());
    }

    void every_feature_page_hears_of_the_sign_in_once() {
        auto calls = std::make_unique<QStringList>();
        auto w = recording_window(*fixture, calls.get());
        const auto stand_ins = [&] {
            QList<RecordingPage*> out;
            auto* stack = named<QStackedWidget>(w, "stacked_widget");
            for (int i = 0; i < stack->count(); ++i)
                if (auto* page = dynamic_cast<RecordingPage*>(stack->widget(i)))
                    out << page;
            return out;
        };
        QCOMPARE(stand_ins().size(), feature_catalogue::kPageCount - 5);
        for (RecordingPage* page : stand_ins())
            QVERIFY2(page->sign_ins == 1, qPrintable(page->objectName()));
        // A visit is not one.
        w->on_feature_clicked(QStringLiteral("pattern_replace"));
        for (RecordingPage* page : stand_ins())
            QCOMPARE(page->sign_ins, 1);
    }

    // Opening a page by feature key lands on the stack index from the catalogue.
    void a_feature_key_opens_its_stack_place() {
        auto w = fixture->window();
        w->on_feature_clicked(QStringLiteral("pattern_extract"));
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentIndex(), 6);
    }

    // The window is built and navigated from the one feature table: each row's page sits at its index
    // under its object name, and each way of reaching it shows its title and tells the page.
    void every_feature_of_the_catalogue_is_what_the_window_shows() {
        using feature_catalogue::FeatureInfo;
        auto w = fixture->window();
        auto calls = std::make_unique<QStringList>();
        auto rec = recording_window(*fixture, calls.get());
        QCOMPARE(int(feature_catalogue::features().size()), feature_catalogue::kPageCount);
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->count(), feature_catalogue::kPageCount);
        QSet<int> indices;
        QSet<QString> keys;
        for (const FeatureInfo& f : feature_catalogue::features()) {
            indices << f.index();
            keys << f.key;
            // info() returns the very row of the table, checked by address, not a copy that only
            // compares equal.
            QCOMPARE(&feature_catalogue::info(f.feature), &f);
            QWidget* page = named<QStackedWidget>(w, "stacked_widget")->widget(f.index());
            QVERIFY2(page, qPrintable(f.key));
            QCOMPARE(page->objectName(), f.object_name);
            // Lookup by page name finds only rows flagged for it, and lookup by feature key only
            // home card rows. The check that follows requires every row to be reachable by at
            // least one of them.
            QCOMPARE(feature_catalogue::by_page_name(f.key), f.by_page_name ? &f : nullptr);
            QCOMPARE(feature_catalogue::by_feature_key(f.key), f.home_card ? &f : nullptr);
            QVERIFY2(f.by_page_name || f.home_card, qPrintable(f.key));

            QWidget* stand_in = named<QStackedWidget>(rec, "stacked_widget")->widget(f.index());
            // The window's own pages keep no record; their refills are checked beside the sidebar.
            const bool own = f.feature == Feature::home || f.feature == Feature::my ||
                             f.feature == Feature::library || f.feature == Feature::pattern_library ||
                             f.feature == Feature::lineart_library;
            // Every page but the home page is told through the one door; none has another.
            QCOMPARE(dynamic_cast<PageEvents*>(stand_in) != nullptr, f.feature != Feature::home);
            const auto arrive = [&](const std::function<void()>& go) {
                rec->_switch_sidebar(f.key == QLatin1String("my") ? QStringLiteral("home")
                                                                  : QStringLiteral("my"));
                calls->clear();
                go();
                QCOMPARE(named<QStackedWidget>(rec, "stacked_widget")->currentWidget(), stand_in);
                QCOMPARE(named<QLabel>(rec, "top_bar_title")->text(), f.title);
                // The page shown is told once.
                QCOMPARE(calls->size(), own ? 0 : 1);
                if (dynamic_cast<RecordingPage*>(stand_in))
                    QCOMPARE(*calls, QStringList{f.object_name});
            };
            if (f.by_page_name)
                arrive([&] { rec->switch_page(f.key); });
            if (f.home_card) {
                auto* card = rec->findChild<FeatureCard*>(QStringLiteral("feature_card_") + f.key);
                QVERIFY2(card, qPrintable(f.key));
                arrive([&] { QTest::mousePress(card, Qt::LeftButton); });
            }
        }
        // Distinct indexes and keys, one for each row, show that no two rows share a stack slot or
        // a key.
        QCOMPARE(indices.size(), feature_catalogue::kPageCount);
        QCOMPARE(keys.size(), feature_catalogue::kPageCount);

        // The home grid: the cards of the table, in its order, two to a row, with its texts and icons.
        auto* grid = named<QWidget>(w, "home_page")->findChild<QGridLayout*>();
        QVERIFY(grid);
        const std::vector<const FeatureInfo*> cards = feature_catalogue::home_cards();
        QCOMPARE(named<QWidget>(w, "home_page")->findChildren<FeatureCard*>().size(), int(cards.size()));
        for (int i = 0; i < int(cards.size()); ++i) {
            // Two cards to a row, so the card at position 5 sits in row 2, column 1.
            auto* card = qobject_cast<FeatureCard*>(grid->itemAtPosition(i / 2, i % 2)->widget());
            QVERIFY(card);
            QCOMPARE(card->feature_key(), cards[i]->key);
            QCOMPARE(card->title_label()->text(), cards[i]->title);
            QCOMPARE(card->description_label()->text(), cards[i]->blurb);
            QCOMPARE(card->findChild<LineIcon*>()->icon_name(), cards[i]->icon);
            // The size passes take a card's title for a heading.
            QCOMPARE(size_roles::of(card->title_label()), std::optional{size_roles::SizeRole::heading});
        }
    }

    void feedback_button_changes_no_mark() {
        auto w = fixture->window();
        w->_switch_sidebar(QStringLiteral("pattern_library"));
        // The feedback button opens no page and leaves the pattern library marked.
        QTest::mousePress(named<CompactSidebarButton>(w, "feedback_sidebar_btn"), Qt::LeftButton);
        QCOMPARE(checked_buttons(*w), QStringList{"pattern_lib_btn"});
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentWidget(),
                 named<QWidget>(w, "pattern_library_page"));
        QCOMPARE(named<CompactSidebarButton>(w, "feedback_sidebar_btn")->label()->text(),
                 QStringLiteral("反馈建议"));
        QCOMPARE(named<CompactSidebarButton>(w, "feedback_sidebar_btn")->icon()->icon_name(),
                 QStringLiteral("help"));
    }

    void user_menu_items() {
        auto w = fixture->window();
        QSignalSpy logout(w.get(), &MainWindow::logout);
        QStringList texts;
        // Separators are written as "|", so the expected list shows the two groups between them.
        for (QAction* a : named<QMenu>(w, "user_menu")->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"查看资料", "站内信", "|", "修改密码", "|", "退出登录"}));

        // The second item (index 1) only shows an information box; logout stays at zero until the
        // last item is triggered.
        named<QMenu>(w, "user_menu")->actions().at(1)->trigger();
        QCOMPARE(dialogs->count(QStringLiteral("information")), 1);
        QCOMPARE(dialogs->last().title, QStringLiteral("提示"));
        QCOMPARE(dialogs->last().text, QStringLiteral("站内信功能开发中..."));
        QCOMPARE(logout.count(), 0);
        named<QMenu>(w, "user_menu")->actions().last()->trigger();
        QCOMPARE(logout.count(), 1);
    }

    void user_menu_opens_below_the_avatar_data() {
        QTest::addColumn<bool>("windows");
        QTest::newRow("windows") << true;
        QTest::newRow("other") << false;
    }
    void user_menu_opens_below_the_avatar() {
        QFETCH(bool, windows);
        auto w = fixture->window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The platform is forced after the window is shown, so only the menu placement reads it.
        platform::set_os_for_testing(windows ? platform::Os::Windows : platform::Os::Other);
        const QSize menu(180, 240);
        QPoint expected;
        if (windows) {
            const QPoint corner =
                named<QPushButton>(w, "avatar_btn")
                    ->mapToGlobal(named<QPushButton>(w, "avatar_btn")->rect().bottomRight());
            // On Windows the menu's right edge lines up near the avatar's bottom-right corner.
            // With the corner at (500, 60) and a 180-pixel menu, it opens at (328, 70).
            expected = QPoint(corner.x() - 180 + 8, corner.y() + 10);
        } else {
            expected = named<QPushButton>(w, "avatar_btn")
                           ->mapToGlobal(named<QPushButton>(w, "avatar_btn")->rect().bottomLeft());
        }
        // The position is computed directly from the menu size, then a real click checks that the
        // menu opens.
        QCOMPARE(w->_user_menu_position(menu), expected);
        QTest::mouseClick(named<QPushButton>(w, "avatar_btn"), Qt::LeftButton);
        QVERIFY(named<QMenu>(w, "user_menu")->isVisible());
        // Hidden here, so the menu is not left open after the test.
        named<QMenu>(w, "user_menu")->hide();
    }

    void shop_button_opens_the_configured_page() {
        // The shop address comes from the installation settings, overridden for this test.
        installation::override_for_testing({{"shop_url", "https://shop.example/cards"}});
        auto w = fixture->window();
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("buy_points_btn")), Qt::LeftButton);
        QCOMPARE(shell->urls, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/cards"))});
        QCOMPARE(dialogs->calls.size(), 0);

        // No browser to hand the page to: said so, not silently dropped.
        shell->opens = false;
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("buy_points_btn")), Qt::LeftButton);
        shell->opens = true;
        // The failed attempt is still recorded as a request, which makes two, and it is followed
        // by a warning naming the address.
        QCOMPARE(shell->urls.size(), 2);
        QCOMPARE(dialogs->count(QStringLiteral("warning")), 1);
        QCOMPARE(dialogs->last().text, QStringLiteral("无法打开购买页面：https://shop.example/cards"));

        // With an empty address nothing is handed to the shell (still 2 requests), but a warning
        // is still shown.
        installation::override_for_testing({{"shop_url", ""}});
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("buy_points_btn")), Qt::LeftButton);
        QCOMPARE(shell->urls.size(), 2);
        QCOMPARE(dialogs->count(QStringLiteral("warning")), 2);
    }

    void top_bar_texts() {
        auto w = fixture->window();
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("recharge_btn"))->text(),
                 QStringLiteral("充值点充值"));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("buy_points_btn"))->text(),
                 QStringLiteral("购买充值点"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("user_name_label"))->text(), QStringLiteral("lin"));
        // The balance label shows the account's balance as plain text.
        QCOMPARE(named<QLabel>(w, "balance_label")->text(), QStringLiteral("12"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("tools_heading"))->text(), QStringLiteral("全部工具"));
    }

    void back_button_style() {
        auto w = fixture->window();
        // A null button is accepted and changes nothing.
        w->sizes()._apply_feature_back_button_style(nullptr);
        QPushButton button;
        w->sizes()._apply_feature_back_button_style(&button);
        QCOMPARE(button.text(), QStringLiteral("←"));
        // A real button gets the arrow text and a fixed 44x44 size.
        QCOMPARE(button.size(), QSize(44, 44));
    }
};

// The .moc include below is needed because MainWindowTest declares Q_OBJECT inside this .cpp file.
QOVA_TEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
