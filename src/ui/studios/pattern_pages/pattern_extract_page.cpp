/*
 * Builds the pattern extraction page: a left form with the garment picture upload area, an
 * auto/local mode choice with a mask painter and brush controls, two history strips and a
 * generation footer, and a right side with the result grid above and the user's pattern library
 * below. on_pe_generate starts with generations.begin, then builds a GenerationOrder whose prepare
 * step writes the local-mode mask, and follows the run with a RunView that refreshes the results
 * and removes the mask once the run ends either way. Each result slot opens a context menu that
 * can add its picture to the pattern library; the library panel rebuilds itself through the
 * pattern_changed signal. shown() rebuilds every strip and grid.
 */
#include "ui/studios/pattern_pages/pattern_extract_page.h"
#include "ui/common/accessible.h"

#include "ai/ai_model.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/generations.h"
#include "ui/services/library.h"
#include "ui/services/library_card.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"
#include "ui/widgets/attach_drag.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/mask_paint_area.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QUuid>
#include <QVBoxLayout>
#include <exception>

// Scene name put on every order this page starts.
const QString PatternExtractPage::kScene = QStringLiteral("图案提取");

namespace {
using page_controls::kModeKey;
// Only the generated strip is capped; the source strip shows its whole history.
const int kGeneratedEntries = 30;
// The library panel's pictures fit this box.
const QSize kLibraryPictureBox(150, 130);
// Text the result grid shows when pe_history holds nothing.
const QString kResultEmpty = QStringLiteral("上传服装图片后点击「开始提取」\n提取的图案将展示在这里");
const QString kLibraryEmpty = QStringLiteral("图案库为空。\n右键提取结果加入图案库后，这里会同步显示。");
// Used both when nothing was painted and when the mask file could not be written.
const QString kNoStroke = QStringLiteral("未检测到局部涂抹区域，请先涂抹需要提取的位置。");

QLabel* wrapped(const QString& text, const QString& role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::set_role(label, role);
    return label;
}

// Wraps a panel so it scrolls instead of squeezing its contents.
QScrollArea* scroll_for(QWidget* content, QWidget* parent) {
    auto* scroll = page_controls::make_scroll_area(parent);
    scroll->setWidget(content);
    return scroll;
}

QLabel* panel_title(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    theme::set_role(title, QStringLiteral("result_title"));
    return title;
}
}  // namespace

// The engine lambda captures its own copy of the arguments, so later changes to the page's shared
// Arguments never reach a call that has already been set up.
PEWorker::PEWorker(std::shared_ptr<AIModel> ai_model, const Arguments& a)
    : PageWorker(std::move(ai_model),
                 [a](AIModel& engine) {
                     return engine.pattern_extract(a.style_path, a.num_images, a.extract_mode, a.mask_image,
                                                   a.quality);
                 }),
      arguments(a) {}

