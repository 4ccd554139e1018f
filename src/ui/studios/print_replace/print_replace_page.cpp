/*
 * Builds the page that lays a print onto a garment picture: a left column of style and print
 * inputs with their history strips, a pattern library strip, print record fields and option rows,
 * and a right view of generated images under one quality caption. Uploads, strip presses and
 * result menu actions all push pictures into the two Library histories that the strips follow,
 * while the result view follows the generated history. generate() checks the inputs, asks
 * Generations for a run whose engine call makes a GenerateWorker in print replace mode, and hands
 * it to page_runs::follow with a RunView. That view's callbacks store the run's quality record in
 * pattern_qc_status, which the caption, finish message, details box and sign-in reset all share.
 */
#include "ui/studios/print_replace/print_replace_page.h"
#include "ui/common/accessible.h"

#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/entry_view.h"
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
#include "ui/studios/kit/run_view.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

namespace {
// The confirmation text the delete item of the result menu passes on.
const QString kDeleteQuestion = QStringLiteral("删除后不可恢复，确定要删除这张图片吗？");
// Only this side is scaled through sizes_; the print and library tiles use their sides as written.
constexpr int kStyleTileSide = 80;
constexpr int kPrintTileSide = 128;
constexpr int kLibraryTileSide = 80;
constexpr int kStripImageSide = 115;
// Height handed to make_option_row for every option row.
constexpr int kOptionHeight = 42;
// Height of each line edit made with page_controls::make_field.
constexpr int kFieldHeight = 52;

// A caption label given the theme's field_label role, used for the strip titles.
QLabel* small_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::set_role(label, QStringLiteral("field_label"));
    return label;
}
}  // namespace

