/*
 * Builds the custom-model page. The left form holds a text or photo mode, an optional reference
 * photo, a description, a quality choice, the generate button and a history strip; the right side
 * lists generated pictures whose names carry kPrefix, with the default model marked. generate()
 * checks the form, then hands Generations an order whose worker runs engine_call on a by-value
 * copy of the arguments, and a finished run rebuilds both lists from the library's generated
 * history. Choosing a default writes it to the session setting and to
 * session_.default_model_image_path, and offers it to the try-on page through offer_input.
 */
#include "ui/studios/model_pages/custom_model_page.h"
#include "ui/common/accessible.h"

#include "ai/ai_model.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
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
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/model_pages/icon_result_list.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using page_controls::kModeKey;
// One label shared by the list's menu and the strip's menu, so both offer the same entry.
const QString kSetDefault = QStringLiteral("◎  设为默认模特");

// An empty path on either side never matches, so an unset default marks nothing. Paths are
// compared in absolute form, so a relative "out/a.png" run from /work matches "/work/out/a.png".
bool same_file(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}
}  // namespace

const QString CustomModelPage::kPrefix = QStringLiteral("custom_model_");
const QString CustomModelPage::kScene = QStringLiteral("写实模特生成");
// Portrait icon size, used both to fit list pictures and to size the badge canvas.
const QSize CustomModelPage::kIconSize(220, 300);

CustomModelPage::CustomModelPage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("custom_model_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes) {
    // Asks the engine for one picture per run; reference_image stays empty in text mode.
    engine_call = [](AIModel& engine, const Arguments& a) {
        return engine.custom_model_generate(a.description, 1, a.quality, a.reference_image);
    };
    // The left panel must exist before name_groups, because add_generation_foot fills
    // quality_group through its out-pointer while the left panel is built.
    add_left_panel(build_left_panel());
    page_controls::name_groups({{mode_group, "mode_group"}, {quality_group, "quality_group"}});
    add_right_panel(build_right_panel());
    // Called once by hand because idClicked fires only on user clicks, not on the initial check;
    // this hides or shows the photo widgets to match the starting mode.
    on_mode_changed();

    // Fills the list and the strip once at construction; shown() repeats this on each visit.
    _refresh_custom_model_results();
    _refresh_custom_model_history();
}

QWidget* CustomModelPage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel = page_controls::make_left_panel(session_, sizes_, this, QStringLiteral("自定义模特"), 540,
                                                   16, &column);
    // The column's parent widget serves as the parent of every control built in this panel.
    QWidget* content = column->parentWidget();

    column->addWidget(model_pages::make_tip(
        QStringLiteral(
            "输出要求：纯白背景、写实比例、全身正面。支持文本参数生成，或上传参考照片+身体参数生成。"),
        content));
    // Each button carries its key ("text" or "photo") under kModeKey, which current_mode reads
    // back.
    page_controls::OptionRow modes =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("文本参数生成"), QStringLiteral("text")},
                                        {QStringLiteral("上传照片+参数生成"), QStringLiteral("photo")}},
                                       kModeKey, 40);
    mode_group = modes.group;
    column->addLayout(modes.row);
    connect(mode_group, &QButtonGroup::idClicked, this, [this] { on_mode_changed(); });

    photo_label = page_controls::make_section_label(QStringLiteral("参考照片（可选）"), content);
    column->addWidget(photo_label);
    photo_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传人物照片"), content,
                                        library_.folders.style_images_dir);
    photo_area->setObjectName(QStringLiteral("custom_model_photo_area"));
    accessible::label_field(photo_label, photo_area);
    // A fixed height keeps the form from jumping when the photo area is shown or hidden.
    photo_area->setFixedHeight(260);
    column->addWidget(photo_area);

    QLabel* desc_edit_title = page_controls::make_section_label(QStringLiteral("身体参数与描述*"), content,
                                                                size_roles::SizeRole::field_title);
    column->addWidget(desc_edit_title);
    desc_edit =
        model_pages::make_text_box(QStringLiteral("例如：中国35岁女性，身高165，体重105，肩宽39，胸围90，腰围"
                                                  "70，腿长95，身穿抹胸+贴身短裤，写实，纯白背景。"),
                                   140, content);
    desc_edit->setObjectName(QStringLiteral("custom_model_desc_edit"));
    accessible::label_field(desc_edit_title, desc_edit);
    column->addWidget(desc_edit);

    status_label = model_pages::make_status_line(QStringLiteral("就绪：填写参数后点击生成。"), content);
    status_label->setObjectName(QStringLiteral("custom_model_status_label"));
    page_controls::FootOptions foot_options;
    foot_options.above_button = status_label;
    foot_options.button_height = 50;
    // The history strip follows the button; the stretch comes after it.
    foot_options.stretch = false;
    // quality_group is filled through this out-pointer; the button runs generate().
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("生成自定义模特"), QStringLiteral("custom_model_generate_btn"),
        [this] { generate(); }, &quality_group, nullptr, {}, foot_options);

    column->addWidget(page_controls::make_section_label(QStringLiteral("历史生成图"), content,
                                                        size_roles::SizeRole::history_title));
    history_strip = new HistoryStrip(110, content);
    history_strip->setObjectName(QStringLiteral("custom_model_history_strip"));
    column->addWidget(history_strip);
    // The stretch sits after the strip and soaks up spare height, so the form stays packed at the
    // top.
    column->addStretch();
    return panel;
}

