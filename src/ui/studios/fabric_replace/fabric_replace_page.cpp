/*
 * Builds the fabric-replacement page. The left column holds style and fabric upload areas with
 * their history strips, fabric description fields, the replace-part choice and the generation
 * options; the right panel holds the result view. Uploads go to the head of the matching
 * ImageHistory. The strips and the result view follow those histories, so they change in place,
 * and shown() reloads them. generate() checks both images, turns the fields into fabric_info(),
 * and hands an order with a worker factory to the billing generations service. Context menus on
 * strips and results go through ResultActions.
 */
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/common/accessible.h"

#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/entry_view.h"
#include "ui/services/follow_changes.h"
#include "ui/services/generations.h"
#include "ui/services/hover_preview.h"
#include "ui/services/library.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/fabric_replace/supplier_fabric_picker.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Property name set on each part button; it holds that button's key ("full", "upper" or "lower"),
// and fabric_info() reads it back through checked_key.
const char kPartKey[] = "part_key";
const QSize kTileSize(128, 128);

// The strips are lower than the tiles: the picture sits at the top so the strip never cuts it.
EntryLook tile_look() {
    EntryLook look = EntryLook::history_tile(kTileSize);
    look.picture_alignment = Qt::AlignHCenter | Qt::AlignTop;
    return look;
}
const QString kDeleteQuestion = QStringLiteral("删除后不可恢复，确定要删除这张图片吗？");

// Label with the theme's field_label role, used for the history captions and the "x" and "cm"
// markers.
QLabel* small_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::set_role(label, QStringLiteral("field_label"));
    return label;
}
}  // namespace

