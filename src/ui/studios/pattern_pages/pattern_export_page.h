#pragma once

#include "pattern/pipeline.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/pattern_pages/pattern_export_values.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class DragDropUploadArea;
class HistoryStrip;
class ImageHistory;
class Library;
class Session;
class Sizes;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Stack page 10: a style picture and body measures become graded pattern files through the pattern
// engine. Free, no image model; the engine runs on a thread of its own so the window stays responsive.
class PatternExportPage : public FeaturePage {
    Q_OBJECT
  public:
    PatternExportPage(Session& session, Library& library, const Sizes& sizes);
    void shown() override;
    ~PatternExportPage() override;

    // The folder of the last successful export; unset until the first.
    std::optional<QString> pattern_export_last_outdir;
    // The state the fit label shows.
    pattern_export::FitLabel fit_label;

    // The engine call; replaceable in tests. Runs on the export thread.
    using RunPipeline = std::function<pattern::PipelineResult(
        const QString& image_path, const pattern::BodySpec& body, const QString& output_dir,
        double fabric_weight_gsm, double seam_allowance_cm, const QStringList& sizes, double fit_strength)>;
    RunPipeline run_pipeline;

    // Where every export of this designer goes.
    QString output_dir() const;
    bool exporting() const { return exporting_; }

    void on_export();
    void on_open_selected();
    // What navigation refreshes when it shows the page (shown()).
    void _refresh_pattern_export_preview();
    void _refresh_pattern_export_histories();

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    void fill_strip(HistoryStrip* strip, ImageHistory& history);
    void use_thumbnail(ImageHistory& history, const QString& image_path);
    void on_export_done(const pattern::PipelineResult& result, const QString& output_dir);
    void show_fit_label(const pattern_export::FitLabel& label);

    Session& session_;
    Library& library_;
    const Sizes& sizes_;
    bool exporting_ = false;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* pattern_export_style_area = nullptr;
    HistoryStrip* _pattern_export_style_hist_layout = nullptr;
    HistoryStrip* _pattern_export_lineart_hist_layout = nullptr;
    QLineEdit* pex_bust_input = nullptr;
    QLineEdit* pex_waist_input = nullptr;
    QLineEdit* pex_hip_input = nullptr;
    QLineEdit* pex_shoulder_input = nullptr;
    QLineEdit* pex_height_input = nullptr;
    QLineEdit* pex_weight_input = nullptr;
    QLineEdit* pex_seam_input = nullptr;
    QLineEdit* pex_fit_input = nullptr;
    QLineEdit* pex_sizes_input = nullptr;
    QPushButton* export_btn = nullptr;
    QPushButton* open_btn = nullptr;
    QLabel* pattern_export_status = nullptr;
    QLabel* pattern_export_fit_label = nullptr;
    QListWidget* pattern_export_files = nullptr;
    QLabel* _pattern_export_hover_preview = nullptr;
};
