/*
 * Tests the generation pipeline. A scripted GenerateWorker subclass records each engine call, a
 * Receiver on the GUI thread records what the worker delivers, and run_to_end starts a worker and
 * waits for it to delete itself. Further cases cover GenerationSlot allowing one run at a time,
 * building print arguments, GenerationOutcome and its finish message, and ResultCopies copying
 * results into the user folder and adding them to an ImageHistory with any fitted preview. Cases
 * that need real files work inside a TempRuntime or an EngineHarness.
 */
#include "engine_harness.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/generation_slot.h"
#include "ui/services/image_histories.h"
#include "ui/services/result_copies.h"
#include "ui/studios/generate_worker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// Encodes a solid-colour image as PNG bytes in memory, used both as file contents and as the
// relay's image replies.
QByteArray png_bytes(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Creates the parent folders, writes the bytes, and aborts the run with qFatal if any byte is
// missing, so no later check reads a partial fixture. It returns the path so that calls can be
// used inline.
QString write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("fixture not written");
    return path;
}

// One scripted reply per call: the paths it returns, or a failure text.
struct Step {
    // Both parts default to empty, so a default Step answers with no paths and no failure.
    Step(QStringList p = {}, QString f = {}) : paths(std::move(p)), failure(std::move(f)) {}
    QStringList paths;
    QString failure;
};

// The shared worker with its engine call replaced by a script; records what each call was given.
class ScriptedWorker : public GenerateWorker {
  public:
    // No engine is passed, because call_engine below answers each call from the script. log
    // appends under the mutex because it is called from the worker thread.
    ScriptedWorker(QList<Step> script, const QVariant& info, int count)
        : GenerateWorker(nullptr, QStringLiteral("style.png"), QStringLiteral("fabric.png"), info, count),
          script_(std::move(script)) {
        log = [this](const QString& line) {
            QMutexLocker lock(&mutex);
            lines << line;
        };
    }

    // Guards lines, qualities, indices, hold and running, which the worker thread writes and the
    // test thread reads.
    QMutex mutex;
    QStringList lines;
    QStringList qualities;
    QList<int> indices;
    // When set, each call waits until `release()`.
    bool hold = false;

    void release() {
        QMutexLocker lock(&mutex);
        hold = false;
        wake.wakeAll();
    }
    // Blocks the test until call_engine has started, even if that call is still held.
    void wait_until_running() {
        QMutexLocker lock(&mutex);
        while (!running)
            started.wait(&mutex);
    }

  protected:
    // Marks itself running and wakes wait_until_running before waiting on hold, so the test can
    // tell that a call is in progress while it is still held. Call indices start at 1, so index 1
    // reads the first step; an index past the script gets a default Step from value() and returns
    // no paths. A failure text is thrown, and the cases below expect that text to come back as the
    // delivered failure.
    GenerationResult call_engine(int index, const QVariantMap&, const QString& quality) override {
        QMutexLocker lock(&mutex);
        running = true;
        started.wakeAll();
        // wait releases the mutex while asleep, so release() can take it and clear hold.
        while (hold)
            wake.wait(&mutex);
        indices << index;
        qualities << quality;
        const Step step = script_.value(index - 1);
        if (!step.failure.isEmpty())
            throw std::runtime_error(step.failure.toStdString());
        return GenerationResult::from_paths(step.paths);
    }

  private:
    QList<Step> script_;
    QWaitCondition wake;
    QWaitCondition started;
    bool running = false;
};

// Lives on the GUI thread like a page; records what reached it.
class Receiver : public QObject {
  public:
    // The paths of each result that went through, and the failure texts of those that did not.
    QList<QStringList> finished;
    QList<GenerationResult> results;
    QStringList errors;
    QList<int> progress;