FabricReplacePage::FabricReplacePage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("fabric_replace_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes),
      actions_(session, library, this) {
    // The left panel must be built first: it creates the three button groups named here, and they
    // are null before that.
    add_left_panel(build_left_panel());
    page_controls::name_groups({{fabric_part_group, "fabric_part_group"},
                                {count_group, "count_group"},
                                {fabric_quality_group, "fabric_quality_group"}});
    add_right_panel(build_right_panel());

    // Every page adds its results to the same history: the views follow it in place, newest at the head,
    // and are read afresh each time the page is opened.
    results->entries()->follow(&library_.histories.generated_history);
    // These follow calls need both panels built, since results and both strips are created inside
    // the build functions.
    style_strip->entries()->follow(&library_.histories.style_history);
    fabric_strip->entries()->follow(&library_.histories.fabric_history);
    // Right-click requests on a result reach show_result_menu with the entry index and the global
    // position.
    actions_.wire_view(results, [this](int entry, const QPoint& pos) { show_result_menu(entry, pos); });
}

QWidget* FabricReplacePage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    // The helper returns the outer panel and writes the inner column layout through the pointer;
    // content, that layout's widget, becomes the parent of every control below.
    QFrame* panel = page_controls::make_left_panel(session_, sizes_, this, QStringLiteral("款式替换面料"),
                                                   520, 24, &column);
    QWidget* content = column->parentWidget();

    // Style block.
    auto* style_block = new QVBoxLayout();
    style_block->setSpacing(10);
    QLabel* style_title = page_controls::make_section_label(QStringLiteral("款式图*"), content,
                                                            size_roles::SizeRole::field_title);
    style_block->addWidget(style_title);
    // Files taken in this area are stored under the user's style image folder; the fabric area
    // below uses the fabric folder.
    style_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), content,
                                        library_.folders.style_images_dir);
    style_area->setObjectName(QStringLiteral("fabric_style_area"));
    accessible::label_field(style_title, style_area);
    style_area->setFixedHeight(400);
    style_block->addWidget(style_area);
    style_block->addWidget(size_roles::marked(small_label(QStringLiteral("历史款式图"), content),
                                              size_roles::SizeRole::history_title));
    style_strip = new TileStrip(tile_look(), 100, content);
    style_strip->setObjectName(QStringLiteral("fabric_style_strip"));
    // A scroll area's own size hint is lower still; without a fixed height the tiles are cut in half.
    style_block->addWidget(style_strip);
    column->addLayout(style_block);
    // Every new image in the area is pushed to the head of the style history through on_upload.
    connect(style_area, &DragDropUploadArea::image_changed, this,
            [this] { on_upload(style_area, library_.histories.style_history); });
    // Clicks, right-clicks and hovers on the strip load the area, offer deletion and show
    // previews.
    wire_strip(style_strip, library_.histories.style_history, style_area);

    // Fabric block.
    auto* fabric_block = new QVBoxLayout();
    fabric_block->setSpacing(10);
    auto* fabric_title = new QHBoxLayout();
    QLabel* fabric_label = page_controls::make_section_label(QStringLiteral("面料*"), content,
                                                             size_roles::SizeRole::field_title);
    fabric_title->addWidget(fabric_label);
    fabric_title->addStretch();
    supplier_btn = new QPushButton(QStringLiteral("供应商面料"), content);
    supplier_btn->setObjectName(QStringLiteral("fabric_supplier_btn"));
    supplier_btn->setFixedHeight(42);
    supplier_btn->setCursor(Qt::PointingHandCursor);
    theme::set_role(supplier_btn, QStringLiteral("outline"));
    fabric_title->addWidget(supplier_btn);
    fabric_block->addLayout(fabric_title);
    fabric_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传面料"), content,
                                         library_.folders.fabric_images_dir);
    fabric_area->setObjectName(QStringLiteral("fabric_fabric_area"));
    accessible::label_field(fabric_label, fabric_area);
    fabric_area->setFixedHeight(180);
    fabric_block->addWidget(fabric_area);
    fabric_block->addWidget(size_roles::marked(small_label(QStringLiteral("历史面料"), content),
                                               size_roles::SizeRole::history_title));
    fabric_strip = new TileStrip(tile_look(), 118, content);
    fabric_strip->setObjectName(QStringLiteral("fabric_fabric_strip"));
    fabric_block->addWidget(fabric_strip);
    column->addLayout(fabric_block);
    connect(fabric_area, &DragDropUploadArea::image_changed, this,
            [this] { on_upload(fabric_area, library_.histories.fabric_history); });
    wire_strip(fabric_strip, library_.histories.fabric_history, fabric_area);
    // The supplier picker fills the fabric area and the text fields without adding to the fabric
    // history.
    connect(supplier_btn, &QPushButton::clicked, this, &FabricReplacePage::choose_supplier_fabric);

    // Fields.
    const auto add_field = [&](const QString& title, const QString& placeholder, const QString& name) {
        auto* block = new QVBoxLayout();
        block->setSpacing(8);
        QLabel* label = page_controls::make_section_label(title, content);
        block->addWidget(label);
        QLineEdit* edit = page_controls::make_field(placeholder, 52, content);
        edit->setObjectName(name);
        accessible::label_field(label, edit);
        block->addWidget(edit);
        column->addLayout(block);
        return edit;
    };
    desc_edit = add_field(QStringLiteral("面料描述"), QStringLiteral("请输入面料描述"),
                          QStringLiteral("fabric_desc_edit"));
    composition_edit =
        add_field(QStringLiteral("面料成分"), QStringLiteral("请输入面料成分，如：纯棉、涤纶等"),
                  QStringLiteral("fabric_composition_edit"));
    weight_edit = add_field(QStringLiteral("面料克重"), QStringLiteral("请输入面料克重，如：200"),
                            QStringLiteral("fabric_weight_edit"));

    auto* size_block = new QVBoxLayout();
    size_block->setSpacing(8);
    QLabel* size_title = page_controls::make_section_label(QStringLiteral("面料实拍尺寸"), content);
    size_block->addWidget(size_title);
    auto* size_row = new QHBoxLayout();
    size_row->setSpacing(8);
    width_edit = page_controls::make_field(QStringLiteral("宽"), 52, content);
    width_edit->setObjectName(QStringLiteral("fabric_width_edit"));
    height_edit = page_controls::make_field(QStringLiteral("高"), 52, content);
    height_edit->setObjectName(QStringLiteral("fabric_height_edit"));
    // One title for the pair; each field's placeholder tells them apart.
    for (QLineEdit* edit : {width_edit, height_edit})
        accessible::name(edit, size_title->text() + QLatin1Char(' ') + edit->placeholderText());
    size_row->addWidget(width_edit, 1);
    size_row->addWidget(small_label(QStringLiteral("x"), content));
    size_row->addWidget(height_edit, 1);
    size_row->addWidget(small_label(QStringLiteral("cm"), content));
    size_block->addLayout(size_row);
    auto* size_hint = new QLabel(QStringLiteral("默认单位 cm，仅输入数字即可"), content);
    theme::set_role(size_hint, QStringLiteral("size_hint"));
    size_block->addWidget(size_hint);
    column->addLayout(size_block);
    // When editing ends, the field's text is replaced with
    // fabric_replace::_normalize_size_number's result.
    for (QLineEdit* edit : {width_edit, height_edit}) {
        connect(edit, &QLineEdit::editingFinished, this,
                [edit] { edit->setText(fabric_replace::_normalize_size_number(edit->text())); });
    }

    fabric_lock_color_chk = new QCheckBox(QStringLiteral("锁定面料颜色（推荐开启）"), content);
    fabric_lock_color_chk->setObjectName(QStringLiteral("fabric_lock_color_chk"));
    // Colour locking starts on; fabric_info() passes its state as lock_color.
    fabric_lock_color_chk->setChecked(true);
    column->addWidget(fabric_lock_color_chk);

    // Options.
    column->addWidget(page_controls::make_section_label(QStringLiteral("替换范围"), content));
    // The visible labels differ from the keys stored under kPartKey; fabric_info() reads the key
    // of the checked button.
    page_controls::OptionRow parts =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("全身"), QStringLiteral("full")},
                                        {QStringLiteral("上装"), QStringLiteral("upper")},
                                        {QStringLiteral("下装"), QStringLiteral("lower")}},
                                       kPartKey, 42);
    fabric_part_group = parts.group;
    column->addLayout(parts.row);

    page_controls::FootOptions foot_options;
    foot_options.space_below = 40;
    // Creates the generate button wired to generate(), and writes the quality and count groups
    // through the two pointers.
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始生成"), QStringLiteral("fabric_generate_btn"),
        [this] { generate(); }, &fabric_quality_group, &count_group, QSize(72, 48), foot_options);
    return panel;
}

