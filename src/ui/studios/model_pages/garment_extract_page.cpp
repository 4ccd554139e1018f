/*
 * Builds the garment-extraction page. The left column holds the style-picture upload area, a strip
 * of recent generated pictures, a garment-type row, the quality choice and the extract button; the
 * right side lists generated pictures named with kPrefix. extract() checks that a picture with a
 * path is loaded, then gives Generations an order with no scene whose worker calls engine_call on
 * a copy of the arguments, and a finished run refreshes both the list and the strip. Clicking a
 * strip tile loads that picture back into the upload area.
 */
#include "ui/studios/model_pages/garment_extract_page.h"
#include "ui/common/accessible.h"

#include "ai/ai_model.h"
#include "ui/common/dialogs.h"
#include "ui/services/billing.h"
#include "ui/services/generations.h"
#include "ui/services/library.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/model_page_parts.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/model_pages/icon_result_list.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The property key under which each type button keeps its key ("top", "bottom" and so on);
// selected_type reads it back.
const char kTypeKey[] = "type_key";
// A fixed tile size, unlike the custom-model strip, which scales its tiles with _ui_s.
const QSize kGarmentTileSize(82, 82);
}  // namespace

const QString GarmentExtractPage::kPrefix = QStringLiteral("garment_");
const QSize GarmentExtractPage::kIconSize(220, 220);

GarmentExtractPage::GarmentExtractPage(Session& session, Library& library, Billing& billing,
                                       const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("garment_extract_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes) {
    // Asks the engine for one front view of the chosen garment type from the uploaded picture.
    engine_call = [](AIModel& engine, const Arguments& a) {
        return engine.extract_garment_front(a.image_path, a.garment_type, 1, a.quality);
    };
    add_left_panel(build_left_panel());
    // This runs after the left panel is built, because add_generation_foot fills quality_group
    // through its out-pointer.
    page_controls::name_groups({{type_group, "type_group"}, {quality_group, "quality_group"}});
    add_right_panel(build_right_panel());

    _refresh_garment_results();
    _refresh_garment_history();
}

QWidget* GarmentExtractPage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel = page_controls::make_left_panel(session_, sizes_, this, QStringLiteral("款式图提取服装"),
                                                   520, 16, &column);
    QWidget* content = column->parentWidget();

    QLabel* upload_area_title = page_controls::make_section_label(QStringLiteral("款式图*"), content,
                                                                  size_roles::SizeRole::field_title);
    column->addWidget(upload_area_title);
    upload_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), content,
                                         library_.folders.style_images_dir);
    upload_area->setObjectName(QStringLiteral("garment_upload_area"));
    accessible::label_field(upload_area_title, upload_area);
    upload_area->setFixedHeight(360);
    column->addWidget(upload_area);

    column->addWidget(page_controls::make_section_label(QStringLiteral("历史提取结果"), content,
                                                        size_roles::SizeRole::history_title));
    history_strip = new HistoryStrip(108, content);
    history_strip->setObjectName(QStringLiteral("garment_history_strip"));
    column->addWidget(history_strip);

    column->addWidget(page_controls::make_section_label(QStringLiteral("提取服装类型"), content));
    const QList<QPair<QString, QString>> types = {{QStringLiteral("上装"), QStringLiteral("top")},
                                                  {QStringLiteral("下装"), QStringLiteral("bottom")},
                                                  {QStringLiteral("连身服"), QStringLiteral("dress")},
                                                  {QStringLiteral("上下套装"), QStringLiteral("set")},
                                                  {QStringLiteral("鞋子"), QStringLiteral("shoes")},
                                                  {QStringLiteral("帽子"), QStringLiteral("hat")},
                                                  {QStringLiteral("手提包"), QStringLiteral("bag")}};
    // The seven garment types; the chosen key is passed to the engine unchanged.
    page_controls::OptionRow row = page_controls::make_option_row(this, types, kTypeKey, 40);
    type_group = row.group;
    // The row's buttons are laid out with option_grid, with 4 passed as its count.
    column->addLayout(model_pages::option_grid(row, 4));

    status_label =
        model_pages::make_status_line(QStringLiteral("就绪：上传款式图后点击“一键提取服装”。"), content);
    status_label->setObjectName(QStringLiteral("garment_status_label"));
    page_controls::FootOptions foot_options;
    foot_options.above_button = status_label;
    foot_options.button_height = 50;
    extract_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("一键提取服装"), QStringLiteral("garment_extract_btn"),
        [this] { extract(); }, &quality_group, nullptr, {}, foot_options);
    return panel;
}