PatternExtractPage::PatternExtractPage(Session& session, Library& library, Billing& billing,
                                       const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("pattern_extract_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes),
      actions_(session, library, this) {
    // on_pe_generate builds its engine step through make_worker, so assigning another function
    // here changes what a run executes.
    make_worker = [this](const PEWorker::Arguments& a) -> GenerationThread* {
        return new PEWorker(session_.ai_model, a);
    };
    add_left_panel(build_left_panel());
    // Must follow build_left_panel, which creates the three button groups named here.
    page_controls::name_groups({{pe_mode_group, "pe_mode_group"},
                                {pe_count_group, "pe_count_group"},
                                {pe_quality_group, "pe_quality_group"}});
    add_right_panel(build_right_panel());

    // Adding a picture from a result menu triggers this signal, which keeps the library panel in
    // step with the database.
    connect(&library_.library_changes, &LibraryChanges::pattern_changed, this,
            [this] { _refresh_pe_pattern_library_panel(); });
    _refresh_pe_generated_history();
    _refresh_pe_pattern_library_panel();
}

QWidget* PatternExtractPage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel = page_controls::make_left_panel(session_, sizes_, this, QStringLiteral("衣服图案提取"),
                                                   520, 24, &column);
    QWidget* content = column->parentWidget();

    auto* hint = new QFrame(content);
    hint->setObjectName(QStringLiteral("pe_hint"));
    auto* hint_layout = new QVBoxLayout(hint);
    hint_layout->setContentsMargins(16, 12, 16, 12);
    hint_layout->addWidget(
        wrapped(QStringLiteral("◎  AI 智能图案提取"), QStringLiteral("pe_hint_title"), hint));
    hint_layout->addWidget(wrapped(QStringLiteral("上传含有刺绣或印花图案的服装图片，AI "
                                                  "自动提取并补全图案，输出适合工业生产的高清图案图片。"),
                                   QStringLiteral("pe_hint_text"), hint));
    column->addWidget(hint);

    QLabel* pe_style_area_title = page_controls::make_section_label(QStringLiteral("服装图片*"), content,
                                                                    size_roles::SizeRole::field_title);
    column->addWidget(pe_style_area_title);
    pe_style_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传服装图片"), content,
                                           library_.folders.style_images_dir);
    pe_style_area->setObjectName(QStringLiteral("pe_style_area"));
    accessible::label_field(pe_style_area_title, pe_style_area);
    pe_style_area->setFixedHeight(380);
    column->addWidget(pe_style_area);
    // Every new picture goes through _on_pe_style_changed, which files it in the style history and
    // refreshes the mask base.
    connect(pe_style_area, &DragDropUploadArea::image_changed, this, [this] { _on_pe_style_changed(); });

    column->addWidget(page_controls::make_section_label(QStringLiteral("提取模式"), content));
    page_controls::OptionRow modes =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("自动提取"), QStringLiteral("auto")},
                                        {QStringLiteral("局部提取"), QStringLiteral("local")}},
                                       kModeKey, 40, kAccent);
    pe_mode_group = modes.group;
    pe_auto_btn = modes.buttons.at(0);
    pe_local_btn = modes.buttons.at(1);
    pe_auto_btn->setObjectName(QStringLiteral("pe_auto_btn"));
    pe_local_btn->setObjectName(QStringLiteral("pe_local_btn"));
    column->addLayout(modes.row);
    connect(pe_mode_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            [this](QAbstractButton* button) { _toggle_pe_mode(button); });

    // Hidden until local mode is chosen; _toggle_pe_mode shows it together with the brush row.
    pe_mask_area = new MaskPaintArea(content);
    pe_mask_area->setObjectName(QStringLiteral("pe_mask_area"));
    pe_mask_area->setFixedHeight(420);
    pe_mask_area->setVisible(false);
    column->addWidget(pe_mask_area);

    _pe_brush_wrap = new QWidget(content);
    _pe_brush_wrap->setObjectName(QStringLiteral("pe_brush_wrap"));
    auto* brush_row = new QHBoxLayout(_pe_brush_wrap);
    brush_row->setContentsMargins(0, 0, 0, 0);
    brush_row->setSpacing(10);
    // The starting text matches the slider's starting value of 24 set below.
    pe_brush_lbl = new QLabel(QStringLiteral("笔刷粗细: 24"), _pe_brush_wrap);
    pe_brush_lbl->setObjectName(QStringLiteral("pe_brush_lbl"));
    theme::set_role(pe_brush_lbl, QStringLiteral("small_text"));
    pe_brush_slider = new QSlider(Qt::Horizontal, _pe_brush_wrap);
    pe_brush_slider->setObjectName(QStringLiteral("pe_brush_slider"));
    pe_brush_slider->setRange(4, 80);
    pe_brush_slider->setValue(24);
    // The label shows the value too, which the slider speaks as its own.
    accessible::name(pe_brush_slider, pe_brush_lbl->text().section(QLatin1Char(':'), 0, 0));
    pe_clear_mask_btn = new QPushButton(QStringLiteral("清空涂抹"), _pe_brush_wrap);
    pe_clear_mask_btn->setObjectName(QStringLiteral("pe_clear_mask_btn"));
    pe_clear_mask_btn->setFixedHeight(32);
    pe_clear_mask_btn->setCursor(Qt::PointingHandCursor);
    theme::set_role(pe_clear_mask_btn, QStringLiteral("pe_clear"));
    brush_row->addWidget(pe_brush_lbl);
    brush_row->addWidget(pe_brush_slider, 1);
    brush_row->addWidget(pe_clear_mask_btn);
    _pe_brush_wrap->setVisible(false);
    column->addWidget(_pe_brush_wrap);
    // Brush size and label change together, so the label always shows the painter's current size.
    connect(pe_brush_slider, &QSlider::valueChanged, this, [this](int v) {
        pe_mask_area->set_brush_size(v);
        pe_brush_lbl->setText(QStringLiteral("笔刷粗细: %1").arg(v));
    });
    connect(pe_clear_mask_btn, &QPushButton::clicked, this, [this] { pe_mask_area->clear_mask(); });

    column->addWidget(page_controls::make_section_label(QStringLiteral("历史图片"), content,
                                                        size_roles::SizeRole::history_title));
    _pe_hist_layout = new HistoryStrip(100, content);
    _pe_hist_layout->setObjectName(QStringLiteral("pe_source_strip"));
    column->addWidget(_pe_hist_layout);
    column->addWidget(page_controls::make_section_label(QStringLiteral("历史生成图（可直接用于图案提取）"),
                                                        content, size_roles::SizeRole::history_note));
    _pe_gen_hist_layout = new HistoryStrip(100, content);
    _pe_gen_hist_layout->setObjectName(QStringLiteral("pe_generated_strip"));
    column->addWidget(_pe_gen_hist_layout);

    page_controls::FootOptions foot_options;
    foot_options.accent = kAccent;
    // The footer creates the quality and count groups through these out-pointers, so they exist
    // only after this call.
    pe_generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始提取"), QStringLiteral("pe_generate_btn"),
        [this] { on_pe_generate(); }, &pe_quality_group, &pe_count_group,
        QSize(sizes_._ui_w(72), sizes_._ui_h(48)), foot_options);
    return panel;
}