QWidget* FabricReplacePage::build_right_panel() {
    return page_controls::make_result_view_panel(this, QStringLiteral("历史生成图片"), &results,
                                                 size_roles::SizeRole::history_title);
}

// ---- areas and strips

void FabricReplacePage::update_style_area(const QPixmap& pixmap, const QString& image_path) {
    style_area->show_image(pixmap, image_path, true, true);
}

void FabricReplacePage::update_fabric_area(const QPixmap& pixmap, const QString& image_path) {
    fabric_area->show_image(pixmap, image_path, true, true);
}

// An image already in the history is moved to the head instead of being listed twice. An empty
// path skips the lookup and is inserted as it is.
void FabricReplacePage::on_upload(DragDropUploadArea* area, ImageHistory& history) {
    const QString path = area->current_image_path;
    const int existing = path.isEmpty() ? -1 : history.index_of(path);
    if (existing >= 0)
        history.remove_at(existing);
    // Inserting at 0 keeps the newest entry first, the order the following strips show.
    history.insert(0, path, area->current_pixmap.toImage());
}

void FabricReplacePage::update_style_history() {
    // Reloads the whole strip from the history, not just the changes.
    style_strip->entries()->reset(library_.histories.style_history);
}

void FabricReplacePage::update_fabric_history() {
    fabric_strip->entries()->reset(library_.histories.fabric_history);
}

