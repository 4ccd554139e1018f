#pragma once

#include "ui/services/generation_outcome.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/kit/result_grid.h"

#include <QMap>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class Billing;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class EntryView;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace text_to_style {
extern const QString kScene;  // "文本生款式图"
// The lock labels, always in this order.
extern const QStringList kLockLabels;
// The example tags and the descriptions they put into the box.
const QList<QPair<QString, QString>>& example_tags();

// What one request hands the engine.
struct Arguments {
    QString description;
    int count = 1;
    bool series_mode = false;
    QString series_theme;
    QStringList lock_items;
    QString quality = QStringLiteral("2k");
};

// The labels of the checked locks (shape, neck, sleeve, length), in the fixed order.
QStringList lock_items(bool shape, bool neck, bool sleeve, bool length);
OutcomeMessage finish_message(const GenerationOutcome& outcome);
}  // namespace text_to_style

// The page worker: one text_to_image call for all requested images.
class T2SWorker : public PageWorker {
  public:
    T2SWorker(std::shared_ptr<AIModel> ai_model, const text_to_style::Arguments& args);
};

// Stack page 5: a garment drawn from a description, one to four images per request.
class TextToStylePage : public FeaturePage {
    Q_OBJECT
  public:
    TextToStylePage(Session& session, Library& library, Billing& billing, const Sizes& sizes);

    // Option templates by name, for the life of the window; a QMap keeps them in character-code order.
    QMap<QString, QVariantMap> t2s_profiles;

    // Makes the worker of a request; the real engine call unless replaced (tests).
    std::function<GenerationThread*(const text_to_style::Arguments&)> make_worker;

    void on_t2s_generate();
    void _on_tag(const QString& description);
    void _refresh_t2s_results();
    void _refresh_t2s_profile_combo(const QString& select_name = QString());
    QVariantMap _collect_t2s_profile() const;
    void _save_t2s_profile();
    void _apply_t2s_profile();
    void _delete_t2s_profile();

    // The engine's arguments from the current controls.
    text_to_style::Arguments arguments() const;

  private:
    QWidget* build_left_panel();
    void show_result_menu(int entry, const QPoint& global_pos);
    // The list's current template name; empty when there is none to act on.
    QString current_profile_name() const;

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;
    ResultActions actions_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* t2s_count_group = nullptr;
    QButtonGroup* t2s_quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    QPlainTextEdit* t2s_prompt_input = nullptr;
    QCheckBox* t2s_series_mode_chk = nullptr;
    QLineEdit* t2s_series_theme_input = nullptr;
    QCheckBox* t2s_lock_shape_chk = nullptr;
    QCheckBox* t2s_lock_neck_chk = nullptr;
    QCheckBox* t2s_lock_sleeve_chk = nullptr;
    QCheckBox* t2s_lock_length_chk = nullptr;
    QLineEdit* t2s_profile_name_input = nullptr;
    QComboBox* t2s_profile_combo = nullptr;
    QPushButton* save_profile_btn = nullptr;
    QPushButton* apply_profile_btn = nullptr;
    QPushButton* delete_profile_btn = nullptr;
    QPushButton* generate_btn = nullptr;
    EntryView* results = nullptr;
};
