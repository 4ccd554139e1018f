/*
 * Builds the realtime design page and drives its capture and render loop. A region is picked by
 * hand through a screen overlay or fitted automatically, and either way it passes a minimum-size
 * check before the capture service receives it. A timer on the GUI thread grabs that region and
 * hands each shot to a FrameWorker; the worker's finished signal reaches show_frame, which paints
 * both previews and keeps the last render for saving. Free functions in realtime_design hold the
 * rules that need no widgets, and a static Hooks slot lets tests swap hardware detection, the
 * component and the screen geometry. A region must be applied before the timer can start, and
 * stopping the timer also discards any frame still on the worker.
 */
#include "ui/studios/realtime_design/realtime_design_page.h"

#include "imaging/encode.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/library.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/widgets/screen_capture_overlay.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace realtime_design {
namespace {

// A function-local static, so the hooks exist on first use whether set_hooks or a page reaches
// them first, and every later reader sees the same instance.
Hooks& installed_hooks() {
    static Hooks hooks;
    return hooks;
}

// No value when the application reports no primary screen; on_auto_region turns that into a
// warning instead of fitting a region.
std::optional<QRect> primary_available_geometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

}  // namespace

// Replaces all four hooks together, and members left empty fall back to the real implementations.
// The constructor reads the component and hardware hooks only once, so an existing page keeps
// them, while available_geometry is read again on each auto-fit click.
void set_hooks(Hooks hooks) {
    installed_hooks() = std::move(hooks);
}

// Example: choice "auto" with hardware key "medium" gives "medium" if the table contains it. A
// choice or hardware key the table lacks, including an empty one, gives "low".
QString effective_profile_key(const QString& choice, const QString& hardware_profile,
                              const realtime::ProfileTable& profiles) {
    const QString key = choice == QLatin1String("auto") ? hardware_profile : choice;
    return profiles.contains(key) ? key : QStringLiteral("low");
}

// Scales by the strategy and truncates toward zero. A limit of 1024 gives 1382 for accurate
// (1382.4) and 870 for smooth (870.4); balanced or any unknown strategy gives 1024.
int target_edge(int preview_max_size, const QString& strategy) {
    if (strategy == QLatin1String("accurate"))
        return int(preview_max_size * 1.35);
    if (strategy == QLatin1String("smooth"))
        return int(preview_max_size * 0.85);
    return preview_max_size;
}

// Worked example: an available area of 1920×1040 at (0,0) gives w = 1382 and h = 1036, capped to
// max_h = 832, so w becomes 1109 and the region is 1109×832 at (405,104). A 1366-wide area gives w
// = 983, which _apply_capture_rect then rejects as under the 1000 minimum.
QRect auto_region(const QRect& available) {
    // Whole-number arithmetic, so that the sizes are the exact integer parts.
    int w = available.width() * 72 / 100;
    int h = w * 3 / 4;
    const int max_h = available.height() * 80 / 100;
    // When the area is wide and short, the height cap wins and the width is recomputed from it, so
    // the region stays 4:3 and inside both limits.
    if (h > max_h) {
        h = max_h;
        w = h * 4 / 3;
    }
    // Centring adds the area's own origin, so space kept for task bars shifts the region. Halving
    // truncates, which leaves any odd pixel on the right or bottom.
    const int x = available.x() + (available.width() - w) / 2;
    const int y = available.y() + (available.height() - h) / 2;
    return QRect(x, y, w, h);
}

}  // namespace realtime_design

namespace {

// The one format for every size the page shows, for example 1109×832.
QString size_text(int w, int h) {
    return QStringLiteral("%1×%2").arg(w).arg(h);
}

}  // namespace

