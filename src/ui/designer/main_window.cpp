/*
 * Builds the designer window's frame and moves between its pages. The constructor creates the
 * session, library and billing services first. It then lays out the sidebar, top bar and page
 * stack through init_ui, where the given factory supplies the feature pages. After that it applies
 * the size profile, loads histories, starts the sign-in contact timer and fills the account views.
 * switch_page and on_feature_clicked look up a catalogue entry by page name or feature key, and
 * show_route moves the stack and the top-bar title to it. The stack's currentChanged signal drives
 * mark_sidebar_for_page, so the sidebar marks follow every page change however it happens.
 */
#include "ui/designer/main_window.h"
#include "ui/designer/my_page.h"
#include "ui/services/feature_catalogue.h"
#include "ui/services/page_events.h"
#include "ui/services/page_parts.h"
#include "ui/services/size_profile.h"

#include "core/installation_settings.h"
#include "core/platform.h"
#include "ui/common/contact_dialog.h"
#include "ui/common/teardown.h"
#include "ui/common/theme.h"
#include "ui/widgets/compact_sidebar_button.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/widget_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using feature_catalogue::FeatureInfo;

// Shows the page, names it in the top bar and tells it so; an unknown key (no page) changes nothing.
void show_route(QStackedWidget* stack, QLabel* title, const FeatureInfo* page) {
    // Both catalogue lookups report an unknown name or key as null, so the stack, the title and
    // the page all stay as they were.
    if (!page)
        return;
    // The catalogue index is the stack index because init_ui adds the pages in catalogue order; a
    // real change of index also fires currentChanged, which re-marks the sidebar.
    stack->setCurrentIndex(page->index());
    title->setText(page->title);
    // Only pages that implement PageEvents are told they are shown; any other page is shown
    // without a call.
    if (auto* events = dynamic_cast<PageEvents*>(stack->currentWidget()))
        events->shown();
}

// Returns the first of the given paths, relative to the program folder, that is an existing
// regular file, or an empty string when none is; callers test the result with isEmpty. The list
// order is the priority: assets/logo.png wins over the website copy when both exist.
QString first_existing(const QStringList& relative_paths) {
    const QDir program(installation::program_dir());
    for (const QString& name : relative_paths) {
        const QString path = program.filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// Bitmap logo candidates in priority order, used both for the window icon and as the sidebar's
// fallback after the vector logo.
const QStringList kLogoFiles = {QStringLiteral("assets/logo.png"), QStringLiteral("website/images/logo.png")};

// The sidebar's logo for the screen it is shown on: the vector logo drawn at the box's size in device
// pixels, else the first bitmap that loads, scaled to it. Null when there is neither.
QPixmap sidebar_logo(const QSize& box, const QWidget* shown_on) {
    // Device pixels per logical pixel on the screen that shown_on is on, used below to render at
    // full resolution.
    const qreal ratio = device_pixmap::ratio(shown_on);
    const QString vector = first_existing({QStringLiteral("assets/logo.svg")});
    if (!vector.isEmpty()) {
        QImageReader reader(vector);
        const QSize natural = reader.size();
        // An SVG whose natural size can't be read, or that fails to render, falls through to the
        // bitmap candidates.
        if (natural.isValid()) {
            // Fits the natural size into the box keeping its aspect, then multiplies by the ratio
            // so the vector is drawn at device resolution. For example, a 100x50 logo in an 86x74
            // box becomes 86x43, which at ratio 2 is read as 172x86.
            reader.setScaledSize(natural.scaled(box, Qt::KeepAspectRatio) * ratio);
            const QImage drawn = reader.read();
            if (!drawn.isNull())
                return device_pixmap::fitted(drawn, box, ratio);
        }
    }
    const QDir program(installation::program_dir());
    for (const QString& name : kLogoFiles) {
        const QString path = program.filePath(name);
        QPixmap bitmap;
        // The isFile test skips missing paths without trying a load; a file that exists but fails
        // to decode moves on to the next candidate.
        if (QFileInfo(path).isFile() && bitmap.load(path))
            return device_pixmap::fitted(bitmap, box, ratio);
    }
    return QPixmap();
}

// Tab goes from the top bar down the sidebar and then into the page, as they read on the screen; the
// sidebar is built first, so its entries would otherwise come before the top bar.
void tab_sidebar_after_top_bar(QWidget* window, QWidget* top_bar, const QList<QWidget*>& entries) {
    // Walks the window's whole focus chain once, stopping when it returns to the window, and keeps
    // the last widget that takes Tab focus and sits inside the top bar.
    QWidget* last = nullptr;
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && top_bar->isAncestorOf(w))
            last = w;
    // A top bar with no Tab stop leaves the default order untouched.
    if (!last)
        return;
    for (QWidget* entry : entries) {
        // Chaining each entry after the previous one puts the entries, in the given order, right
        // after the top bar's last stop.
        QWidget::setTabOrder(last, entry);
        last = entry;
    }
}

}  // namespace

