/*
 * Builds the page that turns a typed clothing description into one or more pictures through the
 * engine's text_to_image call. The left panel gathers the description, the series options, four
 * consistency locks, the count and the quality. arguments() reads those controls, and
 * on_t2s_generate passes them into a GenerationOrder whose engine call goes through make_worker,
 * while page_runs::follow updates the result view. The view shows the generated history, and
 * _refresh_t2s_results reloads it. Templates are named snapshots of the series and lock settings
 * kept in t2s_profiles; the combo box lists them, and the save, apply and delete buttons read and
 * write that map.
 */
#include "ui/studios/style_pages/text_to_style_page.h"
#include "ui/common/accessible.h"

#include "ui/services/entry_view.h"
#include "ui/studios/kit/page_controls.h"

#include "ai/ai_model.h"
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

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace text_to_style {

const QString kScene = QStringLiteral("文本生款式图");
// The order matters: lock_items and the checkbox loop in build_left_panel both index this list by
// position. That position order is shape, neck, sleeve, length.
const QStringList kLockLabels = {QStringLiteral("版型"), QStringLiteral("领型"), QStringLiteral("袖型"),
                                 QStringLiteral("衣长")};

// The static list is built on the first call and reused after that. Each pair holds a button label
// and the full description the button writes into the prompt.
const QList<QPair<QString, QString>>& example_tags() {
    static const QList<QPair<QString, QString>> tags = {
        {QStringLiteral("休闲T恤"), QStringLiteral("白色宽松棉麻短袖T恤，圆领，oversize版型，休闲风格")},
        {QStringLiteral("西装外套"), QStringLiteral("深蓝色修身西装外套，单排扣，商务正式风格")},
        {QStringLiteral("连衣裙"), QStringLiteral("碎花雪纺连衣裙，V领，收腰，飘逸浪漫风格")},
        {QStringLiteral("运动套装"), QStringLiteral("黑色卫衣+直筒运动裤，宽松街头休闲风格")},
    };
    return tags;
}

// The flags line up with kLockLabels by position. For example, neck and length set give {"领型",
// "衣长"}, and no flags give an empty list.
QStringList lock_items(bool shape, bool neck, bool sleeve, bool length) {
    QStringList out;
    const bool checked[] = {shape, neck, sleeve, length};
    for (int i = 0; i < kLockLabels.size(); ++i) {
        if (checked[i])
            out << kLockLabels.at(i);
    }
    return out;
}

// Placeholders take precedence: any mock count gives the warning, even alongside real pictures.
// For example, 2 real and 1 mock report 1 placeholder. Real pictures alone give the success box,
// and neither gives an empty message.
OutcomeMessage finish_message(const GenerationOutcome& o) {
    using L = OutcomeMessage::Level;
    if (o.mock_count > 0)
        return {L::warning, QStringLiteral("AI 未返回真实图片"),
                QStringLiteral("未返回真实图片，展示了 %1 张占位图。请检查网络、模型服务返回与管理员配置。")
                    .arg(o.mock_count)};
    if (o.real_count > 0)
        return {L::information, QStringLiteral("成功"),
                QStringLiteral("成功生成 %1 张图片！").arg(o.real_count)};
    return {};  // nothing usable: no box
}

}  // namespace text_to_style

// The lambda keeps its own copy of args and forwards every field except the page-only ones.
T2SWorker::T2SWorker(std::shared_ptr<AIModel> model, const text_to_style::Arguments& args)
    : PageWorker(std::move(model), [args](AIModel& engine) {
          return engine.text_to_image(args.description, args.count, args.series_mode, args.series_theme,
                                      args.lock_items, args.quality);
      }) {}

namespace {
const char kTextStyleEmptyHint[] = "输入描述后点击「开始生成」\n生成的图片将展示在这里";
const char kNoProfile[] = "暂无模板";
using style_pages::kDeleteQuestion;

// Gives a 34-pixel-high outline button with a pointing cursor and the given accent. The tag
// buttons lower their height to 32 afterwards.
QPushButton* small_button(const QString& text, theme::Role color, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(34);
    button->setCursor(Qt::PointingHandCursor);
    theme::set_role(button, QStringLiteral("small_outline"));
    theme::set_accent(button, color);
    return button;
}
}  // namespace

