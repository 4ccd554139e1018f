/*
 * Builds the industrial pattern export page: a left column with the style picture upload area, two
 * history strips and nine parameter fields, and a right column with the status text, the fit
 * label, the list of exported files and an open button. on_export reads the fields through
 * pattern_export::parse_inputs, runs the engine call on a QThread, and on success on_export_done
 * records the folder, after which _refresh_pattern_export_preview lists its files and reads the
 * fit verdict from the summary file. Both history strips are rebuilt whenever either library
 * history changes, and a thumbnail click loads its file into the upload area and moves it to the
 * front of its history. exporting_ keeps a second export from starting while one runs.
 */
#include "ui/studios/pattern_pages/pattern_export_page.h"
#include "ui/common/accessible.h"

#include "ui/common/desktop_shell.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/follow_changes.h"
#include "ui/services/library.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/pattern_pages/page_preview.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/image_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <exception>
#include <memory>

namespace {
// Accent role for the export button.
constexpr theme::Role kAccent = theme::Role::blue;
// Upper bound on thumbnails per strip; fill_strip counts only the entries it actually adds, so
// skipped entries don't use up places.
const int kStripEntries = 12;

// A word-wrapped label styled by a theme role, used for both lines of the hint box.
QLabel* hint_label(const QString& text, const QString& role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::set_role(label, role);
    return label;
}
}  // namespace

// run_pipeline starts as the real engine function; on_export copies it at each call, so assigning
// another function before an export changes what that export runs.
PatternExportPage::PatternExportPage(Session& session, Library& library, const Sizes& sizes)
    : FeaturePage(session, QStringLiteral("pattern_export_page")),
      run_pipeline(&pattern::run_pipeline),
      session_(session),
      library_(library),
      sizes_(sizes) {
    // The panels must exist before the history refresh below, which fills the strips they create.
    add_left_panel(build_left_panel());
    add_right_panel(build_right_panel());

    // Other pages add to both histories the strips show.
    for (ImageHistory* history : {&library_.histories.generated_history, &library_.histories.lineart_history})
        designer::follow_changes(history, &ImageHistory::changed, this,
                                 [this] { _refresh_pattern_export_histories(); });
    // The first fill; later fills come from the history signals and from shown().
    _refresh_pattern_export_histories();
}

PatternExportPage::~PatternExportPage() = default;