void FabricReplacePage::wire_strip(TileStrip* strip, ImageHistory& history, DragDropUploadArea* area) {
    connect(strip, &EntryView::entry_pressed, this,
            [this, strip, area, &history](int entry, Qt::MouseButton button, const QPoint& global_pos) {
                // The index is checked against the current entry count before any entry is read.
                if (entry < 0 || entry >= strip->entries()->entry_count())
                    return;
                const ViewEntry item = strip->entries()->entry(entry);
                if (button == Qt::LeftButton) {
                    // Left click loads the full-size image. Each strip is wired to one area, so
                    // comparing with style_area picks the matching update method.
                    const QPixmap full = QPixmap::fromImage(item.image.full());
                    if (area == style_area)
                        update_style_area(full, item.path);
                    else
                        update_fabric_area(full, item.path);
                } else if (button == Qt::RightButton) {
                    // The path is copied so the delete action can still use it after this handler
                    // returns.
                    const QString path = item.path;
                    actions_.show_result_menu(
                        global_pos, {{QStringLiteral("✕  删除此历史图片"), [this, &history, area, path] {
                                          delete_from_strip(history, area, path);
                                      }}});
                }
            });
    // Hovering an entry shows its file in the shared hover preview; entry_left hides it again.
    connect(strip, &EntryView::entry_entered, this, [this, strip](int entry, const QPoint& global_pos) {
        if (entry >= 0 && entry < strip->entries()->entry_count())
            library_.hover_preview->_show_hover_preview(
                strip->viewport(), strip->entries()->entry(entry).path, this, global_pos);
    });
    connect(strip, &EntryView::entry_left, this, [this] {
        if (library_.hover_preview)
            library_.hover_preview->hide_preview();
    });
}