    // Handlers use this object as their context, so they stop when the Receiver is destroyed.
    // progress exists only on GenerateWorker, so other workers get just the result handler.
    void listen(GenerationThread* worker) {
        connect(worker, &GenerationThread::generation_finished, this, [this](const GenerationResult& r) {
            // A failed result adds only its failure text; a successful one adds its paths and the
            // whole result.
            if (r.failed()) {
                errors << *r.failure;
                return;
            }
            finished << r.paths();
            results << r;
        });
        if (auto* shared = qobject_cast<GenerateWorker*>(worker))
            connect(shared, &GenerateWorker::progress, this, [this](int i) { progress << i; });
    }
};

// Runs the worker to its end and its self-deletion.
bool run_to_end(GenerationThread* worker) {
    // The spy is made before start, because the worker deletes itself at the end of its run.
    QSignalSpy destroyed(worker, &QObject::destroyed);
    worker->start();
    if (destroyed.wait(30000))
        return true;
    // Not within the bound: still let the run end before the test's engine and files go.
    worker->wait();
    return false;
}

}  // namespace

class GenerationTest : public QObject {
    Q_OBJECT
  private slots:
    void worker_delivers_all_paths_in_call_order();
    void worker_failure_delivers_nothing_data();
    void worker_failure_delivers_nothing();
    void real_engine_once_per_image_data();
    void real_engine_once_per_image();
    void worker_outlives_its_receiver();
    void page_worker_makes_one_call();
    void slot_runs_one_request_at_a_time();
    void print_arguments_data();
    void print_arguments();
    void outcome_table_data();
    void outcome_table();
    void copies_keep_bytes_and_names();
    void failed_copy_keeps_history_aligned();
    void copies_take_the_fitted_preview();
};

// Three scripted calls give two paths, none, and one. The receiver gets a single list of all three
// paths in call order, progress 1, 2, 3 and no error, and the worker is gone afterwards.
void GenerationTest::worker_delivers_all_paths_in_call_order() {
    auto* worker = new ScriptedWorker({{{"a.png", "b.png"}}, {{}}, {{"c.png"}}},
                                      QVariantMap{{"name", "棉"}, {"quality", "4k"}}, 3);
    Receiver receiver;
    receiver.listen(worker);
    QPointer<ScriptedWorker> guard(worker);
    QVERIFY(run_to_end(worker));
    QVERIFY(guard.isNull());
    QCOMPARE(receiver.errors, QStringList());
    QCOMPARE(receiver.finished, (QList<QStringList>{{"a.png", "b.png", "c.png"}}));
    QCOMPARE(receiver.progress, (QList<int>{1, 2, 3}));
}

void GenerationTest::worker_failure_delivers_nothing_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("failing_call");
    QTest::newRow("third of four") << 4 << 3;
    QTest::newRow("first of one") << 1 << 1;
}

// One call in the script throws. The receiver must get only that failure text and no paths, and
// the worker's record of calls ends at the failing one.
void GenerationTest::worker_failure_delivers_nothing() {
    QFETCH(int, count);
    QFETCH(int, failing_call);
    QList<Step> script;
    for (int i = 1; i <= count; ++i)
        script << (i == failing_call ? Step{{}, QStringLiteral("连接中断")}
                                     : Step{{QStringLiteral("r%1.png").arg(i)}, {}});
    // A plain string is passed as the record, not a map.
    auto* worker = new ScriptedWorker(script, QStringLiteral("not a record"), count);
    Receiver receiver;
    receiver.listen(worker);
    QStringList qualities;
    QList<int> indices;
    // Copies the worker's lists when the result arrives, while the worker still exists; it deletes
    // itself after the run.
    connect(worker, &GenerationThread::generation_finished, &receiver, [&] {
        qualities = worker->qualities;
        indices = worker->indices;
    });
    QVERIFY(run_to_end(worker));
    QVERIFY(receiver.finished.isEmpty());
    QCOMPARE(receiver.errors, QStringList{QStringLiteral("连接中断")});
    // No call after the failing one; a record that is not a record asks for 2k.
    QCOMPARE(indices.size(), failing_call);
    QCOMPARE(qualities.value(0), QStringLiteral("2k"));
    // The whole hold goes back, with the failure as reason.
    QCOMPARE(failure_reason(QStringLiteral("面料替换"), receiver.errors.value(0)),
             QStringLiteral("面料替换失败：连接中断"));
}