// Member declaration order matters here: session_ is built first, library_ and billing_ are built
// from it, and the reference members declared later bind into these services.
MainWindow::MainWindow(Database* db_, std::shared_ptr<AIModel> ai_model_, const QVariantMap& user_data,
                       const PageFactory& make_pages, UpdateCheckFn update_check_fn_, APIClient* api_client,
                       QWidget* parent)
    : QWidget(parent),
      session_(std::make_unique<Session>(this, db_, std::move(ai_model_), user_data, api_client)),
      library_(std::make_unique<Library>(this, session_->user_id)),
      billing_(std::make_unique<Billing>(*session_)),
      sizes_(this),
      update_check_fn(std::move(update_check_fn_)) {
    // An account change refreshes both the balance and the transactions; a short balance refreshes
    // only the balance.
    connect(&billing_->charges, &GenerationBilling::account_changed, this,
            [this] { refresh_account_views(); });
    connect(&billing_->charges, &GenerationBilling::balance_short, this,
            [this] { refresh_balance_display(); });
    // Straight to the home page: the top-bar title and the sidebar marks stay as they were.
    session_->go_home = [this] { stacked_widget->setCurrentIndex(0); };

    setObjectName(QStringLiteral("main_window"));
    // The title ends in the username from the session's user map; when there is no username, only
    // the prefix remains.
    setWindowTitle(QStringLiteral("Qova AI - ") + user.value(QStringLiteral("username")).toString());
    // The window icon uses the first bitmap logo found; without one, the default icon stays.
    const QString icon_path = first_existing(kLogoFiles);
    if (!icon_path.isEmpty())
        setWindowIcon(QIcon(icon_path));

    // Fixed window sizes follow the real platform, not the forced profile.
    if (platform::is_windows()) {
        setMinimumSize(1360, 900);
        resize(1560, 980);
    } else {
        setMinimumSize(1200, 800);
        resize(1400, 900);
    }

    // Before any page exists.
    page_parts::dress_host(this);

    // Every page, including the factory's, exists once this returns, and the steps below depend on
    // that.
    init_ui(make_pages);

    // Read once and reused for the two later steps that apply only under the profile.
    const bool profile = _should_apply_windows_profile();
    if (profile) {
        _apply_windows_layout_profile();
        _retune_windows_typography();
    }

    // Histories are loaded after the pages exist so the designer's own page can be handed them
    // straight away; the null check skips this when there is no such page.
    library_->load_history_images();
    if (my_page_view_)
        my_page_view_->show_histories(library_->histories);

    // Both once-per-window flags start cleared; expired_login_warned refers to the session's own
    // field.
    feedback_shown_on_login = false;
    expired_login_warned = false;
    // When the timer fires it calls _maybe_show_feedback_on_login, which opens the contact dialog
    // only while feedback_shown_on_login allows it.
    contact_dialog_timer =
        contact_dialog::start_after_sign_in(this, [this] { _maybe_show_feedback_on_login(); });
    contact_dialog_timer->setObjectName(QStringLiteral("contact_dialog_timer"));

    // Only features whose page implements PageEvents are told of the sign-in; a missing page is
    // null, and the cast passes over it.
    for (const FeatureInfo& f : feature_catalogue::features())
        if (auto* events = dynamic_cast<PageEvents*>(pages_[f.feature]))
            events->signed_in();
    // Written through the reference member, so the resolved value lands in billing's strategy.
    strategy_version = _resolve_strategy_version();

    // The first fill of the balance and transaction views; a 401 here can raise the expired-login
    // warning once.
    refresh_account_views();

    // The font adjustments come after the account views have their text; the upload-hint increase
    // of 3 applies with or without the profile.
    if (profile)
        _shrink_feature_page_fonts();
    _enlarge_peer_field_titles();
    _increase_upload_hints_except_tryon(3);
    if (profile)
        size_profile::keep_titles_over_their_text(this);
}

MainWindow::~MainWindow() {
    // Signal connections of the descendants are cut before any child is deleted.
    teardown::disconnect_descendants(this);
    // The pages and the generation flow refer to the services, members: they go now, while those stand,
    // not with the widget part after it. The layout first, as the widget part would do.
    delete layout();
    // Deleting a child removes it from children(), so the loop always deletes the current first
    // child and ends when none remain.
    while (!children().isEmpty())
        delete children().constFirst();
}

