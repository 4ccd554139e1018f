#pragma once

#include "ai/generation_result.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/print_replace/print_replace_values.h"

#include <QPixmap>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class AIModel;
class Billing;
class EntryView;
class DragDropUploadArea;
class GenerateWorker;
class HistoryStrip;
class TileStrip;
class ImageHistory;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QGridLayout;
class QLineEdit;
class QPushButton;

// Stack page 3: a print put onto a garment at its real size, one engine call per wanted image.
class PrintReplacePage : public FeaturePage {
    Q_OBJECT
  public:
    PrintReplacePage(Session& session, Library& library, Billing& billing, const Sizes& sizes);
    void shown() override;
    // Forgets the last run's quality record.
    void signed_in() override;

    // The last run's quality record: every rebuild of the grid labels its slots with it, and
    // "查看质检详情" shows it. Kept until the next finished run.
    const QualityRecord& quality() const { return pattern_qc_status; }

    // How the shared worker is made; the page turns print mode on whatever this returns. Tests script
    // the engine calls through it.
    using WorkerFactory =
        std::function<GenerateWorker*(std::shared_ptr<AIModel> engine, const QString& style,
                                      const QString& print, const QVariantMap& print_info, int count)>;
    WorkerFactory make_worker;

    // What navigation refreshes when it shows the page (shown()).
    void update_pattern_style_history();
    void update_pattern_history();
    void update_pattern_library_history();
    void update_pattern_generated_images();
    void update_pattern_style_area(const QPixmap& pixmap, const QString& image_path = QString());
    void update_pattern_area(const QPixmap& pixmap, const QString& image_path = QString());

    // The print record from the fields.
    QVariantMap print_info() const;
    void generate();

    static constexpr int kLibraryStripLimit = 40;

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    void on_upload(DragDropUploadArea* area, ImageHistory& history, TileStrip* strip);
    void wire_strips();
    // Puts the picture into an area without a copy or signal and moves its entry to the history's head.
    void place_in_area(DragDropUploadArea* area, ImageHistory& history, TileStrip* strip,
                       const QPixmap& pixmap, const QString& image_path);
    void show_result_menu(int entry, const QPoint& global_pos);
    void show_quality_captions();
    void open_folder(const QString& image_path);
    void add_to_production_library(const QString& image_path);
    void show_qc_details();

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;
    ResultActions actions_;
    QualityRecord pattern_qc_status;

    // The option rows: from outside, found by their object names too.
    // Ids 0 (keep the colour) and 1 (change it).
    QButtonGroup* color_group = nullptr;
    // Rows that stay on the page: nothing sends them anywhere.
    QButtonGroup* input_mode_group = nullptr;
    QButtonGroup* silhouette_group = nullptr;
    QButtonGroup* style_gene_group = nullptr;
    QButtonGroup* pose_group = nullptr;
    QButtonGroup* part_group = nullptr;
    QButtonGroup* count_group = nullptr;
    QButtonGroup* quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* pattern_style_area = nullptr;
    DragDropUploadArea* pattern_pattern_area = nullptr;
    TileStrip* style_strip = nullptr;
    TileStrip* print_strip = nullptr;
    HistoryStrip* library_strip = nullptr;
    QLineEdit* material_edit = nullptr;
    QLineEdit* weight_edit = nullptr;
    QLineEdit* print_width_edit = nullptr;
    QLineEdit* print_height_edit = nullptr;
    QPushButton* generate_btn = nullptr;
    EntryView* results = nullptr;
};
