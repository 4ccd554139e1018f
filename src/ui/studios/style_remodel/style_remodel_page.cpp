/*
 * Builds and runs the style remodel page. The left column takes a garment picture (uploaded or
 * picked from two history strips), a written instruction, an auto or painted-mask mode, a quality
 * and a count. The right grid shows the generated history. generate() checks the inputs, writes
 * the painting to a per-user file in mask mode, packs a RemodelCall and hands Generations an order
 * whose worker calls engine_call. When the run reports back, the RunView rebuilds the grid and
 * both strips, the same pair shown() rebuilds. The constructor's step order matters, because the
 * option groups and mask widgets exist only once the left panel is built.
 */
#include "ui/studios/style_remodel/style_remodel_page.h"
#include "ui/common/accessible.h"

#include "ai/ai_model.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/generations.h"
#include "ui/services/hover_preview.h"
#include "ui/services/library.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/kit/thumb_button.h"
#include "ui/widgets/attach_drag.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/image_files.h"
#include "ui/widgets/image_viewer_dialog.h"
#include "ui/widgets/mask_paint_area.h"

#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace {
using page_controls::kModeKey;
// The prompt box, mode row and generation foot share this accent so they are coloured alike.
constexpr theme::Role kAccent = theme::Role::remodel_blue;
// Shown in the result grid while the generated history has no images.
const QString kEmptyText = QStringLiteral("上传款式图并输入改款描述后，结果会展示在这里");

// A caption styled through the theme's field_label role; used for the strip titles and the brush
// row.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::set_role(label, QStringLiteral("field_label"));
    return label;
}

// The default engine_call forwards the request fields one to one; in auto mode mask_path is empty,
// so the engine receives no mask.
GenerationResult call_style_remodel(AIModel& ai, const RemodelCall& c) {
    return ai.style_remodel(c.style_path, c.instruction, c.num_images, c.quality, c.mask_path);
}
}  // namespace

namespace style_remodel_texts {

const QString kScene = QStringLiteral("款改款");

// Maps the outcome kind to the dialog shown after a run; for example, 3 real images and 1
// placeholder give the partial-success warning that names 3 and 1.
OutcomeMessage finish_message(const GenerationOutcome& o) {
    using L = OutcomeMessage::Level;
    switch (o.kind()) {
        case GenerationOutcome::Kind::only_real:
            return {L::information, QStringLiteral("成功"),
                    QStringLiteral("成功生成 %1 张改款图！").arg(o.real_count)};
        case GenerationOutcome::Kind::real_and_placeholders:
            return {L::warning, QStringLiteral("部分成功"),
                    QStringLiteral("生成 %1 张真实图片，%2 张占位图。").arg(o.real_count).arg(o.mock_count)};
        case GenerationOutcome::Kind::only_placeholders:
        case GenerationOutcome::Kind::nothing_usable:
            break;
    }
    // Also when nothing usable came back at all: it then names 0 placeholders.
    return {L::warning, QStringLiteral("AI 未返回真实图片"),
            QStringLiteral("未生成真实图片（展示 %1 张占位图）。").arg(o.mock_count)};
}

}  // namespace style_remodel_texts

// name_groups can only name the mode, quality and count groups after build_left_panel has created
// them. apply_mode then hides the mask widgets that panel made, so auto mode starts with the
// painter hidden.
StyleRemodelPage::StyleRemodelPage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("style_remodel_page")),
      engine_call(call_style_remodel),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes) {
    add_left_panel(build_left_panel());
    page_controls::name_groups({{style_remodel_mode_group, "style_remodel_mode_group"},
                                {style_remodel_quality_group, "style_remodel_quality_group"},
                                {style_remodel_count_group, "style_remodel_count_group"}});
    add_right_panel(build_right_panel());
    apply_mode();

    // Empty at build: the histories are loaded after the pages.
    _refresh_style_remodel_histories();
    // Runs after build_right_panel, so the grid exists and shows the empty text from the start.
    _refresh_style_remodel_results();
}