TextToStylePage::TextToStylePage(Session& session, Library& library, Billing& billing, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("text_to_style_page")),
      session_(session),
      library_(library),
      billing_(billing),
      sizes_(sizes),
      actions_(session, library, this) {
    // This is the default worker maker. Each request copies whatever make_worker holds at that
    // moment, so a replacement takes effect from the next generation.
    make_worker = [this](const text_to_style::Arguments& args) -> GenerationThread* {
        return new T2SWorker(session_.ai_model, args);
    };
    add_left_panel(build_left_panel());
    // This must follow build_left_panel, which creates both groups.
    page_controls::name_groups(
        {{t2s_count_group, "t2s_count_group"}, {t2s_quality_group, "t2s_quality_group"}});
    // The result view is handed back through the out pointer into results.
    add_right_panel(page_controls::make_result_view_panel(this, QStringLiteral("生成结果"), &results));
    results->set_empty_text(QString::fromUtf8(kTextStyleEmptyHint), QStringLiteral("result_empty_label"));
    // Built empty: the hint shows until the page's own refresh reads the history.
    results->entries()->reset(QVector<ViewEntry>());
    // The view reports an entry index; show_result_menu checks it against the current entries
    // before using it.
    actions_.wire_view(results, [this](int entry, const QPoint& pos) { show_result_menu(entry, pos); });
}

