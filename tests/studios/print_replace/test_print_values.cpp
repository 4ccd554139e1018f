// The print record, the size text and the quality texts of the print replace page.
#include "test_main.h"
#include "ui/studios/print_replace/print_replace_values.h"

#include <QTest>
#include <cmath>

using namespace print_replace;

// Each private slot ending in _data builds named rows with QTest::addColumn and newRow. QTest runs
// it before the slot of the same name, which then runs once per row and reads that row's columns
// with QFETCH.
class PrintValuesTest : public QObject {
    Q_OBJECT

  private slots:
    void record_from_fields_data();
    void record_from_fields();
    void size_text_data();
    void size_text();
    void qc_details();
    void finish_messages_data();
    void finish_messages();
};

// Rows pair raw field text with the record build_print_info is expected to build. The weight must
// be a whole number after trimming: " 180 " gives 180, while "180.5" gives 0 and an empty weight
// text. Sizes parse as doubles, and anything unreadable or not finite counts as 0.0.
void PrintValuesTest::record_from_fields_data() {
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("weight_value");
    QTest::addColumn<QString>("weight_text");
    QTest::addColumn<double>("width_value");
    QTest::addColumn<double>("height_value");
    QTest::addColumn<QString>("size");
    QTest::newRow("whole weight, both sizes") << " 180 "
                                              << "30"
                                              << "40" << 180 << "180" << 30.0 << 40.0 << "30.0cm × 40.0cm";
    // The height is empty, so the size text falls back to the width alone: 12.5 becomes "12.5cm".
    QTest::newRow("decimal weight") << "180.5"
                                    << "12.5"
                                    << "" << 0 << "" << 12.5 << 0.0 << "12.5cm";
    // Only the width is unreadable. A height of 40 without a width still gives "未提供", because the
    // size text needs a width before it shows anything.
    QTest::newRow("letters everywhere") << "abc"
                                        << "宽"
                                        << "40" << 0 << "" << 0.0 << 40.0 << "未提供";
    // "inf" and "nan" would parse as doubles, but they are rejected like letters and become 0.0.
    QTest::newRow("not finite") << ""
                                << "inf"
                                << "nan" << 0 << "" << 0.0 << 0.0 << "未提供";
}

// Only the three numeric fields vary between rows. The padded material is expected trimmed and
// copied into both "material" and "composition", and change_color and quality are expected to pass
// through unchanged.
void PrintValuesTest::record_from_fields() {
    QFETCH(QString, weight);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(int, weight_value);
    QFETCH(QString, weight_text);
    QFETCH(double, width_value);
    QFETCH(double, height_value);
    QFETCH(QString, size);
    FieldValues v;
    v.material = QStringLiteral("  真丝 ");
    v.weight = weight;
    v.width = width;
    v.height = height;
    v.change_color = true;
    v.quality = QStringLiteral("4k");
    const QVariantMap info = build_print_info(v);
    QCOMPARE(info.value("material").toString(), QStringLiteral("真丝"));
    QCOMPARE(info.value("composition").toString(), QStringLiteral("真丝"));
    QCOMPARE(info.value("weight").toInt(), weight_value);
    QCOMPARE(info.value("print_width").toDouble(), width_value);
    QCOMPARE(info.value("print_height").toDouble(), height_value);
    QCOMPARE(info.value("print_size").toString(), size);
    QCOMPARE(info.value("change_color").toBool(), true);
    QCOMPARE(info.value("quality").toString(), QStringLiteral("4k"));
    // The nested map is compared as a whole, so any extra key fails the row. Its "weight" holds
    // the weight as text, empty when the weight was rejected, while the top-level "weight" holds
    // the integer.
    const QVariantMap material = info.value("material_info").toMap();
    QCOMPARE(material, (QVariantMap{{"name", QStringLiteral("真丝")},
                                    {"composition", QStringLiteral("真丝")},
                                    {"weight", weight_text}}));
}