QWidget* CustomModelPage::build_right_panel() {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = model_pages::make_right_panel(this, QStringLiteral("模特生成结果"), &layout);
    default_model_label = new QLabel(panel);
    default_model_label->setObjectName(QStringLiteral("custom_model_default_label"));
    default_model_label->setWordWrap(true);
    theme::set_role(default_model_label, QStringLiteral("default_model"));
    layout->addWidget(default_model_label);

    // The 250×340 cell is 40 pixels taller than the 220×300 icon, which leaves the single text
    // line described below.
    result_list = model_pages::make_icon_list(panel, kIconSize, QSize(250, 340));
    result_list->setObjectName(QStringLiteral("custom_model_result_list"));
    // The cell leaves one line under the picture: a long file name is shortened in the middle, so the
    // "【默认】" mark and the extension stay readable and the text never runs over the picture.
    result_list->setWordWrap(false);
    result_list->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(result_list, 1);
    model_pages::wire_icon_list(
        result_list, this, [this](QListWidgetItem* item, const QPoint& pos) { show_result_menu(item, pos); });

    set_default_btn = new QPushButton(QStringLiteral("设为默认模特"), panel);
    set_default_btn->setObjectName(QStringLiteral("custom_model_set_default_btn"));
    set_default_btn->setFixedHeight(42);
    set_default_btn->setCursor(Qt::PointingHandCursor);
    theme::set_role(set_default_btn, QStringLiteral("outline"));
    layout->addWidget(set_default_btn);
    // The button path to a new default, working on the list's current selection.
    connect(set_default_btn, &QPushButton::clicked, this, &CustomModelPage::set_selected_as_default);
    return panel;
}

QString CustomModelPage::current_mode() const {
    return page_controls::checked_key(mode_group, kModeKey);
}

void CustomModelPage::on_mode_changed() {
    // Any key other than "photo", empty included, is treated as text mode.
    const bool photo = current_mode() == QLatin1String("photo");
    photo_label->setVisible(photo);
    photo_area->setVisible(photo);
}

// ---- lists

QIcon CustomModelPage::badge_icon(const QPixmap& fitted, const QSize& icon_size) {
    // A null pixmap gets a plain icon with no badge, so an empty cell stays empty.
    if (fitted.isNull())
        return QIcon(fitted);
    // The canvas takes the full icon size, not the fitted picture's size, and starts transparent,
    // so any area the fitted picture does not cover stays clear.
    QPixmap canvas(icon_size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, fitted);
    // A 62×24 badge inset 8 pixels from the top and right edges; for the 220-wide icon it spans x
    // 150 to 212.
    const QRectF badge(icon_size.width() - 8 - 62, 8, 62, 24);
    QPainterPath path;
    path.addRoundedRect(badge, 10, 10);
    painter.fillPath(path, theme::color(theme::Role::accent));
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(9);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("默认"));
    // Painting is ended before the pixmap is wrapped in an icon.
    painter.end();
    return QIcon(canvas);
}