PrintReplacePage::PrintReplacePage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("pattern_replace_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes),
      actions_(session, library, this) {
    // The default factory; tests can replace it before generate() runs, since generate() calls it
    // only from the engine call.
    make_worker = [](std::shared_ptr<AIModel> engine, const QString& style, const QString& print,
                     const QVariantMap& info,
                     int count) { return new GenerateWorker(std::move(engine), style, print, info, count); };
    // The left panel creates the strips and most button groups, so it must come before
    // wire_strips() and name_groups().
    add_left_panel(build_left_panel());
    wire_strips();
    // Names each group so it can be found from outside; quality_group and count_group only exist
    // once add_generation_foot has filled them in.
    page_controls::name_groups({{color_group, "color_group"},
                                {input_mode_group, "input_mode_group"},
                                {silhouette_group, "silhouette_group"},
                                {style_gene_group, "style_gene_group"},
                                {pose_group, "pose_group"},
                                {part_group, "part_group"},
                                {count_group, "count_group"},
                                {quality_group, "quality_group"}});
    add_right_panel(build_right_panel());

    // Any pattern library change rebuilds the library strip from the database, even while the page
    // is hidden.
    connect(&library_.library_changes, &LibraryChanges::pattern_changed, this,
            [this] { update_pattern_library_history(); });
}

QWidget* PrintReplacePage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel = page_controls::make_left_panel(session_, sizes_, this, QStringLiteral("款式替换印花"),
                                                   520, 24, &column);
    // Every widget below is parented to this content widget, the one holding the column layout.
    QWidget* content = column->parentWidget();

    // Stacks one or two widgets in their own block; when the first is a QLabel and a second
    // exists, the label becomes the accessible label of the second.
    const auto add_block = [&](QWidget* first, QWidget* second = nullptr) {
        auto* block = new QVBoxLayout();
        block->setSpacing(10);
        block->addWidget(first);
        if (second) {
            block->addWidget(second);
            // The title above names what it heads.
            if (auto* title = qobject_cast<QLabel*>(first))
                accessible::label_field(title, second);
        }
        column->addLayout(block);
    };
    // For example, a scaling that doubles sizes gives a 160-pixel style tile, and the strip is
    // then 176 high, the tile side plus 16.
    const int style_tile = sizes_._ui_s(kStyleTileSide).width();

    // Style and print inputs with their strips.
    pattern_style_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), content,
                                                library_.folders.style_images_dir);
    pattern_style_area->setObjectName(QStringLiteral("pattern_style_area"));
    pattern_style_area->setFixedHeight(400);
    add_block(page_controls::make_section_label(QStringLiteral("款式图*"), content,
                                                size_roles::SizeRole::field_title),
              pattern_style_area);
    style_strip = new TileStrip(
        EntryLook::history_tile(QSize(style_tile, style_tile), theme::Role::accent, kStripImageSide),
        style_tile + 16, content);
    style_strip->setObjectName(QStringLiteral("pattern_style_strip"));
    add_block(size_roles::marked(small_label(QStringLiteral("历史款式图"), content),
                                 size_roles::SizeRole::history_title),
              style_strip);

    pattern_pattern_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传印花"), content,
                                                  library_.folders.fabric_images_dir);
    pattern_pattern_area->setObjectName(QStringLiteral("pattern_pattern_area"));
    pattern_pattern_area->setFixedHeight(200);
    add_block(page_controls::make_section_label(QStringLiteral("印花图*"), content,
                                                size_roles::SizeRole::field_title),
              pattern_pattern_area);
    // Print tiles keep kPrintTileSide as written, so the print strip is always 144 high.
    print_strip = new TileStrip(
        EntryLook::history_tile(QSize(kPrintTileSide, kPrintTileSide), theme::Role::accent, kStripImageSide),
        kPrintTileSide + 16, content);
    print_strip->setObjectName(QStringLiteral("pattern_print_strip"));
    add_block(size_roles::marked(small_label(QStringLiteral("历史印花图"), content),
                                 size_roles::SizeRole::history_title),
              print_strip);
    // A plain HistoryStrip rather than a TileStrip: its tiles are built one by one in
    // update_pattern_library_history().
    library_strip = new HistoryStrip(kLibraryTileSide + 16, content);
    library_strip->setObjectName(QStringLiteral("pattern_library_strip"));
    add_block(small_label(QStringLiteral("图案库"), content), library_strip);

    // Each area feeds its own history and strip; on_upload picks which strip to refresh by
    // comparing with style_strip.
    connect(pattern_style_area, &DragDropUploadArea::image_changed, this,
            [this] { on_upload(pattern_style_area, library_.histories.style_history, style_strip); });
    connect(pattern_pattern_area, &DragDropUploadArea::image_changed, this,
            [this] { on_upload(pattern_pattern_area, library_.histories.fabric_history, print_strip); });

    // The fields of the print record.
    const auto add_field = [&](const QString& title, const QString& placeholder, const QString& name) {
        QLineEdit* edit = page_controls::make_field(placeholder, kFieldHeight, content);
        edit->setObjectName(name);
        QLabel* label = page_controls::make_section_label(title, content);
        accessible::label_field(label, edit);
        add_block(label, edit);
        return edit;
    };
    material_edit = add_field(QStringLiteral("面料材质"), QStringLiteral("例如：真丝、棉、涤纶、亚麻等"),
                              QStringLiteral("pattern_material_edit"));
    // The weight is taken as typed; nothing here checks that it is numeric.
    weight_edit = add_field(QStringLiteral("面料克重 (g/m²)"), QStringLiteral("请输入纯数字，例如：180"),
                            QStringLiteral("pattern_weight_edit"));

    auto* size_block = new QVBoxLayout();
    size_block->setSpacing(10);
    QLabel* size_title = page_controls::make_section_label(QStringLiteral("印花尺寸"), content);
    size_block->addWidget(size_title);
    auto* size_row = new QHBoxLayout();
    size_row->setSpacing(8);
    print_width_edit = page_controls::make_field(QStringLiteral("宽 (cm)"), kFieldHeight, content);
    print_width_edit->setObjectName(QStringLiteral("pattern_print_width_edit"));
    print_height_edit = page_controls::make_field(QStringLiteral("高 (cm)"), kFieldHeight, content);
    print_height_edit->setObjectName(QStringLiteral("pattern_print_height_edit"));
    // One title for the pair; each field's placeholder tells them apart.
    for (QLineEdit* edit : {print_width_edit, print_height_edit})
        accessible::name(edit, size_title->text() + QLatin1Char(' ') + edit->placeholderText());
    size_row->addWidget(print_width_edit, 1);
    size_row->addWidget(print_height_edit, 1);
    size_block->addLayout(size_row);
    column->addLayout(size_block);

    auto* color_block = new QVBoxLayout();
    color_block->setSpacing(10);
    color_block->addWidget(page_controls::make_section_label(QStringLiteral("衣服颜色"), content));
    auto* color_row = new QHBoxLayout();
    color_row->setSpacing(16);
    color_group = new QButtonGroup(this);
    color_group->setExclusive(true);
    int color_id = 0;
    for (const QString& text : {QStringLiteral("不改变衣服颜色"), QStringLiteral("改变衣服颜色")}) {
        auto* radio = new QRadioButton(text, content);
        radio->setCursor(Qt::PointingHandCursor);
        theme::set_role(radio, QStringLiteral("choice"));
        // Ids run 0 and 1 in the order of the texts; print_info() treats id 1 as changing the
        // garment colour.
        color_group->addButton(radio, color_id++);
        color_row->addWidget(radio);
    }
    // Id 0 is checked at start, so a fresh page keeps the garment colour.
    color_group->button(0)->setChecked(true);
    color_row->addStretch();
    color_block->addLayout(color_row);
    column->addLayout(color_block);

    // Option rows that stay on the page.
    const auto add_row = [&](const QString& title, const QList<QPair<QString, QString>>& labels_and_keys,
                             const char* key_property) {
        column->addWidget(page_controls::make_section_label(title, content));
        page_controls::OptionRow row =
            page_controls::make_option_row(this, labels_and_keys, key_property, kOptionHeight);
        column->addLayout(row.row);
        return row.group;
    };
    input_mode_group = add_row(QStringLiteral("服装输入模式"),
                               {{QStringLiteral("单件"), QStringLiteral("single")},
                                {QStringLiteral("上装+下装"), QStringLiteral("split")},
                                {QStringLiteral("连衣/连体"), QStringLiteral("fullpiece")}},
                               "mode_key");
    silhouette_group = add_row(QStringLiteral("廓形约束"),
                               {{QStringLiteral("H型"), QStringLiteral("H")},
                                {QStringLiteral("A型"), QStringLiteral("A")},
                                {QStringLiteral("X型"), QStringLiteral("X")},
                                {QStringLiteral("茧型"), QStringLiteral("COCOON")}},
                               "silhouette_key");
    style_gene_group = add_row(QStringLiteral("风格基因"),
                               {{QStringLiteral("极简高级"), QStringLiteral("minimal_luxury")},
                                {QStringLiteral("法式松弛"), QStringLiteral("french_relaxed")},
                                {QStringLiteral("新中式"), QStringLiteral("neo_chinese")},
                                {QStringLiteral("贵气优雅"), QStringLiteral("elegant_premium")}},
                               "style_key");
    pose_group = add_row(QStringLiteral("人体姿态约束"),
                         {{QStringLiteral("静态站姿"), QStringLiteral("static")},
                          {QStringLiteral("走动态"), QStringLiteral("walk")},
                          {QStringLiteral("转身动态"), QStringLiteral("turn")}},
                         "pose_key");
    part_group = add_row(QStringLiteral("替换范围"),
                         {{QStringLiteral("全身"), QStringLiteral("full")},
                          {QStringLiteral("上装"), QStringLiteral("upper")},
                          {QStringLiteral("下装"), QStringLiteral("lower")}},
                         "part_key");

    page_controls::FootOptions foot_options;
    foot_options.space_below = 40;
    // Also fills quality_group and count_group through the pointers; the button's press calls
    // generate().
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始生成"), QStringLiteral("pattern_generate_btn"),
        [this] { generate(); }, &quality_group, &count_group, QSize(sizes_._ui_w(72), sizes_._ui_h(48)),
        foot_options);
    return panel;
}