QWidget* TextToStylePage::build_left_panel() {
    QVBoxLayout* column = nullptr;
    QFrame* panel = style_pages::make_left_panel(session_, sizes_, this, QStringLiteral("文本生款式图"), 520,
                                                 20, &column);
    QWidget* content = column->parentWidget();

    // Hint card.
    auto* hint = new QFrame(content);
    hint->setObjectName(QStringLiteral("t2s_hint_card"));
    auto* hint_layout = new QVBoxLayout(hint);
    hint_layout->setContentsMargins(14, 12, 14, 12);
    auto* hint_title = page_controls::make_section_label(QStringLiteral("✦  智能提示词增强"), hint);
    theme::set_role(hint_title, QStringLiteral("hint_title"));
    hint_layout->addWidget(hint_title);
    hint_layout->addWidget(style_pages::make_help_text(
        QStringLiteral(
            "只需描述服装款式、颜色、风格，系统自动追加专业模特拍摄描述词，生成高质量商业服装图。"),
        hint));
    column->addWidget(hint);

    // Description.
    QLabel* t2s_prompt_input_title = page_controls::make_section_label(QStringLiteral("款式描述*"), content,
                                                                       size_roles::SizeRole::field_title);
    column->addWidget(t2s_prompt_input_title);
    t2s_prompt_input = new QPlainTextEdit(content);
    // Tab moves on: a tab character has no place in a prompt.
    t2s_prompt_input->setTabChangesFocus(true);
    t2s_prompt_input->setObjectName(QStringLiteral("t2s_prompt_input"));
    accessible::label_field(t2s_prompt_input_title, t2s_prompt_input);
    t2s_prompt_input->setMinimumHeight(160);
    t2s_prompt_input->setMaximumHeight(220);
    t2s_prompt_input->setPlaceholderText(
        QStringLiteral("请描述您想要的服装款式，例如：\n白色宽松棉麻短袖T恤，圆领，oversize版型，休闲风格\n\n"
                       "或：深蓝色西装外套，修身剪裁，单排扣，商务正式风格"));
    theme::set_role(t2s_prompt_input, QStringLiteral("text_box"));
    column->addWidget(t2s_prompt_input);

    // Example tags.
    column->addWidget(page_controls::make_section_label(QStringLiteral("快捷示例"), content));
    auto* tags = new QHBoxLayout();
    tags->setSpacing(8);
    // One button per example, in the list's order. Clicking one replaces the whole prompt rather
    // than appending to it.
    for (const auto& [label, description] : text_to_style::example_tags()) {
        QPushButton* tag = small_button(label, theme::Role::accent, content);
        tag->setFixedHeight(32);
        tag->setObjectName(QStringLiteral("t2s_tag_btn"));
        // A structured binding cannot be captured by a lambda before C++20, so the description is
        // copied into a plain variable for the capture.
        const QString text = description;
        connect(tag, &QPushButton::clicked, this, [this, text] { _on_tag(text); });
        tags->addWidget(tag);
    }
    tags->addStretch();
    column->addLayout(tags);

    // Series strategy.
    column->addWidget(page_controls::make_section_label(QStringLiteral("出款策略"), content));
    t2s_series_mode_chk = new QCheckBox(QStringLiteral("开启系列化出款（同系列多款）"), content);
    t2s_series_mode_chk->setObjectName(QStringLiteral("t2s_series_mode_chk"));
    column->addWidget(t2s_series_mode_chk);
    t2s_series_theme_input =
        page_controls::make_field(QStringLiteral("系列主题（可选），例如：都市通勤极简"), 40, content);
    t2s_series_theme_input->setObjectName(QStringLiteral("t2s_series_theme_input"));
    accessible::name(t2s_series_theme_input, t2s_series_theme_input->placeholderText());
    // The theme field starts hidden and follows the series checkbox through the toggled connection
    // below. A template that sets the checkbox therefore also shows or hides the field.
    t2s_series_theme_input->setVisible(false);
    column->addWidget(t2s_series_theme_input);
    connect(t2s_series_mode_chk, &QCheckBox::toggled, t2s_series_theme_input, &QWidget::setVisible);

    // Consistency locks.
    column->addWidget(page_controls::make_section_label(QStringLiteral("款式一致性锁定"), content));
    auto* locks = new QHBoxLayout();
    locks->setSpacing(16);
    // The pointer-to-member array and the name array let one loop create all four boxes. Both
    // arrays must keep the kLockLabels order.
    QCheckBox** lock_boxes[] = {&t2s_lock_shape_chk, &t2s_lock_neck_chk, &t2s_lock_sleeve_chk,
                                &t2s_lock_length_chk};
    const char* lock_names[] = {"t2s_lock_shape_chk", "t2s_lock_neck_chk", "t2s_lock_sleeve_chk",
                                "t2s_lock_length_chk"};
    // The bound of 4 matches both arrays and the four labels.
    for (int i = 0; i < 4; ++i) {
        *lock_boxes[i] = new QCheckBox(text_to_style::kLockLabels.at(i), content);
        (*lock_boxes[i])->setObjectName(QLatin1String(lock_names[i]));
        locks->addWidget(*lock_boxes[i]);
    }
    locks->addStretch();
    column->addLayout(locks);

    // Templates.
    t2s_profile_name_input =
        page_controls::make_field(QStringLiteral("模板名称，例如：通勤女装模板"), 34, content);
    t2s_profile_name_input->setObjectName(QStringLiteral("t2s_profile_name_input"));
    accessible::name(t2s_profile_name_input, t2s_profile_name_input->placeholderText());
    column->addWidget(t2s_profile_name_input);
    auto* profiles = new QHBoxLayout();
    profiles->setSpacing(8);
    t2s_profile_combo = new QComboBox(content);
    t2s_profile_combo->setObjectName(QStringLiteral("t2s_profile_combo"));
    t2s_profile_combo->setFixedHeight(34);
    // The stretch factor of 1 lets the combo take the width the three buttons leave.
    profiles->addWidget(t2s_profile_combo, 1);
    save_profile_btn = small_button(QStringLiteral("保存为模板"), theme::Role::accent, content);
    apply_profile_btn = small_button(QStringLiteral("应用模板"), theme::Role::accent, content);
    delete_profile_btn = small_button(QStringLiteral("删除模板"), theme::Role::error, content);
    save_profile_btn->setObjectName(QStringLiteral("t2s_save_profile_btn"));
    apply_profile_btn->setObjectName(QStringLiteral("t2s_apply_profile_btn"));
    delete_profile_btn->setObjectName(QStringLiteral("t2s_delete_profile_btn"));
    for (QPushButton* b : {save_profile_btn, apply_profile_btn, delete_profile_btn})
        profiles->addWidget(b);
    column->addLayout(profiles);
    connect(save_profile_btn, &QPushButton::clicked, this, &TextToStylePage::_save_t2s_profile);
    connect(apply_profile_btn, &QPushButton::clicked, this, &TextToStylePage::_apply_t2s_profile);
    connect(delete_profile_btn, &QPushButton::clicked, this, &TextToStylePage::_delete_t2s_profile);
    // The combo is filled while the panel is built, so it shows the placeholder entry before any
    // template exists.
    _refresh_t2s_profile_combo();

    // Count and quality.
    generate_btn = page_controls::add_generation_foot(
        this, column, QStringLiteral("开始生成"), QStringLiteral("t2s_generate_btn"),
        [this] { on_t2s_generate(); }, &t2s_quality_group, &t2s_count_group, QSize(72, 48));
    return panel;
}

