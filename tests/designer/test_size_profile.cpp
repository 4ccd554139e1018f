/*
 * Qt Test cases for the size profile: the switch that turns it on, the width-based scale and its
 * rounding, the font, layout and upload-hint passes, and a whole designer window with the profile
 * forced on and with it off. Small helpers build labels and widgets at a chosen point size and
 * find labels by object name or by text. Each pass case builds a throwaway widget tree, runs one
 * or more passes and checks the resulting point sizes, minimum heights and spacings. The label
 * cases run the passes in the order retune, shrink, enlarge, and the title case runs the
 * upload-hint pass before the title pass, because the title grows to the hint's new size. cleanup
 * clears the FORCE_WINDOWS_UI variable and the OS override after every case, so a profile set in
 * one case does not reach the next.
 */
#include "core/platform.h"
#include "main_window_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/common/size_roles.h"
#include "ui/services/size_profile.h"
#include "ui/widgets/compact_sidebar_button.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/line_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Makes a child label at the given point size. A zero or negative size gives the label a 15-pixel
// font instead, so its pointSize() reads back as -1, and the retune has to handle pixel-sized
// text; the retune case expects such a label to end at 13 pt.
QLabel* label(QWidget* parent, const QString& text, int point_size) {
    auto* l = new QLabel(text, parent);
    if (point_size > 0) {
        QFont f = l->font();
        f.setPointSize(point_size);
        l->setFont(f);
    } else {
        QFont f = l->font();
        f.setPixelSize(15);  // no point size: counts as the default
        l->setFont(f);
    }
    return l;
}

// Sets a point size on any widget and hands back the same pointer, so a widget can be made, sized
// and kept in one expression.
template <typename W>
W* sized(W* w, int point_size) {
    QFont f = w->font();
    f.setPointSize(point_size);
    w->setFont(f);
    return w;
}

// Point size of an upload area's hint, found by the child name "upload_hint". The area must be
// showing its hint: the showing case expects no such child while a picture is shown.
int hint_size(DragDropUploadArea* area) {
    return area->findChild<QLabel*>(QStringLiteral("upload_hint"))->font().pointSize();
}

// The feature heading of a built page: the label whose text is the page's title.
QLabel* heading(QWidget* page, const QString& title) {
    // Scans every descendant label and returns the first exact text match, or nullptr when no
    // label matches.
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == title)
            return l;
    return nullptr;
}

}  // namespace