void MainWindow::init_ui(const PageFactory& make_pages) {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The sidebar is built before the top bar, which is why tab_sidebar_after_top_bar fixes the
    // focus order at the end.
    sidebar = create_sidebar();
    root->addWidget(sidebar);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content_column"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    top_bar = create_top_bar();
    column->addWidget(top_bar);

    stacked_widget = new QStackedWidget(content);
    stacked_widget->setObjectName(QStringLiteral("stacked_widget"));
    // Build order differs from stack order. The feature pages are made here, after the theme, so each is
    // polished once with the window's sheet.
    home_page = create_home_page();
    my_page = my_page_view_ = create_my_page();
    // The factory receives the services by reference. Only the pages it returned non-null are
    // copied, so the home and designer pages set just above are never overwritten with nulls.
    const FeaturePages pages = make_pages(*session_, *library_, *billing_, sizes_);
    for (const FeatureInfo& f : feature_catalogue::features())
        if (pages[f.feature])
            pages_[f.feature] = pages[f.feature];
    // These three assign through reference members into pages_, so they take their slots whatever
    // the factory put there.
    library_page = create_production_library_page();
    pattern_library_page = create_pattern_library_page();
    lineart_library_page = create_lineart_library_page();
    // Stack index equals the Feature value for all kPageCount slots; show_route and
    // mark_sidebar_for_page both rely on this mapping.
    for (int index = 0; index < feature_catalogue::kPageCount; ++index)
        stacked_widget->addWidget(pages_[Feature(index)]);
    // Index 0 is the home page, matching the home button that create_sidebar checks.
    stacked_widget->setCurrentIndex(0);
    // The marks follow the page shown, however it was reached (sidebar, home card or back button).
    connect(stacked_widget, &QStackedWidget::currentChanged, this, &MainWindow::mark_sidebar_for_page);
    column->addWidget(stacked_widget, 1);
    root->addWidget(content, 1);

    setup_user_menu();
    // The list follows the sidebar's top-to-bottom order, so Tab moves down it in that order.
    tab_sidebar_after_top_bar(this, top_bar,
                              {home_btn, library_btn, lineart_lib_btn, pattern_lib_btn, model_btn, tryon_btn,
                               my_btn, feedback_sidebar_btn});
}

