#pragma once

#include "ui/services/generation_outcome.h"
#include "ui/studios/kit/feature_page.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class AIModel;
class Billing;
class DragDropUploadArea;
class HistoryStrip;
class ImageHistory;
class Library;
class MaskPaintArea;
class Session;
class Sizes;
class QButtonGroup;
class QGridLayout;
class QPlainTextEdit;
class QPushButton;
class QSlider;

// What one remodel request hands the engine.
struct RemodelCall {
    QString style_path;
    QString instruction;
    int num_images = 1;
    QString quality = QStringLiteral("2k");
    // Empty in auto mode.
    QString mask_path;
};

namespace style_remodel_texts {
extern const QString kScene;
OutcomeMessage finish_message(const GenerationOutcome& outcome);
}  // namespace style_remodel_texts

// Stack page 13: a garment picture remodelled after a written instruction, optionally only inside a
// painted region. One engine call returns all images.
class StyleRemodelPage : public FeaturePage {
    Q_OBJECT
  public:
    static constexpr int kResultLimit = 20;
    static constexpr int kStripLimit = 12;

    StyleRemodelPage(Session& session, Library& library, Billing& billing, const Sizes& sizes);

    void shown() override;

    // The engine call a worker makes, on the worker thread; replaceable in tests.
    std::function<GenerationResult(AIModel&, const RemodelCall&)> engine_call;

    // What navigation refreshes when it shows the page (shown()).
    void _refresh_style_remodel_histories();
    void _refresh_style_remodel_results();

    // The checked mode key, `auto` or `mask`.
    QString mode_key() const;
    bool mask_mode() const { return mode_key() == QLatin1String("mask"); }
    // The mask file in the designer's folder, rewritten by every masked request.
    QString mask_file_path() const;
    void generate();

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    void apply_mode();
    void fill_strip(HistoryStrip* strip, const ImageHistory& history);
    void take_from_history(const QString& image_path);

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* style_remodel_mode_group = nullptr;
    QButtonGroup* style_remodel_quality_group = nullptr;
    QButtonGroup* style_remodel_count_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* style_remodel_upload_area = nullptr;
    QPlainTextEdit* style_remodel_prompt_input = nullptr;
    MaskPaintArea* style_remodel_mask_area = nullptr;
    QWidget* _style_remodel_brush_row_holder = nullptr;
    QSlider* style_remodel_brush_slider = nullptr;
    QPushButton* style_remodel_clear_mask_btn = nullptr;
    HistoryStrip* _style_remodel_style_hist_strip = nullptr;
    HistoryStrip* _style_remodel_lineart_hist_strip = nullptr;
    QPushButton* generate_btn = nullptr;
    QGridLayout* _style_remodel_result_layout = nullptr;
};