// The window cases take their main windows from the fixture.
class SizeProfileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesignerFixture> fixture;

  private slots:
    // One fixture serves every case, and it is built before the first case runs.
    void initTestCase() { fixture = std::make_unique<DesignerFixture>(); }
    // Runs after every case, failed ones included, so a forced profile or a faked OS never carries
    // over into the next case.
    void cleanup() {
        qunsetenv("FORCE_WINDOWS_UI");
        platform::set_os_for_testing(std::nullopt);
    }

    // Blanks around the value are ignored, and the accepted words may be in any letter case. Any
    // other value, "2" and an empty one included, leaves the profile off.
    void force_windows_ui_switch_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("Yes with blanks") << QByteArray("  Yes \t") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("ON") << QByteArray("ON") << true;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("no") << QByteArray("no") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void force_windows_ui_switch() {
        QFETCH(QByteArray, value);
        QFETCH(bool, on);
        // With the OS faked as non-Windows, only the variable can turn the profile on. Removing
        // the variable must turn it off again, and faking Windows must turn it on with no variable
        // set.
        platform::set_os_for_testing(platform::Os::Other);
        qputenv("FORCE_WINDOWS_UI", value);
        QCOMPARE(size_profile::windows_profile(), on);
        qunsetenv("FORCE_WINDOWS_UI");
        QVERIFY(!size_profile::windows_profile());
        platform::set_os_for_testing(platform::Os::Windows);
        QVERIFY(size_profile::windows_profile());
    }

    // The scale is 1.0 whenever the profile is off. With the profile on, it is width / 1660
    // clamped to 0.82..1.0: 1560 gives about 0.94, 1000 (0.60) and 0 both stop at 0.82, and 2400
    // stops at 1.0.
    void ui_scale_data() {
        QTest::addColumn<bool>("profile");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("off, narrow") << false << 1000 << 1.0;
        QTest::newRow("off, wide") << false << 3000 << 1.0;
        QTest::newRow("on, 1000") << true << 1000 << 0.82;
        QTest::newRow("on, 0") << true << 0 << 0.82;
        QTest::newRow("on, 1660") << true << 1660 << 1.0;
        QTest::newRow("on, 2400") << true << 2400 << 1.0;
        QTest::newRow("on, 1560") << true << 1560 << 1560 / 1660.0;
    }
    void ui_scale() {
        QFETCH(bool, profile);
        QFETCH(int, width);
        QFETCH(double, scale);
        // QCOMPARE compares doubles fuzzily, so the computed quotient need not match 1560 / 1660.0
        // bit for bit.
        QCOMPARE(size_profile::ui_scale(profile, width), scale);
    }

    // scaled rounds the product to the nearest integer, with ties going to the even one: 2.5
    // becomes 2, 3.5 becomes 4, and 88 × 0.82 = 72.16 becomes 72.
    void size_functions() {
        QCOMPARE(size_profile::scaled(88, 1.0), 88);
        QCOMPARE(size_profile::scaled(5, 0.5), 2);  // halves to even
        QCOMPARE(size_profile::scaled(7, 0.5), 4);
        QCOMPARE(size_profile::scaled(88, 0.82), 72);
        // With the profile on, the left panel widens by roughly 4 % (520 → 541, 540 → 562) and is
        // held in 500..620, so 700 is cut to 620 and 100 is raised to 500. With it off, the width
        // passes through unchanged.
        QCOMPARE(size_profile::left_panel_width(true, 520), 541);
        QCOMPARE(size_profile::left_panel_width(true, 540), 562);
        QCOMPARE(size_profile::left_panel_width(false, 520), 520);
        QCOMPARE(size_profile::left_panel_width(true, 700), 620);
        QCOMPARE(size_profile::left_panel_width(true, 100), 500);
    }

    // Four of the labels (twenty, middle, huge, pixel) are never added to the layout. Their
    // expected sizes therefore show that the retune walks every child widget, not only the
    // layout's items.
    void typography_retune() {
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        QLabel* big = label(&root, QStringLiteral("标题"), 22);
        QLabel* small = label(&root, QStringLiteral("小字"), 9);
        QLabel* twenty = label(&root, QStringLiteral("二十"), 20);
        QLabel* middle = label(&root, QStringLiteral("中"), 15);
        QLabel* huge = label(&root, QStringLiteral("大"), 30);
        QLabel* pixel = label(&root, QStringLiteral("像素"), 0);
        auto* edit = sized(new QLineEdit(&root), 8);
        auto* combo = sized(new QComboBox(&root), 20);
        auto* ok = sized(new QPushButton(QStringLiteral("确定"), &root), 20);
        auto* arrow = sized(new QPushButton(QStringLiteral(" ← "), &root), 9);
        auto* text = sized(new QTextEdit(&root), 20);
        for (QWidget* w : std::initializer_list<QWidget*>{big, small, edit, combo, ok, arrow, text})
            layout->addWidget(w);

        // Expected label sizes: 22 → 21, 20 → 19, 15 stays, 30 → 24, 9 is raised to 11, and the
        // pixel-sized label gets 13. The family check is made on the 22 pt label.
        size_profile::retune_windows_typography(&root);
        QCOMPARE(big->font().pointSize(), 21);
        QCOMPARE(small->font().pointSize(), 11);
        QCOMPARE(twenty->font().pointSize(), 19);
        QCOMPARE(middle->font().pointSize(), 15);
        QCOMPARE(huge->font().pointSize(), 24);
        QCOMPARE(pixel->font().pointSize(), 13);
        QCOMPARE(big->font().family(), QStringLiteral("Microsoft YaHei"));
        // Input widgets get a minimum height as well as a point size: 40 for the line edit and the
        // combo box, 38 for the two-character push button. The arrow button keeps 0, as the
        // comment on its check says.
        QCOMPARE(edit->font().pointSize(), 12);
        QCOMPARE(edit->minimumHeight(), 40);
        QCOMPARE(combo->font().pointSize(), 18);
        QCOMPARE(combo->minimumHeight(), 40);
        QCOMPARE(ok->font().pointSize(), 17);
        QCOMPARE(ok->minimumHeight(), 38);
        QCOMPARE(arrow->font().pointSize(), 11);
        QCOMPARE(arrow->minimumHeight(), 0);  // one character after trimming
        QCOMPARE(text->font().pointSize(), 17);
    }

    // The label passes in the constructor's order: step 8 (profile only), then step 13.
    void label_passes_data() {
        // With the profile off only enlarge runs, so field titles gain 3 (14 → 17), history titles
        // gain 3 (12 → 15), and headings and history notes keep their size. With the profile on, a
        // 20 pt heading becomes 19 after the retune and 14 after the shrink takes off 5.
        QTest::addColumn<bool>("profile");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("role");  // the size role the label is made with; "" none
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("field title, windows") << true << "款式图*"
                                              << "field_title" << 14 << 12;
        QTest::newRow("field title, other") << false << "款式图*"
                                            << "field_title" << 14 << 17;
        QTest::newRow("feature heading, windows") << true << "款式替换面料"
                                                  << "heading" << 20 << 14;
        QTest::newRow("feature heading, other") << false << "款式替换面料"
                                                << "heading" << 20 << 20;
        QTest::newRow("history title, windows") << true << "历史款式图"
                                                << "history_title" << 12 << 13;
        QTest::newRow("history note, windows") << true << "生成历史"
                                               << "history_note" << 12 << 10;
        QTest::newRow("history title, other") << false << "历史款式图"
                                              << "history_title" << 12 << 15;
        QTest::newRow("history note, other") << false << "历史生成图库（可拖拽到上方）"
                                             << "history_note" << 12 << 12;
        QTest::newRow("shrink floor") << true << "*"
                                      << "field_title" << 11 << 11;  // 12 -> 8 -> 11
        // A plain 12 pt label is touched only by the retune, which takes it to 13.
        QTest::newRow("plain label, windows") << true << "普通"
                                              << "" << 12 << 13;
        // What a label says no longer counts.
        QTest::newRow("title text without a role, windows") << true << "款式图*"
                                                            << "" << 14 << 14;
        QTest::newRow("title text without a role, other") << false << "历史款式图"
                                                          << "" << 14 << 14;
    }
    // The role is a dynamic property named by size_roles::kProperty. An empty role column leaves
    // the property unset, so the label takes the plain path whatever its text is.
    void label_passes() {
        QFETCH(bool, profile);
        QFETCH(QString, text);
        QFETCH(QString, role);
        QFETCH(int, start);
        QFETCH(int, end);
        QWidget root;
        QLabel* l = label(&root, text, start);
        if (!role.isEmpty())
            l->setProperty(size_roles::kProperty, role);
        // The two profile passes run only when the profile is on, the retune before the shrink.
        // Enlarge runs last on both branches.
        if (profile) {
            size_profile::retune_windows_typography(&root);
            size_profile::shrink_feature_page_fonts(&root);
        }
        size_profile::enlarge_peer_field_titles(&root);
        QCOMPARE(l->font().pointSize(), end);
    }

    // A heading or field title the shrink made small grows to the largest text that follows it in its
    // widget; what stands before it, icons and other labels keep their sizes.
    void titles_keep_over_their_text_data() {
        // Every title starts at 9 pt. The "hint" rows expect 24, which is the upload hint's 21 pt
        // plus the 3 that increase_upload_hints adds. The description row expects the 16 pt label
        // placed beneath the title.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("under");  // "hint": an upload area; "" nothing; else a 16 pt label
        QTest::addColumn<int>("end");
        QTest::newRow("field title over an upload hint") << "款式图*"
                                                         << "field_title"
                                                         << "hint" << 24;
        QTest::newRow("heading over a description") << "款式替换面料"
                                                    << "heading"
                                                    << "说明文字" << 16;
        QTest::newRow("heading with nothing under it") << "款式替换面料"
                                                       << "heading"
                                                       << "" << 9;
        // A single-symbol label under the title counts as an icon, so the title keeps its 9 pt.
        QTest::newRow("an icon does not count") << "款式图*"
                                                << "field_title"
                                                << "◎" << 9;
        QTest::newRow("plain label stays") << "普通标签"
                                           << ""
                                           << "hint" << 9;
        QTest::newRow("a history title stays") << "历史款式图"
                                               << "history_title"
                                               << "hint" << 9;
    }
    // The 30 pt label placed before the title's row must neither lift the title nor change itself.
    // Only what comes after the title's row in the column counts.
    void titles_keep_over_their_text() {
        QFETCH(QString, title);
        QFETCH(QString, role);
        QFETCH(QString, under);
        QFETCH(int, end);
        QWidget root;
        auto* column = new QVBoxLayout(&root);
        QLabel* before = label(&root, QStringLiteral("页面说明"), 30);
        column->addWidget(before);
        // The title sits in a nested horizontal layout, so the pass has to look beyond the title's
        // own row, to the column that holds it, to find the hint or the description.
        auto* header = new QHBoxLayout;
        QLabel* t = label(&root, title, 9);
        if (!role.isEmpty())
            t->setProperty(size_roles::kProperty, role);
        header->addWidget(t);
        column->addLayout(header);
        if (under == QLatin1String("hint"))
            column->addWidget(new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), &root));
        else if (!under.isEmpty())
            column->addWidget(label(&root, under, 16));
        // The hint pass runs first so that the title pass sees the raised 24 pt hint rather than
        // the starting 21 pt.
        size_profile::increase_upload_hints(&root, 3, {});
        size_profile::keep_titles_over_their_text(&root);
        QCOMPARE(t->font().pointSize(), end);
        QCOMPARE(before->font().pointSize(), 30);
    }

    // The expected spacings show 12 → 0 on the outer row and 24 → 16 on the column, while the
    // nested layouts at 20 and 30 keep theirs.
    void layout_pass() {
        QWidget root;
        auto* row = new QHBoxLayout(&root);
        row->setSpacing(12);
        auto* column = new QVBoxLayout();
        column->setSpacing(24);
        auto* tight = new QVBoxLayout();
        tight->setSpacing(20);
        auto* wide_row = new QHBoxLayout();
        wide_row->setSpacing(30);
        row->addLayout(column);
        column->addLayout(tight);
        column->addLayout(wide_row);
        // The upload areas are children of root but sit in no layout. Their fixed heights are
        // expected to go 400 → 416, 180 → 220 and 600 → 420, so the results land in 220..420.
        auto* tall = new DragDropUploadArea(QStringLiteral("上传"), &root);
        tall->setFixedHeight(400);
        auto* low = new DragDropUploadArea(QStringLiteral("上传"), &root);
        low->setFixedHeight(180);
        auto* huge = new DragDropUploadArea(QStringLiteral("上传"), &root);
        huge->setFixedHeight(600);
        // The sidebar and top bar are passed in separately and get fixed sizes: 220 wide, and 72
        // high.
        QFrame sidebar, top_bar;

        size_profile::apply_windows_layout_profile(&root, &sidebar, &top_bar);
        QCOMPARE(sidebar.width(), 220);
        QCOMPARE(sidebar.minimumWidth(), 220);
        QCOMPARE(top_bar.height(), 72);
        QCOMPARE(row->spacing(), 0);
        QCOMPARE(column->spacing(), 16);
        QCOMPARE(tight->spacing(), 20);
        QCOMPARE(wide_row->spacing(), 30);
        QCOMPARE(tall->height(), 416);
        QCOMPARE(low->height(), 220);
        QCOMPARE(huge->height(), 420);
    }

    // The excluded area keeps its 21 pt hint and a hint_size_adjust of 0. The third area shows a
    // picture, so it has no hint label when the pass runs; the +3 is kept in its hint_size_adjust
    // and applied when the hint is rebuilt.
    void upload_hint_pass_skips_the_try_on_areas() {
        QWidget root;
        auto* plain = new DragDropUploadArea(QStringLiteral("上传款式图"), &root);
        auto* tryon = new DragDropUploadArea(QStringLiteral("上传试穿"), &root);
        auto* showing = new DragDropUploadArea(QStringLiteral("上传"), &root);
        QPixmap px(10, 10);
        px.fill(Qt::red);
        showing->show_image(px, QString(), true, true);

        size_profile::increase_upload_hints(&root, 3, {tryon});
        QCOMPARE(hint_size(plain), 24);
        QCOMPARE(hint_size(tryon), 21);
        QCOMPARE(tryon->hint_size_adjust, 0);
        // A shown picture stays; the larger hint comes with the next reset.
        QVERIFY(!showing->findChild<QLabel*>(QStringLiteral("upload_hint")));
        QCOMPARE(showing->hint_size_adjust, 3);
        // The pixmap is cleared before show_hint so that the area no longer holds the picture when
        // its hint label is rebuilt with the stored adjustment.
        showing->current_pixmap = QPixmap();
        showing->show_hint();
        QCOMPARE(hint_size(showing), 24);
    }

    // The profile is forced on a non-Windows OS, so _should_apply_windows_profile is true while
    // _is_win stays false. The window is 1400 wide, which gives a scale of 1400 / 1660 ≈ 0.843.
    void window_under_forced_profile() {
        platform::set_os_for_testing(platform::Os::Other);
        qputenv("FORCE_WINDOWS_UI", "1");
        auto w = fixture->window();
        QVERIFY(w->sizes()._should_apply_windows_profile());
        QVERIFY(!w->sizes()._is_win());
        // Real platform sizes, then the profile's fixed sidebar and top bar.
        QCOMPARE(w->size(), QSize(1400, 900));
        QCOMPARE(named<QFrame>(w, "sidebar")->width(), 220);
        QCOMPARE(named<QFrame>(w, "top_bar")->height(), 72);
        // 1400 / 1660 is below 0.92: the small sidebar entries.
        QVERIFY(w->sizes()._ui_scale() < 0.92);
        // Below 0.92 the sidebar uses its small entries: icons of 22 for home and 20 for feedback,
        // against 24 for home with the profile off.
        QCOMPARE(named<CompactSidebarButton>(w, "home_btn")->icon()->icon_size(), 22);
        QCOMPARE(named<CompactSidebarButton>(w, "home_btn")->label()->font().pointSize(),
                 11);  // 8, then the retune: 9, at least 11
        QCOMPARE(named<CompactSidebarButton>(w, "feedback_sidebar_btn")->icon()->icon_size(), 20);
        // The outer layout's spacing drops to 0 and the content column's to 16, the same mapping
        // the layout pass case checks on a bare tree.
        QCOMPARE(w->layout()->spacing(), 0);
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("content_column"))->layout()->spacing(), 16);
        // 20 less 5, then up to the largest text under it on the page.
        QCOMPARE(heading(named<QWidget>(w, "fabric_replace_page"), QStringLiteral("款式替换面料"))
                     ->font()
                     .pointSize(),
                 24);
        QCOMPARE(named<QLabel>(w, "top_bar_title")->font().family(), QStringLiteral("Microsoft YaHei"));
        // _left_panel_w follows the same rule as left_panel_width (520 → 541). _ui_w(100) is 100 ×
        // 0.843 = 84.3, rounded to 84.
        QCOMPARE(w->sizes()._left_panel_w(520), 541);
        QCOMPARE(w->sizes()._ui_w(100), 84);
        // At 2000 wide the scale reaches its 1.0 cap, so _ui_s returns the unscaled 46 × 46.
        w->resize(2000, 900);
        QCOMPARE(w->sizes()._ui_scale(), 1.0);  // computed anew from the current width
        QCOMPARE(w->sizes()._ui_s(46), QSize(46, 46));
    }

    // These are the sizes with the profile off. Each value differs from the forced case, so a
    // profile pass running on the plain path would show up here: sidebar 88, top bar 60, icon 24,
    // label 9, spacing 24, heading 20, and the panel width unchanged.
    void window_off_profile() {
        platform::set_os_for_testing(platform::Os::Other);
        auto w = fixture->window();
        QVERIFY(!w->sizes()._should_apply_windows_profile());
        QCOMPARE(w->sizes()._ui_scale(), 1.0);
        QCOMPARE(named<QFrame>(w, "sidebar")->width(), 88);
        QCOMPARE(named<QFrame>(w, "top_bar")->height(), 60);
        QCOMPARE(named<CompactSidebarButton>(w, "home_btn")->icon()->icon_size(), 24);
        QCOMPARE(named<CompactSidebarButton>(w, "home_btn")->label()->font().pointSize(), 9);
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("content_column"))->layout()->spacing(), 24);
        QCOMPARE(heading(named<QWidget>(w, "fabric_replace_page"), QStringLiteral("款式替换面料"))
                     ->font()
                     .pointSize(),
                 20);
        QCOMPARE(w->sizes()._left_panel_w(520), 520);
    }
};

QOVA_TEST_MAIN(SizeProfileTest)
#include "test_size_profile.moc"