// Asks for confirmation, removes the entry from the history, clears the area if it shows that
// image, hides the preview, then deletes the file. A failed file deletion only shows a warning;
// the history entry is already gone.
void FabricReplacePage::delete_from_strip(ImageHistory& history, DragDropUploadArea* area,
                                          const QString& image_path) {
    if (image_path.isEmpty())
        return;
    if (dialogs::question(this, QStringLiteral("确认删除"), QStringLiteral("确认从历史中删除这张图片吗？"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const int index = history.index_of(image_path);
    if (index >= 0)
        history.remove_at(index);
    // The area is reset to its hint, so generate() asks for a new upload instead of using the
    // deleted file.
    if (area->current_image_path == image_path) {
        area->current_image_path.clear();
        area->current_pixmap = QPixmap();
        area->show_hint();
    }
    if (library_.hover_preview)
        library_.hover_preview->hide_preview();
    QString error;
    if (!delete_history_file(library_, image_path, &error))
        dialogs::warning(this, QStringLiteral("删除失败"), error);
}

// ---- generation

QVariantMap FabricReplacePage::fabric_info() const {
    // Collects the raw field texts and chosen options; build_fabric_info shapes them into the
    // request map, including the "quality" entry generate() reads.
    fabric_replace::FieldValues v;
    v.name = desc_edit->text();
    v.composition = composition_edit->text();
    v.weight = weight_edit->text();
    v.width = width_edit->text();
    v.height = height_edit->text();
    v.replace_part = page_controls::checked_key(fabric_part_group, kPartKey);
    v.lock_color = fabric_lock_color_chk->isChecked();
    v.quality = designer::_selected_quality(fabric_quality_group);
    return fabric_replace::build_fabric_info(v);
}

void FabricReplacePage::generate() {
    Generations& generations = billing_.generations;
    // The generations service is asked before the inputs are checked; when it refuses, nothing
    // else happens.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    // Pixmaps are checked before paths: an area can show an image with an empty path
    // (update_*_area defaults to one), and the worker needs the files.
    if (style_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传款式图！"));
    if (fabric_area->current_pixmap.isNull())
        return warn(QStringLiteral("请先上传面料图！"));
    if (style_area->current_image_path.isEmpty() || fabric_area->current_image_path.isEmpty())
        return warn(QStringLiteral("请重新上传图片，确保图片路径正确！"));

    const QVariantMap info = fabric_info();
    GenerationOrder order = page_runs::generated_images_order(
        library_, fabric_replace::kScene, page_controls::selected_count(count_group),
        info.value(QStringLiteral("quality")).toString(), true);
    // The results land at the head of the view as the history takes them; nothing is rebuilt.
    RunView view;
    view.view = results;
    view.count = order.count;

    // Paths, info and count are captured by value, so later edits on the page do not change what
    // the worker receives.
    const QString style_path = style_area->current_image_path;
    const QString fabric_path = fabric_area->current_image_path;
    const int count = order.count;
    // The run calls this factory to get its worker; each call creates a new GenerateWorker.
    order.engine_call = [this, style_path, fabric_path, info, count]() -> GenerationThread* {
        return new GenerateWorker(session_.ai_model, style_path, fabric_path, info, count);
    };
    // run_ is a QPointer, so it becomes null once the run object is destroyed.
    run_ = generations.start(this, std::move(order));
    // The run's results appear at the head of the result view, which expects order.count new
    // images.
    page_runs::follow(this, run_, std::move(view));
}

// ---- results

void FabricReplacePage::update_generated_images() {
    results->entries()->reset(library_.histories.generated_history);
}

void FabricReplacePage::show_result_menu(int entry, const QPoint& global_pos) {
    // Ignores requests for positions outside the current entries.
    if (entry < 0 || entry >= results->entries()->entry_count())
        return;
    // Image and path are copied by value, so the menu actions keep them even if the view changes
    // before one is chosen.
    const HistoryImage image = results->entries()->entry(entry).image;
    const QString path = results->entries()->entry(entry).path;
    actions_.show_result_menu(
        global_pos,
        {{QStringLiteral("⊕  放大查看"), [this, image, path] { actions_.view(image, path); }},
         actions_.open_folder_item(path),
         {},
         {QStringLiteral("⬡  设为款式图"),
          [this, image, path] {
              // The callback puts the chosen result into the style area; the text is the
              // confirmation shown afterwards.
              actions_.set_as_input([this](const QPixmap& p, const QString& pa) { update_style_area(p, pa); },
                                    image, path, QStringLiteral("已设为款式图"));
          }},
         {QStringLiteral("◈  设为面料图"),
          [this, image, path] {
              actions_.set_as_input(
                  [this](const QPixmap& p, const QString& pa) { update_fabric_area(p, pa); }, image, path,
                  QStringLiteral("已设为面料图"));
          }},
         {},
         {QStringLiteral("◎  加入生产图库"), [this, path] { actions_.add_to_production_library(path); }},
         {},
         actions_.delete_item(library_.histories.generated_history, image, path, kDeleteQuestion, {})});
}

// ---- supplier fabrics

void FabricReplacePage::choose_supplier_fabric() {
    // The picker's size is scaled through sizes_ from 560x420. An empty optional means nothing was
    // chosen, and the page stays as it was.
    const std::optional<SupplierFabricChoice> choice =
        pick_supplier_fabric(this, session_.db, QSize(sizes_._ui_w(560), sizes_._ui_h(420)));
    if (!choice)
        return;
    // No copy and no signal: the fabric history stays as it was.
    fabric_area->show_image(choice->pixmap, choice->image_path, true, true);
    desc_edit->setText(choice->name);
    composition_edit->setText(choice->composition);
    weight_edit->setText(choice->weight);
    // Sizes are set only when the fabric has any. With a single value, value(1) returns an empty
    // string, so the height field is cleared.
    if (!choice->size_fields.isEmpty()) {
        width_edit->setText(choice->size_fields.value(0));
        height_edit->setText(choice->size_fields.value(1));
    }
}

void FabricReplacePage::shown() {
    // Each view is reloaded from its history every time navigation shows the page.
    update_style_history();
    update_fabric_history();
    update_generated_images();
}
