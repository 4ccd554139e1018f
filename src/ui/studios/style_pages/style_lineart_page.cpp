/*
 * Builds the page that sends one uploaded style picture to the engine's style_to_lineart call and
 * shows the resulting line drawings with a quality verdict. The left panel feeds arguments(), and
 * on_lineart_generate turns those arguments into a GenerationOrder whose engine call goes through
 * make_worker. page_runs::follow then drives the result grid through the RunView callbacks. The
 * verdict lives in lineart_qc_status: take_quality stores it during a run,
 * _refresh_lineart_results stamps every slot with it, and signed_in clears it. The strip above
 * lists the generated history and the grid lists the line-art history.
 */
#include "ui/studios/style_pages/style_lineart_page.h"
#include "ui/common/accessible.h"

#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/follow_changes.h"
#include "ui/services/generations.h"
#include "ui/services/hover_preview.h"
#include "ui/services/library.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/kit/style_page_parts.h"
#include "ui/widgets/attach_drag.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/widget_fonts.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace style_lineart {

const QString kScene = QStringLiteral("款式图转线稿");

// A passed check gives an information box with the real count. Otherwise a warning lists at most
// the first three reasons, joined by full-width semicolons. For example, five reasons show only
// the first three. With no reasons at all, it falls back to asking for a manual review of the
// drawing.
OutcomeMessage finish_message(const GenerationOutcome& outcome, const QualityRecord& qc) {
    if (qc.passed)
        return {OutcomeMessage::Level::information, QStringLiteral("完成"),
                QStringLiteral("成功生成 %1 张工业线稿（质检通过）！").arg(outcome.real_count)};
    const QString reasons = qc.reasons.isEmpty()
                                ? QStringLiteral("请手动复核线稿细节")
                                : QStringList(qc.reasons.mid(0, 3)).join(QStringLiteral("；"));
    return {OutcomeMessage::Level::warning, QStringLiteral("完成（需复核）"),
            QStringLiteral("成功生成 %1 张工业线稿，但质检提示：%2").arg(outcome.real_count).arg(reasons)};
}

}  // namespace style_lineart

// The lambda holds its own copy of args and always asks the engine for exactly one drawing.
LineartWorker::LineartWorker(std::shared_ptr<AIModel> model, const style_lineart::Arguments& args)
    : PageWorker(std::move(model), [args](AIModel& engine) {
          return engine.style_to_lineart(args.style_path, 1, args.body_part, args.quality,
                                         args.with_annotations);
      }) {}

namespace {
using page_controls::kModeKey;
// The property under which each annotation button carries its boolean; arguments() reads it back
// from the checked button.
const char kNoteKey[] = "with_annotations";
const char kLineartEmptyHint[] = "上传款式图后点击「开始生成工业线稿」\n生成结果将展示在这里";
using style_pages::kDeleteQuestion;
const QSize kLineartTileSize(82, 82);
}  // namespace