QWidget* GarmentExtractPage::build_right_panel() {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = model_pages::make_right_panel(this, QStringLiteral("提取结果（白底正面）"), &layout);
    result_list = model_pages::make_icon_list(panel, kIconSize, QSize(250, 290));
    result_list->setObjectName(QStringLiteral("garment_result_list"));
    layout->addWidget(result_list, 1);
    // No context menu on this list.
    model_pages::wire_icon_list(result_list, this, {});
    return panel;
}

QString GarmentExtractPage::selected_type() const {
    return page_controls::checked_key(type_group, kTypeKey);
}

void GarmentExtractPage::_refresh_garment_results() {
    model_pages::clear_icon_list(result_list);
    const ImageHistory& history = library_.histories.generated_history;
    // Picks the history indices carrying "garment_", with kListLimit passed as the limit.
    for (int i : model_pages::entries_with_prefix(history, kPrefix, -1, kListLimit)) {
        const QString path = history.paths().at(i);
        model_pages::add_icon_item(result_list, history.images().at(i), path,
                                   QStringLiteral("[提取服装] ") + QFileInfo(path).fileName(), kIconSize);
    }
}

void GarmentExtractPage::_refresh_garment_history() {
    const ImageHistory& history = library_.histories.generated_history;
    QList<int> entries;
    // Unlike the list, the strip ignores the prefix: it takes the first non-null generated
    // pictures, up to 24. With 30 entries where 2 and 5 are null, it takes indices 0, 1, 3, 4 and
    // 6 to 25.
    for (int i = 0; i < history.size() && entries.size() < kStripLimit; ++i) {
        if (!history.images().at(i).isNull())
            entries.append(i);
    }
    model_pages::fill_strip(library_, this, history_strip, history, entries, kGarmentTileSize,
                            [this](HistoryTile* tile, QMouseEvent*) {
                                // Any button: into the area, without a copy and without the signal.
                                upload_area->show_image(QPixmap::fromImage(tile->image.full()),
                                                        tile->image_path, true, true);
                            });
}

void GarmentExtractPage::extract() {
    Generations& generations = billing_.generations;
    // When begin refuses, the run stops here without a warning from this page.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    // No picture and a picture without a path get different warnings; the pixmap is checked first.
    if (upload_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传款式图"));
    if (upload_area->current_image_path.isEmpty())
        return warn(QStringLiteral("请重新上传图片"));

    Arguments args;
    args.image_path = upload_area->current_image_path;
    args.garment_type = selected_type();
    args.quality = designer::_selected_quality(quality_group);

    // No scene: free, with no balance check and no hold.
    GenerationOrder order = model_pages::own_copies_order(library_, kPrefix);
    // Quality still goes on the order even though no scene is set.
    order.quality = args.quality;
    RunView view = model_pages::own_copies_view(
        result_list, QStringLiteral("正在提取服装..."),
        [this] {
            _refresh_garment_results();
            _refresh_garment_history();
        },
        QStringLiteral("提取失败："));
    view.finish_message = [](const GenerationOutcome& o) {
        // Mock pictures count as extracted here, unlike the custom-model page's status. For
        // example, real 0 and mock 2 reports "已成功提取 2 张".
        const int added = o.real_count + o.mock_count;
        if (added > 0)
            return OutcomeMessage{OutcomeMessage::Level::information, QStringLiteral("完成"),
                                  QStringLiteral("已成功提取 %1 张白底正面图。").arg(added)};
        return OutcomeMessage{OutcomeMessage::Level::warning, QStringLiteral("提示"),
                              QStringLiteral("未返回有效图片，请重试。")};
    };
    view.after_finish = [this](const GenerationOutcome& o) {
        // The status follows the same rule as the message: any picture, real or mock, counts as
        // done.
        status_label->setText(o.real_count + o.mock_count > 0
                                  ? QStringLiteral("提取完成：已输出白底正面图，可直接用于选款。")
                                  : QStringLiteral("提取失败：未返回有效图片。"));
    };
    view.after_error = [this](const QString&) {
        status_label->setText(QStringLiteral("提取失败，请重试。"));
    };

    // engine_call is copied now, so a later replacement does not change a run already ordered.
    const EngineCall call = engine_call;
    order.engine_call = [this, call, args]() -> GenerationThread* {
        return new PageWorker(session_.ai_model,
                              [call, args](AIModel& engine) { return call(engine, args); });
    };
    // The waiting status appears only when follow reports the run as started.
    if (page_runs::follow(this, generations.start(this, std::move(order)), std::move(view)))
        status_label->setText(QStringLiteral("正在提取中，请稍候..."));
}

// Navigation re-reads the history on every visit, so pictures made on other pages show in the
// strip.
void GarmentExtractPage::shown() {
    _refresh_garment_results();
    _refresh_garment_history();
}
