/*
 * Builds and runs the try-on page. The left panel holds the garment mode, main and second garment
 * pictures, a strip of past style pictures, an optional description, and the style and pose
 * templates; the right panel lists earlier try-on results. The inputs are read only in generate(),
 * which checks them, packs them into Arguments and starts a billed generation. Its engine call
 * reads the default model again when it runs. Finished runs refresh the result list and the style
 * strip, and so does showing the page. The default model path is written into the session on every
 * result refresh and whenever the session offers one for this page's slot.
 */
#include "ui/studios/model_pages/virtual_tryon_page.h"
#include "ui/common/accessible.h"

#include "ai/ai_model.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/entry_view.h"
#include "ui/services/generations.h"
#include "ui/services/hover_preview.h"
#include "ui/services/library.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/model_page_parts.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/model_pages/icon_result_list.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using page_controls::kModeKey;
// Property keys under which the style and pose rows are built and under which checked_key reads
// the checked template back.
const char kStyleKey[] = "style_key";
const char kPoseKey[] = "pose_key";
// Size of each tile in the history style strip.
const QSize kTryonTileSize(80, 80);

using Choices = QList<QPair<QString, QString>>;

// Each row pairs a display label with the key that generate() sends as garment_mode. A
// function-local static is built once, on first call.
const Choices& modes() {
    static const Choices rows = {{QStringLiteral("全身单品(连衣裙/连体)"), QStringLiteral("full")},
                                 {QStringLiteral("上装+下装"), QStringLiteral("split")},
                                 {QStringLiteral("仅上装(自动补下装)"), QStringLiteral("top_only")},
                                 {QStringLiteral("仅下装(自动补上装)"), QStringLiteral("bottom_only")}};
    return rows;
}

const Choices& style_templates() {
    static const Choices rows = {{QStringLiteral("自动推荐"), QStringLiteral("auto")},
                                 {QStringLiteral("通用商业"), QStringLiteral("commercial")},
                                 {QStringLiteral("街拍氛围"), QStringLiteral("street")},
                                 {QStringLiteral("白底棚拍"), QStringLiteral("studio_white")},
                                 {QStringLiteral("轻奢室内"), QStringLiteral("indoor_luxe")},
                                 {QStringLiteral("新中式"), QStringLiteral("new_chinese")}};
    return rows;
}

const Choices& pose_templates() {
    static const Choices rows = {{QStringLiteral("自动"), QStringLiteral("auto")},
                                 {QStringLiteral("通勤走动"), QStringLiteral("walk")},
                                 {QStringLiteral("回眸半步"), QStringLiteral("lookback")},
                                 {QStringLiteral("轻倚站姿"), QStringLiteral("lean")},
                                 {QStringLiteral("抓拍微动态"), QStringLiteral("street")}};
    return rows;
}

// Linear search by key: the first row with that key gives its label. An unknown or empty key gives
// the fallback.
QString text_of(const Choices& rows, const QString& key, const QString& fallback) {
    for (const auto& [label, k] : rows) {
        if (k == key)
            return label;
    }
    return fallback;
}

}  // namespace

const QString VirtualTryonPage::kPrefix = QStringLiteral("virtual_tryon_");
const QString VirtualTryonPage::kScene = QStringLiteral("模特试穿");
const QSize VirtualTryonPage::kIconSize(220, 300);

// Any mode other than the three named ones, including an empty key, gets the full-garment hint.
QString VirtualTryonPage::hint_for_mode(const QString& mode) {
    if (mode == QLatin1String("top_only"))
        return QStringLiteral("点击或拖拽上传上装图（系统自动补下装）");
    if (mode == QLatin1String("bottom_only"))
        return QStringLiteral("点击或拖拽上传下装图（系统自动补上装）");
    if (mode == QLatin1String("split"))
        return QStringLiteral("点击或拖拽上传上装图（再上传下装图）");
    return QStringLiteral("点击或拖拽上传全身单品（连衣裙/连体）");
}