// The widgets are built first and the component after, and the page's parent is the session's host
// widget. The installed hooks are read here once, so later calls to set_hooks do not change this
// page's preprocessor, engine or hardware profile.
RealtimeDesignPage::RealtimeDesignPage(Session& session, Library& library, const Sizes& sizes)
    : QWidget(session.host()), session_(session), library_(library), sizes_(sizes) {
    setObjectName(QStringLiteral("realtime_design_page"));
    const realtime_design::Hooks& hooks = realtime_design::installed_hooks();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(14);
    root->addLayout(page_controls::make_header(session_, sizes_, this, QStringLiteral("实时设计")));

    auto* guide =
        new QLabel(QStringLiteral("建议流程：先在 iPad Procreate 里把画布设为 2048 或 3072 边长（更清晰）→ "
                                  "点“自动贴合画布”→ 启动实时渲染。"),
                   this);
    guide->setObjectName(QStringLiteral("realtime_guide"));
    guide->setWordWrap(true);
    root->addWidget(guide);

    // Created before the cards so that build_card can reparent them; these labels are the fields
    // the render path writes into.
    realtime_preview = new QLabel(QStringLiteral("等待选择投屏区域"), this);
    realtime_preview->setObjectName(QStringLiteral("realtime_preview"));
    realtime_capture_info = new QLabel(QStringLiteral("捕获分辨率：未选择区域"), this);
    realtime_capture_info->setObjectName(QStringLiteral("realtime_capture_info"));
    realtime_ai_preview = new QLabel(QStringLiteral("等待启动实时渲染"), this);
    realtime_ai_preview->setObjectName(QStringLiteral("realtime_ai_preview"));
    realtime_render_info = new QLabel(QStringLiteral("渲染分辨率：未启动"), this);
    realtime_render_info->setObjectName(QStringLiteral("realtime_render_info"));

    auto* cards = new QHBoxLayout();
    cards->setSpacing(14);
    // Both cards get stretch 1, so the capture and render previews share the row's width equally.
    cards->addWidget(build_card(QStringLiteral("投屏画面"), realtime_preview, realtime_capture_info), 1);
    cards->addWidget(build_card(QStringLiteral("AI 实时渲染结果"), realtime_ai_preview, realtime_render_info),
                     1);
    root->addLayout(cards, 1);

    realtime_status = new QLabel(QStringLiteral("就绪"), this);
    realtime_status->setObjectName(QStringLiteral("realtime_status"));
    realtime_status->setWordWrap(true);
    root->addWidget(realtime_status);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(10);
    select_btn =
        make_button(QStringLiteral("手动框选"), theme::Role::blue, QStringLiteral("realtime_select_btn"));
    auto_btn =
        make_button(QStringLiteral("自动贴合画布"), theme::Role::sky, QStringLiteral("realtime_auto_btn"));
    start_btn = make_button(QStringLiteral("启动实时渲染"), theme::Role::violet,
                            QStringLiteral("realtime_start_btn"));
    stop_btn = make_button(QStringLiteral("停止"), theme::Role::slate, QStringLiteral("realtime_stop_btn"));
    save_btn = make_button(QStringLiteral("保存到线稿区"), theme::Role::emerald,
                           QStringLiteral("realtime_save_btn"));
    connect(select_btn, &QPushButton::clicked, this, &RealtimeDesignPage::on_select_region);
    connect(auto_btn, &QPushButton::clicked, this, &RealtimeDesignPage::on_auto_region);
    connect(start_btn, &QPushButton::clicked, this, &RealtimeDesignPage::on_start_realtime);
    connect(stop_btn, &QPushButton::clicked, this, &RealtimeDesignPage::on_stop_realtime);
    connect(save_btn, &QPushButton::clicked, this, &RealtimeDesignPage::on_save_lineart);
    for (QPushButton* b : {select_btn, auto_btn, start_btn, stop_btn, save_btn})
        controls->addWidget(b);
    controls->addSpacing(12);

    realtime_profile_combo = new QComboBox(this);
    realtime_profile_combo->setObjectName(QStringLiteral("realtime_profile_combo"));
    // Item data holds the keys the profile table is looked up by; the visible text is only for
    // display. Index 0 ("auto") defers to the detected hardware.
    realtime_profile_combo->addItem(QStringLiteral("自动"), QStringLiteral("auto"));
    realtime_profile_combo->addItem(QStringLiteral("高档"), QStringLiteral("high"));
    realtime_profile_combo->addItem(QStringLiteral("中档"), QStringLiteral("medium"));
    realtime_profile_combo->addItem(QStringLiteral("低档"), QStringLiteral("low"));
    realtime_profile_combo->setCurrentIndex(0);
    realtime_resolution_combo = new QComboBox(this);
    realtime_resolution_combo->setObjectName(QStringLiteral("realtime_resolution_combo"));
    realtime_resolution_combo->addItem(QStringLiteral("精准（保细节）"), QStringLiteral("accurate"));
    realtime_resolution_combo->addItem(QStringLiteral("均衡（推荐）"), QStringLiteral("balanced"));
    realtime_resolution_combo->addItem(QStringLiteral("流畅（低延迟）"), QStringLiteral("smooth"));
    // Balanced is the default. Its key matches no branch in target_edge, so it uses the profile's
    // size unchanged.
    realtime_resolution_combo->setCurrentIndex(1);
    // Each combo is given a caption label placed before it in the row, and a fixed height of 36.
    for (auto [text, combo] :
         {std::pair<QString, QComboBox*>{QStringLiteral("渲染档位"), realtime_profile_combo},
          {QStringLiteral("分辨率策略"), realtime_resolution_combo}}) {
        auto* label = new QLabel(text, this);
        theme::set_role(label, QStringLiteral("realtime_info"));
        combo->setFixedHeight(36);
        controls->addWidget(label);
        controls->addWidget(combo);
    }
    controls->addStretch();
    root->addLayout(controls);

    // The component, made once; the capture shares the overlay's screen grab, and takes the real screen
    // itself (through X shared memory, into buffers it reuses) unless a stand-in screen is installed.
    rt_capture_service = std::make_unique<realtime::ScreenRegionCapture>(
        [](const QRect& rect) { return screen_capture::grab(rect); },
        [] { return !screen_capture::grabber_installed(); });
    // Empty hooks fall back to the real preprocessor and engine. The worker receives references to
    // both, not ownership.
    rt_preprocessor = hooks.make_preprocessor ? hooks.make_preprocessor()
                                              : std::make_unique<realtime::RealtimePreprocessor>();
    rt_engine = hooks.make_engine ? hooks.make_engine() : std::make_unique<realtime::LocalRealtimeEngine>();
    rt_worker_ = std::make_unique<realtime_design::FrameWorker>(*rt_preprocessor, *rt_engine);
    // Every result, failed or not, comes back through finished to show_frame, the only place
    // render results are shown.
    connect(rt_worker_.get(), &realtime_design::FrameWorker::finished, this, &RealtimeDesignPage::show_frame);
    // The timer is created stopped. on_start_realtime sets its interval from the profile, and each
    // timeout runs _tick_realtime.
    rt_timer = new QTimer(this);
    rt_timer->setObjectName(QStringLiteral("rt_timer"));
    connect(rt_timer, &QTimer::timeout, this, &RealtimeDesignPage::_tick_realtime);

    // Detected once per page. The first status line shows the detection's reason and platform,
    // which is what "auto" resolves from.
    hardware =
        hooks.detect_hardware_profile ? hooks.detect_hardware_profile() : realtime::detect_hardware_profile();
    set_status(QStringLiteral("硬件检测：") + hardware.reason + QStringLiteral("（系统：") + hardware.system +
               QStringLiteral("/") + hardware.machine + QStringLiteral("）"));
}

