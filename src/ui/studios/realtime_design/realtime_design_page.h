#pragma once

#include "realtime/hardware_profile.h"
#include "realtime/local_engine.h"
#include "realtime/preprocessor.h"
#include "realtime/region_capture.h"
#include "ui/common/theme.h"
#include "ui/studios/realtime_design/frame_worker.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

class Library;
class Session;
class Sizes;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// The page's rules that do not need its widgets.
namespace realtime_design {

constexpr int kMinRegionWidth = 1000;
constexpr int kMinRegionHeight = 700;

// The profile key in force: the hardware's key under "auto", else the chosen one; `low` whenever the
// key is empty or not in the table.
QString effective_profile_key(const QString& choice, const QString& hardware_profile,
                              const realtime::ProfileTable& profiles);
// The long-edge limit for a resolution strategy (`accurate` x1.35, `smooth` x0.85, else unchanged).
int target_edge(int preview_max_size, const QString& strategy);
// A 4:3 region centred in the screen's available area: 72 % of its width, at most 80 % of its height.
QRect auto_region(const QRect& available);

// Where the page gets its component and screen from; empty members take the real ones. Tests install
// these before the window (and so the page) is built.
struct Hooks {
    std::function<realtime::HardwareProfile()> detect_hardware_profile;
    std::function<std::unique_ptr<realtime::RealtimePreprocessor>()> make_preprocessor;
    std::function<std::unique_ptr<realtime::LocalRealtimeEngine>()> make_engine;
    // The primary screen's area without task bars; no value without a screen.
    std::function<std::optional<QRect>()> available_geometry;
};
void set_hooks(Hooks hooks);

}  // namespace realtime_design

// Stack page 11: a mirrored tablet canvas is grabbed on a frame timer and rendered locally beside it; a
// rendered frame can be saved as line art. The timer, the grab and the painting stay on the GUI thread;
// shrinking, preprocessing, rendering and scaling run on a worker. Bills nothing.
class RealtimeDesignPage : public QWidget {
    Q_OBJECT
  public:
    RealtimeDesignPage(Session& session, Library& library, const Sizes& sizes);
    ~RealtimeDesignPage() override;

    std::optional<QRect> realtime_selected_rect;
    QImage realtime_last_capture;
    QString realtime_last_capture_path;
    realtime::HardwareProfile hardware;

    std::unique_ptr<realtime::ScreenRegionCapture> rt_capture_service;
    std::unique_ptr<realtime::RealtimePreprocessor> rt_preprocessor;
    std::unique_ptr<realtime::LocalRealtimeEngine> rt_engine;
    // How long "手动框选" waits between hiding the window and grabbing the screen.
    int select_settle_ms = 250;

    void on_select_region();
    void on_auto_region();
    void on_start_realtime();
    void on_stop_realtime();
    void on_save_lineart();
    void _tick_realtime();
    // False, with a warning over `dialog_parent` (else the page), for a region under the minimum.
    bool _apply_capture_rect(const QRect& rect, QWidget* dialog_parent = nullptr);

    QString _effective_profile_key() const;
    int _get_target_edge(const realtime::RenderProfile& profile) const;
    // A frame is rendering on the worker.
    bool rendering() const { return rt_worker_->busy(); }

  private:
    QWidget* build_card(const QString& title, QLabel* preview, QLabel* info);
    QPushButton* make_button(const QString& text, theme::Role color, const QString& object_name);
    realtime::RenderProfile profile_in_force() const;
    void show_frame(const realtime_design::FrameResult& frame);
    void set_status(const QString& text);

    Session& session_;
    Library& library_;
    const Sizes& sizes_;
    // What the tick read for the frame in flight, for the texts shown with it.
    struct FrameTexts {
        QString profile_name;
        QString mode;
        QSize region;
    } in_flight_;
    // Declared last so that it goes first: its frame in flight uses rt_preprocessor and rt_engine.
    std::unique_ptr<realtime_design::FrameWorker> rt_worker_;

    // The frame timer: from outside, found by its object name.
    QTimer* rt_timer = nullptr;

    // The widgets: from outside, found by their object names.
    QComboBox* realtime_profile_combo = nullptr;
    QComboBox* realtime_resolution_combo = nullptr;
    QLabel* realtime_preview = nullptr;
    QLabel* realtime_ai_preview = nullptr;
    QLabel* realtime_capture_info = nullptr;
    QLabel* realtime_render_info = nullptr;
    QLabel* realtime_status = nullptr;
    QPushButton* select_btn = nullptr;
    QPushButton* auto_btn = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* save_btn = nullptr;
};