QWidget* PrintReplacePage::build_right_panel() {
    // Fills results through its out pointer; show_result_menu and the refresh calls below depend
    // on it.
    QFrame* panel = page_controls::make_result_view_panel(this, QStringLiteral("历史生成图片"), &results,
                                                          size_roles::SizeRole::history_title);
    // The history's changes land in place, newest at the head; each visit reads it afresh.
    results->entries()->follow(&library_.histories.generated_history);
    // A 12-pixel copy of the page font is used for the captions under the results.
    QFont caption = font();
    caption.setPixelSize(12);
    results->delegate()->look_for_captions(caption);
    // A context request on a result entry opens show_result_menu at that entry's index and global
    // position.
    actions_.wire_view(results, [this](int entry, const QPoint& pos) { show_result_menu(entry, pos); });
    return panel;
}

// ---- areas and strips

void PrintReplacePage::on_upload(DragDropUploadArea* area, ImageHistory& history, TileStrip* strip) {
    // A nonempty path already in the history is left where it is, so uploading a picture twice
    // does not move it to the front.
    const QString path = area->current_image_path;
    if (!path.isEmpty() && history.index_of(path) >= 0)
        return;
    // New uploads go to index 0, the head the strips show first.
    history.insert(0, path, area->current_pixmap.toImage());
    if (strip == style_strip)
        update_pattern_style_history();
    else
        update_pattern_history();
}