// The timer is a child widget, deleted by the QWidget base only after the members are gone, so it
// is stopped here first.
RealtimeDesignPage::~RealtimeDesignPage() {
    rt_timer->stop();
}

// Reparents the given labels into a titled frame. With the Ignored size policy the layout can
// shrink a preview below its pixmap, and only the 320×240 minimum holds.
QWidget* RealtimeDesignPage::build_card(const QString& title, QLabel* preview, QLabel* info) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("realtime_card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* heading = new QLabel(title, card);
    theme::set_role(heading, QStringLiteral("card_heading"));
    column->addWidget(heading);
    preview->setParent(card);
    // The frames are scaled to whatever room the card has, so the previews fit the smallest window; a
    // frame shown never asks the layout for more.
    preview->setMinimumSize(320, 240);
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview->setAlignment(Qt::AlignCenter);
    column->addWidget(preview, 1);
    info->setParent(card);
    theme::set_role(info, QStringLiteral("realtime_info"));
    column->addWidget(info);
    return card;
}

QPushButton* RealtimeDesignPage::make_button(const QString& text, theme::Role color,
                                             const QString& object_name) {
    // All action buttons share height, cursor and role; only the accent colour and object name
    // differ.
    auto* button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setFixedHeight(42);
    button->setCursor(Qt::PointingHandCursor);
    theme::set_role(button, QStringLiteral("realtime_action"));
    theme::set_accent(button, color);
    return button;
}

