/*
 * Implements the line-art-to-style page. A left panel collects a line-art image, a colour mode, a
 * tone, three hex colours with clickable swatches and a quality, and a right panel shows this
 * page's results from the shared generated history. on_gen checks the generation gate and the
 * upload, packs the controls into Arguments and starts an order whose engine call builds an
 * L2SWorker, a PageWorker that calls the model's lineart_to_style. Results are told apart from
 * other pages' by the l2s_ file-name prefix, and the grid is rebuilt from history at construction,
 * on each view refresh and whenever the page is shown.
 */
#include "ui/studios/style_pages/lineart_to_style_page.h"
#include "ui/common/accessible.h"

#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/billing.h"
#include "ui/services/generations.h"
#include "ui/services/library.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/kit/style_page_parts.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QButtonGroup>
#include <QColor>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lineart_to_style {

// kScene labels this page's orders, and the same prefix constant serves as the order's copy_prefix
// and as the file-name test in own_results.
const QString kScene = QStringLiteral("线稿转款式图");
const QString kPrefix = QStringLiteral("l2s_");

// Trims, then falls back to the panel colour's name for invalid or empty text. Valid text is
// normalised: " #1a2b3c " becomes #1A2B3C, and a colour name such as "red" becomes #FF0000.
QString swatch_hex(const QString& text) {
    const QColor color(text.trimmed());
    return color.isValid() ? color.name(QColor::HexRgb).toUpper() : theme::name(theme::Role::panel);
}

// Start colour for the picker: the typed colour if it parses, else the theme accent.
QColor pick_start(const QString& text) {
    const QColor color(text.trimmed());
    return color.isValid() ? color : theme::color(theme::Role::accent);
}

// Real images take precedence, so 2 real and 1 mock give the information message with the count 2.
// Mock-only and empty outcomes both give warnings that tell the user no charge is made.
OutcomeMessage finish_message(const GenerationOutcome& o) {
    using L = OutcomeMessage::Level;
    if (o.real_count > 0)
        return {L::information, QStringLiteral("完成"),
                QStringLiteral("线稿转款式图已生成（%1 张真实图）。").arg(o.real_count)};
    if (o.mock_count > 0)
        return {L::warning, QStringLiteral("AI 未返回真实图片"),
                QStringLiteral("未生成真实图片（仅占位图），本次不扣费。")};
    return {L::warning, QStringLiteral("提示"), QStringLiteral("未返回可用图片，本次不扣费。")};
}

// Returns indices into paths, in order, of files whose name starts with the prefix in any letter
// case, stopping once limit are found. Example: [a/l2s_1.png, b/x.png, c/L2S_2.png] gives [0, 2],
// or [0] with a limit of 1.
QList<int> own_results(const QStringList& paths, int limit) {
    QList<int> out;
    for (int i = 0; i < paths.size() && out.size() < limit; ++i) {
        if (QFileInfo(paths.at(i)).fileName().toLower().startsWith(kPrefix))
            out << i;
    }
    return out;
}

}  // namespace lineart_to_style

// The arguments are copied into the closure, so the model call, run later by PageWorker, no longer
// depends on the page or its controls.
L2SWorker::L2SWorker(std::shared_ptr<AIModel> model, const lineart_to_style::Arguments& args)
    : PageWorker(std::move(model), [args](AIModel& engine) {
          return engine.lineart_to_style(args.lineart_path, args.color_mode, args.palette, args.main_color,
                                         args.sub_color, args.accent_color, 1, args.quality);
      }) {}

namespace {
using page_controls::kModeKey;
// Tone buttons store their value under this key, as colour-mode buttons do under kModeKey, and
// checked_key reads it back from the group.
const char kPaletteKey[] = "palette_key";
}  // namespace

