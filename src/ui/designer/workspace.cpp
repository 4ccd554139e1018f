#include "ui/designer/workspace.h"

#include "core/platform.h"
#include "ui/common/theme.h"
#include "ui/designer/hover_preview.h"
#include "ui/designer/image_locations.h"
#include "ui/designer/loading_indicators.h"
#include "ui/designer/size_profile.h"

#include <QFrame>
#include <QPushButton>
#include <QWidget>

Workspace::Workspace(QWidget* host, Database* db_, std::shared_ptr<AIModel> ai_model_,
                     const QVariantMap& user_, APIClient* api_)
    : db(db_), ai_model(std::move(ai_model_)), api(api_), user(user_), host_(host) {
    billing = std::make_unique<GenerationBilling>(host_, db, api, ai_model, user, expired_login_warned);
    strategy = std::make_unique<StrategyBook>(
        db, user_id, [this](const QString& key, const QString& dflt) { return _get_setting(key, dflt); },
        [this](const QString& key, const QString& value) { return _set_setting(key, value); });

    user_id = UserFolders::parse_user_id(user.value(QStringLiteral("id")));
    folders = UserFolders(user_id);
    folders.create();
    preview_cache = std::make_shared<PreviewCache>(folders.preview_cache_dir());
    histories.set_cache(preview_cache);
    hover_preview = new HoverPreview(preview_cache, host_);

    sync_prompt_templates();
    default_model_image_path = _get_setting(QStringLiteral("user_") + QString::number(user_id) +
                                            QStringLiteral("_default_model_image"));
}

Workspace::~Workspace() = default;

void Workspace::dress_host(QWidget* host) {
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, theme::color(theme::Role::canvas));
    pal.setColor(QPalette::WindowText, theme::color(theme::Role::ink));
    host->setPalette(pal);
    host->setAutoFillBackground(true);
    // After the palette, which the sheet's style keeps from its first polish on.
    theme::install(
        host,
        {QStringLiteral("designer"), QStringLiteral("widgets"), QStringLiteral("studios"),
         QStringLiteral("scrollbar"), QStringLiteral("h_scrollbar"), QStringLiteral("result_menu")},
        {{QStringLiteral("win"), platform::is_windows()},
         {QStringLiteral("profile"), size_profile::windows_profile()}});
}

void Workspace::go_home() const {
    if (go_home_fn)
        go_home_fn();
}

bool Workspace::_should_apply_windows_profile() const {
    return size_profile::windows_profile();
}

bool Workspace::_is_win() const {
    return platform::is_windows();
}

double Workspace::_ui_scale() const {
    // Anew at each use, so a dialog opened later follows the window's width at that moment.
    return size_profile::ui_scale(_should_apply_windows_profile(), host_->width());
}

int Workspace::_ui_w(double value) const {
    return size_profile::scaled(value, _ui_scale());
}

int Workspace::_ui_h(double value) const {
    return size_profile::scaled(value, _ui_scale());
}

QSize Workspace::_ui_s(double value) const {
    const int side = size_profile::scaled(value, _ui_scale());
    return QSize(side, side);
}

int Workspace::_left_panel_w(double base) const {
    return size_profile::left_panel_width(_should_apply_windows_profile(), base);
}

void Workspace::_apply_feature_back_button_style(QPushButton* btn) const {
    if (!btn)
        return;
    const bool profile = _should_apply_windows_profile();
    const int side = profile ? 46 : 44;
    btn->setText(QStringLiteral("←"));
    btn->setFixedSize(_ui_w(side), _ui_h(side));
    btn->setCursor(Qt::PointingHandCursor);
    theme::set_role(btn, QStringLiteral("back"));
}

double Workspace::_get_generation_cost(int num_images, const QString& quality) const {
    return billing->_get_generation_cost(num_images, quality);
}

std::optional<double> Workspace::_ensure_generation_balance(int num_images, const QString& quality) {
    return billing->_ensure_generation_balance(num_images, quality);
}

std::optional<ticket> Workspace::_precharge_generation_balance(double total_cost, const QString& scene) {
    return billing->_precharge_generation_balance(total_cost, scene);
}