// Unlike on_upload, an existing entry with this path is removed and reinserted at index 0, so
// picking an old picture moves it to the front instead of duplicating it.
void PrintReplacePage::place_in_area(DragDropUploadArea* area, ImageHistory& history, TileStrip* strip,
                                     const QPixmap& pixmap, const QString& image_path) {
    const int existing = history.index_of(image_path);
    if (existing >= 0)
        history.remove_at(existing);
    history.insert(0, image_path, pixmap.toImage());
    if (strip == style_strip)
        update_pattern_style_history();
    else
        update_pattern_history();
    // The picture is shown in the area only after the history and strip are updated.
    area->show_image(pixmap, image_path, true, true);
}

void PrintReplacePage::update_pattern_style_area(const QPixmap& pixmap, const QString& image_path) {
    place_in_area(pattern_style_area, library_.histories.style_history, style_strip, pixmap, image_path);
}

void PrintReplacePage::update_pattern_area(const QPixmap& pixmap, const QString& image_path) {
    place_in_area(pattern_pattern_area, library_.histories.fabric_history, print_strip, pixmap, image_path);
}

namespace {
// A press hands the tile's whole picture and path to `place`; the strip may be rebuilt meanwhile.
void on_tile_press(HistoryTile* tile, const std::function<void(const QPixmap&, const QString&)>& place) {
    // The tile may be destroyed before it is pressed; the guard turns such a press into a no-op.
    QPointer<HistoryTile> guard(tile);
    tile->on_press = [guard, place](QMouseEvent*) {
        if (!guard)
            return;
        // Image and path are copied out of the tile before place runs, so place works on values
        // that do not depend on the tile.
        const HistoryImage image = guard->image;
        const QString path = guard->image_path;
        place(QPixmap::fromImage(image.full()), path);
    };
}
}  // namespace

void PrintReplacePage::update_pattern_style_history() {
    // Rebuilds the strip's entries from the whole style history.
    style_strip->entries()->reset(library_.histories.style_history);
}

void PrintReplacePage::update_pattern_history() {
    print_strip->entries()->reset(library_.histories.fabric_history);
}

void PrintReplacePage::wire_strips() {
    // A press with any button hands the tile's whole picture and path to its area.
    connect(style_strip, &EntryView::entry_pressed, this, [this](int entry, Qt::MouseButton, const QPoint&) {
        // Presses can report an index outside the current entries, for example after a reset;
        // those are ignored.
        if (entry < 0 || entry >= style_strip->entries()->entry_count())
            return;
        const ViewEntry item = style_strip->entries()->entry(entry);
        update_pattern_style_area(QPixmap::fromImage(item.image.full()), item.path);
    });
    connect(print_strip, &EntryView::entry_pressed, this, [this](int entry, Qt::MouseButton, const QPoint&) {
        if (entry < 0 || entry >= print_strip->entries()->entry_count())
            return;
        const ViewEntry item = print_strip->entries()->entry(entry);
        update_pattern_area(QPixmap::fromImage(item.image.full()), item.path);
    });
    // The print tiles show the shared hover preview.
    connect(print_strip, &EntryView::entry_entered, this, [this](int entry, const QPoint& global_pos) {
        // Only a valid index shows the preview; the preview is anchored to the strip's viewport.
        if (entry >= 0 && entry < print_strip->entries()->entry_count())
            library_.hover_preview->_show_hover_preview(
                print_strip->viewport(), print_strip->entries()->entry(entry).path, this, global_pos);
    });
    connect(print_strip, &EntryView::entry_left, this, [this] {
        if (library_.hover_preview)
            library_.hover_preview->hide_preview();
    });
    // From here on, history changes reach the strips without a reset.
    style_strip->entries()->follow(&library_.histories.style_history);
    print_strip->entries()->follow(&library_.histories.fabric_history);
}