StyleLineartPage::StyleLineartPage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("style_lineart_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes),
      actions_(session, library, this) {
    // This is the default worker maker. Each request copies whatever make_worker holds at that
    // moment, so a replacement takes effect from the next generation.
    make_worker = [this](const style_lineart::Arguments& args) -> GenerationThread* {
        return new LineartWorker(session_.ai_model, args);
    };
    add_left_panel(build_left_panel());
    // This must follow build_left_panel, which is where the three groups are created; before that
    // the pointers are still null.
    page_controls::name_groups({{lineart_mode_group, "lineart_mode_group"},
                                {lineart_note_group, "lineart_note_group"},
                                {lineart_quality_group, "lineart_quality_group"}});
    add_right_panel(
        style_pages::make_result_panel(this, QStringLiteral("线稿结果"), &_lineart_result_layout));
    // The hint stays until the first _refresh_lineart_results, which the constructor does not
    // call; shown() does.
    style_pages::show_empty_hint(_lineart_result_layout, QString::fromUtf8(kLineartEmptyHint));

    // The realtime page saves its captures into the same history.
    designer::follow_changes(&library_.histories.lineart_history, &ImageHistory::changed, this, [this] {
        // The page's own run rebuilds the grid once at its end, with its verdict.
        if (!run_)
            _refresh_lineart_results();
    });
    // Only the strip is filled at construction; the result grid waits for shown().
    _refresh_lineart_history();
}

QWidget* StyleLineartPage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    // make_left_panel returns the frame and hands back its column through the out pointer. The
    // column's parent widget then parents every control added below.
    QFrame* panel = style_pages::make_left_panel(session_, sizes_, this, QStringLiteral("款式图转线稿"), 520,
                                                 24, &column);
    QWidget* content = column->parentWidget();

    QLabel* lineart_style_area_title = page_controls::make_section_label(QStringLiteral("款式图*"), content,
                                                                         size_roles::SizeRole::field_title);
    column->addWidget(lineart_style_area_title);
    lineart_style_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), content,
                                                library_.folders.style_images_dir);
    lineart_style_area->setObjectName(QStringLiteral("lineart_style_area"));
    accessible::label_field(lineart_style_area_title, lineart_style_area);
    lineart_style_area->setFixedHeight(380);
    column->addWidget(lineart_style_area);
    // A new or cleared image goes through _on_lineart_style_changed, which may add the image to
    // the generated history and always rebuilds the strip.
    connect(lineart_style_area, &DragDropUploadArea::image_changed, this,
            [this] { _on_lineart_style_changed(); });

    column->addWidget(page_controls::make_section_label(QStringLiteral("历史生成图库（可拖拽到上方）"),
                                                        content, size_roles::SizeRole::history_note));
    // The strip's fixed height matches the 108 it is built with.
    _lineart_hist_layout = new HistoryStrip(108, content);
    _lineart_hist_layout->setObjectName(QStringLiteral("lineart_history_strip"));
    _lineart_hist_layout->setFixedHeight(108);
    column->addWidget(_lineart_hist_layout);

    column->addWidget(page_controls::make_section_label(QStringLiteral("推演范围"), content));
    // Each button carries its key under kModeKey; arguments() reads the checked one back through
    // checked_key.
    page_controls::OptionRow modes =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("全身"), QStringLiteral("full")},
                                        {QStringLiteral("上半身"), QStringLiteral("upper")},
                                        {QStringLiteral("下半身"), QStringLiteral("lower")}},
                                       kModeKey, 42);
    lineart_mode_group = modes.group;
    column->addLayout(modes.row);

    column->addWidget(page_controls::make_section_label(QStringLiteral("说明样式"), content));
    // These buttons get empty text keys. The boolean property set on the next two lines is what
    // arguments() reads instead.
    page_controls::OptionRow notes = page_controls::make_option_row(
        this, {{QStringLiteral("无文字说明版"), QString()}, {QStringLiteral("有文字说明版"), QString()}},
        kNoteKey, 42);
    // The annotation switch is a flag, not a text key.
    notes.buttons.at(0)->setProperty(kNoteKey, false);
    notes.buttons.at(1)->setProperty(kNoteKey, true);
    lineart_note_group = notes.group;
    column->addLayout(notes.row);

    // add_generation_foot hands back the quality group through the out pointer and wires the
    // button to on_lineart_generate.
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始生成工业线稿"), QStringLiteral("lineart_generate_btn"),
        [this] { on_lineart_generate(); }, &lineart_quality_group);
    return panel;
}

// ---- upload and strip

void StyleLineartPage::_on_lineart_style_changed() {
    // Only a non-empty path that the generated history does not already hold is inserted, at index
    // 0, so it leads the strip. Re-uploading a known picture adds no duplicate, and clearing the
    // area only refreshes the strip.
    const QString path = lineart_style_area->current_image_path;
    if (!path.isEmpty() && library_.histories.generated_history.index_of(path) < 0)
        library_.histories.generated_history.insert(0, path, lineart_style_area->current_pixmap.toImage());
    _refresh_lineart_history();
}

void StyleLineartPage::_refresh_lineart_history() {
    // The strip is emptied and rebuilt from the generated history, with at most kStripLimit tiles.
    // For example, 35 images give 20 tiles. If the path list is shorter, paths.value(i) yields an
    // empty path rather than failing.
    _lineart_hist_layout->clear();
    const QList<HistoryImage>& images = library_.histories.generated_history.images();
    const QStringList& paths = library_.histories.generated_history.paths();
    const int n = std::min<int>(images.size(), style_lineart::kStripLimit);
    for (int i = 0; i < n; ++i) {
        const QString path = paths.value(i);
        auto* tile = new HistoryTile(images.at(i), path, kLineartTileSize);
        // The guard turns null once the tile is deleted, for example when the next refresh clears
        // the strip. A late event then does nothing instead of touching a dead tile.
        QPointer<HistoryTile> guard(tile);
        _attach_drag(tile, [this, guard](QMouseEvent* event) {
            // Only a left-button press loads the tile's full image and path into the upload area.
            if (!guard || event->button() != Qt::LeftButton)
                return;
            lineart_style_area->show_image(QPixmap::fromImage(guard->image.full()), guard->image_path, true,
                                           true);
        });
        library_.hover_preview->_bind_history_hover_preview(tile, path, this);
        _lineart_hist_layout->add(tile);
    }
}

// ---- generation

style_lineart::Arguments StyleLineartPage::arguments() const {
    // If no mode button is checked, body_part falls back to "full". If no note button is checked,
    // with_annotations is false.
    style_lineart::Arguments a;
    a.style_path = lineart_style_area->current_image_path;
    a.body_part = page_controls::checked_key(lineart_mode_group, kModeKey);
    if (a.body_part.isEmpty())
        a.body_part = QStringLiteral("full");
    a.quality = designer::_selected_quality(lineart_quality_group);
    const QAbstractButton* note = lineart_note_group->checkedButton();
    a.with_annotations = note && note->property(kNoteKey).toBool();
    return a;
}

