#pragma once

#include "ai/ai_model.h"
#include "ui/services/generation_outcome.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/kit/result_grid.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class Billing;
class DragDropUploadArea;
class GenerationRun;
class HistoryStrip;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QGridLayout;
class QPushButton;

namespace style_lineart {
extern const QString kScene;  // "款式图转线稿"
// How many entries of the generated history the strip shows.
constexpr int kStripLimit = 20;

struct Arguments {
    QString style_path;
    QString body_part = QStringLiteral("full");
    QString quality = QStringLiteral("2k");
    bool with_annotations = false;
};

// The completion box, from the number of real drawings and the page's quality record.
OutcomeMessage finish_message(const GenerationOutcome& outcome, const QualityRecord& qc);
}  // namespace style_lineart

// The page worker: one style_to_lineart call, which leaves the engine's line-art quality record.
class LineartWorker : public PageWorker {
  public:
    LineartWorker(std::shared_ptr<AIModel> ai_model, const style_lineart::Arguments& args);
};

// Stack page 8: a style picture turned into one industrial line drawing with its quality verdict.
class StyleLineartPage : public FeaturePage {
    Q_OBJECT
  public:
    StyleLineartPage(Session& session, Library& library, Billing& billing, const Sizes& sizes);
    void shown() override;
    // Forgets the last run's verdict.
    void signed_in() override;

    // The last run's quality record: every rebuild of the grid gives its slots the verdict. Kept until
    // the next finished run.
    const QualityRecord& quality() const { return lineart_qc_status; }

    // Makes the worker of a request; the real engine call unless replaced (tests).
    std::function<GenerationThread*(const style_lineart::Arguments&)> make_worker;

    void on_lineart_generate();
    void _on_lineart_style_changed();
    // What navigation refreshes when it shows the page (shown()).
    void _refresh_lineart_history();
    void _refresh_lineart_results();

    style_lineart::Arguments arguments() const;

  private:
    QWidget* build_left_panel();
    void show_result_menu(ResultSlot* slot, const QPoint& global_pos);

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;
    ResultActions actions_;
    QualityRecord lineart_qc_status;
    // The page's run while it goes.
    QPointer<GenerationRun> run_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* lineart_mode_group = nullptr;
    QButtonGroup* lineart_note_group = nullptr;
    QButtonGroup* lineart_quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* lineart_style_area = nullptr;
    HistoryStrip* _lineart_hist_layout = nullptr;
    QPushButton* generate_btn = nullptr;
    QGridLayout* _lineart_result_layout = nullptr;
};
