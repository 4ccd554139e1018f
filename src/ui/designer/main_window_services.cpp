// Workspace services (billing, settings, histories, strategy): the window hands each call to the object
// that implements it, so the pages only ever talk to the window.
#include "ui/designer/main_window.h"

#include "ui/common/theme.h"
#include "ui/designer/hover_preview.h"
#include "ui/designer/image_locations.h"
#include "ui/designer/loading_indicators.h"

#include <QFrame>

// The billing calls that follow are forwarded unchanged to the billing object, with the same
// arguments and results.
double MainWindow::_get_generation_cost(int num_images, const QString& quality) const {
    return billing->_get_generation_cost(num_images, quality);
}

std::optional<double> MainWindow::_ensure_generation_balance(int num_images, const QString& quality) {
    return billing->_ensure_generation_balance(num_images, quality);
}

// The ticket returned here is the type that _finalize_generation_balance and
// _refund_generation_balance take by pointer.
std::optional<ticket> MainWindow::_precharge_generation_balance(double total_cost, const QString& scene) {
    return billing->_precharge_generation_balance(total_cost, scene);
}

// The success flag and the refund reason are both passed on, so the billing object decides whether
// to keep the charge or return it.
void MainWindow::_finalize_generation_balance(ticket* t, bool generated_successfully,
                                              const QString& reason_if_refund) {
    billing->_finalize_generation_balance(t, generated_successfully, reason_if_refund);
}

void MainWindow::_refund_generation_balance(ticket* t, const QString& reason) {
    billing->_refund_generation_balance(t, reason);
}

// Calls a static of GenerationBilling, so this check does not go through the billing object at
// all.
bool MainWindow::_is_billable_image_path(const QString& image_path) {
    return GenerationBilling::_is_billable_image_path(image_path);
}

designer::QualitySelector MainWindow::_create_quality_selector(theme::Role accent_color) {
    return designer::_create_quality_selector(this, accent_color);
}

QString MainWindow::_selected_quality(const QButtonGroup* button_group) const {
    return designer::_selected_quality(button_group);
}

// Settings are read and written through the billing object as well, not by the window.
QString MainWindow::_get_setting(const QString& key, const QString& default_value) const {
    return billing->_get_setting(key, default_value);
}

bool MainWindow::_set_setting(const QString& key, const QString& value) {
    return billing->_set_setting(key, value);
}

void MainWindow::sync_prompt_templates() {
    billing->sync_prompt_templates();
}

// Order matters here. The folders for user_id are built and created first. Then one preview cache,
// rooted in their preview_cache_dir, is shared by the histories and by the hover preview, so both
// read the same cache. The hover preview is made last because it takes that cache when it is
// constructed.
void MainWindow::_setup_user_folders() {
    folders = UserFolders(user_id);
    folders.create();
    preview_cache = std::make_shared<PreviewCache>(folders.preview_cache_dir());
    histories.set_cache(preview_cache);
    hover_preview = new HoverPreview(preview_cache, this);
}

// Loads from the current folders value, so it reads the user's folders only after
// _setup_user_folders has set them.
void MainWindow::load_history_images() {
    histories.load_history_images(folders);
}

// The loading slot, spinner and list-loading helpers below are free functions in designer; the
// window only hands them its layouts and widgets.
QFrame* MainWindow::_create_result_loading_slot() {
    return designer::_create_result_loading_slot();
}

void MainWindow::_show_grid_loading(QGridLayout* layout, int count) {
    designer::_show_grid_loading(layout, count);
}

void MainWindow::_clear_grid_loading(QGridLayout* layout) {
    designer::_clear_grid_loading(layout);
}

// The mode argument is ignored. Pending slots are cleared from all seven result layouts at once,
// whichever page started the run.
void MainWindow::_clear_pending_slots(const QString& /*mode*/) {
    designer::_clear_pending_slots({result_layout, pattern_result_layout, _style_remodel_result_layout,
                                    _lineart_result_layout, _l2s_result_layout, _t2s_result_layout,
                                    _pe_lib_grid});
}

void MainWindow::_cleanup_layout_spinners(QLayout* layout) {
    designer::_cleanup_layout_spinners(layout);
}

void MainWindow::_show_list_loading(QListWidget* list_widget, const QString& text) {
    designer::_show_list_loading(list_widget, text);
}

void MainWindow::_clear_list_loading(QListWidget* list_widget) {
    designer::_clear_list_loading(list_widget);
}

bool MainWindow::_open_image_folder(const QString& image_path) {
    return designer::_open_image_folder(this, image_path);
}

bool MainWindow::_reveal_image_file(const QString& image_path) {
    return designer::_reveal_image_file(this, image_path);
}

void MainWindow::_bind_history_hover_preview(QWidget* widget, const QString& image_path,
                                             QWidget* parent_widget) {
    // hover_preview is created in _setup_user_folders, so this and _show_hover_preview need that
    // call to have run first.
    hover_preview->_bind_history_hover_preview(widget, image_path, parent_widget);
}

void MainWindow::_show_hover_preview(QWidget* anchor_widget, const QString& image_path,
                                     QWidget* parent_widget, std::optional<QPoint> global_pos) {
    hover_preview->_show_hover_preview(anchor_widget, image_path, parent_widget, global_pos);
}

QString MainWindow::_resolve_strategy_version() {
    return strategy->_resolve_strategy_version();
}

void MainWindow::_record_generation_feedback(const QString& function_type, const QVariant& input_payload,
                                             const QStringList& output_paths,
                                             std::optional<double> physics_score,
                                             std::optional<double> structure_score,
                                             std::optional<double> style_score, bool regenerated,
                                             bool downloaded, bool favorited) {
    // The window's field is the version of record; rows carry whatever it holds now.
    strategy->strategy_version = strategy_version;
    strategy->_record_generation_feedback(function_type, input_payload, output_paths, physics_score,
                                          structure_score, style_score, regenerated, downloaded, favorited);
}

// Forwarded as is. Unlike the calls on either side, it does not push the window's strategy_version
// into the strategy object first.
StrategyHealth MainWindow::_evaluate_strategy_health(const QString& function_type,
                                                     const QString& baseline_version,
                                                     const QString& candidate_version, int window) const {
    return strategy->_evaluate_strategy_health(function_type, baseline_version, candidate_version, window);
}

// The version goes in before the check and is read back after it, so a version the strategy object
// changes becomes the window's strategy_version. Without the read-back, the window would keep the
// old version.
void MainWindow::_maybe_auto_rollback_strategy(const QString& function_type) {
    strategy->strategy_version = strategy_version;
    strategy->_maybe_auto_rollback_strategy(function_type);
    strategy_version = strategy->strategy_version;
}
