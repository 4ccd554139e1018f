#pragma once

#include "ui/common/theme.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/kit/result_grid.h"

#include <QPixmap>
#include <QWidget>
#include <functional>

class Billing;
class DragDropUploadArea;
class HistoryStrip;
class Library;
class MaskPaintArea;
class Session;
class Sizes;
class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;

// The page worker of the pattern extract page: one `pattern_extract` call for all requested images.
class PEWorker : public PageWorker {
    Q_OBJECT
  public:
    struct Arguments {
        QString style_path;
        int num_images = 1;
        QString extract_mode = QStringLiteral("auto");
        QString mask_image;  // empty in automatic mode
        QString quality = QStringLiteral("2k");
    };
    PEWorker(std::shared_ptr<AIModel> ai_model, const Arguments& arguments);

    const Arguments arguments;
};

// Stack page 6: a motif lifted out of a garment picture, the whole garment or a painted region, with the
// pattern library panel beside the results.
class PatternExtractPage : public FeaturePage {
    Q_OBJECT
  public:
    static constexpr theme::Role kAccent = theme::Role::orange;
    static const QString kScene;  // "图案提取"

    PatternExtractPage(Session& session, Library& library, Billing& billing, const Sizes& sizes);

    void shown() override;

    // Makes the request's worker; replaceable in tests. Defaults to a PEWorker on the window's engine.
    std::function<GenerationThread*(const PEWorker::Arguments&)> make_worker;

    void _on_pe_style_changed();
    void _toggle_pe_mode(QAbstractButton* button);
    bool local_mode() const;
    void on_pe_generate();
    // What navigation refreshes when it shows the page (shown()).
    void _refresh_pe_history();
    void _refresh_pe_generated_history();
    void _refresh_pe_pattern_library_panel();
    void _refresh_pe_results();

    void add_to_pattern_library(const QString& image_path);

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    // A strip picture put into the upload area, and into the painter when it shows.
    void use_strip_picture(const HistoryImage& image, const QString& image_path);
    void rebuild_result_grid();
    void show_result_menu(ResultSlot* slot, const QPoint& global_pos);

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;
    ResultActions actions_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* pe_mode_group = nullptr;
    QButtonGroup* pe_count_group = nullptr;
    QButtonGroup* pe_quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* pe_style_area = nullptr;
    QPushButton* pe_auto_btn = nullptr;
    QPushButton* pe_local_btn = nullptr;
    MaskPaintArea* pe_mask_area = nullptr;
    QSlider* pe_brush_slider = nullptr;
    QLabel* pe_brush_lbl = nullptr;
    QPushButton* pe_clear_mask_btn = nullptr;
    QWidget* _pe_brush_wrap = nullptr;
    HistoryStrip* _pe_hist_layout = nullptr;
    HistoryStrip* _pe_gen_hist_layout = nullptr;
    QPushButton* pe_generate_btn = nullptr;
    QGridLayout* _pe_result_layout = nullptr;
    QWidget* _pe_lib_container = nullptr;
    QGridLayout* _pe_lib_grid = nullptr;
};
