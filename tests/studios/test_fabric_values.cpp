/*
 * Tests the fabric replace value helpers without any widgets: normalising size text, building the
 * sent record from FieldValues, and splitting a supplier's size and width into the two size
 * fields. Each helper is a plain function from the fabric_replace namespace, driven by data rows.
 */
#include "test_main.h"
#include "ui/studios/fabric_replace/fabric_replace_values.h"

#include <QTest>

using namespace fabric_replace;

class FabricValuesTest : public QObject {
    Q_OBJECT
  private slots:
    // Only the first number survives. ×, * and spaces end it, and ASCII and full-width commas
    // inside it are dropped rather than read as a decimal point. A unit goes in any letter case,
    // and blank or digit-free text gives an empty string.
    void normalize_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both sides") << " 30 × 40 cm "
                                    << "30";
        QTest::newRow("chinese unit") << "12.5厘米"
                                      << "12.5";
        QTest::newRow("full-width comma dropped") << "1，5"
                                                  << "15";
        QTest::newRow("comma dropped") << "1,5"
                                       << "15";
        QTest::newRow("star") << "20*30"
                              << "20";
        QTest::newRow("upper-case unit") << "45CM"
                                         << "45";
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("no digits") << "abc"
                                   << "";
    }
    void normalize() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(_normalize_size_number(input), expected);
    }

    // An empty part is sent as full, and a height with no width leaves the size empty rather than
    // giving 40cm.
    void record_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("sent_part");
        QTest::newRow("both") << "30"
                              << "40"
                              << "upper"
                              << "30x40cm"
                              << "upper";
        QTest::newRow("width only") << " 30 "
                                    << ""
                                    << ""
                                    << "30cm"
                                    << "full";
        QTest::newRow("height only") << ""
                                     << "40"
                                     << "lower"
                                     << ""
                                     << "lower";
    }
    // Name, composition and weight come back trimmed, while lock_color and quality pass through as
    // set.
    void record() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, part);
        QFETCH(QString, size);
        QFETCH(QString, sent_part);
        FieldValues v;
        v.name = "  精梳棉 ";
        v.composition = " 纯棉";
        v.weight = "200 ";
        v.width = width;
        v.height = height;
        v.replace_part = part;
        v.lock_color = false;
        v.quality = "4k";
        const QVariantMap info = build_fabric_info(v);
        QCOMPARE(info.value("name").toString(), QStringLiteral("精梳棉"));
        QCOMPARE(info.value("composition").toString(), QStringLiteral("纯棉"));
        QCOMPARE(info.value("weight").toString(), QStringLiteral("200"));
        QCOMPARE(info.value("size").toString(), size);
        QCOMPARE(info.value("replace_part").toString(), sent_part);
        QCOMPARE(info.value("lock_color").toBool(), false);
        QCOMPARE(info.value("quality").toString(), QStringLiteral("4k"));
    }

    // A usable size text wins over the width, so 20cm×30cm gives 20 and 30 and leaves 150 unused.
    // An empty size falls back to the width as the first field, and nothing usable gives an empty
    // list, not two blanks.
    void supplier_size_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("size with both") << "20cm×30cm"
                                        << "150" << QStringList{"20", "30"};
        QTest::newRow("width as fallback") << ""
                                           << "150厘米" << QStringList{"150", ""};
        QTest::newRow("nothing usable") << " "
                                        << "cm" << QStringList{};
        // A leading x still yields 30 as the first field, with the second field blank.
        QTest::newRow("leading x") << "x30"
                                   << "" << QStringList{"30", ""};
    }
    void supplier_size() {
        QFETCH(QString, size);
        QFETCH(QString, width);
        QFETCH(QStringList, fields);
        QCOMPARE(supplier_size_fields(size, width), fields);
    }
};

QOVA_TEST_MAIN(FabricValuesTest)
#include "test_fabric_values.moc"