// The fallback equals the label of the "auto" row, so an unknown key reads the same as auto.
QString VirtualTryonPage::style_text(const QString& key) {
    return text_of(style_templates(), key, QStringLiteral("自动推荐"));
}

QString VirtualTryonPage::pose_text(const QString& key) {
    return text_of(pose_templates(), key, QStringLiteral("自动"));
}

VirtualTryonPage::VirtualTryonPage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("virtual_tryon_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes) {
    // The default call passes every field straight to AIModel::virtual_tryon. generate() copies
    // engine_call when it builds an order, so a replacement must be set before generate runs.
    engine_call = [](AIModel& engine, const Arguments& a) {
        return engine.virtual_tryon(a.garment_path, a.model_image, a.user_prompt, a.quality, a.pose_template,
                                    a.style_template, a.num_images, a.garment_mode, a.second_garment_image);
    };
    add_left_panel(build_left_panel());
    // Must follow build_left_panel, because add_generation_foot creates the count and quality
    // groups only there.
    page_controls::name_groups({{mode_group, "mode_group"},
                                {style_group, "style_group"},
                                {pose_group, "pose_group"},
                                {count_group, "count_group"},
                                {quality_group, "quality_group"}});
    add_right_panel(build_right_panel());
    // Run once so the second area's visibility and the main hint match the mode that starts out
    // checked.
    on_mode_changed();

    // A default model set on the custom model page shows here at once.
    connect(&session_, &Session::offer_input, this,
            [this](Feature feature, const QString& slot, const QString& path) {
                // Only offers for the try-on feature and the default model slot are taken; all
                // others are ignored here.
                if (feature == Feature::virtual_tryon && slot == model_pages::kDefaultModelSlot)
                    show_default_model(path);
            });

    // First fill, so the page shows results before it is ever navigated to.
    _refresh_virtual_tryon_results();
    _refresh_virtual_tryon_style_history();
}