QWidget* StyleRemodelPage::build_left_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("style_remodel_left_panel"));
    theme::set_role(panel, QStringLiteral("left_panel"));
    panel->setFixedWidth(sizes_._left_panel_w(520));
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(40, 40, 12, 40);
    QVBoxLayout* column = nullptr;
    // make_scroll_column hands back the inner column through its out parameter; the column's
    // parent widget is the scroll content, which becomes the parent of every field below.
    outer->addWidget(page_controls::make_scroll_column(panel, &column, 18));
    QWidget* content = column->parentWidget();

    column->addLayout(page_controls::make_header(session_, sizes_, this, QStringLiteral("款改款")));

    auto* tip = new QLabel(QStringLiteral("上传款式图并输入改款说明，例如：领口改成V领，其他部分保持不变。"),
                           content);
    tip->setWordWrap(true);
    theme::set_role(tip, QStringLiteral("remodel_tip"));
    column->addWidget(tip);

    QLabel* style_remodel_upload_area_title = page_controls::make_section_label(
        QStringLiteral("款式图*"), content, size_roles::SizeRole::field_title);
    column->addWidget(style_remodel_upload_area_title);
    style_remodel_upload_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), content,
                                                       library_.folders.style_images_dir);
    style_remodel_upload_area->setObjectName(QStringLiteral("style_remodel_upload_area"));
    accessible::label_field(style_remodel_upload_area_title, style_remodel_upload_area);
    style_remodel_upload_area->setFixedHeight(320);
    column->addWidget(style_remodel_upload_area);

    // Each strip gets a caption and a fixed height equal to the 104 passed to HistoryStrip.
    const auto add_strip = [&](const QString& title, const QString& name) {
        column->addWidget(
            size_roles::marked(plain_label(title, content), size_roles::SizeRole::history_title));
        auto* strip = new HistoryStrip(104, content);
        strip->setObjectName(name);
        strip->setFixedHeight(104);
        column->addWidget(strip);
        return strip;
    };
    _style_remodel_style_hist_strip =
        add_strip(QStringLiteral("历史生成图"), QStringLiteral("_style_remodel_style_hist_layout"));
    _style_remodel_lineart_hist_strip =
        add_strip(QStringLiteral("历史线稿图"), QStringLiteral("_style_remodel_lineart_hist_layout"));

    QLabel* style_remodel_prompt_input_title = page_controls::make_section_label(
        QStringLiteral("改款描述*"), content, size_roles::SizeRole::field_title);
    column->addWidget(style_remodel_prompt_input_title);
    style_remodel_prompt_input = new QPlainTextEdit(content);
    // Tab moves on: a tab character has no place in a prompt.
    style_remodel_prompt_input->setTabChangesFocus(true);
    style_remodel_prompt_input->setObjectName(QStringLiteral("style_remodel_prompt_input"));
    accessible::label_field(style_remodel_prompt_input_title, style_remodel_prompt_input);
    style_remodel_prompt_input->setPlaceholderText(QStringLiteral("例如：领口改成V领，其他保持不变"));
    style_remodel_prompt_input->setMinimumHeight(110);
    theme::set_role(style_remodel_prompt_input, QStringLiteral("text_box"));
    theme::set_accent(style_remodel_prompt_input, kAccent);
    column->addWidget(style_remodel_prompt_input);

    column->addWidget(page_controls::make_section_label(QStringLiteral("改款模式"), content));
    // The buttons carry their keys under kModeKey, and mode_key reads back the checked one, so the
    // mask key here must match the literal that mask_mode compares against.
    page_controls::OptionRow modes =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("自动改款"), QStringLiteral("auto")},
                                        {QStringLiteral("局部涂抹改款"), QStringLiteral("mask")}},
                                       kModeKey, 38, kAccent);
    style_remodel_mode_group = modes.group;
    column->addLayout(modes.row);
    // Each click reruns apply_mode, so the painter and the brush row are shown only in mask mode.
    for (QPushButton* button : modes.buttons)
        connect(button, &QPushButton::clicked, this, &StyleRemodelPage::apply_mode);

    style_remodel_mask_area = new MaskPaintArea(content);
    style_remodel_mask_area->setObjectName(QStringLiteral("style_remodel_mask_area"));
    style_remodel_mask_area->setFixedHeight(420);
    column->addWidget(style_remodel_mask_area);

    _style_remodel_brush_row_holder = new QWidget(content);
    _style_remodel_brush_row_holder->setObjectName(QStringLiteral("_style_remodel_brush_row_holder"));
    auto* brush_row = new QHBoxLayout(_style_remodel_brush_row_holder);
    brush_row->setContentsMargins(0, 0, 0, 0);
    brush_row->setSpacing(10);
    brush_row->addWidget(plain_label(QStringLiteral("笔刷"), _style_remodel_brush_row_holder));
    style_remodel_brush_slider = new QSlider(Qt::Horizontal, _style_remodel_brush_row_holder);
    style_remodel_brush_slider->setObjectName(QStringLiteral("style_remodel_brush_slider"));
    // The brush size runs from 6 to 80 and starts at 24.
    style_remodel_brush_slider->setRange(6, 80);
    style_remodel_brush_slider->setValue(24);
    brush_row->addWidget(style_remodel_brush_slider, 1);
    style_remodel_clear_mask_btn =
        new QPushButton(QStringLiteral("清空涂抹"), _style_remodel_brush_row_holder);
    style_remodel_clear_mask_btn->setObjectName(QStringLiteral("style_remodel_clear_mask_btn"));
    brush_row->addWidget(style_remodel_clear_mask_btn);
    column->addWidget(_style_remodel_brush_row_holder);
    // Pushes the start value once, because valueChanged fires only on later slider moves.
    style_remodel_mask_area->set_brush_size(style_remodel_brush_slider->value());
    connect(style_remodel_brush_slider, &QSlider::valueChanged, style_remodel_mask_area,
            [this](int value) { style_remodel_mask_area->set_brush_size(value); });
    connect(style_remodel_clear_mask_btn, &QPushButton::clicked, style_remodel_mask_area,
            &MaskPaintArea::clear_mask);

    // Uploads are not added to any history here; a new picture only becomes the painter's base.
    connect(style_remodel_upload_area, &DragDropUploadArea::image_changed, style_remodel_mask_area,
            &MaskPaintArea::set_base_pixmap);

    // quality_first and plain_button change the foot's layout and look; add_generation_foot also
    // creates the quality and count groups and writes them through the two pointers passed in.
    page_controls::FootOptions foot_options;
    foot_options.accent = kAccent;
    foot_options.quality_first = true;
    foot_options.plain_button = true;
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始款改款"), QStringLiteral("style_remodel_generate_btn"),
        [this] { generate(); }, &style_remodel_quality_group, &style_remodel_count_group,
        QSize(sizes_._ui_w(72), sizes_._ui_h(44)), foot_options);
    return panel;
}