void TextToStylePage::_on_tag(const QString& description) {
    t2s_prompt_input->setPlainText(description);
}

// ---- generation

text_to_style::Arguments TextToStylePage::arguments() const {
    text_to_style::Arguments a;
    // The text is trimmed, so a prompt of only spaces or newlines counts as empty in
    // on_t2s_generate.
    a.description = t2s_prompt_input->toPlainText().trimmed();
    a.count = page_controls::selected_count(t2s_count_group);
    a.series_mode = t2s_series_mode_chk->isChecked();
    // Read whether the field is shown or not; the engine ignores it outside series mode.
    a.series_theme = t2s_series_theme_input->text().trimmed();
    a.lock_items =
        text_to_style::lock_items(t2s_lock_shape_chk->isChecked(), t2s_lock_neck_chk->isChecked(),
                                  t2s_lock_sleeve_chk->isChecked(), t2s_lock_length_chk->isChecked());
    a.quality = designer::_selected_quality(t2s_quality_group);
    return a;
}

// generations.begin is asked first. An empty description then warns and puts focus back in the
// prompt without starting a run.
void TextToStylePage::on_t2s_generate() {
    Generations& generations = billing_.generations;
    if (!generations.begin(this))
        return;
    const text_to_style::Arguments args = arguments();
    if (args.description.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请输入款式描述！"));
        t2s_prompt_input->setFocus();
        return;
    }
    // Results go into the generated history and folder. The same count is set on the order and on
    // the view.
    GenerationOrder order =
        style_pages::grid_order(text_to_style::kScene, args.quality, library_.histories.generated_history,
                                library_.folders.generated_images_dir);
    order.count = args.count;
    order.copy_failure_prefix = QStringLiteral("保存失败: ");
    const auto factory = make_worker;
    order.engine_call = [factory, args] { return factory(args); };
    RunView view;
    view.view = results;
    view.count = args.count;
    view.refresh = [this] { _refresh_t2s_results(); };
    // A plain function serves as the message, so no page state enters it.
    view.finish_message = &text_to_style::finish_message;
    // The run is handed to page_runs::follow and is not kept on the page.
    page_runs::follow(this, generations.start(this, std::move(order)), std::move(view));
}

// ---- results

void TextToStylePage::_refresh_t2s_results() {
    // The whole view is reset from the generated history, so deletions and copies made elsewhere
    // show up too.
    results->entries()->reset(library_.histories.generated_history);
}

void TextToStylePage::show_result_menu(int entry, const QPoint& global_pos) {
    // Any index outside 0 to entry_count minus 1 opens no menu.
    if (entry < 0 || entry >= results->entries()->entry_count())
        return;
    // The image and path are copied out of the entry, so the menu callbacks hold their own values
    // after the delete refresh resets the entries.
    const HistoryImage image = results->entries()->entry(entry).image;
    const QString path = results->entries()->entry(entry).path;
    actions_.show_result_menu(
        global_pos,
        {actions_.open_folder_item(path),
         {},
         {QStringLiteral("◎  加入生产图库"), [this, path] { actions_.add_to_production_library(path); }},
         {},
         actions_.delete_item(library_.histories.generated_history, image, path, kDeleteQuestion,
                              [this] { _refresh_t2s_results(); })});
}

// ---- templates

