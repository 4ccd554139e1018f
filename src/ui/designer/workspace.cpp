/*
 * Builds the shared state the designer pages work from, and forwards settings and prompt-template
 * calls to the billing object. The constructor makes billing and the strategy book first. It then
 * derives the user id, creates the per-user folders, and hands one preview cache to both the
 * histories and the hover preview. Its last steps read settings through billing, so billing must
 * exist before them. Pages are registered with add_page and reached again by _clear_pending_slots.
 */
#include "ui/designer/workspace.h"

#include "core/platform.h"
#include "ui/common/theme.h"
#include "ui/designer/hover_preview.h"
#include "ui/designer/size_profile.h"

#include <QWidget>

Workspace::Workspace(QWidget* host, Database* db_, std::shared_ptr<AIModel> ai_model_,
                     const QVariantMap& user_, APIClient* api_)
    : db(db_), ai_model(std::move(ai_model_)), api(api_), user(user_), sizes(host), host_(host) {
    billing = std::make_unique<GenerationBilling>(host_, db, api, ai_model, user, expired_login_warned);
    // The strategy book reaches settings only through these lambdas, which go through this
    // Workspace and so into billing.
    strategy = std::make_unique<StrategyBook>(
        db, user_id, [this](const QString& key, const QString& dflt) { return _get_setting(key, dflt); },
        [this](const QString& key, const QString& value) { return _set_setting(key, value); });

    user_id = UserFolders::parse_user_id(user.value(QStringLiteral("id")));
    folders = UserFolders(user_id);
    folders.create();
    preview_cache = std::make_shared<PreviewCache>(folders.preview_cache_dir());
    // The histories and the hover preview share this one cache instead of each keeping their own.
    histories.set_cache(preview_cache);
    hover_preview = new HoverPreview(preview_cache, host_);

    sync_prompt_templates();
    // The key is per user: user id 42 reads "user_42_default_model_image".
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
    // An unbound go_home_fn makes this a no-op.
    if (go_home_fn)
        go_home_fn();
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

void Workspace::add_page(QWidget* page, PageEvents* events) {
    pages_.emplace_back(page, events);
}

void Workspace::_clear_pending_slots(const QString& /*mode*/) {
    // Pages are held by QPointer, so an entry whose widget was destroyed stays in the list but
    // reads null and is skipped.
    for (const auto& [page, events] : pages_)
        if (page)
            events->clear_loading();
}