void RealtimeDesignPage::set_status(const QString& text) {
    realtime_status->setText(text);
}

// Reads the combo's item data rather than its text, so the display wording can change without
// affecting the key lookup.
QString RealtimeDesignPage::_effective_profile_key() const {
    return realtime_design::effective_profile_key(realtime_profile_combo->currentData().toString(),
                                                  hardware.profile, realtime::PROFILES());
}

// Resolved again on every call, so a profile change applies from the next tick. The frame interval
// is the exception: it is set only when the timer starts.
realtime::RenderProfile RealtimeDesignPage::profile_in_force() const {
    return realtime::PROFILES().value(_effective_profile_key());
}

// The strategy combo is read on every call, so a change applies to the next frame submitted.
int RealtimeDesignPage::_get_target_edge(const realtime::RenderProfile& profile) const {
    return realtime_design::target_edge(profile.preview_max_size,
                                        realtime_resolution_combo->currentData().toString());
}

// The size check comes first and clears any earlier region on failure, so a rejected selection
// also blocks start until a valid region is applied. Example: 983×737 fails on width alone. On
// success the capture service takes the region at once, even while the timer runs.
bool RealtimeDesignPage::_apply_capture_rect(const QRect& rect, QWidget* dialog_parent) {
    using realtime_design::kMinRegionHeight;
    using realtime_design::kMinRegionWidth;
    if (rect.width() < kMinRegionWidth || rect.height() < kMinRegionHeight) {
        realtime_selected_rect.reset();
        set_status(QStringLiteral("区域过小：当前 %1×%2，请至少选择 %3×%4（建议接近 Procreate 画布比例）。")
                       .arg(rect.width())
                       .arg(rect.height())
                       .arg(kMinRegionWidth)
                       .arg(kMinRegionHeight));
        dialogs::warning(dialog_parent ? dialog_parent : this, QStringLiteral("区域过小"),
                         QStringLiteral("当前框选区域 %1×%2 过小。\n请至少选择 %3×%4，细节会更清晰。")
                             .arg(rect.width())
                             .arg(rect.height())
                             .arg(kMinRegionWidth)
                             .arg(kMinRegionHeight));
        return false;
    }
    realtime_selected_rect = rect;
    rt_capture_service->set_region(rect.x(), rect.y(), rect.width(), rect.height());
    realtime_capture_info->setText(QStringLiteral("捕获分辨率：") + size_text(rect.width(), rect.height()));
    return true;
}

// The fitted region still goes through the minimum-size check, so a small screen ends in the size
// warning rather than a region.
void RealtimeDesignPage::on_auto_region() {
    const auto& geometry = realtime_design::installed_hooks().available_geometry;
    const std::optional<QRect> available =
        geometry ? geometry() : realtime_design::primary_available_geometry();
    if (!available) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("未检测到屏幕，无法自动贴合画布"));
        return;
    }
    const QRect rect = realtime_design::auto_region(*available);
    if (_apply_capture_rect(rect))
        set_status(QStringLiteral("已自动贴合画布：") + size_text(rect.width(), rect.height()) +
                   QStringLiteral("，可直接启动实时渲染。"));
}