// Widths and heights show with one decimal. 1e20 must come out in full digits, not in exponent
// form. A negative size is shown as given, not treated as missing.
void PrintValuesTest::size_text_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("text");
    QTest::newRow("both") << 30.0 << 40.0 << "30.0cm × 40.0cm";
    QTest::newRow("width alone") << 30.0 << 0.0 << "30.0cm";
    QTest::newRow("height alone") << 0.0 << 40.0 << "未提供";
    QTest::newRow("neither") << 0.0 << 0.0 << "未提供";
    QTest::newRow("shortest form") << 0.1 << 1e20 << "0.1cm × 100000000000000000000.0cm";
    QTest::newRow("negative kept") << -2.5 << 3.0 << "-2.5cm × 3.0cm";
}

void PrintValuesTest::size_text() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, text);
    QCOMPARE(print_replace::size_text(width, height), text);
}

// A default QualityRecord is expected to count as passed. An empty stage shows as "none", and an
// empty reason list shows as "- 无".
void PrintValuesTest::qc_details() {
    QualityRecord qc;
    QCOMPARE(qc_details_text(qc), QStringLiteral("状态：通过\n阶段：none\n\n原因：\n- 无"));
    QCOMPARE(qc_label_text(qc), QStringLiteral("印花质检通过"));
    QCOMPARE(theme::name(qc_label_color(qc)), QStringLiteral("#34C759"));

    qc.passed = false;
    qc.stage.clear();
    // Six reasons are given, but the details text lists only the first five, so "f" is dropped.
    qc.reasons = QStringList{"a", "b", "c", "d", "e", "f"};
    QCOMPARE(qc_details_text(qc),
             QStringLiteral("状态：需复核\n阶段：none\n\n原因：\n- a\n- b\n- c\n- d\n- e"));
    QCOMPARE(qc_label_text(qc), QStringLiteral("印花需复核"));
    QCOMPARE(theme::name(qc_label_color(qc)), QStringLiteral("#FF9500"));
}

// The title depends on the counts first. Any mock count gives "部分成功" whatever the check says. Real
// images with no mocks give success or review, depending on qc.passed. Zero of both gives "提示".
void PrintValuesTest::finish_messages_data() {
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("mock");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("passed") << 2 << 0 << true << QStringList() << "成功"
                            << "成功生成 2 张图片（质检通过）！";
    // Only the first three reasons are joined with "；", so "第四" never appears.
    QTest::newRow("review, first three reasons")
        << 1 << 0 << false << QStringList{"边缘", "比例", "色差", "第四"} << "完成（需复核）"
        << "成功生成 1 张图片，但质检提示：边缘；比例；色差";
    // A failed check with no reasons falls back to a fixed hint instead of an empty list.
    QTest::newRow("review, no reason") << 1 << 0 << false << QStringList() << "完成（需复核）"
                                       << "成功生成 1 张图片，但质检提示：请手动复核印花细节";
    QTest::newRow("partial ignores the check")
        << 2 << 1 << false << QStringList{"边缘"} << "部分成功"
        << "生成 2 张真实图片，1 张为占位图（请检查网络、模型服务状态或管理员配置）。";
    QTest::newRow("nothing") << 0 << 0 << true << QStringList() << "提示"
                             << "生成已完成，但没有拿到可显示的图片文件。";
}

// Only the counts and the check's pass flag and reasons are set; every other field keeps its
// default.
void PrintValuesTest::finish_messages() {
    QFETCH(int, real);
    QFETCH(int, mock);
    QFETCH(bool, passed);
    QFETCH(QStringList, reasons);
    QFETCH(QString, title);
    QFETCH(QString, text);
    GenerationOutcome outcome;
    outcome.real_count = real;
    outcome.mock_count = mock;
    QualityRecord qc;
    qc.passed = passed;
    qc.reasons = reasons;
    const OutcomeMessage message = finish_message(outcome, qc);
    QCOMPARE(message.title, title);
    QCOMPARE(message.text, text);
}

QOVA_TEST_MAIN(PrintValuesTest)
#include "test_print_values.moc"