QFrame* MainWindow::create_sidebar() {
    const bool win = platform::is_windows();
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("sidebar"));
    // The sidebar's width, margins and spacing follow the real platform, as the window sizes do.
    frame->setFixedWidth(win ? 220 : 88);
    auto* layout = new QVBoxLayout(frame);
    if (win) {
        layout->setContentsMargins(12, 20, 12, 20);
        layout->setSpacing(10);
    } else {
        layout->setContentsMargins(8, 20, 8, 20);
        layout->setSpacing(4);
    }

    auto* logo_box = new QWidget(frame);
    logo_box->setObjectName(QStringLiteral("logo_box"));
    // The logo box and label sizes go through the size profile's scaling.
    logo_box->setFixedSize(_ui_w(88), _ui_h(88));
    auto* logo_layout = new QVBoxLayout(logo_box);
    logo_layout->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(logo_box);
    logo->setObjectName(QStringLiteral("logo_label"));
    logo->setFixedSize(_ui_w(86), _ui_h(74));
    logo->setAlignment(Qt::AlignCenter);
    // Measured after setFixedSize, so the pixmap is drawn for the label's final size on the
    // label's own screen.
    const QPixmap logo_pixmap = sidebar_logo(logo->size(), logo);
    if (!logo_pixmap.isNull()) {
        logo->setPixmap(logo_pixmap);
    } else {
        logo->setText(QStringLiteral("Qova\nAI"));
        theme::set_role(logo, QStringLiteral("text_logo"));
        logo->setFont(win ? widget_fonts::font(theme::family(theme::Family::segoe_ui), 13, QFont::Bold)
                          : widget_fonts::font(theme::family(theme::Family::system_ui), 12, QFont::Bold));
    }
    logo_layout->addWidget(logo, 0, Qt::AlignCenter);
    layout->addWidget(logo_box, 0, Qt::AlignHCenter);

    layout->addSpacing(12);
    auto* divider = new QFrame(frame);
    divider->setObjectName(QStringLiteral("sidebar_divider"));
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    layout->addSpacing(12);

    // Below a scale of 0.92 the sidebar uses smaller icons and text: 22 and 8 instead of 24 and 9,
    // and 20 and 7 instead of 22 and 8 for the feedback button.
    const bool compact = _ui_scale() < 0.92;
    const int icon = compact ? 22 : 24;
    const int text = compact ? 8 : 9;
    // One row per navigation button: the member it is stored in, its object name, icon key, label
    // and the page name it routes to.
    struct Entry {
        CompactSidebarButton* MainWindow::*button;
        const char* object_name;
        QString icon_key;
        QString label;
        QString page;
    };
    const Entry entries[] = {
        {&MainWindow::home_btn, "home_btn", QStringLiteral("home"), QStringLiteral("工作台"),
         QStringLiteral("home")},
        {&MainWindow::library_btn, "library_btn", QStringLiteral("library"), QStringLiteral("生产图库"),
         QStringLiteral("library")},
        {&MainWindow::lineart_lib_btn, "lineart_lib_btn", QStringLiteral("style_to_lineart"),
         QStringLiteral("线稿库"), QStringLiteral("lineart_library")},
        {&MainWindow::pattern_lib_btn, "pattern_lib_btn", QStringLiteral("pattern_library"),
         QStringLiteral("图案库"), QStringLiteral("pattern_library")},
        {&MainWindow::model_btn, "model_btn", QStringLiteral("text_to_style"), QStringLiteral("模特"),
         QStringLiteral("custom_model")},
        {&MainWindow::tryon_btn, "tryon_btn", QStringLiteral("fabric_replace"), QStringLiteral("试穿"),
         QStringLiteral("virtual_tryon")},
        {&MainWindow::my_btn, "my_btn", QStringLiteral("my"), QStringLiteral("我的"), QStringLiteral("my")},
    };
    for (const Entry& e : entries) {
        auto* button = new CompactSidebarButton(e.icon_key, e.label, frame, icon, text);
        button->setObjectName(QLatin1String(e.object_name));
        // Stores the button through the pointer-to-member, so mark_sidebar_for_page and the tab
        // order can reach it by name.
        this->*(e.button) = button;
        // Copied so the lambda holds its own page name rather than referring to the table, which
        // goes out of scope when this function returns.
        const QString page = e.page;
        connect(button, &CompactSidebarButton::clicked, this, [this, page] { _switch_sidebar(page); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    // Home starts checked to match stack index 0 being shown.
    home_btn->setChecked(true);

    // The feedback button opens the contact dialog rather than a page, so it sits outside the
    // table and is never marked.
    feedback_sidebar_btn = new CompactSidebarButton(QStringLiteral("help"), QStringLiteral("反馈建议"), frame,
                                                    compact ? 20 : 22, compact ? 7 : 8);
    feedback_sidebar_btn->setObjectName(QStringLiteral("feedback_sidebar_btn"));
    connect(feedback_sidebar_btn, &CompactSidebarButton::clicked, this,
            [this] { show_feedback_contact_dialog(); });
    layout->addWidget(feedback_sidebar_btn, 0, Qt::AlignHCenter);
    // The trailing stretch keeps the buttons packed at the top.
    layout->addStretch();
    return frame;
}

void MainWindow::_switch_sidebar(const QString& page_name) {
    // An unknown name returns before any switch or re-marking.
    if (!feature_catalogue::by_page_name(page_name))
        return;
    switch_page(page_name);
    // Also when the page was already shown, so a click never leaves its own button unmarked.
    mark_sidebar_for_page(stacked_widget->currentIndex());
}

void MainWindow::mark_sidebar_for_page(int index) {
    // These page names must match the table in create_sidebar; a name the catalogue doesn't know
    // leaves its button unchecked.
    const std::pair<CompactSidebarButton*, const char*> buttons[] = {
        {home_btn, "home"},
        {library_btn, "library"},
        {lineart_lib_btn, "lineart_library"},
        {pattern_lib_btn, "pattern_library"},
        {model_btn, "custom_model"},
        {tryon_btn, "virtual_tryon"},
        {my_btn, "my"},
    };
    for (const auto& [button, name] : buttons) {
        const FeatureInfo* page = feature_catalogue::by_page_name(QLatin1String(name));
        // Buttons not yet built are skipped, so this can run during construction.
        if (button)
            button->setChecked(page && page->index() == index);
    }
}

void MainWindow::switch_page(const QString& page_name) {
    show_route(stacked_widget, top_bar_title, feature_catalogue::by_page_name(page_name));
}

void MainWindow::on_feature_clicked(const QString& feature_key) {
    show_route(stacked_widget, top_bar_title, feature_catalogue::by_feature_key(feature_key));
}