// Hides the window, waits select_settle_ms, then runs the overlay modally. captured_rect applies
// the region, and captured shows the overlay's shot and restores the window.
void RealtimeDesignPage::on_select_region() {
    // The page lives inside the application's stacked window: that is the window on screen, so it
    // is the one to take away from the canvas.
    QPointer<QWidget> top = window();
    // The state is recorded before hiding, so restore brings back full screen or maximized rather
    // than a plain normal window.
    const Qt::WindowStates state = top->windowState();
    // restore runs from the captured handler and again after the modal loop returns. The QPointer
    // turns it into a no-op if the window has been destroyed meanwhile.
    auto restore = [top, state] {
        if (!top)
            return;
        if (state & Qt::WindowFullScreen)
            top->showFullScreen();
        else if (state & Qt::WindowMaximized)
            top->showMaximized();
        else
            top->showNormal();
    };
    top->hide();
    // The overlay grabs the screen as it is built: give the window system time to take the window
    // off and the canvas under it time to repaint.
    {
        // A local event loop keeps events flowing during the wait, unlike a sleep, so the hide is
        // actually carried out before the grab.
        QEventLoop settle;
        QTimer::singleShot(select_settle_ms, &settle, &QEventLoop::quit);
        settle.exec();
    }

    // The overlay lives on the stack for the whole modal run, which is why the handler below can
    // capture it by reference.
    ScreenCaptureOverlay overlay;
    // Full screen is the window manager's to grant; on a bare X server the overlay would open at its
    // default size and a selection in its coordinates would miss the screen's.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        overlay.setGeometry(screen->geometry());
    // The warning of a too-small selection belongs to the overlay: the window is hidden and the overlay
    // stays on top, so a box of the window's would sit unseen behind it.
    connect(&overlay, &ScreenCaptureOverlay::captured_rect, this,
            [this, &overlay](const QRect& rect) { _apply_capture_rect(rect, &overlay); });
    // The preview changes only when a shot arrived and a region is currently applied; any other
    // case asks the user to try again.
    connect(&overlay, &ScreenCaptureOverlay::captured, this, [this, restore](const QPixmap& shot) {
        restore();
        if (!shot.isNull() && realtime_selected_rect) {
            realtime_preview->setPixmap(
                shot.scaled(realtime_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            set_status(QStringLiteral("区域选择完成：") +
                       size_text(realtime_selected_rect->width(), realtime_selected_rect->height()) +
                       QStringLiteral("，可启动实时渲染。"));
        } else {
            set_status(QStringLiteral("区域截图失败或区域过小，请重试。"));
        }
    });
    const int result = dialogs::run_modal(&overlay);
    restore();
    // A cancel keeps any region applied earlier, and the cancel message appears only when none is
    // applied.
    if (result == QDialog::Rejected && !realtime_selected_rect)
        set_status(QStringLiteral("已取消区域选择。"));
}

// Without a region the timer never starts. The interval comes from the profile in force now; a
// later profile change alters each frame's settings but not the frame rate until the next start.
void RealtimeDesignPage::on_start_realtime() {
    if (!realtime_selected_rect) {
        dialogs::warning(this, QStringLiteral("提示"),
                         QStringLiteral("请先选择实时区域（推荐自动贴合画布）"));
        return;
    }
    const realtime::RenderProfile profile = profile_in_force();
    rt_timer->start(profile.frame_interval_ms);
    set_status(QStringLiteral("已启动实时渲染：") + profile.name + QStringLiteral(" | ") +
               realtime_resolution_combo->currentText());
}

void RealtimeDesignPage::on_stop_realtime() {
    rt_timer->stop();
    // A frame still rendering must not write over the stopped state.
    rt_worker_->discard();
    realtime_render_info->setText(QStringLiteral("渲染分辨率：未启动"));
    set_status(QStringLiteral("实时渲染已停止。"));
}

void RealtimeDesignPage::_tick_realtime() {
    // One frame in flight at most: a tick that finds the worker busy is dropped, never queued, so a
    // slow machine shows fewer frames instead of falling behind.
    if (rt_worker_->busy())
        return;
    // The grab needs the GUI thread; everything after it runs on the worker.
    const std::optional<QImage> shot = rt_capture_service->grab_image();
    // A failed grab skips this frame without a message; the timer keeps running and the next tick
    // tries again.
    if (!shot)
        return;
    const realtime::RenderProfile profile = profile_in_force();
    // The capture service already holds its own region, so this read feeds only the texts.
    // value_or keeps it defined if a too-small manual selection reset the region while rendering
    // ran, and the texts then show 0×0.
    const QRect region = realtime_selected_rect.value_or(QRect(0, 0, 0, 0));
    // Stored at submit time, not on arrival, so the texts describe the settings this frame was
    // rendered with even if the combos change meanwhile.
    in_flight_ = {profile.name, realtime_resolution_combo->currentText(), region.size()};
    // Both label sizes are sent so the worker can scale the views to fit. Because of the labels'
    // Ignored policy, those sizes follow the window rather than the images.
    rt_worker_->submit({*shot, _get_target_edge(profile), profile.detail_strength, realtime_preview->size(),
                        realtime_ai_preview->size()});
}

void RealtimeDesignPage::show_frame(const realtime_design::FrameResult& frame) {
    // The component's failures stay inside the tick: the status says what went wrong and the timer keeps
    // going, so a passing fault (a region half off the screen) recovers by itself.
    if (frame.failed) {
        set_status(QStringLiteral("实时渲染出错：") +
                   (frame.error.isEmpty() ? QStringLiteral("未知错误") : frame.error));
        return;
    }
    // Both cards repaint from the same result, so the two previews always show a matching pair.
    realtime_preview->setPixmap(QPixmap::fromImage(frame.color_view));
    realtime_ai_preview->setPixmap(QPixmap::fromImage(frame.render_view));
    // frame.preview, not a scaled view, is what a save writes, and its size is the render
    // resolution shown.
    realtime_last_capture = frame.preview;

    const QString region_size = size_text(in_flight_.region.width(), in_flight_.region.height());
    realtime_capture_info->setText(QStringLiteral("捕获分辨率：") + region_size);
    realtime_render_info->setText(QStringLiteral("渲染分辨率：") +
                                  size_text(frame.preview.width(), frame.preview.height()) +
                                  QStringLiteral(" | 档位：") + in_flight_.profile_name +
                                  QStringLiteral(" | 模式：") + in_flight_.mode);
    set_status(QStringLiteral("实时渲染中：") + in_flight_.profile_name + QStringLiteral(" | ") +
               in_flight_.mode + QStringLiteral(" | 捕获区域 ") + region_size);
}

void RealtimeDesignPage::on_save_lineart() {
    if (realtime_last_capture.isNull()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请先启动实时渲染并等待出图"));
        return;
    }
    const QString dir = library_.folders.lineart_images_dir;
    // A missing folder is created together with its parents; if that fails, the write below fails
    // and the warning shows.
    QDir().mkpath(dir);
    // The name joins the current time and a random UUID, so two saves in the same second still get
    // distinct files.
    const QString name = QStringLiteral("realtime_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral("_") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".png");
    const QString path = QDir(dir).filePath(name);
    const QByteArray png = imaging::encode_png(realtime_last_capture);
    // An empty encoding also counts as failure, so an image that could not be encoded is neither
    // written nor recorded.
    if (png.isEmpty() || !imaging::write_file(path, png)) {
        dialogs::warning(this, QStringLiteral("保存失败"), QStringLiteral("截图保存失败，请重试"));
        return;
    }
    realtime_last_capture_path = path;
    // Inserted at position 0, so the newest save comes first in the line-art history, with the
    // image in memory kept beside its path.
    library_.histories.lineart_history.insert(0, path, realtime_last_capture);
    set_status(QStringLiteral("已保存到线稿区：") + path);
    dialogs::information(this, QStringLiteral("完成"), QStringLiteral("实时设计渲染结果已保存到线稿区。"));
}