// make_worker is a replaceable factory that on_gen copies for each run, so replacing it affects
// later runs only. The swatches and the result grid are first painted once both panels exist.
LineartToStylePage::LineartToStylePage(Session& session, Library& library, Billing& billing,
                                       const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("lineart_to_style_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes) {
    make_worker = [this](const lineart_to_style::Arguments& args) -> GenerationThread* {
        return new L2SWorker(session_.ai_model, args);
    };
    add_left_panel(build_left_panel());
    page_controls::name_groups({{l2s_color_mode_group, "l2s_color_mode_group"},
                                {l2s_palette_group, "l2s_palette_group"},
                                {l2s_quality_group, "l2s_quality_group"}});
    add_right_panel(
        style_pages::make_result_panel(this, QStringLiteral("线稿转款式结果"), &_l2s_result_layout));

    // While the panel is being built, each setText fires before its field and swatch pointers are
    // stored. This refresh is the first one that finds all three pairs set.
    _refresh_l2s_swatch_styles();
    _refresh_lineart_to_style_results();
}

QWidget* LineartToStylePage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel = style_pages::make_left_panel(session_, sizes_, this, QStringLiteral("线稿转款式图"), 540,
                                                 16, &column);
    QWidget* content = column->parentWidget();

    column->addWidget(style_pages::make_help_text(
        QStringLiteral("上传线稿后可一键生成有调性的款式图；默认自动配色，支持高级配色。"), content));

    QLabel* lineart_to_style_area_title = page_controls::make_section_label(
        QStringLiteral("线稿图*"), content, size_roles::SizeRole::field_title);
    column->addWidget(lineart_to_style_area_title);
    // Nothing listens to its signal: an upload joins no history while the window lives.
    lineart_to_style_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传线稿图"), content,
                                                   library_.folders.lineart_images_dir);
    lineart_to_style_area->setObjectName(QStringLiteral("lineart_to_style_area"));
    accessible::label_field(lineart_to_style_area_title, lineart_to_style_area);
    lineart_to_style_area->setFixedHeight(340);
    column->addWidget(lineart_to_style_area);

    column->addWidget(page_controls::make_section_label(QStringLiteral("配色模式"), content));
    page_controls::OptionRow modes =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("自动配色"), QStringLiteral("auto")},
                                        {QStringLiteral("保持黑白"), QStringLiteral("bw")},
                                        {QStringLiteral("单色上色"), QStringLiteral("single")},
                                        {QStringLiteral("高级配色"), QStringLiteral("custom")}},
                                       kModeKey, 40);
    l2s_color_mode_group = modes.group;
    column->addLayout(modes.row);

    column->addWidget(page_controls::make_section_label(QStringLiteral("风格调性"), content));
    page_controls::OptionRow tones =
        page_controls::make_option_row(this,
                                       {{QStringLiteral("极简高级"), QStringLiteral("minimal_luxury")},
                                        {QStringLiteral("法式松弛"), QStringLiteral("french_relaxed")},
                                        {QStringLiteral("新中式"), QStringLiteral("neo_chinese")},
                                        {QStringLiteral("贵气优雅"), QStringLiteral("elegant_premium")}},
                                       kPaletteKey, 40);
    l2s_palette_group = tones.group;
    column->addLayout(tones.row);

    auto* fields = new QHBoxLayout();
    fields->setSpacing(8);
    auto* swatches = new QHBoxLayout();
    swatches->setSpacing(8);
    // Pointers to the member pointers let one loop build all three field and swatch pairs and
    // store each in its member.
    struct ColourSpec {
        QLineEdit** field;
        QPushButton** swatch;
        const char* name;
        QString text;
        QString placeholder;
    };
    const ColourSpec specs[] = {
        {&l2s_main_color, &l2s_main_swatch, "main", theme::name(theme::Role::accent),
         QStringLiteral("主色 HEX")},
        {&l2s_sub_color, &l2s_sub_swatch, "sub", theme::name(theme::Role::scheme_sub),
         QStringLiteral("辅色 HEX")},
        {&l2s_accent_color, &l2s_accent_swatch, "accent", theme::name(theme::Role::scheme_accent),
         QStringLiteral("点缀色 HEX")},
    };
    for (const ColourSpec& spec : specs) {
        // Each field starts with a theme colour's name and is labelled for accessibility by its
        // placeholder.
        QLineEdit* field = page_controls::make_field(spec.placeholder, 40, content);
        field->setObjectName(QStringLiteral("l2s_%1_color").arg(QLatin1String(spec.name)));
        field->setText(spec.text);
        accessible::name(field, spec.placeholder);
        fields->addWidget(field, 1);
        auto* swatch = new QPushButton(content);
        swatch->setObjectName(QStringLiteral("l2s_%1_swatch").arg(QLatin1String(spec.name)));
        swatch->setFixedHeight(34);
        swatch->setCursor(Qt::PointingHandCursor);
        swatches->addWidget(swatch, 1);
        *spec.field = field;
        *spec.swatch = swatch;
        // Any edit, including invalid text, repaints all three swatches, and an invalid field
        // shows the panel colour.
        connect(field, &QLineEdit::textChanged, this, [this] { _refresh_l2s_swatch_styles(); });
        // Clicking a swatch edits its own field through the colour dialog.
        connect(swatch, &QPushButton::clicked, this,
                [this, field, swatch] { _pick_l2s_color(field, swatch); });
    }
    column->addLayout(fields);
    column->addLayout(swatches);
    column->addWidget(
        style_pages::make_help_text(QStringLiteral("说明：主色用于服装大面积底色；辅色用于拼接/"
                                                   "层次过渡；点缀色用于纽扣、滚边、印花局部等小面积亮点。"),
                                    content));

    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始生成款式图"), QStringLiteral("l2s_generate_btn"),
        [this] { on_gen(); }, &l2s_quality_group);
    return panel;
}

// ---- colours