void TextToStylePage::_refresh_t2s_profile_combo(const QString& select_name) {
    // Signals from the combo stay blocked while it is cleared and refilled. The blocker re-enables
    // them when it goes out of scope.
    const QSignalBlocker blocker(t2s_profile_combo);
    t2s_profile_combo->clear();
    // With no templates, the combo holds a single placeholder entry, which current_profile_name
    // treats as no selection.
    if (t2s_profiles.isEmpty()) {
        t2s_profile_combo->addItem(QString::fromUtf8(kNoProfile));
        return;
    }
    t2s_profile_combo->addItems(t2s_profiles.keys());
    // The named template is selected when it is found; otherwise the first entry is. For example,
    // after saving "B" into {"A", "B"}, B's index is selected; an empty or unknown name selects
    // index 0.
    const int index = select_name.isEmpty() ? -1 : t2s_profile_combo->findText(select_name);
    t2s_profile_combo->setCurrentIndex(index >= 0 ? index : 0);
}

// The snapshot covers only the series and lock settings. The description, count and quality are
// not part of a template.
QVariantMap TextToStylePage::_collect_t2s_profile() const {
    return {
        {QStringLiteral("series_mode"), t2s_series_mode_chk->isChecked()},
        {QStringLiteral("series_theme"), t2s_series_theme_input->text().trimmed()},
        {QStringLiteral("lock_shape"), t2s_lock_shape_chk->isChecked()},
        {QStringLiteral("lock_neck"), t2s_lock_neck_chk->isChecked()},
        {QStringLiteral("lock_sleeve"), t2s_lock_sleeve_chk->isChecked()},
        {QStringLiteral("lock_length"), t2s_lock_length_chk->isChecked()},
    };
}

// An empty result means no usable selection. That covers blank text, the placeholder entry, and
// any text that is not a key of t2s_profiles.
QString TextToStylePage::current_profile_name() const {
    const QString name = t2s_profile_combo->currentText().trimmed();
    if (name.isEmpty() || name == QString::fromUtf8(kNoProfile) || !t2s_profiles.contains(name))
        return QString();
    return name;
}

// The name comes from the name field, not the combo. Saving under an existing name replaces that
// template, and the combo then selects it.
void TextToStylePage::_save_t2s_profile() {
    const QString name = t2s_profile_name_input->text().trimmed();
    if (name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请先输入模板名称。"));
        return;
    }
    t2s_profiles.insert(name, _collect_t2s_profile());
    _refresh_t2s_profile_combo(name);
    dialogs::information(this, QStringLiteral("已保存"), QStringLiteral("模板「%1」已保存。").arg(name));
}

// Works on the combo's selection. A key missing from the stored map reads as false or empty text.
// Setting the series checkbox also shows or hides the theme field through its connection.
void TextToStylePage::_apply_t2s_profile() {
    const QString name = current_profile_name();
    if (name.isEmpty()) {
        dialogs::information(this, QStringLiteral("提示"), QStringLiteral("暂无可应用模板，请先保存。"));
        return;
    }
    const QVariantMap profile = t2s_profiles.value(name);
    t2s_series_mode_chk->setChecked(profile.value(QStringLiteral("series_mode")).toBool());
    t2s_series_theme_input->setText(profile.value(QStringLiteral("series_theme")).toString());
    t2s_lock_shape_chk->setChecked(profile.value(QStringLiteral("lock_shape")).toBool());
    t2s_lock_neck_chk->setChecked(profile.value(QStringLiteral("lock_neck")).toBool());
    t2s_lock_sleeve_chk->setChecked(profile.value(QStringLiteral("lock_sleeve")).toBool());
    t2s_lock_length_chk->setChecked(profile.value(QStringLiteral("lock_length")).toBool());
    dialogs::information(this, QStringLiteral("已应用"), QStringLiteral("已应用模板「%1」。").arg(name));
}

// Deletion needs a Yes to the question, whose default button is No. Afterwards the combo is
// rebuilt with no name, so it selects the first remaining template or the placeholder.
void TextToStylePage::_delete_t2s_profile() {
    const QString name = current_profile_name();
    if (name.isEmpty()) {
        dialogs::information(this, QStringLiteral("提示"), QStringLiteral("没有可删除模板。"));
        return;
    }
    if (dialogs::question(this, QStringLiteral("确认删除"),
                          QStringLiteral("确定删除模板「%1」吗？").arg(name),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    t2s_profiles.remove(name);
    _refresh_t2s_profile_combo();
}