void Workspace::_finalize_generation_balance(ticket* t, bool generated_successfully,
                                             const QString& reason_if_refund) {
    billing->_finalize_generation_balance(t, generated_successfully, reason_if_refund);
}

void Workspace::_refund_generation_balance(ticket* t, const QString& reason) {
    billing->_refund_generation_balance(t, reason);
}

designer::QualitySelector Workspace::_create_quality_selector(theme::Role accent_color) {
    return designer::_create_quality_selector(host_, accent_color);
}

QString Workspace::_selected_quality(const QButtonGroup* button_group) const {
    return designer::_selected_quality(button_group);
}

QString Workspace::_get_setting(const QString& key, const QString& default_value) const {
    return billing->_get_setting(key, default_value);
}

bool Workspace::_set_setting(const QString& key, const QString& value) {
    return billing->_set_setting(key, value);
}

void Workspace::sync_prompt_templates() {
    billing->sync_prompt_templates();
}

void Workspace::load_history_images() {
    histories.load_history_images(folders);
}

QFrame* Workspace::_create_result_loading_slot() {
    return designer::_create_result_loading_slot();
}

void Workspace::_show_grid_loading(QGridLayout* layout, int count) {
    designer::_show_grid_loading(layout, count);
}

void Workspace::_clear_grid_loading(QGridLayout* layout) {
    designer::_clear_grid_loading(layout);
}

void Workspace::add_page(QWidget* page, PageEvents* events) {
    pages_.emplace_back(page, events);
}

void Workspace::_clear_pending_slots(const QString& /*mode*/) {
    for (const auto& [page, events] : pages_)
        if (page)
            events->clear_loading();
}

void Workspace::_cleanup_layout_spinners(QLayout* layout) {
    designer::_cleanup_layout_spinners(layout);
}

void Workspace::_show_list_loading(QListWidget* list_widget, const QString& text) {
    designer::_show_list_loading(list_widget, text);
}

void Workspace::_clear_list_loading(QListWidget* list_widget) {
    designer::_clear_list_loading(list_widget);
}

bool Workspace::_open_image_folder(const QString& image_path) {
    return designer::_open_image_folder(host_, image_path);
}

bool Workspace::_reveal_image_file(const QString& image_path) {
    return designer::_reveal_image_file(host_, image_path);
}

void Workspace::_bind_history_hover_preview(QWidget* widget, const QString& image_path,
                                            QWidget* parent_widget) {
    hover_preview->_bind_history_hover_preview(widget, image_path, parent_widget);
}

void Workspace::_show_hover_preview(QWidget* anchor_widget, const QString& image_path, QWidget* parent_widget,
                                    std::optional<QPoint> global_pos) {
    hover_preview->_show_hover_preview(anchor_widget, image_path, parent_widget, global_pos);
}

QString Workspace::_resolve_strategy_version() {
    return strategy->_resolve_strategy_version();
}

void Workspace::_record_generation_feedback(const QString& function_type, const QVariant& input_payload,
                                            const QStringList& output_paths,
                                            std::optional<double> physics_score,
                                            std::optional<double> structure_score,
                                            std::optional<double> style_score, bool regenerated,
                                            bool downloaded, bool favorited) {
    // The workspace's field is the version of record; rows carry whatever it holds now.
    strategy->strategy_version = strategy_version;
    strategy->_record_generation_feedback(function_type, input_payload, output_paths, physics_score,
                                          structure_score, style_score, regenerated, downloaded, favorited);
}

StrategyHealth Workspace::_evaluate_strategy_health(const QString& function_type,
                                                    const QString& baseline_version,
                                                    const QString& candidate_version, int window) const {
    return strategy->_evaluate_strategy_health(function_type, baseline_version, candidate_version, window);
}

void Workspace::_maybe_auto_rollback_strategy(const QString& function_type) {
    strategy->strategy_version = strategy_version;
    strategy->_maybe_auto_rollback_strategy(function_type);
    strategy_version = strategy->strategy_version;
}