QWidget* PatternExportPage::build_left_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pattern_export_left_panel"));
    // The width comes from sizes_ rather than being fixed at 520, and is then held fixed so the
    // form does not stretch with the window.
    panel->setFixedWidth(sizes_._left_panel_w(520));
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(40, 40, 12, 40);
    QVBoxLayout* column = nullptr;
    // make_scroll_column hands back the inner column through the out-pointer; that column's parent
    // widget is the scrolled content that every child below is created on.
    outer->addWidget(page_controls::make_scroll_column(panel, &column, 20));
    QWidget* content = column->parentWidget();

    column->addLayout(page_controls::make_header(session_, sizes_, this, QStringLiteral("工业版图导出")));

    auto* hint = new QFrame(content);
    hint->setObjectName(QStringLiteral("pattern_export_hint"));
    auto* hint_layout = new QVBoxLayout(hint);
    hint_layout->setContentsMargins(16, 12, 16, 12);
    hint_layout->addWidget(hint_label(QStringLiteral("◎  版图导出（DXF 分层 + 校核表）"),
                                      QStringLiteral("export_hint_title"), hint));
    hint_layout->addWidget(
        hint_label(QStringLiteral("上传款式图，输入模特参数和尺码，系统会导出各尺码 DXF/SVG，"
                                  "并附带放码差异和 PASS/FAIL 校核表。"),
                   QStringLiteral("export_hint_text"), hint));
    column->addWidget(hint);

    QLabel* pattern_export_style_area_title = page_controls::make_section_label(
        QStringLiteral("款式图*"), content, size_roles::SizeRole::field_title);
    column->addWidget(pattern_export_style_area_title);
    // Nothing listens to its change signal: an upload joins the style history at the next start.
    pattern_export_style_area = new DragDropUploadArea(QStringLiteral("点击或拖拽上传款式图"), content,
                                                       library_.folders.style_images_dir);
    pattern_export_style_area->setObjectName(QStringLiteral("pattern_export_style_area"));
    // Ties the section title to the upload area so assistive tools read the title as the area's
    // name.
    accessible::label_field(pattern_export_style_area_title, pattern_export_style_area);
    pattern_export_style_area->setFixedHeight(320);
    column->addWidget(pattern_export_style_area);

    column->addWidget(page_controls::make_section_label(QStringLiteral("历史生成款式图"), content,
                                                        size_roles::SizeRole::history_title));
    // The style strip is filled from generated_history and the line-art strip from lineart_history
    // (see _refresh_pattern_export_histories).
    _pattern_export_style_hist_layout = new HistoryStrip(108, content);
    _pattern_export_style_hist_layout->setObjectName(QStringLiteral("pattern_export_style_strip"));
    column->addWidget(_pattern_export_style_hist_layout);
    column->addWidget(page_controls::make_section_label(QStringLiteral("历史生成线稿库"), content,
                                                        size_roles::SizeRole::history_title));
    _pattern_export_lineart_hist_layout = new HistoryStrip(108, content);
    _pattern_export_lineart_hist_layout->setObjectName(QStringLiteral("pattern_export_lineart_strip"));
    column->addWidget(_pattern_export_lineart_hist_layout);

    // Builds one labelled row: an 88 px title, a stretching line edit carrying the given object
    // name and default text, and the accessible link between them; the edit is returned so the
    // table below can store it.
    const auto add_row = [&](const QString& label, const QString& value, const QString& name) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* title = new QLabel(label, content);
        title->setFixedWidth(88);
        theme::set_role(title, QStringLiteral("field_label"));
        row->addWidget(title);
        QLineEdit* edit = page_controls::make_field(QString(), 40, content);
        edit->setObjectName(name);
        edit->setText(value);
        accessible::label_field(title, edit);
        row->addWidget(edit, 1);
        column->addLayout(row);
        return edit;
    };
    // One row of the form: the label, its default text, its object name, and the member that
    // receives the edit.
    struct Row {
        const char* label;
        const char* value;
        const char* name;
        QLineEdit** field;
    };
    // These defaults are what parse_inputs reads when nothing is changed: bust 88, waist 68, hip
    // 94, shoulder 38 and height 168 cm, 180 gsm, a 1.0 cm seam, fit strength 0.45 and the sizes
    // S,M,L,XL.
    const Row rows[] = {
        {"胸围(cm)", "88", "pex_bust_input", &pex_bust_input},
        {"腰围(cm)", "68", "pex_waist_input", &pex_waist_input},
        {"臀围(cm)", "94", "pex_hip_input", &pex_hip_input},
        {"肩宽(cm)", "38", "pex_shoulder_input", &pex_shoulder_input},
        {"身高(cm)", "168", "pex_height_input", &pex_height_input},
        {"克重(gsm)", "180", "pex_weight_input", &pex_weight_input},
        {"缝份(cm)", "1.0", "pex_seam_input", &pex_seam_input},
        {"拟合强度", "0.45", "pex_fit_input", &pex_fit_input},
        {"尺码", "S,M,L,XL", "pex_sizes_input", &pex_sizes_input},
    };
    // The literals are UTF-8, so each goes through fromUtf8; the returned edit is written into the
    // member the row points at.
    for (const Row& r : rows)
        *r.field = add_row(QString::fromUtf8(r.label), QString::fromUtf8(r.value), QString::fromUtf8(r.name));
    // Shown only once the field is emptied; parse_sizes then falls back to the base size.
    pex_sizes_input->setPlaceholderText(QStringLiteral("例如：XS,S,M,L,XL"));

    export_btn = page_controls::make_generate_button(QStringLiteral("导出版图文件"), 52, content, kAccent);
    export_btn->setObjectName(QStringLiteral("pattern_export_btn"));
    column->addWidget(export_btn);
    column->addStretch();
    connect(export_btn, &QPushButton::clicked, this, &PatternExportPage::on_export);
    return panel;
}