QWidget* VirtualTryonPage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel =
        page_controls::make_left_panel(session_, sizes_, this, QStringLiteral("模特试穿"), 540, 16, &column);
    // Widgets are parented to the content widget that holds the column, not to the panel frame.
    QWidget* content = column->parentWidget();

    column->addWidget(model_pages::make_tip(
        QStringLiteral("上传款式图后，可选输入搭配/姿势/背景描述；不输入则系统按服装风格自动生成。"),
        content));
    default_model_label = new QLabel(content);
    default_model_label->setObjectName(QStringLiteral("virtual_tryon_default_label"));
    default_model_label->setWordWrap(true);
    theme::set_role(default_model_label, QStringLiteral("default_model"));
    column->addWidget(default_model_label);

    column->addWidget(page_controls::make_section_label(QStringLiteral("服装上传模式"), content));
    // The returned row carries the button group; option_grid lays its buttons out in 2 columns.
    page_controls::OptionRow mode_row = page_controls::make_option_row(this, modes(), kModeKey, 38);
    mode_group = mode_row.group;
    column->addLayout(model_pages::option_grid(mode_row, 2));
    connect(mode_group, &QButtonGroup::idClicked, this, [this] { on_mode_changed(); });

    QLabel* main_area_title = page_controls::make_section_label(QStringLiteral("主服装图*"), content,
                                                                size_roles::SizeRole::field_title);
    column->addWidget(main_area_title);
    // Starts with the full-mode hint; on_mode_changed replaces it at the end of construction. The
    // area is given the library's style images folder.
    main_area = new DragDropUploadArea(hint_for_mode(QStringLiteral("full")), content,
                                       library_.folders.style_images_dir);
    main_area->setObjectName(QStringLiteral("virtual_tryon_style_area"));
    accessible::label_field(main_area_title, main_area);
    main_area->setFixedHeight(286);
    column->addWidget(main_area);

    second_label =
        page_controls::make_section_label(QStringLiteral("次服装图（上装+下装模式必传）"), content);
    second_label->setObjectName(QStringLiteral("virtual_tryon_second_label"));
    column->addWidget(second_label);
    second_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传次服装图"), content,
                                         library_.folders.style_images_dir);
    second_area->setObjectName(QStringLiteral("virtual_tryon_second_area"));
    accessible::label_field(second_label, second_area);
    second_area->setFixedHeight(180);
    column->addWidget(second_area);

    column->addWidget(page_controls::make_section_label(QStringLiteral("历史款式图"), content,
                                                        size_roles::SizeRole::history_title));
    style_strip = new TileStrip(EntryLook::history_tile(kTryonTileSize), 106, content);
    style_strip->setObjectName(QStringLiteral("virtual_tryon_style_strip"));
    column->addWidget(style_strip);
    // A left press puts the tile's picture into the main area, without a copy and without the signal.
    connect(style_strip, &EntryView::entry_pressed, this,
            [this](int entry, Qt::MouseButton button, const QPoint&) {
                // Only a left press on an index inside the strip's entries acts. Other buttons and
                // out-of-range indexes are ignored.
                if (button != Qt::LeftButton || entry < 0 || entry >= style_strip->entries()->entry_count())
                    return;
                const ViewEntry item = style_strip->entries()->entry(entry);
                // The full picture is decoded only on press, not when the strip is filled.
                main_area->show_image(QPixmap::fromImage(item.image.full()), item.path, true, true);
            });
    // The shared hover preview follows the pointer over the tiles.
    connect(style_strip, &EntryView::entry_entered, this, [this](int entry, const QPoint& global_pos) {
        // Out-of-range indexes show nothing.
        if (entry >= 0 && entry < style_strip->entries()->entry_count())
            library_.hover_preview->_show_hover_preview(
                style_strip->viewport(), style_strip->entries()->entry(entry).path, this, global_pos);
    });
    connect(style_strip, &EntryView::entry_left, this, [this] {
        // Hides only when a hover preview service exists.
        if (library_.hover_preview)
            library_.hover_preview->hide_preview();
    });

    QLabel* desc_edit_title =
        page_controls::make_section_label(QStringLiteral("搭配/姿势/背景描述（可选）"), content);
    column->addWidget(desc_edit_title);
    desc_edit = model_pages::make_text_box(
        QStringLiteral("例如：手提黑色托特包，银色耳环，自然站姿，室内大片感灰调背景，晨光从左侧打光。"), 120,
        content);
    desc_edit->setObjectName(QStringLiteral("virtual_tryon_desc_edit"));
    accessible::label_field(desc_edit_title, desc_edit);
    column->addWidget(desc_edit);
    column->addWidget(model_pages::make_tip(
        QStringLiteral("未填写时自动策略：按服装风格推断搭配、背景与姿势，并保证现实光影逻辑。"), content,
        12));

    column->addWidget(page_controls::make_section_label(QStringLiteral("风格模板"), content));
    page_controls::OptionRow styles = page_controls::make_option_row(this, style_templates(), kStyleKey, 38);
    style_group = styles.group;
    column->addLayout(model_pages::option_grid(styles, 3));

    column->addWidget(page_controls::make_section_label(QStringLiteral("姿势模板"), content));
    page_controls::OptionRow poses = page_controls::make_option_row(this, pose_templates(), kPoseKey, 38);
    pose_group = poses.group;
    column->addLayout(model_pages::option_grid(poses, 3));

    status_label = model_pages::make_status_line(QStringLiteral("就绪：上传款式图后点击生成。"), content);
    status_label->setObjectName(QStringLiteral("virtual_tryon_status_label"));
    page_controls::FootOptions foot_options;
    foot_options.above_button = status_label;
    foot_options.button_height = 50;
    // add_generation_foot fills quality_group and count_group through the out pointers, puts
    // status_label above the button, and calls generate() on a click.
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始试穿生成"), QStringLiteral("virtual_tryon_generate_btn"),
        [this] { generate(); }, &quality_group, &count_group, QSize(sizes_._ui_w(72), sizes_._ui_h(44)),
        foot_options);
    return panel;
}