void PrintReplacePage::update_pattern_library_history() {
    // Cleared first, so a missing database or a failed read leaves an empty strip rather than
    // stale tiles.
    library_strip->clear();
    if (!session_.db)
        return;
    QVariantList rows;
    try {
        // A read that throws is logged and ends the refresh; the strip stays empty.
        rows = session_.db->get_pattern_library(session_.user_id);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("读取图案库失败: ") + QString::fromUtf8(e.what());
        return;
    }
    // The limit counts database rows, not tiles: if two of the first kLibraryStripLimit rows point
    // at missing or unreadable files, the strip shows two fewer tiles even when later rows are
    // valid.
    for (int i = 0; i < rows.size() && i < kLibraryStripLimit; ++i) {
        const QString path = rows.at(i).toMap().value(QStringLiteral("image_path")).toString();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const HistoryImage image = HistoryImage::from_file(path, library_.preview_cache);
        if (image.isNull())
            continue;
        auto* tile = new HistoryTile(image, path, QSize(kLibraryTileSide, kLibraryTileSide));
        // A library tile press places the picture in the print area and moves it to the front of
        // the print history.
        on_tile_press(tile, [this](const QPixmap& p, const QString& image_path) {
            update_pattern_area(p, image_path);
        });
        library_.hover_preview->_bind_history_hover_preview(tile, path, this);
        library_strip->add(tile);
    }
}

// ---- generation

QVariantMap PrintReplacePage::print_info() const {
    print_replace::FieldValues v;
    v.material = material_edit->text();
    v.weight = weight_edit->text();
    v.width = print_width_edit->text();
    v.height = print_height_edit->text();
    // Only the second colour choice, id 1, counts as changing the colour.
    v.change_color = color_group->checkedId() == 1;
    // The quality goes into the same map, so generate() can read it back from there.
    v.quality = designer::_selected_quality(quality_group);
    return print_replace::build_print_info(v);
}