QWidget* PatternExportPage::build_right_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pattern_export_right_panel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(32, 40, 32, 40);
    layout->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("导出结果"), panel);
    theme::set_role(title, QStringLiteral("export_title"));
    layout->addWidget(title);

    // Selectable text lets the folder path shown after an export be copied.
    pattern_export_status = new QLabel(QStringLiteral("尚未生成，请先填写参数并点击导出。"), panel);
    pattern_export_status->setObjectName(QStringLiteral("pattern_export_status"));
    pattern_export_status->setWordWrap(true);
    pattern_export_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pattern_export_status);

    pattern_export_fit_label = new QLabel(panel);
    pattern_export_fit_label->setObjectName(QStringLiteral("pattern_export_fit_label"));
    pattern_export_fit_label->setWordWrap(true);
    layout->addWidget(pattern_export_fit_label);
    // Starts in the none state, so the label has text and the pass tone before any export.
    show_fit_label({pattern_export::FitLabel::State::none, pattern_export::kFitNone});

    pattern_export_files = new QListWidget(panel);
    pattern_export_files->setObjectName(QStringLiteral("pattern_export_files"));
    // on_open_selected opens the current item only, so one selection at a time is enough.
    pattern_export_files->setSelectionMode(QAbstractItemView::SingleSelection);
    theme::set_property(pattern_export_files, "scrollbars", QStringLiteral("vertical"));
    layout->addWidget(pattern_export_files, 1);

    open_btn = new QPushButton(QStringLiteral("打开选中文件"), panel);
    open_btn->setObjectName(QStringLiteral("pattern_export_open_btn"));
    open_btn->setFixedHeight(40);
    open_btn->setCursor(Qt::PointingHandCursor);
    layout->addWidget(open_btn);
    connect(open_btn, &QPushButton::clicked, this, &PatternExportPage::on_open_selected);
    return panel;
}

// Each export goes under user_data_dir/pattern_exports; on_export_done prefers the folder the
// engine reports, if it reports one.
QString PatternExportPage::output_dir() const {
    return QDir(library_.folders.user_data_dir).filePath(QStringLiteral("pattern_exports"));
}

// ---- export

