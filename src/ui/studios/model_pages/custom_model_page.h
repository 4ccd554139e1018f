#pragma once

#include "ai/generation_result.h"
#include "ui/studios/kit/feature_page.h"

#include <QIcon>
#include <QPixmap>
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
class QListWidgetItem;
class QPlainTextEdit;
class QPoint;
class QPushButton;

// Stack page 15: a realistic white-ground model from body parameters, optionally after a reference
// photo; one of the pictures made here becomes the default model of the try-on page.
class CustomModelPage : public FeaturePage {
    Q_OBJECT
  public:
    static const QString kPrefix;  // "custom_model_"
    static const QString kScene;   // "写实模特生成"
    static constexpr int kListLimit = 48;
    static constexpr int kStripLimit = 28;
    static const QSize kIconSize;

    struct Arguments {
        QString description;
        QString quality;
        QString reference_image;  // empty in the text mode
    };
    // The worker's one engine call; tests replace it.
    using EngineCall = std::function<GenerationResult(AIModel&, const Arguments&)>;
    EngineCall engine_call;

    CustomModelPage(Session& session, Library& library, Billing& billing, const Sizes& sizes);

    void shown() override;

    // What navigation refreshes when it shows the page (shown()).
    void _refresh_custom_model_results();
    void _refresh_custom_model_history();

    QString current_mode() const;
    void on_mode_changed();
    void generate();
    // From the button, the list's menu or the strip's menu.
    void set_default_model(const QString& path);
    void set_selected_as_default();
    void show_result_menu(QListWidgetItem* item, const QPoint& global_pos);

    // The default item's icon: the fitted picture with the "默认" badge at its top right.
    static QIcon badge_icon(const QPixmap& fitted, const QSize& icon_size);

  private:
    QWidget* build_left_panel();
    QWidget* build_right_panel();

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* mode_group = nullptr;
    QButtonGroup* quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    QLabel* photo_label = nullptr;
    DragDropUploadArea* photo_area = nullptr;
    QPlainTextEdit* desc_edit = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* generate_btn = nullptr;
    HistoryStrip* history_strip = nullptr;
    QLabel* default_model_label = nullptr;
    QListWidget* result_list = nullptr;
    QPushButton* set_default_btn = nullptr;
};