void GenerationTest::real_engine_once_per_image_data() {
    QTest::addColumn<bool>("print_mode");
    QTest::newRow("fabric") << false;
    QTest::newRow("print") << true;
}

// Runs the shared worker on the real engine behind the harness relay for two images. In fabric
// mode each 1100×2100 reply is fitted to 1080×2048 before delivery; in print mode the 40×30 reply
// stays as returned. Each delivered path must be a real model image with a preview at its fitted
// size.
void GenerationTest::real_engine_once_per_image() {
    QFETCH(bool, print_mode);
    EngineHarness h;
    // In fabric mode larger than the target, so every result is fitted; one colour per request.
    auto served = std::make_shared<std::atomic<int>>(0);
    const QList<QColor> colours{QColor(200, 30, 30), QColor(30, 30, 200)};
    const QSize returned = print_mode ? QSize(40, 30) : QSize(1100, 2100);
    h.relay.fallback([served, colours, returned](const LoopbackPeer::Request&) {
        // Picks the colour by request count: the first request gets red and every later one gets
        // blue, so any extra requests from a print check's retry all get blue.
        const QColor c = colours.value(std::min(int(colours.size()) - 1, (*served)++));
        return relay_replies::candidates({{relay_replies::image(png_bytes(returned, c))}});
    });
    QImage picture(64, 96, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QString style = h.runtime.path("style.png");
    const QString fabric = h.runtime.path("fabric.png");
    QVERIFY(picture.save(style) && picture.save(fabric));
    // The harness owns the engine; the worker only shares it.
    std::shared_ptr<AIModel> engine(h.model.get(), [](AIModel*) {});
    auto* worker = new GenerateWorker(
        engine, style, fabric, QVariantMap{{"name", "棉"}, {"print_size", "20x30cm"}, {"quality", "2k"}}, 2);
    worker->print_replace_mode = print_mode;
    QStringList lines;
    worker->log = [&lines](const QString& line) { lines << line; };
    Receiver receiver;
    receiver.listen(worker);
    // Read on the worker's thread as the list goes out: nothing may still be fitting then.
    QList<QSize> sizes_at_delivery;
    // DirectConnection runs this on the worker's thread at the moment of emission, so the sizes
    // are read from the files as they are when the list goes out.
    QObject::connect(
        worker, &GenerationThread::generation_finished, worker,
        [&sizes_at_delivery](const GenerationResult& delivered) {
            for (const QString& path : delivered.paths())
                sizes_at_delivery << QImageReader(path).size();
        },
        Qt::DirectConnection);
    QVERIFY(run_to_end(worker));
    QCOMPARE(receiver.errors, QStringList());
    QCOMPARE(receiver.finished.size(), 1);
    const QStringList paths = receiver.finished.value(0);
    QCOMPARE(paths.size(), 2);
    const QSize fitted_size = print_mode ? returned : QSize(1080, 2048);
    QCOMPARE(sizes_at_delivery, (QList<QSize>{fitted_size, fitted_size}));
    const GenerationResult& result = receiver.results.value(0);
    // Real images, each with the preview its fit made at the side the run asked for.
    QCOMPARE(result.previews.size(), 2);
    for (int i = 0; i < paths.size(); ++i) {
        QVERIFY2(is_model_image(paths[i]), qPrintable(paths[i]));
        QVERIFY(!result.images[i].placeholder);
        QCOMPARE(result.previews.value(paths[i]).full_size, fitted_size);
        // Fitted by the time the list comes, each in the place of its call (a print call may ask twice,
        // its check retrying).
        const QImage fitted(paths[i]);
        QCOMPARE(fitted.size(), fitted_size);
        if (!print_mode)
            QCOMPARE(QColor(fitted.pixel(540, 1024)), colours[i]);
    }
    QCOMPARE(lines.value(0), QStringLiteral("调试: 正在生成第 1/2 张图片..."));
    QCOMPARE(lines.last(), QStringLiteral("调试: 总共生成 2 张图片"));
}

// A held run outlives the slot and the receiver destroyed in the inner scope. Once released, the
// run ends and the worker deletes itself, and the handler connected without a context object sees
// no delivery.
void GenerationTest::worker_outlives_its_receiver() {
    auto* worker = new ScriptedWorker({{{"a.png"}}}, QVariantMap(), 1);
    worker->hold = true;
    QPointer<ScriptedWorker> guard(worker);
    QSignalSpy destroyed(worker, &QObject::destroyed);
    auto delivered = std::make_shared<std::atomic<int>>(0);
    {
        GenerationSlot slot;
        auto receiver = std::make_unique<Receiver>();
        receiver->listen(worker);
        // A handler without a context object, as a careless page might connect it.
        connect(worker, &GenerationThread::generation_finished, [delivered] { ++*delivered; });
        QVERIFY(slot.start(worker));
        // Waits for the call to start, so the slot and receiver go away during the run rather than
        // before it.
        worker->wait_until_running();
        receiver.reset();
    }  // the window goes away while the run goes on
    QVERIFY(!guard.isNull());
    worker->release();
    QVERIFY(destroyed.wait(10000));
    QCOMPARE(delivered->load(), 0);
}

// PageWorker runs its function once per run against the shared engine. A thrown EngineError
// arrives as the failure text, and in a successful result the mock_ path is marked as a
// placeholder.
void GenerationTest::page_worker_makes_one_call() {
    auto engine = std::make_shared<AIModel>();
    int calls = 0;
    for (const bool fail : {false, true}) {
        auto* worker = new PageWorker(engine, [&calls, fail](AIModel&) {
            ++calls;
            if (fail)
                throw EngineError(QStringLiteral("图片无法读取"));
            return GenerationResult::from_paths({QStringLiteral("a.png"), QStringLiteral("mock_b.png")});
        });
        // log is set to a no-op, as this case records no lines.
        worker->log = [](const QString&) {};
        Receiver receiver;
        receiver.listen(worker);
        QVERIFY(run_to_end(worker));
        QCOMPARE(receiver.errors, fail ? QStringList{QStringLiteral("图片无法读取")} : QStringList());
        QCOMPARE(receiver.finished.size(), fail ? 0 : 1);
        if (!fail) {
            QCOMPARE(receiver.finished.value(0), (QStringList{"a.png", "mock_b.png"}));
            QCOMPARE(receiver.results.value(0).images.value(1).placeholder, true);
        }
    }
    QCOMPARE(calls, 2);
}

// While the first worker is held, the slot refuses a second worker and deletes it at once.
// release() empties the slot even while the first thread still runs, and a worker that has deleted
// itself leaves the slot free.
void GenerationTest::slot_runs_one_request_at_a_time() {
    GenerationSlot slot;
    auto* first = new ScriptedWorker({{{"a.png"}}}, QVariantMap(), 1);
    first->hold = true;
    QSignalSpy first_gone(first, &QObject::destroyed);
    QVERIFY(slot.start(first));
    QVERIFY(slot.busy());

    auto* second = new ScriptedWorker({{{"b.png"}}}, QVariantMap(), 1);
    QSignalSpy second_gone(second, &QObject::destroyed);
    QVERIFY(!slot.start(second));
    // The count is already 1 when start returns, so the refused worker was deleted synchronously.
    QCOMPARE(second_gone.count(), 1);  // refused and never started
    QCOMPARE(slot.current_worker(), static_cast<GenerationThread*>(first));
    QCOMPARE(GenerationSlot::kBusyText, QStringLiteral("正在生成中，请稍候..."));

    // Emptied when the result arrives, while the thread object stays until its run has returned.
    slot.release();
    QVERIFY(!slot.busy());
    first->wait_until_running();
    QVERIFY(first->isRunning());
    first->release();
    QVERIFY(first_gone.wait(10000));

    auto* third = new ScriptedWorker({{{"c.png"}}}, QVariantMap(), 1);
    QSignalSpy third_gone(third, &QObject::destroyed);
    QVERIFY(slot.start(third));
    QVERIFY(third_gone.wait(10000));
    QVERIFY(!slot.busy());  // a deleted worker leaves the slot empty
}

// A print_size text is trimmed, and a material_info map is used as it stands. Otherwise the size
// is built from print_width and print_height in cm; a width alone gives just that number in cm,
// and a height alone gives the fixed not-given text. The material record is then made from
// material, composition and weight.
void GenerationTest::print_arguments_data() {
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QVariantMap>("material");
    const QVariantMap fields{{"material", "真丝"}, {"composition", "100%桑蚕丝"}, {"weight", 19}};
    // material becomes name and weight becomes a string, so the number 19 turns into the text 19.
    const QVariantMap from_fields{{"name", "真丝"}, {"composition", "100%桑蚕丝"}, {"weight", "19"}};
    QVariantMap given = fields;
    given["print_size"] = "  20x30cm ";
    given["material_info"] = QVariantMap{{"name", "棉"}};
    QTest::newRow("size text and material record") << given << "20x30cm" << QVariantMap{{"name", "棉"}};
    QVariantMap both = fields;
    both["print_width"] = 20;
    both["print_height"] = 30.5;
    QTest::newRow("width and height") << both << "20cm × 30.5cm" << from_fields;
    QVariantMap width = fields;
    width["print_width"] = 20;
    QTest::newRow("width only") << width << "20cm" << from_fields;
    QVariantMap height = fields;
    height["print_height"] = 30;
    QTest::newRow("height only") << height << "未提供" << from_fields;
}

void GenerationTest::print_arguments() {
    QFETCH(QVariantMap, info);
    QFETCH(QString, size);
    QFETCH(QVariantMap, material);
    const auto args = GenerateWorker::print_arguments(info);
    QCOMPARE(args.print_size, size);
    QCOMPARE(args.material_info, material);
}

// Files named mock_ in any letter case count as placeholders. hidden decides whether placeholders
// are copied: with hidden set, one of the two files is copied, and without it both are. Missing
// and unreadable files count as neither, and the outcome settles only with at least one real
// image.
void GenerationTest::outcome_table_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("mock");
    QTest::addColumn<int>("copied");
    QTest::addColumn<bool>("settle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("only real") << QStringList{"r1.png", "r2.png"} << true << 2 << 0 << 2 << true << "成功"
                               << "成功生成 2 张图片！";
    QTest::newRow("real and placeholder, hidden")
        << QStringList{"r1.png", "mock_1.png"} << true << 1 << 1 << 1 << true << "部分成功"
        << "生成 1 张真实图片，1 张为占位图（请检查网络、模型服务状态或管理员配置）。";
    QTest::newRow("real and placeholder, shown")
        << QStringList{"mock_1.png", "r1.png"} << false << 1 << 1 << 2 << true << "部分成功"
        << "生成 1 张真实图片，1 张为占位图（请检查网络、模型服务状态或管理员配置）。";
    // With only placeholders, the row leaves the text empty, so the case checks only that the
    // message holds the placeholder count.
    QTest::newRow("only placeholders")
        << QStringList{"mock_1.png", "MOCK_2.png"} << true << 0 << 2 << 0 << false << "AI 未返回真实图片"
        << "";
    QTest::newRow("empty list") << QStringList{} << true << 0 << 0 << 0 << false << "提示"
                                << "生成已完成，但没有拿到可显示的图片文件。";
    QTest::newRow("missing and unreadable")
        << QStringList{"gone.png", "broken.png", "mock_broken.png"} << false << 0 << 0 << 0 << false << "提示"
        << "生成已完成，但没有拿到可显示的图片文件。";
}

void GenerationTest::outcome_table() {
    QFETCH(QStringList, names);
    QFETCH(bool, hidden);
    QFETCH(int, real);
    QFETCH(int, mock);
    QFETCH(int, copied);
    QFETCH(bool, settle);
    QFETCH(QString, title);
    QFETCH(QString, text);
    TempRuntime runtime;
    QStringList paths;
    // Names containing broken get non-image bytes, names starting with gone get no file, and every
    // other name gets an 8×6 PNG.
    for (const QString& name : names) {
        const QString path = runtime.path("generated_images/" + name);
        if (name.contains("broken"))
            write_file(path, "not a picture");
        else if (!name.startsWith("gone"))
            write_file(path, png_bytes({8, 6}, Qt::red));
        paths << path;
    }
    const auto outcome = GenerationOutcome::evaluate(paths, hidden);
    QCOMPARE(outcome.real_count, real);
    QCOMPARE(outcome.mock_count, mock);
    QCOMPARE(outcome.to_copy.size(), copied);
    QCOMPARE(outcome.settle(), settle);
    const auto message = replace_page_texts::finish_message(outcome);
    QCOMPARE(message.title, title);
    if (text.isEmpty())
        QVERIFY(message.text.contains(QString::number(mock)));
    else
        QCOMPARE(message.text, text);
    // The message is information-level exactly when there is at least one real image and no
    // placeholders.
    QCOMPARE(message.level == OutcomeMessage::Level::information, real > 0 && mock == 0);
    if (!settle)
        QCOMPARE(no_real_image_reason(QStringLiteral("面料替换")), QStringLiteral("面料替换未生成真实图片"));
}

// Each copy is named timestamp_uuid with the source's extension and keeps the source's bytes,
// leaving the engine's file in place. With a prefix, the name ends in .png and the JPEG is
// re-encoded as a 10×10 PNG.
void GenerationTest::copies_keep_bytes_and_names() {
    TempRuntime runtime;
    const QByteArray png = png_bytes({12, 9}, Qt::blue);
    const QString engine_png = write_file(runtime.path("generated_images/abc.png"), png);
    QImage jpeg_image(10, 10, QImage::Format_RGB32);
    jpeg_image.fill(Qt::green);
    const QString engine_jpg = runtime.path("generated_images/abc.jpg");
    QVERIFY(jpeg_image.save(engine_jpg, "JPEG"));

    const QString folder = runtime.path("user_data/7/generated_images");
    const QDateTime fixed(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Matches a lowercase version-4 UUID: the 4 and the 8, 9, a or b sit where the version and
    // variant digits go.
    const QString uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

    ResultCopies plain(folder);
    // The clock is replaced so that the timestamp part of the name is fixed.
    plain.now = [fixed] { return fixed; };
    const QString copy = plain.save_copy(engine_png);
    QVERIFY(QRegularExpression("^20260304_050607_" + uuid + "\\.png$")
                .match(QFileInfo(copy).fileName())
                .hasMatch());
    QCOMPARE(read_all(copy), png);
    QVERIFY(QFile::exists(engine_png));  // the engine's file stays
    const QString jpg_copy = plain.save_copy(engine_jpg);
    QVERIFY(jpg_copy.endsWith(".jpg"));
    QCOMPARE(read_all(jpg_copy), read_all(engine_jpg));

    ResultCopies prefixed(folder, "virtual_tryon_");
    prefixed.now = [fixed] { return fixed; };
    const QString tryon = prefixed.save_copy(engine_jpg);
    QVERIFY(QRegularExpression("^virtual_tryon_20260304_050607_" + uuid + "\\.png$")
                .match(QFileInfo(tryon).fileName())
                .hasMatch());
    QImageReader reader(tryon);
    QCOMPARE(reader.format(), QByteArray("png"));  // the name says PNG, so the picture is one
    QCOMPARE(reader.size(), QSize(10, 10));
}

// A file removed between evaluate and the copy makes add_to_history return 2 of 3 and log one save
// failure. The history still keeps images and paths parallel, puts the last result first, and
// leaves the older entry at the end.
void GenerationTest::failed_copy_keeps_history_aligned() {
    TempRuntime runtime;
    const QString first = write_file(runtime.path("generated_images/one.png"), png_bytes({4, 4}, Qt::red));
    const QString second = write_file(runtime.path("generated_images/two.png"), png_bytes({5, 5}, Qt::red));
    const QString third = write_file(runtime.path("generated_images/three.png"), png_bytes({6, 6}, Qt::red));
    const auto outcome = GenerationOutcome::evaluate({first, second, third}, true);
    QCOMPARE(outcome.to_copy.size(), 3);
    QVERIFY(QFile::remove(second));  // gone between the check and the copy

    ImageHistory history;
    history.insert(
        0, write_file(runtime.path("user_data/1/generated_images/old.png"), png_bytes({3, 3}, Qt::red)));
    ResultCopies copies(runtime.path("user_data/1/generated_images"));
    QStringList lines;
    copies.log = [&](const QString& line) { lines << line; };
    QCOMPARE(copies.add_to_history(outcome, history), 2);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.value(0).startsWith("保存生成图片失败: "));
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.images().size(), history.paths().size());
    for (int i = 0; i < history.size(); ++i)
        QCOMPARE(history.images().at(i).path(), history.paths().at(i));
    // The last one returned ends first; the older entry stays last.
    QCOMPARE(history.images().at(0).size(), QSize(6, 6));
    QCOMPARE(history.images().at(1).size(), QSize(4, 4));
    QVERIFY(history.paths().at(2).endsWith("old.png"));
}