void CustomModelPage::_refresh_custom_model_results() {
    model_pages::clear_icon_list(result_list);
    // The default is re-resolved on every refresh and written back into the session, so the marks
    // and the label follow what the stored setting holds rather than the last value set in memory.
    session_.default_model_image_path = model_pages::existing_default_model(session_);
    const QString default_path = session_.default_model_image_path;
    const ImageHistory& history = library_.histories.generated_history;
    // Picks the history indices for this page's prefix, with kListLimit passed as the limit.
    for (int i : model_pages::entries_with_prefix(history, kPrefix, -1, kListLimit)) {
        const QString path = history.paths().at(i);
        const QString name = QFileInfo(path).fileName();
        // Every entry whose file is the default gets marked, so a path listed twice is marked
        // twice.
        const bool is_default = same_file(path, default_path);
        model_pages::IconDecorator decorate;
        if (is_default)
            decorate = [](const QPixmap& fitted) { return badge_icon(fitted, kIconSize); };
        QListWidgetItem* item = model_pages::add_icon_item(
            result_list, history.images().at(i), path, is_default ? QStringLiteral("【默认】") + name : name,
            kIconSize, decorate);
        if (is_default) {
            // The item is tagged under kDefaultRole in addition to its look, so the mark can be
            // found without reading the text.
            item->setData(model_pages::kDefaultRole, true);
            item->setToolTip(QStringLiteral("当前默认模特"));
            item->setBackground(theme::color(theme::Role::tint));
            item->setForeground(theme::color(theme::Role::chosen_ink));
        }
    }
    // Shows only the file name; for example, /x/custom_model_1.png is shown as
    // "默认模特：custom_model_1.png（列表已标记）".
    default_model_label->setText(default_path.isEmpty()
                                     ? QStringLiteral("默认模特：未设置")
                                     : QStringLiteral("默认模特：") + QFileInfo(default_path).fileName() +
                                           QStringLiteral("（列表已标记）"));
}

void CustomModelPage::_refresh_custom_model_history() {
    const ImageHistory& history = library_.histories.generated_history;
    // Uses the same prefix as the list, but with kStripLimit as the limit and tiles scaled from 82
    // by _ui_s.
    model_pages::fill_strip(library_, this, history_strip, history,
                            model_pages::entries_with_prefix(history, kPrefix, -1, kStripLimit),
                            sizes_._ui_s(82), [this](HistoryTile* tile, QMouseEvent* event) {
                                const QString path = tile->image_path;
                                // A left click opens the viewer and a right click opens a menu
                                // with only the set-default entry; other buttons do nothing.
                                if (event->button() == Qt::LeftButton) {
                                    model_pages::open_viewer(this, path);
                                } else if (event->button() == Qt::RightButton) {
                                    ResultActions(session_, library_, this)
                                        .show_result_menu(
                                            event->globalPos(),
                                            {{kSetDefault, [this, path] { set_default_model(path); }}});
                                }
                            });
}

void CustomModelPage::show_result_menu(QListWidgetItem* item, const QPoint& global_pos) {
    const QString path = model_pages::item_path(item);
    // A missing file gets no menu at all, rather than a warning.
    if (!model_pages::file_exists(path))
        return;
    ResultActions(session_, library_, this)
        .show_result_menu(global_pos, {{kSetDefault, [this, path] { set_default_model(path); }},
                                       {QStringLiteral("⌕  预览大图"),
                                        [this, path] { model_pages::open_viewer(this, path); }}});
}

// ---- default model

