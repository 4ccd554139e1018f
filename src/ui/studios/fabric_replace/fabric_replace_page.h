#pragma once

#include "ui/studios/fabric_replace/fabric_replace_values.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/kit/result_grid.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class Billing;
class DragDropUploadArea;
class GenerationRun;
class EntryView;
class TileStrip;
class ImageHistory;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

// Stack page 2: a garment re-rendered in an uploaded or supplier fabric, one engine call per image.
class FabricReplacePage : public FeaturePage {
    Q_OBJECT
  public:
    FabricReplacePage(Session& session, Library& library, Billing& billing, const Sizes& sizes);
    void shown() override;

    // What navigation refreshes when it shows the page (shown()).
    void update_style_area(const QPixmap& pixmap, const QString& image_path = QString());
    void update_fabric_area(const QPixmap& pixmap, const QString& image_path = QString());
    void update_style_history();
    void update_fabric_history();
    void update_generated_images();

    // The request record from the fields and options.
    QVariantMap fabric_info() const;
    void generate();
    void choose_supplier_fabric();

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    void on_upload(DragDropUploadArea* area, ImageHistory& history);
    void wire_strip(TileStrip* strip, ImageHistory& history, DragDropUploadArea* area);
    void delete_from_strip(ImageHistory& history, DragDropUploadArea* area, const QString& image_path);
    void show_result_menu(int entry, const QPoint& global_pos);

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;
    ResultActions actions_;
    // The page's run while it goes.
    QPointer<GenerationRun> run_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* fabric_part_group = nullptr;
    QButtonGroup* count_group = nullptr;
    QButtonGroup* fabric_quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* style_area = nullptr;
    DragDropUploadArea* fabric_area = nullptr;
    TileStrip* style_strip = nullptr;
    TileStrip* fabric_strip = nullptr;
    QPushButton* supplier_btn = nullptr;
    QLineEdit* desc_edit = nullptr;
    QLineEdit* composition_edit = nullptr;
    QLineEdit* weight_edit = nullptr;
    QLineEdit* width_edit = nullptr;
    QLineEdit* height_edit = nullptr;
    QCheckBox* fabric_lock_color_chk = nullptr;
    QPushButton* generate_btn = nullptr;
    EntryView* results = nullptr;
};