void PatternExportPage::on_export() {
    // on_export is public, so it can be reached while the button is disabled; this guard makes
    // that call a no-op during a run.
    if (exporting_)
        return;
    const QString image_path = pattern_export_style_area->current_image_path;
    if (image_path.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请先上传款式图"));
        return;
    }
    pattern_export::FieldTexts texts;
    texts.bust = pex_bust_input->text();
    texts.waist = pex_waist_input->text();
    texts.hip = pex_hip_input->text();
    texts.shoulder = pex_shoulder_input->text();
    texts.height = pex_height_input->text();
    texts.weight = pex_weight_input->text();
    texts.seam = pex_seam_input->text();
    texts.fit = pex_fit_input->text();
    texts.sizes = pex_sizes_input->text();
    const pattern_export::ParsedInputs parsed = pattern_export::parse_inputs(texts);
    // No inputs means parse_inputs stopped at its first failure: field errors show as a critical
    // box and unsupported sizes as a warning, and nothing runs.
    if (!parsed.inputs) {
        if (parsed.error_is_warning)
            dialogs::warning(this, parsed.error_title, parsed.error_text);
        else
            dialogs::critical(this, parsed.error_title, parsed.error_text);
        return;
    }

    // The engine takes seconds on a large picture: it runs on its own thread, and the button waits for it
    // so that two exports never write the same folder at once.
    struct Outcome {
        // The worker writes this and the finished handler reads it; the handler runs only after
        // the thread has ended, so the two never touch it at the same time.
        pattern::PipelineResult result;
        QString error;
        bool ok = false;
    };
    // Shared ownership keeps the outcome alive for whichever of the worker lambda and the handler
    // ends last.
    auto outcome = std::make_shared<Outcome>();
    // Everything the worker needs is copied by value, so the thread never reads the page's members
    // or widgets.
    const pattern_export::ExportInputs in = *parsed.inputs;
    const QString out_dir = output_dir();
    // The worker holds its own copy, so reassigning run_pipeline during a run does not affect the
    // call already under way.
    const RunPipeline run = run_pipeline;
    QThread* thread = QThread::create([outcome, in, out_dir, image_path, run] {
        try {
            outcome->result = run(image_path, in.body, out_dir, in.fabric_weight_gsm, in.seam_allowance_cm,
                                  in.sizes, in.fit_strength);
            // Set only after run returns normally; any throw leaves ok false and fills error
            // instead.
            outcome->ok = true;
        } catch (const std::exception& e) {
            outcome->error = QString::fromUtf8(e.what());
        } catch (...) {
            // Throws that are not std::exception still end in a message rather than escaping the
            // thread.
            outcome->error = QStringLiteral("未知错误");
        }
    });
    // Set before start, so a click that arrives while the thread launches already sees the flag.
    exporting_ = true;
    export_btn->setEnabled(false);
    // The page is the context: a page that went away handles nothing, while the thread runs to its end.
    connect(thread, &QThread::finished, this, [this, outcome, out_dir] {
        exporting_ = false;
        export_btn->setEnabled(true);
        if (outcome->ok)
            on_export_done(outcome->result, out_dir);
        else
            dialogs::critical(this, QStringLiteral("导出失败"), outcome->error);
    });
    // The QThread object deletes itself after finishing, whether or not the page still exists to
    // handle the result.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void PatternExportPage::on_export_done(const pattern::PipelineResult& result, const QString& output_dir) {
    // An empty outdir from the engine falls back to the folder the page passed in.
    const QString outdir = result.outdir.isEmpty() ? output_dir : result.outdir;
    // Kept so shown() can list the same folder again later.
    pattern_export_last_outdir = outdir;
    pattern_export_status->setText(QStringLiteral("导出完成：") + outdir +
                                   QStringLiteral("\n已生成 DXF/SVG/JSON/CSV。"));
    _refresh_pattern_export_preview();
    dialogs::information(this, QStringLiteral("完成"),
                         QStringLiteral("工业版图导出完成，可在右侧打开文件。"));
}

// ---- preview

void PatternExportPage::show_fit_label(const pattern_export::FitLabel& label) {
    // fit_label, the label's text and its "fit" style property are always updated together here.
    fit_label = label;
    pattern_export_fit_label->setText(label.text);
    theme::set_property(pattern_export_fit_label, "fit", pattern_export::fit_label_tone(label));
}

void PatternExportPage::_refresh_pattern_export_preview() {
    pattern_export_files->clear();
    // The list is cleared first; with no export yet, or with a folder that has since disappeared,
    // the fit label goes back to none.
    if (!pattern_export_last_outdir || !QFileInfo(*pattern_export_last_outdir).isDir()) {
        show_fit_label({pattern_export::FitLabel::State::none, pattern_export::kFitNone});
        return;
    }
    const QDir dir(*pattern_export_last_outdir);
    for (const QString& name : pattern_export::export_file_names(dir.path())) {
        // The full path is stored in UserRole for on_open_selected, while the list shows only the
        // name.
        auto* item = new QListWidgetItem(name, pattern_export_files);
        item->setData(Qt::UserRole, dir.filePath(name));
    }
    const QString summary = dir.filePath(pattern_export::kSummaryFile);
    if (!QFileInfo::exists(summary))
        return;  // the label keeps what it showed
    QFile file(summary);
    // A summary file that exists but cannot be opened shows the unreadable state.
    if (!file.open(QIODevice::ReadOnly)) {
        show_fit_label({pattern_export::FitLabel::State::unreadable, pattern_export::kFitUnreadable});
        return;
    }
    show_fit_label(pattern_export::fit_label_from_summary(file.readAll()));
}