// The steps run in a fixed order. First generations.begin must agree. Then the upload must hold a
// pixmap, and then it must have a path; each failed check returns with its own warning.
void StyleLineartPage::on_lineart_generate() {
    Generations& generations = billing_.generations;
    // When begin refuses, the page shows nothing of its own.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    if (lineart_style_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传款式图！"));
    if (lineart_style_area->current_image_path.isEmpty())
        return warn(QStringLiteral("请重新上传图片！"));

    const style_lineart::Arguments args = arguments();
    // Results go into the line-art history and folder, not the generated history the strip shows.
    GenerationOrder order =
        style_pages::grid_order(style_lineart::kScene, args.quality, library_.histories.lineart_history,
                                library_.folders.lineart_images_dir);
    // The worker maker is copied here, so this order keeps the maker that was current when the
    // request was made.
    const auto factory = make_worker;
    order.engine_call = [factory, args] { return factory(args); };
    RunView view;
    view.grid = _lineart_result_layout;
    // The verdict is taken before the grid is rebuilt, so every slot shows the new one.
    view.take_quality = [this](const std::optional<QualityRecord>& quality) {
        lineart_qc_status = quality.value_or(QualityRecord());
    };
    // A rebuild re-reads the history and re-stamps every slot with the stored verdict.
    view.refresh = [this] { _refresh_lineart_results(); };
    // The message reads lineart_qc_status when it is called, so it reports whatever take_quality
    // last stored.
    view.finish_message = [this](const GenerationOutcome& outcome) {
        return style_lineart::finish_message(outcome, lineart_qc_status);
    };
    // While run_ points at a live run, the history follower skips its refresh. The QPointer turns
    // null once the run object is destroyed.
    run_ = generations.start(this, std::move(order));
    page_runs::follow(this, run_, std::move(view));
}

// ---- results

void StyleLineartPage::_refresh_lineart_results() {
    // The verdict and tone are read once, so every slot in one rebuild shows the same verdict.
    const QList<ResultSlot*> made =
        result_grid::rebuild(_lineart_result_layout, library_.histories.lineart_history, 0, -1,
                             QString::fromUtf8(kLineartEmptyHint));
    const bool passed = lineart_qc_status.passed;
    const QString tone = theme::key(passed ? theme::Role::success : theme::Role::orange);
    for (ResultSlot* slot : made) {
        // Each slot gets two centred labels appended to its own layout: a fixed caption and the
        // verdict, both tinted with the same tone.
        auto* caption = new QLabel(QStringLiteral("正反面合成线稿"), slot);
        caption->setObjectName(QStringLiteral("lineart_slot_caption"));
        caption->setFont(widget_fonts::platform_font(12, QFont::Medium));
        auto* verdict = new QLabel(passed ? QStringLiteral("质检通过") : QStringLiteral("需复核"), slot);
        verdict->setObjectName(QStringLiteral("lineart_slot_verdict"));
        verdict->setFont(widget_fonts::platform_font(11, QFont::Medium));
        for (QLabel* label : {caption, verdict}) {
            label->setAlignment(Qt::AlignCenter);
            theme::set_property(label, "tone", tone);
            slot->layout()->addWidget(label);
        }
        // The slot's menu handler is show_result_menu.
        actions_.wire_slot(slot, [this](ResultSlot* s, const QPoint& pos) { show_result_menu(s, pos); });
    }
}

// The menu holds, in order: open folder, a separator, add to the line-art library, a separator,
// and delete. The delete item rebuilds the grid afterwards. The path is taken when the menu opens.
void StyleLineartPage::show_result_menu(ResultSlot* slot, const QPoint& global_pos) {
    const QString path = slot->current_image_path;
    actions_.show_result_menu(
        global_pos, {actions_.open_folder_item(path),
                     {},
                     {QStringLiteral("⌘  加入线稿库"),
                      [this, path] {
                          // The source is whatever the upload area holds at this moment.
                          actions_.add_to_lineart_library(path, lineart_style_area->current_image_path);
                      }},
                     {},
                     actions_.delete_item(library_.histories.lineart_history, slot->image, path,
                                          kDeleteQuestion, [this] { _refresh_lineart_results(); })});
}

// The verdict resets, but the grid is not rebuilt here. Slots already shown keep their labels
// until the next refresh.
void StyleLineartPage::signed_in() {
    lineart_qc_status = QualityRecord();
}

// Both the strip and the grid are reloaded each time the page is shown, which picks up history
// changes made while it was hidden.
void StyleLineartPage::shown() {
    _refresh_lineart_history();
    _refresh_lineart_results();
}