// The engine hands the preview of a result it fitted to the copy through fitted_preview, so the
// copy's preview is ready at once and is written to the cache. A file the engine did not fit gets
// neither.
void GenerationTest::copies_take_the_fitted_preview() {
    EngineHarness h;
    h.relay.fallback([](const LoopbackPeer::Request&) {
        return relay_replies::candidates(
            {{relay_replies::image(png_bytes({1100, 2100}, QColor(200, 30, 30)))}});
    });
    const QString fitted =
        h.model->_call_flash({AIModel::text_part(QStringLiteral("图"))}, 1).paths().value(0);
    const QString other =
        write_file(h.runtime.path("generated_images/other.png"), png_bytes({900, 1600}, Qt::blue));
    // evaluate gets fitted, then other, and as in the case above the last one ends first: other at
    // index 0 and the fitted copy at index 1.
    const auto outcome = GenerationOutcome::evaluate({fitted, other}, true);

    auto cache = std::make_shared<PreviewCache>(h.runtime.path("user_data/7/.preview_cache"));
    ImageHistory history(cache);
    ResultCopies copies(h.runtime.path("user_data/7/generated_images"));
    copies.fitted_preview = [&h](const QString& file) { return h.model->take_result_preview(file); };
    QCOMPARE(copies.add_to_history(outcome, history), 2);

    // The fitted result's copy shows at once and is kept for the next sign-in; nothing was decoded.
    const HistoryImage fresh = history.images().at(1);
    QVERIFY(fresh.preview_ready());
    QCOMPARE(fresh.size(), QSize(1080, 2048));
    // The preview is the fitted size scaled to fit inside 320×320 with its aspect ratio kept, so
    // its height is 320.
    QCOMPARE(fresh.preview().size(), QSize(1080, 2048).scaled(320, 320, Qt::KeepAspectRatio));
    // The point (80, 160) lies inside that preview and must show the reply's red.
    QCOMPARE(QColor(fresh.preview().pixel(80, 160)), QColor(200, 30, 30));
    // The cache file for the copy's path holds a preview of that same size.
    const QImage kept(cache->entry_path(fresh.path()));
    QCOMPARE(kept.size(), fresh.preview().size());
    QVERIFY(!h.model->take_result_preview(fitted));  // handed over
    // A file the engine did not fit is decoded when first shown, as before.
    QVERIFY(!history.images().at(0).preview_ready());
    QVERIFY(!QFile::exists(cache->entry_path(history.paths().at(0))));
}

QOVA_TEST_MAIN(GenerationTest)
#include "test_generation.moc"