QWidget* VirtualTryonPage::build_right_panel() {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = model_pages::make_right_panel(this, QStringLiteral("试穿结果"), &layout);
    summary_label = model_pages::make_tip(QString(), panel, 12);
    summary_label->setObjectName(QStringLiteral("virtual_tryon_summary_label"));
    layout->addWidget(summary_label);
    // Icons of 220x300 sit in 250x340 cells, which leaves room for the file name under each icon.
    result_list = model_pages::make_icon_list(panel, kIconSize, QSize(250, 340));
    result_list->setObjectName(QStringLiteral("virtual_tryon_result_list"));
    layout->addWidget(result_list, 1);
    // The menu callback runs only for an item whose file exists.
    model_pages::wire_icon_list(
        result_list, this, [this](QListWidgetItem* item, const QPoint& pos) { show_result_menu(item, pos); });
    return panel;
}

QString VirtualTryonPage::current_mode() const {
    return page_controls::checked_key(mode_group, kModeKey);
}

// Only split mode shows the second garment. The other modes hide it but keep its picture, and
// generate reads it only in split mode.
void VirtualTryonPage::on_mode_changed() {
    const QString mode = current_mode();
    const bool split = mode == QLatin1String("split");
    second_label->setVisible(split);
    second_area->setVisible(split);
    // The hint shows, but the area keeps its picture and path for the next run.
    main_area->hint_text = hint_for_mode(mode);
    main_area->show_hint();
}

// ---- lists

void VirtualTryonPage::_refresh_virtual_tryon_results() {
    // Clearing first bumps the fill counter, so previews still loading from the last refresh are
    // dropped.
    model_pages::clear_icon_list(result_list);
    // The default model is re-read from the settings on every refresh, which also updates the
    // session's path and the label.
    show_default_model(model_pages::existing_default_model(session_));
    const ImageHistory& history = library_.histories.generated_history;
    // Only the 80 newest generated entries are scanned, with no cap on matches. Example: a try-on
    // result at index 85 is not listed.
    for (int i : model_pages::entries_with_prefix(history, kPrefix, kScanLimit, -1)) {
        const QString path = history.paths().at(i);
        model_pages::add_icon_item(result_list, history.images().at(i), path, QFileInfo(path).fileName(),
                                   kIconSize);
    }
}

void VirtualTryonPage::show_default_model(const QString& path) {
    // An empty path means no default model, and the label says so.
    session_.default_model_image_path = path;
    default_model_label->setText(path.isEmpty() ? QStringLiteral("默认模特：未设置（将使用系统模特）")
                                                : QStringLiteral("默认模特：") + QFileInfo(path).fileName());
}

void VirtualTryonPage::_refresh_virtual_tryon_style_history() {
    // Entries without a path are left out.
    const ImageHistory& history = library_.histories.style_history;
    QVector<ViewEntry> entries;
    // Rebuilt from scratch on each call. The reserve covers the case where every entry has a path.
    entries.reserve(history.size());
    for (int i = 0; i < history.size(); ++i) {
        if (!history.paths().at(i).isEmpty())
            entries.append(ViewEntry::of(history.images().at(i), history.paths().at(i)));
    }
    style_strip->entries()->reset(std::move(entries));
}

void VirtualTryonPage::show_result_menu(QListWidgetItem* item, const QPoint& global_pos) {
    const QString path = model_pages::item_path(item);
    if (!model_pages::file_exists(path))
        return;
    // The menu has two entries: a large preview and the open-folder item, both for this path. The
    // path is captured by value, so the preview does not depend on the item still existing.
    const ResultActions actions(session_, library_, this);
    actions.show_result_menu(
        global_pos, {{QStringLiteral("⌕  预览大图"), [this, path] { model_pages::open_viewer(this, path); }},
                     actions.open_folder_item(path)});
}

// ---- generation