QWidget* StyleRemodelPage::build_right_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("style_remodel_right_panel"));
    theme::set_role(panel, QStringLiteral("right_panel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* title = page_controls::make_section_label(QStringLiteral("改款结果"), panel);
    layout->addWidget(title);

    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    theme::set_role(scroll, QStringLiteral("column"));
    theme::set_property(scroll, "scrollbars", QStringLiteral("vertical"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("style_remodel_scroll_content"));
    // The grid layout is kept because generate hands it to the RunView and
    // _refresh_style_remodel_results rebuilds it.
    _style_remodel_result_layout = result_grid::make_grid(content);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    return panel;
}

// Reads the kModeKey value of the checked mode button: auto or mask.
QString StyleRemodelPage::mode_key() const {
    return page_controls::checked_key(style_remodel_mode_group, kModeKey);
}

void StyleRemodelPage::apply_mode() {
    // In auto mode the painter and its brush row are hidden; generate reads the painting only in
    // mask mode, so a leftover painting is not sent.
    const bool mask = mask_mode();
    style_remodel_mask_area->setVisible(mask);
    _style_remodel_brush_row_holder->setVisible(mask);
    // Over the painter the brush ring is the only cursor.
    style_remodel_mask_area->setCursor(mask ? Qt::BlankCursor : Qt::ArrowCursor);
}

// One file per user id in the user data folder; each masked request overwrites it before the call,
// so only the latest mask is kept.
QString StyleRemodelPage::mask_file_path() const {
    return QDir(library_.folders.user_data_dir)
        .filePath(QStringLiteral("style_remodel_mask_%1.png").arg(library_.folders.user_id));
}

// ---- strips

void StyleRemodelPage::_refresh_style_remodel_histories() {
    fill_strip(_style_remodel_style_hist_strip, library_.histories.generated_history);
    fill_strip(_style_remodel_lineart_hist_strip, library_.histories.lineart_history);
}

void StyleRemodelPage::fill_strip(HistoryStrip* strip, const ImageHistory& history) {
    strip->clear();
    const QList<HistoryImage>& images = history.images();
    const QStringList& paths = history.paths();
    // The limit counts history positions, not thumbnails shown: an entry with a null image or no
    // path is skipped but still uses one of the kStripLimit slots, so 12 entries with 2 unusable
    // ones show 10 thumbnails.
    for (int i = 0; i < images.size() && i < kStripLimit; ++i) {
        // value() returns an empty string when paths is shorter than images, so such an entry is
        // skipped rather than read out of range.
        const QString path = paths.value(i);
        if (images.at(i).isNull() || path.isEmpty())
            continue;
        auto* thumb = new ThumbButton(images.at(i), path);
        strip->add(thumb);
        library_.hover_preview->_bind_history_hover_preview(thumb, path, this);
        // The path is captured by value, so each thumbnail loads its own full image when clicked.
        connect(thumb, &QPushButton::clicked, this, [this, path] { take_from_history(path); });
    }
}

void StyleRemodelPage::take_from_history(const QString& image_path) {
    // Read anew: the history keeps only a preview.
    const QPixmap pixmap = image_files::load_pixmap(image_path);
    // An unreadable file leaves both the upload and the painting as they were.
    if (pixmap.isNull())
        return;
    style_remodel_upload_area->show_image(pixmap, image_path, true);
    // The signal has done this already; a new picture must discard the painting whatever is connected.
    style_remodel_mask_area->set_base_pixmap(pixmap);
}

// ---- generation

void StyleRemodelPage::generate() {
    Generations& generations = billing_.generations;
    // When begin returns false, the request ends before any input is checked.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    // The checks run in order: upload, instruction, then mask. The first check that fails shows
    // its warning and ends the request.
    const QString style_path = style_remodel_upload_area->current_image_path;
    if (style_path.isEmpty())
        return warn(QStringLiteral("请先上传款式图"));
    const QString instruction = style_remodel_prompt_input->toPlainText().trimmed();
    if (instruction.isEmpty())
        return warn(QStringLiteral("请填写改款描述"));
    QString mask_path;
    // Only mask mode needs a painting. If writing it to mask_file_path fails, the request stops
    // rather than going out without a mask.
    if (mask_mode()) {
        if (!style_remodel_mask_area->has_mask())
            return warn(QStringLiteral("请先在蒙版区域涂抹要修改的位置"));
        const std::optional<QString> written = style_remodel_mask_area->export_mask_to_file(mask_file_path());
        if (!written)
            return warn(QStringLiteral("蒙版保存失败，请重试"));
        mask_path = *written;
    }

    RemodelCall call;
    call.style_path = style_path;
    call.instruction = instruction;
    // The count chosen in the foot sizes the call, the order and the run view alike.
    call.num_images = page_controls::selected_count(style_remodel_count_group);
    call.quality = designer::_selected_quality(style_remodel_quality_group);
    call.mask_path = mask_path;

    GenerationOrder order = page_runs::generated_images_order(library_, style_remodel_texts::kScene,
                                                              call.num_images, call.quality, false);
    RunView view;
    view.grid = _style_remodel_result_layout;
    view.count = call.num_images;
    // After the run, the grid and both strips are rebuilt from the histories.
    view.refresh = [this] {
        _refresh_style_remodel_results();
        _refresh_style_remodel_histories();
    };
    view.finish_message = style_remodel_texts::finish_message;
    view.error_message = replace_page_texts::error_message;

    // Copied into the worker: its run must not reach the page.
    const auto engine = engine_call;
    // The worker's function holds copies of the engine function and the call; the page is used
    // only here, when the order builds its worker, to reach the session's model.
    order.engine_call = [this, engine, call]() -> GenerationThread* {
        return new PageWorker(session_.ai_model, [engine, call](AIModel& ai) { return engine(ai, call); });
    };
    // follow links the started run to the view, which supplies the grid, the slot count, the
    // refresh and the two message builders.
    page_runs::follow(this, generations.start(this, std::move(order)), std::move(view));
}

// ---- results

void StyleRemodelPage::_refresh_style_remodel_results() {
    // Does nothing until build_right_panel has made the grid.
    if (!_style_remodel_result_layout)
        return;
    // Rebuilds from the start of the generated history, with at most kResultLimit (20) slots, or
    // shows the empty text when there are none.
    const QList<ResultSlot*> made = result_grid::rebuild(
        _style_remodel_result_layout, library_.histories.generated_history, 0, kResultLimit, kEmptyText);
    for (ResultSlot* slot : made) {
        // A plain frame here, with no own background or border.
        theme::set_property(slot, "plain", true);
        // The next rebuild can delete the slot; the guard turns a later press into a no-op instead
        // of touching a freed slot.
        QPointer<ResultSlot> guard(slot);
        _attach_drag(slot, [guard](QMouseEvent* event) {
            // Only a left press on a slot that holds an image opens the viewer.
            if (!guard || guard->image.isNull() || event->button() != Qt::LeftButton)
                return;
            // The picture alone: no file line, no parent.
            ImageViewerDialog dialog(QPixmap::fromImage(guard->image.full()));
            dialogs::run_modal(&dialog);
        });
    }
}

// The histories can change while the page is hidden, so both views are rebuilt each time it is
// shown.
void StyleRemodelPage::shown() {
    _refresh_style_remodel_histories();
    _refresh_style_remodel_results();
}