QWidget* PatternExtractPage::build_right_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pe_right_panel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);

    // The extraction results above, the library below: both right of the form, each scrolling.
    auto* results = new QFrame(panel);
    results->setObjectName(QStringLiteral("pe_result_frame"));
    _pe_result_layout = result_grid::make_grid(results);
    // Stretch 3 against the library's 2 gives the results three fifths of the spare height.
    layout->addWidget(scroll_for(results, panel), 3);

    layout->addWidget(panel_title(QStringLiteral("图案库"), panel));
    _pe_lib_container = new QFrame(panel);
    _pe_lib_container->setObjectName(QStringLiteral("pe_lib_container"));
    _pe_lib_grid = new QGridLayout(_pe_lib_container);
    _pe_lib_grid->setContentsMargins(16, 16, 16, 16);
    _pe_lib_grid->setSpacing(16);
    _pe_lib_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Grows with its cards, so the panel scrolls rather than squeezing them.
    _pe_lib_grid->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(scroll_for(_pe_lib_container, panel), 2);
    return panel;
}

// ---- input and mode

void PatternExtractPage::_on_pe_style_changed() {
    const QString path = pe_style_area->current_image_path;
    // A new path is put at the front of the style history once; a picture already in the history
    // is not added again.
    if (!path.isEmpty() && library_.histories.style_history.index_of(path) < 0) {
        library_.histories.style_history.insert(0, path, pe_style_area->current_pixmap.toImage());
        _refresh_pe_history();
    }
    // A hidden painter is not updated here; _toggle_pe_mode gives it the current picture when
    // local mode is switched on.
    if (!pe_mask_area->isHidden())
        pe_mask_area->set_base_pixmap(pe_style_area->current_pixmap);
}

bool PatternExtractPage::local_mode() const {
    return pe_local_btn->isChecked();
}

void PatternExtractPage::_toggle_pe_mode(QAbstractButton* button) {
    // Only the local button counts as local; any other button means auto.
    const bool local = button == pe_local_btn;
    pe_mask_area->setVisible(local);
    _pe_brush_wrap->setVisible(local);
    // The painter draws its own brush outline in local mode.
    pe_mask_area->setCursor(local ? Qt::BlankCursor : Qt::ArrowCursor);
    // With no picture uploaded yet, the painter keeps whatever base it had.
    if (local && !pe_style_area->current_pixmap.isNull())
        pe_mask_area->set_base_pixmap(pe_style_area->current_pixmap);
}

void PatternExtractPage::use_strip_picture(const HistoryImage& image, const QString& image_path) {
    // The strip's full-size image is shown, not the thumbnail.
    const QPixmap full = QPixmap::fromImage(image.full());
    pe_style_area->show_image(full, image_path, true, true);
    if (!pe_mask_area->isHidden())
        pe_mask_area->set_base_pixmap(full);
}

// ---- generation

