#pragma once

#include "ai/generation_result.h"
#include "ui/studios/kit/feature_page.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class AIModel;
class Billing;
class DragDropUploadArea;
class TileStrip;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPoint;
class QPushButton;

// Stack page 16: a realistic model dressed in one garment, or a top and a bottom, with scene and pose
// templates; the model is the designer's default model picture when one is set.
class VirtualTryonPage : public FeaturePage {
    Q_OBJECT
  public:
    static const QString kPrefix;  // "virtual_tryon_"
    static const QString kScene;   // "模特试穿"
    // Only try-on results among this many newest generated images are listed.
    static constexpr int kScanLimit = 80;
    static const QSize kIconSize;

    struct Arguments {
        QString garment_path;
        QString model_image;  // empty: the engine's own model
        QString user_prompt;
        QString quality;
        QString pose_template;
        QString style_template;
        int num_images = 1;
        QString garment_mode;
        QString second_garment_image;
    };
    // The worker's one engine call for all wanted images; tests replace it.
    using EngineCall = std::function<GenerationResult(AIModel&, const Arguments&)>;
    EngineCall engine_call;

    VirtualTryonPage(Session& session, Library& library, Billing& billing, const Sizes& sizes);

    void shown() override;

    // What navigation refreshes when it shows the page (shown()).
    void _refresh_virtual_tryon_results();
    void _refresh_virtual_tryon_style_history();

    QString current_mode() const;
    void on_mode_changed();
    void generate();
    void show_result_menu(QListWidgetItem* item, const QPoint& global_pos);

    // The main area's hint in a garment mode.
    static QString hint_for_mode(const QString& mode);
    // Display texts of the template keys; a key outside the rows reads "自动推荐" / "自动".
    static QString style_text(const QString& key);
    static QString pose_text(const QString& key);

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    // The default model the next run uses, and its label.
    void show_default_model(const QString& path);

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* mode_group = nullptr;
    QButtonGroup* style_group = nullptr;
    QButtonGroup* pose_group = nullptr;
    QButtonGroup* count_group = nullptr;
    QButtonGroup* quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    QLabel* default_model_label = nullptr;
    DragDropUploadArea* main_area = nullptr;
    QLabel* second_label = nullptr;
    DragDropUploadArea* second_area = nullptr;
    TileStrip* style_strip = nullptr;
    QPlainTextEdit* desc_edit = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* generate_btn = nullptr;
    QLabel* summary_label = nullptr;
    QListWidget* result_list = nullptr;
};
