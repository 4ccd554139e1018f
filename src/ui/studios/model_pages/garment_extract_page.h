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
class HistoryStrip;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;

// Stack page 12: one garment of a chosen kind taken out of a style picture and redrawn as a white-ground
// front view. Extraction is free: no balance check and no hold.
class GarmentExtractPage : public FeaturePage {
    Q_OBJECT
  public:
    static const QString kPrefix;  // "garment_"
    static constexpr int kListLimit = 48;
    static constexpr int kStripLimit = 24;
    static const QSize kIconSize;

    // What one run asks the engine for.
    struct Arguments {
        QString image_path;
        QString garment_type;
        QString quality;
    };
    // The worker's one engine call; tests replace it.
    using EngineCall = std::function<GenerationResult(AIModel&, const Arguments&)>;
    EngineCall engine_call;

    GarmentExtractPage(Session& session, Library& library, Billing& billing, const Sizes& sizes);

    void shown() override;

    // What navigation refreshes when it shows the page (shown()).
    void _refresh_garment_results();
    void _refresh_garment_history();

    QString selected_type() const;
    void extract();

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* type_group = nullptr;
    QButtonGroup* quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* upload_area = nullptr;
    HistoryStrip* history_strip = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* extract_btn = nullptr;
    QListWidget* result_list = nullptr;
};