// ---- thumbnails

void PatternExportPage::_refresh_pattern_export_histories() {
    // The hover preview belongs to a thumbnail that is about to be replaced, so it is hidden
    // before the strips are refilled.
    PagePreview::hide(_pattern_export_hover_preview);
    fill_strip(_pattern_export_style_hist_layout, library_.histories.generated_history);
    fill_strip(_pattern_export_lineart_hist_layout, library_.histories.lineart_history);
}

// Walks images and paths in step up to the shorter of the two, skipping null images and empty
// paths; for example, 20 entries with entry 3 null give entries 0–2 and 4–12, twelve in all.
void PatternExportPage::fill_strip(HistoryStrip* strip, ImageHistory& history) {
    strip->clear();
    const QList<HistoryImage>& images = history.images();
    const QStringList& paths = history.paths();
    const int pairs = std::min<int>(images.size(), paths.size());
    int added = 0;
    for (int i = 0; i < pairs && added < kStripEntries; ++i) {
        if (images.at(i).isNull() || paths.at(i).isEmpty())
            continue;
        auto* thumb = new ThumbButton(images.at(i), paths.at(i), theme::Role::accent);
        // Each thumbnail's lambdas hold their own copy of the path.
        const QString path = paths.at(i);
        // history is captured by reference; it is one of library_'s histories, which the page
        // holds by reference, not a temporary.
        connect(thumb, &QPushButton::clicked, this, [this, &history, path] { use_thumbnail(history, path); });
        thumb->on_enter = [this, path](const QPoint& global_pos) {
            PagePreview::show(_pattern_export_hover_preview, this, path, global_pos,
                              library_.preview_cache.get());
        };
        thumb->on_leave = [this] { PagePreview::hide(_pattern_export_hover_preview); };
        strip->add(thumb);
        ++added;
    }
}

void PatternExportPage::use_thumbnail(ImageHistory& history, const QString& image_path) {
    const QPixmap pixmap = image_files::load_pixmap(image_path);
    if (pixmap.isNull())
        return;  // the file went away or no longer decodes: the area keeps what it showed
    // The area now shows the history file in place of any earlier upload, and on_export reads its
    // current_image_path.
    pattern_export_style_area->show_image(pixmap, image_path, true, true);
    const int index = history.index_of(image_path);
    // Index 0 is already first and a negative index means the path is not in this history; only a
    // later entry moves.
    if (index > 0)
        history.move_to_front(index);
    // Both strips are rebuilt so the moved picture shows first.
    _refresh_pattern_export_histories();
}

// ---- open

void PatternExportPage::on_open_selected() {
    QListWidgetItem* item = pattern_export_files->currentItem();
    // A list can have a current item that is not selected, so both conditions are checked before
    // anything opens.
    if (!item || !item->isSelected()) {
        dialogs::information(this, QStringLiteral("提示"), QStringLiteral("请先选择文件"));
        return;
    }
    const QString path = item->data(Qt::UserRole).toString();
    // The file may have been removed since the list was filled.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("文件不存在"));
        return;
    }
    // On failure only the file name is shown, not the full path.
    if (!desktop_shell::open_path(path))
        dialogs::warning(this, QStringLiteral("打开失败"),
                         QStringLiteral("系统无法打开该文件：") + QFileInfo(path).fileName());
}

// Files on disk and the histories may have changed while the page was hidden, so both are read
// again.
void PatternExportPage::shown() {
    _refresh_pattern_export_preview();
    _refresh_pattern_export_histories();
}
