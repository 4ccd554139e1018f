#pragma once

#include "ui/services/generation_outcome.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/feature_page.h"
#include "ui/studios/kit/result_grid.h"

#include <QWidget>
#include <functional>
#include <memory>

class Billing;
class DragDropUploadArea;
class Library;
class Session;
class Sizes;
class QButtonGroup;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace lineart_to_style {
extern const QString kScene;   // "线稿转款式图"
extern const QString kPrefix;  // "l2s_", which marks this page's copies in the generated history
// How many of this page's results the grid lists.
constexpr int kResultLimit = 48;

struct Arguments {
    QString lineart_path;
    QString color_mode = QStringLiteral("auto");
    QString palette = QStringLiteral("minimal_luxury");
    QString main_color;
    QString sub_color;
    QString accent_color;
    QString quality = QStringLiteral("2k");
};

// A colour text as the swatches show it: # and six upper-case hex digits, the panel grey when the trimmed
// text is not a colour Qt reads.
QString swatch_hex(const QString& text);
// Where the colour dialog starts: the field's colour, the accent when it holds none.
QColor pick_start(const QString& text);
OutcomeMessage finish_message(const GenerationOutcome& outcome);
// The page's own results: paths of the history whose file name begins with the prefix, newest first, at
// most `limit`, with their history indices.
QList<int> own_results(const QStringList& paths, int limit = kResultLimit);
}  // namespace lineart_to_style

// The page worker: one lineart_to_style call for one picture.
class L2SWorker : public PageWorker {
  public:
    L2SWorker(std::shared_ptr<AIModel> ai_model, const lineart_to_style::Arguments& args);
};

// Stack page 9: a line drawing turned into a coloured style picture.
class LineartToStylePage : public FeaturePage {
    Q_OBJECT
  public:
    LineartToStylePage(Session& session, Library& library, Billing& billing, const Sizes& sizes);
    void shown() override;

    // Makes the worker of a request; the real engine call unless replaced (tests).
    std::function<GenerationThread*(const lineart_to_style::Arguments&)> make_worker;

    void on_gen();
    void _pick_l2s_color(QLineEdit* line_edit, QPushButton* swatch_btn);
    void _refresh_l2s_swatch_styles();
    // What navigation refreshes when it shows the page (shown()).
    void _refresh_lineart_to_style_results();

    lineart_to_style::Arguments arguments() const;

  private:
    QWidget* build_left_panel();

    Session& session_;
    Library& library_;
    Billing& billing_;
    const Sizes& sizes_;

    // The option rows: from outside, found by their object names too.
    QButtonGroup* l2s_color_mode_group = nullptr;
    QButtonGroup* l2s_palette_group = nullptr;
    QButtonGroup* l2s_quality_group = nullptr;

    // The widgets: from outside, found by their object names.
    DragDropUploadArea* lineart_to_style_area = nullptr;
    QLineEdit* l2s_main_color = nullptr;
    QLineEdit* l2s_sub_color = nullptr;
    QLineEdit* l2s_accent_color = nullptr;
    QPushButton* l2s_main_swatch = nullptr;
    QPushButton* l2s_sub_swatch = nullptr;
    QPushButton* l2s_accent_swatch = nullptr;
    QPushButton* generate_btn = nullptr;
    QGridLayout* _l2s_result_layout = nullptr;
};