void VirtualTryonPage::generate() {
    Generations& generations = billing_.generations;
    // When begin refuses, the method does nothing more and shows no warning of its own.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    Arguments args;
    args.garment_path = main_area->current_image_path;
    // The main garment is required in every mode. warn returns void, so `return warn(...)` both
    // shows the message and leaves.
    if (args.garment_path.isEmpty())
        return warn(QStringLiteral("请上传主服装图"));
    args.garment_mode = current_mode();
    if (args.garment_mode == QLatin1String("split")) {
        // The second garment goes only with the mode that asks for it; elsewhere the area is hidden.
        args.second_garment_image = second_area->current_image_path;
        if (args.second_garment_image.isEmpty())
            return warn(QStringLiteral("上装+下装模式请上传次服装图"));
    }
    args.user_prompt = desc_edit->toPlainText().trimmed();
    args.quality = designer::_selected_quality(quality_group);
    // No selection, or a count below 1, is raised to 1.
    args.num_images = std::max(1, page_controls::selected_count(count_group));
    args.pose_template = page_controls::checked_key(pose_group, kPoseKey);
    args.style_template = page_controls::checked_key(style_group, kStyleKey);

    // The order is built with kPrefix, the same prefix the result list filters the generated
    // history by.
    GenerationOrder order = model_pages::own_copies_order(library_, kPrefix);
    order.scene = kScene;
    order.count = args.num_images;
    order.quality = args.quality;
    RunView view = model_pages::own_copies_view(
        result_list, QStringLiteral("正在试穿生成..."),
        [this] {
            _refresh_virtual_tryon_results();
            _refresh_virtual_tryon_style_history();
        },
        QStringLiteral("试穿生成失败："));
    // A real picture takes precedence over placeholders. With at least one real picture, the
    // quality verdict is appended to the summary, and a missing quality result counts as passed.
    view.after_finish = [this](const GenerationOutcome& o) {
        if (o.real_count > 0) {
            const bool passed = !o.quality || o.quality->passed;
            summary_label->setText(summary_label->text() + QStringLiteral(" | 质检：") +
                                   (passed ? QStringLiteral("通过") : QStringLiteral("待复核")));
            status_label->setText(QStringLiteral("试穿生成完成。"));
        } else if (o.mock_count > 0) {
            status_label->setText(QStringLiteral("未生成真实图片（仅占位图），本次不扣费。"));
        } else {
            status_label->setText(QStringLiteral("生成失败：未返回有效图片。"));
        }
    };
    // The error text is not shown here; the status gets a fixed retry message.
    view.after_error = [this](const QString&) {
        status_label->setText(QStringLiteral("生成失败，请重试。"));
    };

    // Copied now, so a later change to engine_call does not affect an order already built.
    const EngineCall call = engine_call;
    // The default model is read again once the hold stands; only a file that exists is sent.
    auto model_used = std::make_shared<bool>(false);
    order.engine_call = [this, call, args, model_used]() -> GenerationThread* {
        Arguments run = args;
        // Read when the worker is created, so a default model set or removed after the click is
        // used. A missing file sends an empty model_image, meaning the engine's own model.
        run.model_image = model_pages::existing_default_model(session_);
        *model_used = !run.model_image.isEmpty();
        return new PageWorker(session_.ai_model, [call, run](AIModel& engine) { return call(engine, run); });
    };
    // When follow reports failure, the summary and status are left as they were.
    if (!page_runs::follow(this, generations.start(this, std::move(order)), std::move(view)))
        return;
    // Example: an empty description, style "street" and pose "walk" with a default model used
    // gives mode auto, the street and walk labels, and the model marked as used.
    summary_label->setText(
        QStringLiteral("模式：%1 | 调性一致：开启 | 风格模板：%2 | 姿势模板：%3 | 默认模特：%4")
            .arg(args.user_prompt.isEmpty() ? QStringLiteral("auto") : QStringLiteral("manual"),
                 style_text(args.style_template), pose_text(args.pose_template),
                 *model_used ? QStringLiteral("已使用") : QStringLiteral("系统模特")));
    status_label->setText(QStringLiteral("试穿生成中，请稍候..."));
}

// Both lists are rebuilt on every show, so results and style pictures added elsewhere appear.
void VirtualTryonPage::shown() {
    _refresh_virtual_tryon_results();
    _refresh_virtual_tryon_style_history();
}