void PrintReplacePage::generate() {
    Generations& generations = billing_.generations;
    // Generations decides first whether a run may begin; if it refuses, no input checks or
    // warnings follow.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    // The checks run in order, both pictures and then both paths, and only the first failure is
    // shown.
    if (pattern_style_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传款式图！"));
    if (pattern_pattern_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传印花图！"));
    if (pattern_style_area->current_image_path.isEmpty() ||
        pattern_pattern_area->current_image_path.isEmpty())
        return warn(QStringLiteral("请重新上传图片，确保图片路径正确！"));

    const QVariantMap info = print_info();
    const int count = page_controls::selected_count(count_group);
    // Read back from the info map so the order, the feedback and the worker all use the same
    // quality.
    const QString quality = info.value(QStringLiteral("quality")).toString();
    GenerationOrder order =
        page_runs::generated_images_order(library_, print_replace::kScene, count, quality, true);
    RunView view;
    view.view = results;
    view.count = count;
    // The run's quality record is the page's before the grid is rebuilt and the outcome told.
    view.take_quality = [this](const std::optional<QualityRecord>& quality) {
        // A run without a quality record resets the status to an empty record instead of keeping
        // the previous run's verdict.
        pattern_qc_status = quality.value_or(QualityRecord());
    };
    // The results are in the view already; only the verdict under them changes.
    view.refresh = [this] { show_quality_captions(); };
    view.finish_message = [this](const GenerationOutcome& outcome) {
        return print_replace::finish_message(outcome, pattern_qc_status);
    };
    // Captures the request's info, count and quality by value, so the feedback describes what was
    // asked even if the fields change during the run.
    view.after_finish = [this, info, count, quality](const GenerationOutcome& outcome) {
        // Every returned file that still exists, placeholders included.
        QStringList existing;
        for (const QString& path : outcome.returned) {
            if (QFileInfo::exists(path))
                existing << path;
        }
        // The three scores and the last flag are picked by whether any real image came back.
        const bool real = outcome.real_count > 0;
        billing_.strategy._record_generation_feedback(
            print_replace::kRunFunctionType, print_replace::run_feedback_payload(info, count, quality),
            existing, real ? 0.85 : 0.3, real ? 0.9 : 0.35, real ? 0.82 : 0.4, !real);
        // Called once per finished run, after that run's feedback is recorded.
        billing_.strategy._maybe_auto_rollback_strategy(print_replace::kRunFunctionType);
    };

    // The paths are copied now, so changing the areas while the run waits does not change what the
    // worker gets.
    const QString style_path = pattern_style_area->current_image_path;
    const QString print_path = pattern_pattern_area->current_image_path;
    order.engine_call = [this, style_path, print_path, info, count]() -> GenerationThread* {
        GenerateWorker* worker = make_worker(session_.ai_model, style_path, print_path, info, count);
        // Set on every worker the factory returns, so a replaced make_worker still runs in print
        // replace mode.
        worker->print_replace_mode = true;
        return worker;
    };
    // The order is moved into Generations, and follow then drives the view callbacks above as the
    // run progresses and ends.
    page_runs::follow(this, generations.start(this, std::move(order)), std::move(view));
}

// ---- results

void PrintReplacePage::update_pattern_generated_images() {
    // Rebuilds the result entries from the whole generated history and then redraws the caption.
    results->entries()->reset(library_.histories.generated_history);
    show_quality_captions();
}

void PrintReplacePage::show_quality_captions() {
    const QualityRecord& qc = pattern_qc_status;
    // One caption and colour for the whole view, both derived from pattern_qc_status.
    results->set_caption(print_replace::qc_label_text(qc), theme::color(print_replace::qc_label_color(qc)));
}

void PrintReplacePage::show_result_menu(int entry, const QPoint& global_pos) {
    // Ignores indexes outside the current entries.
    if (entry < 0 || entry >= results->entries()->entry_count())
        return;
    // Image and path are copied into the menu actions, so each action works on the entry that was
    // clicked even if the entries change before it is chosen.
    const HistoryImage image = results->entries()->entry(entry).image;
    const QString path = results->entries()->entry(entry).path;
    actions_.show_result_menu(
        global_pos,
        {{QStringLiteral("打开文件所在位置"), [this, path] { open_folder(path); }},
         {QStringLiteral("定位文件"), [this, path] { actions_.reveal_file(path); }},
         {QStringLiteral("🛈  查看质检详情"), [this] { show_qc_details(); }},
         {},
         {QStringLiteral("⬡  设为款式图"),
          [this, image, path] {
              // Moves the result to the front of the style history and shows it in the style area,
              // with the given notice text.
              actions_.set_as_input(
                  [this](const QPixmap& p, const QString& f) { update_pattern_style_area(p, f); }, image,
                  path, QStringLiteral("已设为款式图"));
          }},
         {QStringLiteral("◈  设为印花图"),
          [this, image, path] {
              actions_.set_as_input([this](const QPixmap& p, const QString& f) { update_pattern_area(p, f); },
                                    image, path, QStringLiteral("已设为印花图"));
          }},
         {},
         {QStringLiteral("◎  加入生产图库"), [this, path] { add_to_production_library(path); }},
         {},
         actions_.delete_item(library_.histories.generated_history, image, path, kDeleteQuestion, {})});
}

void PrintReplacePage::open_folder(const QString& image_path) {
    // Feedback is recorded only when the folder was actually opened.
    if (!actions_.open_folder(image_path))
        return;
    // An empty path sends an empty file list rather than a list holding an empty string.
    billing_.strategy._record_generation_feedback(
        print_replace::kPageFunctionType,
        QVariantMap{{QStringLiteral("source"), QStringLiteral("context_menu_open_folder")},
                    {QStringLiteral("page"), QStringLiteral("pattern_replace")}},
        image_path.isEmpty() ? QStringList() : QStringList{image_path}, std::nullopt, std::nullopt,
        std::nullopt, false, true, false);
}

void PrintReplacePage::add_to_production_library(const QString& image_path) {
    // The feedback row is written before the confirming box.
    actions_.add_to_production_library(image_path, [this, image_path](const NumberedRow&) {
        billing_.strategy._record_generation_feedback(
            print_replace::kPageFunctionType,
            QVariantMap{{QStringLiteral("source"), QStringLiteral("add_to_library")},
                        {QStringLiteral("library"), QStringLiteral("production_library")},
                        {QStringLiteral("page"), QStringLiteral("pattern_replace")}},
            QStringList{image_path}, std::nullopt, std::nullopt, std::nullopt, false, false, true);
    });
}

void PrintReplacePage::show_qc_details() {
    // Shows the text built from the current pattern_qc_status, which is an empty record before any
    // run or after sign-in.
    dialogs::information(this, QStringLiteral("印花质检详情"),
                         print_replace::qc_details_text(pattern_qc_status));
}

void PrintReplacePage::signed_in() {
    // Drops the previous run's verdict; the caption shows it only once it is next redrawn.
    pattern_qc_status = QualityRecord();
}

void PrintReplacePage::shown() {
    // Both input strips are reset before the database is read for the library strip, and the
    // results come last so the caption matches the current record.
    update_pattern_style_history();
    update_pattern_history();
    update_pattern_library_history();
    update_pattern_generated_images();
}