void LineartToStylePage::_pick_l2s_color(QLineEdit* line_edit, QPushButton*) {
    const QColor chosen =
        dialogs::color(this, lineart_to_style::pick_start(line_edit->text()), QStringLiteral("选择颜色"));
    // An invalid result from the dialog leaves the field and its swatch as they were.
    if (!chosen.isValid())
        return;
    // Setting the text repaints the swatches.
    line_edit->setText(chosen.name(QColor::HexRgb).toUpper());
    _refresh_l2s_swatch_styles();
}

// Each swatch shows its label and hex, so a main field of "#ff0000" gives "主色 #FF0000" and a fill
// of #FF0000 in its own sheet.
void LineartToStylePage::_refresh_l2s_swatch_styles() {
    const struct {
        QLineEdit* field;
        QPushButton* swatch;
        QString label;
    } pairs[] = {{l2s_main_color, l2s_main_swatch, QStringLiteral("主色")},
                 {l2s_sub_color, l2s_sub_swatch, QStringLiteral("辅色")},
                 {l2s_accent_color, l2s_accent_swatch, QStringLiteral("点缀")}};
    for (const auto& p : pairs) {
        // Skipping null pairs is what lets the textChanged signals fired during panel building
        // pass harmlessly.
        if (!p.field || !p.swatch)
            continue;  // still being built
        const QString hex = lineart_to_style::swatch_hex(p.field->text());
        p.swatch->setText(p.label + QLatin1Char(' ') + hex);
        // The picked colour is known only now: the swatch holds it in a sheet of its own.
        theme::set_own_sheet(p.swatch, QStringLiteral("studio_swatch"), {{QStringLiteral("fill"), hex}});
    }
}

// ---- generation

lineart_to_style::Arguments LineartToStylePage::arguments() const {
    // Every control is read at call time, so the arguments reflect the panel at the moment
    // generation starts.
    lineart_to_style::Arguments a;
    a.lineart_path = lineart_to_style_area->current_image_path;
    a.color_mode = page_controls::checked_key(l2s_color_mode_group, kModeKey);
    a.palette = page_controls::checked_key(l2s_palette_group, kPaletteKey);
    // As typed, whatever the mode: the engine decides which colours it uses.
    a.main_color = l2s_main_color->text().trimmed();
    a.sub_color = l2s_sub_color->text().trimmed();
    a.accent_color = l2s_accent_color->text().trimmed();
    a.quality = designer::_selected_quality(l2s_quality_group);
    return a;
}

// The generation gate is checked before the upload, and either failing returns without starting
// anything.
void LineartToStylePage::on_gen() {
    Generations& generations = billing_.generations;
    if (!generations.begin(this))
        return;
    if (lineart_to_style_area->current_image_path.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请先上传线稿图"));
        return;
    }
    const lineart_to_style::Arguments args = arguments();
    GenerationOrder order =
        style_pages::grid_order(lineart_to_style::kScene, args.quality, library_.histories.generated_history,
                                library_.folders.generated_images_dir);
    order.copy_prefix = lineart_to_style::kPrefix;
    // The factory and the arguments are copied into the engine call, so neither a later change to
    // make_worker nor edits to the controls during the run affect this order.
    const auto factory = make_worker;
    order.engine_call = [factory, args] { return factory(args); };
    RunView view;
    view.grid = _l2s_result_layout;
    // The view's refresh rebuilds the grid from history rather than patching it, which picks up
    // new prefixed files.
    view.refresh = [this] { _refresh_lineart_to_style_results(); };
    view.finish_message = &lineart_to_style::finish_message;
    page_runs::follow(this, generations.start(this, std::move(order)), std::move(view));
}

// ---- results

void LineartToStylePage::_refresh_lineart_to_style_results() {
    // The grid has two columns: the n-th own result goes to row n/2 and column n%2, so n = 3 lands
    // at row 1, column 1.
    QGridLayout* grid = _l2s_result_layout;
    result_grid::clear(grid);
    const ImageHistory& history = library_.histories.generated_history;
    const QList<int> own = lineart_to_style::own_results(history.paths());
    // The viewer belongs to the window; these slots have no menu and no drag.
    const ResultActions actions(session_, library_, session_.host());
    for (int n = 0; n < own.size(); ++n) {
        const int index = own.at(n);
        const QString path = history.paths().at(index);
        // A file that no longer loads leaves a gap at its position rather than shifting later
        // results, because n still counts it.
        if (!style_pages::loads_as_image(path))
            continue;  // its cell stays empty
        auto* slot = new ResultSlot(history.images().at(index), path, grid->parentWidget());
        grid->addWidget(slot, n / 2, n % 2);
        // The guard lets a press handler skip a slot that a later clear has deleted.
        QPointer<ResultSlot> guard(slot);
        style_pages::on_mouse_press(slot, [guard, actions](QMouseEvent*) {
            if (guard)
                actions.view(guard->image, guard->current_image_path);
        });
    }
}

// Rebuilt on every show, so the grid reflects whatever the shared history holds at that moment.
void LineartToStylePage::shown() {
    _refresh_lineart_to_style_results();
}