void PatternExtractPage::on_pe_generate() {
    Generations& generations = billing_.generations;
    // When begin refuses, the method stops here before any check or file work.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    // The picture is checked first, then its path; an image without a path cannot be sent to the
    // engine.
    if (pe_style_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传服装图片！"));
    if (pe_style_area->current_image_path.isEmpty())
        return warn(QStringLiteral("请重新上传图片！"));

    // Shared with the request's steps: the mask path is known only once the balance check has passed.
    auto args = std::make_shared<PEWorker::Arguments>();
    args->style_path = pe_style_area->current_image_path;
    args->num_images = page_controls::selected_count(pe_count_group);
    args->quality = designer::_selected_quality(pe_quality_group);
    // Only local mode sets extract_mode; auto leaves the Arguments default in place.
    if (local_mode())
        args->extract_mode = QStringLiteral("local");
    // The mask serves one run only, so it goes once that run has ended, whichever way.
    const auto remove_mask = [args] {
        // An empty mask_image means prepare never wrote a file, in auto mode or when the order was
        // refused, so there is nothing to delete.
        if (!args->mask_image.isEmpty())
            QFile::remove(args->mask_image);
    };

    GenerationOrder order;
    order.scene = kScene;
    order.count = args->num_images;
    order.quality = args->quality;
    // After the balance check and before the hold: a refused order leaves no mask and holds nothing.
    order.prepare = [this, args, warn] {
        // Auto mode needs no mask and always proceeds.
        if (args->extract_mode != QLatin1String("local"))
            return true;
        if (!pe_mask_area->has_mask()) {
            warn(kNoStroke);
            return false;
        }
        // A fresh UUID in each name keeps every run's mask file separate under user_data_dir.
        const QString mask_path =
            QDir(library_.folders.user_data_dir)
                .filePath(QStringLiteral("pe_mask_") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          QStringLiteral(".png"));
        // Gives the written path, or nothing when the export fails, and both cases refuse the
        // order.
        const std::optional<QString> written = pe_mask_area->export_mask_to_file(mask_path);
        if (!written) {
            warn(kNoStroke);
            return false;
        }
        // Written into the shared Arguments, which engine_call reads later, after prepare has run.
        args->mask_image = *written;
        return true;
    };
    order.copy_folder = library_.folders.pattern_extract_dir;
    order.copy_failure_prefix = QStringLiteral("保存失败: ");
    order.history = &library_.histories.pe_history;
    order.placeholders_hidden = false;
    // The Arguments are read when the engine step is built, so the mask path set by prepare is
    // included.
    order.engine_call = [this, args] { return make_worker(*args); };
    RunView view;
    view.grid = _pe_lib_grid;
    view.count = args->num_images;
    // The finish and error handlers both remove the mask, so the file is deleted however the run
    // ends.
    view.after_finish = [remove_mask](const GenerationOutcome&) { remove_mask(); };
    view.after_error = [remove_mask](const QString&) { remove_mask(); };
    view.refresh = [this] { _refresh_pe_results(); };
    // Placeholder results take precedence: with 2 placeholders and 2 real images only the warning
    // about the missing AI connection appears.
    view.finish_message = [](const GenerationOutcome& o) -> OutcomeMessage {
        if (o.mock_count > 0)
            return {OutcomeMessage::Level::warning, QStringLiteral("AI 未连接"),
                    QStringLiteral("未连接 AI，展示了 %1 张占位图。请到管理员后台配置 API Key。")
                        .arg(o.mock_count)};
        if (o.real_count > 0)
            return {OutcomeMessage::Level::information, QStringLiteral("成功"),
                    QStringLiteral("成功提取 %1 张图案！").arg(o.real_count)};
        // Neither count above zero gives an empty message.
        return {};
    };
    view.error_message = [](const QString& msg) -> OutcomeMessage {
        return {OutcomeMessage::Level::critical, QStringLiteral("错误"), QStringLiteral("提取失败：") + msg};
    };
    // When follow returns false, the mask from prepare is deleted right here rather than by the
    // run's end handlers.
    if (!page_runs::follow(this, generations.start(this, std::move(order)), std::move(view)))
        remove_mask();
}

// ---- strips

void PatternExtractPage::_refresh_pe_history() {
    _pe_hist_layout->clear();
    const QList<HistoryImage>& images = library_.histories.style_history.images();
    const QStringList& paths = library_.histories.style_history.paths();
    for (int i = 0; i < images.size(); ++i) {
        // paths.value(i) gives an empty path when the paths list is shorter than the images list.
        auto* tile = new HistoryTile(images.at(i), paths.value(i), sizes_._ui_s(80), kAccent);
        // The press handler checks that the tile still exists before reading its image.
        QPointer<HistoryTile> guard(tile);
        tile->on_press = [this, guard](QMouseEvent*) {
            if (guard)
                use_strip_picture(guard->image, guard->image_path);
        };
        _pe_hist_layout->add(tile);
    }
}

void PatternExtractPage::_refresh_pe_generated_history() {
    _pe_gen_hist_layout->clear();
    const QList<HistoryImage>& images = library_.histories.generated_history.images();
    const QStringList& paths = library_.histories.generated_history.paths();
    const int n = std::min<int>(images.size(), kGeneratedEntries);
    for (int i = 0; i < n; ++i) {
        auto* tile = new HistoryTile(images.at(i), paths.value(i), QSize(80, 80), kAccent);
        QPointer<HistoryTile> guard(tile);
        // Unlike the source strip, these tiles are wired through _attach_drag, which is given the
        // same press handler.
        _attach_drag(tile, [this, guard](QMouseEvent*) {
            if (guard)
                use_strip_picture(guard->image, guard->image_path);
        });
        _pe_gen_hist_layout->add(tile);
    }
}

// ---- results and library

void PatternExtractPage::_refresh_pe_pattern_library_panel() {
    // Spinners left in the grid are cleaned up before the grid itself is cleared.
    designer::_cleanup_layout_spinners(_pe_lib_grid);
    result_grid::clear(_pe_lib_grid);
    QVariantList rows;
    // A database failure is only logged; the panel then shows the empty text as if there were no
    // rows.
    try {
        rows = session_.db->get_pattern_library(session_.user_id);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("读取图案库失败: ") + QString::fromUtf8(e.what());
    }
    if (rows.isEmpty()) {
        auto* empty = new QLabel(kLibraryEmpty, _pe_lib_container);
        empty->setObjectName(QStringLiteral("pe_lib_empty_label"));
        empty->setAlignment(Qt::AlignCenter);
        // The empty text spans all three card columns.
        _pe_lib_grid->addWidget(empty, 0, 0, 1, 3);
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows.at(i).toMap();
        auto* card = new QFrame(_pe_lib_container);
        card->setObjectName(QStringLiteral("pe_lib_card"));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(8, 8, 8, 8);
        card_layout->setSpacing(6);
        auto* picture = new FittedPicture(card);
        picture->setObjectName(QStringLiteral("pe_lib_card_picture"));
        picture->setFixedHeight(140);
        picture->setMinimumWidth(kLibraryPictureBox.width());
        // A picture that cannot be loaded leaves the card's picture field blank while its number
        // is still shown.
        const QPixmap preview = library_cards::preview(library_.preview_cache.get(),
                                                       row.value(QStringLiteral("image_path")).toString());
        if (!preview.isNull())
            picture->set_picture(device_pixmap::fitted(preview, kLibraryPictureBox, picture));
        card_layout->addWidget(picture);
        auto* number = new QLabel(row.value(QStringLiteral("pattern_no")).toString(), card);
        number->setObjectName(QStringLiteral("pe_lib_card_number"));
        QFont font = number->font();
        font.setPointSize(11);
        font.setWeight(QFont::Medium);
        number->setFont(font);
        card_layout->addWidget(number);
        // Every card keeps the size of its picture field, at the top left of its cell, however few.
        card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Three cards per row: index 4, for example, goes to row 1, column 1.
        _pe_lib_grid->addWidget(card, i / 3, i % 3, Qt::AlignLeft | Qt::AlignTop);
    }
}

void PatternExtractPage::_refresh_pe_results() {
    // The library panel is rebuilt first, then the result grid.
    _refresh_pe_pattern_library_panel();
    rebuild_result_grid();
}

void PatternExtractPage::rebuild_result_grid() {
    const QList<ResultSlot*> made =
        result_grid::rebuild(_pe_result_layout, library_.histories.pe_history, 0, -1, kResultEmpty);
    for (ResultSlot* slot : made) {
        slot->set_accent(kAccent);
        // Each new slot gets the page's accent and a context menu built for that slot.
        actions_.wire_slot(slot, [this](ResultSlot* s, const QPoint& pos) { show_result_menu(s, pos); });
    }
}

void PatternExtractPage::show_result_menu(ResultSlot* slot, const QPoint& global_pos) {
    // The path is read once, when the menu opens, and all actions in the menu use that path.
    const QString path = slot->current_image_path;
    actions_.show_result_menu(
        global_pos, {actions_.open_folder_item(path),
                     {},
                     {QStringLiteral("◎  加入图案库"), [this, path] { add_to_pattern_library(path); }},
                     {},
                     actions_.delete_item(library_.histories.pe_history, slot->image, path,
                                          QStringLiteral("删除后不可恢复，确定吗？"),
                                          [this] { _refresh_pe_results(); })});
}

void PatternExtractPage::add_to_pattern_library(const QString& image_path) {
    // The new card shows behind the confirming box: the panel listens to the library.
    actions_.add_to_pattern_library(image_path);
}

void PatternExtractPage::shown() {
    // The source strip is rebuilt only here and when a new picture joins the style history.
    _refresh_pe_history();
    _refresh_pe_generated_history();
    _refresh_pe_pattern_library_panel();
    _refresh_pe_results();
}