void CustomModelPage::set_default_model(const QString& path) {
    // The file is checked again here because it may vanish between opening the menu and choosing
    // the entry.
    if (!model_pages::file_exists(path)) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("图片文件不存在，无法设为默认模特。"));
        return;
    }
    // A refused write still ends in the box; the refresh shows what the setting holds afterwards.
    session_._set_setting(model_pages::default_model_key(session_), path);
    session_.default_model_image_path = path;
    // Tells the try-on page to place this path in its default-model slot, the way that page picks
    // up the new default.
    emit session_.offer_input(Feature::virtual_tryon, model_pages::kDefaultModelSlot, path);
    // The list is rebuilt before the confirmation dialog, so the new mark is already in place.
    _refresh_custom_model_results();
    dialogs::information(this, QStringLiteral("完成"),
                         QStringLiteral("已设为默认模特。可在「模特试穿」页面直接使用。"));
}

void CustomModelPage::set_selected_as_default() {
    QListWidgetItem* item = result_list->currentItem();
    // The current item can still be set while deselected, and an item may lack a path; any of the
    // three cases counts as no selection.
    if (!item || !item->isSelected() || model_pages::item_path(item).isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请先在结果列表中选中一张模特图。"));
        return;
    }
    set_default_model(model_pages::item_path(item));
}

// ---- generation

void CustomModelPage::generate() {
    Generations& generations = billing_.generations;
    // When begin refuses, the run stops here without a warning from this page.
    if (!generations.begin(this))
        return;
    const auto warn = [this](const QString& text) { dialogs::warning(this, QStringLiteral("提示"), text); };
    Arguments args;
    // The text is trimmed first, so a description of only spaces counts as empty.
    args.description = desc_edit->toPlainText().trimmed();
    if (args.description.isEmpty())
        return warn(QStringLiteral("请填写身体参数与描述"));
    // A reference photo is required only in photo mode; in text mode reference_image stays empty.
    if (current_mode() == QLatin1String("photo")) {
        args.reference_image = photo_area->current_image_path;
        if (args.reference_image.isEmpty())
            return warn(QStringLiteral("请上传参考照片"));
    }
    args.quality = designer::_selected_quality(quality_group);

    GenerationOrder order = model_pages::own_copies_order(library_, kPrefix);
    order.scene = kScene;
    // The reason given when a run yields no real picture.
    order.no_real_reason = QStringLiteral("写实模特生成未返回真实图片");
    order.quality = args.quality;
    // The refresh callback rebuilds both the list and the strip, so new pictures show in both
    // places.
    RunView view = model_pages::own_copies_view(
        result_list, QStringLiteral("正在生成写实模特..."),
        [this] {
            _refresh_custom_model_results();
            _refresh_custom_model_history();
        },
        QStringLiteral("生成失败："));
    view.after_finish = [this](const GenerationOutcome& o) {
        // A real picture wins even if mock pictures also came back. For example, real_count 0 and
        // mock_count 1 gives the second message, and 0 and 0 gives the third.
        if (o.real_count > 0)
            status_label->setText(QStringLiteral("生成完成：已输出写实白底模特图。"));
        else if (o.mock_count > 0)
            status_label->setText(QStringLiteral("未生成真实图片（仅占位图），预扣费用已返还。"));
        else
            status_label->setText(QStringLiteral("生成失败：未返回有效图片，预扣费用已返还。"));
    };
    view.after_error = [this](const QString&) {
        status_label->setText(QStringLiteral("生成失败，请重试。"));
    };

    // engine_call is copied now, so a later replacement does not change a run already ordered;
    // args are captured by value for the same reason.
    const EngineCall call = engine_call;
    // A factory: the worker is made only when Generations calls it, and it runs on
    // session_.ai_model.
    order.engine_call = [this, call, args]() -> GenerationThread* {
        return new PageWorker(session_.ai_model,
                              [call, args](AIModel& engine) { return call(engine, args); });
    };
    // The waiting status appears only when follow reports the run as started.
    if (page_runs::follow(this, generations.start(this, std::move(order)), std::move(view)))
        status_label->setText(QStringLiteral("正在生成写实模特，请稍候..."));
}

// Navigation re-reads the history on every visit, so pictures made elsewhere show up.
void CustomModelPage::shown() {
    _refresh_custom_model_results();
    _refresh_custom_model_history();
}
