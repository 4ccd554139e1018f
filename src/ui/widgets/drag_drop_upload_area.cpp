/*
 * A frame that takes a picture by click, key or file drop, shows it scaled to the frame, and can
 * keep a copy in save_dir. The layout holds one label at a time: show_hint puts up the wrapped
 * hint and show_image the picture, each clearing the layout first. Every input path loads the file
 * with image_files::load_pixmap and ends in show_image. show_image updates current_pixmap and
 * current_image_path and emits image_changed. When a copy cannot be written, the failure is
 * printed to standard output and the source path is kept.
 */
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/common/accessible.h"

#include "core/platform.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme_focus.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/image_files.h"
#include "ui/widgets/widget_fonts.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

DragDropUploadArea::DragDropUploadArea(const QString& hint, QWidget* parent, const QString& dir)
    : QFrame(parent), hint_text(hint), save_dir(dir) {
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // A Tab stop with the theme's ring; Space or Enter opens the chooser as a click does.
    setFocusPolicy(Qt::TabFocus);
    theme::show_focus_ring(this);
    // Named by the page's title for it, else by its hint; a shown picture is its value.
    accessible::ButtonSpeech& speech = accessible::speak_as_button(this, [this] { choose_file(); });
    // The spoken value is the picture's pixel size, and it is empty while current_pixmap is null.
    speech.value = [this] {
        return current_pixmap.isNull()
                   ? QString()
                   : QStringLiteral("%1 × %2").arg(current_pixmap.width()).arg(current_pixmap.height());
    };
    // The name is read each time it is asked for, so a later change to hint_text is picked up.
    speech.name = [this] { return hint_text; };
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    show_hint();
}

int DragDropUploadArea::hint_point_size() const {
    const int base = platform::is_windows() ? 7 : 15;
    // Example: on Windows with hint_size_adjust at -10, 7 + 6 - 10 = 3 is lifted to 6. Elsewhere,
    // with no adjustment, the size is 21.
    return std::max(6, base + 6 + hint_size_adjust);
}

void DragDropUploadArea::clear_layout() {
    // Widgets are deleted at once rather than later, so fit_hint's findChild sees only the new
    // label carrying the shared object name.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
}

void DragDropUploadArea::show_hint() {
    clear_layout();
    auto* label = new QLabel(hint_text, this);
    label->setObjectName(QStringLiteral("upload_hint"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(widget_fonts::platform_font(hint_point_size()));
    layout_->addWidget(label, 0, Qt::AlignCenter);
    fit_hint();
}

void DragDropUploadArea::fit_hint() {
    // Only the label from show_hint carries this name; while a picture is shown there is none, and
    // nothing changes.
    auto* label = findChild<QLabel*>(QStringLiteral("upload_hint"), Qt::FindDirectChildrenOnly);
    if (!label)
        return;
    // Some air between the text and the rounded edge.
    const int room = std::max(1, width() - 24);
    const QFontMetrics metrics(label->font());
    const int whole = metrics.horizontalAdvance(hint_text);
    int width = room;
    if (whole > room) {
        // As many lines as the room needs, each about as long; two characters spare for where a line may
        // break.
        int widest = 1;
        for (const QChar c : hint_text)
            widest = std::max(widest, metrics.horizontalAdvance(c));
        // Example: a 500-pixel hint in 276 pixels of room, with a widest character of 14, needs 2
        // lines, giving 250 + 28 = 278, which is capped at 276. In 200 pixels of room it needs 3
        // lines: 167 + 28 = 195.
        const int lines = (whole + room - 1) / room;
        width = std::min(room, (whole + lines - 1) / lines + 2 * widest);
    }
    // A hint that fits on one line gets the whole room.
    label->setFixedWidth(width);
}

void DragDropUploadArea::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Refitting on every resize keeps the hint's width tied to the frame's.
    fit_hint();
}

QString DragDropUploadArea::copy_file_name(const QString& source) {
    const QString suffix = QFileInfo(source).suffix();
    // A fresh UUID per copy means copies of files that share a name never overwrite each other.
    const QString ext =
        suffix.isEmpty() || !image_files::can_write_suffix(suffix) ? QStringLiteral(".png") : "." + suffix;
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + ext;
}

QString DragDropUploadArea::write_copy(const QPixmap& pixmap, const QString& source) {
    QString error;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(save_dir)) {
        error = QStringLiteral("无法创建目录 ") + save_dir;
    } else {
        const QString target = QDir(save_dir).filePath(copy_file_name(source));
        if (image_files::save_image(pixmap.toImage(), target, &error))
            return target;
    }
    // On failure the caller gets the source path back, so the picture is still shown and reported.
    const QByteArray line = (QStringLiteral("保存图片失败: ") + error + '\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return source;
}

void DragDropUploadArea::show_image(const QPixmap& pixmap, const QString& image_path, bool skip_save,
                                    bool skip_signal) {
    clear_layout();
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("upload_image"));
    label->setAlignment(Qt::AlignCenter);
    if (!pixmap.isNull())
        label->setPixmap(device_pixmap::fitted(pixmap, size(), this));
    layout_->addWidget(label, 0, Qt::AlignCenter);

    current_pixmap = pixmap;
    // An empty image_path leaves current_image_path empty, and no copy is attempted.
    if (!save_dir.isEmpty() && !image_path.isEmpty() && !skip_save)
        current_image_path = write_copy(pixmap, image_path);
    else
        current_image_path = image_path;

    // Both properties are set before the signal, so a receiver that reads them sees the new
    // picture.
    if (!skip_signal)
        emit image_changed(pixmap);
}

void DragDropUploadArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    choose_file();
}

void DragDropUploadArea::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Keys with other modifiers, such as Ctrl+Enter, fall through to QFrame. The keypad's
            // Enter carries KeypadModifier and counts as unmodified.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                choose_file();
                return;
            }
            break;
        default:
            break;
    }
    QFrame::keyPressEvent(event);
}

void DragDropUploadArea::choose_file() {
    const QString file = dialogs::open_file(this, QStringLiteral("选择图片"), QString(),
                                            QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp *.gif)"));
    // A cancelled chooser gives an empty name, and a file that loads to a null pixmap leaves the
    // area unchanged.
    if (file.isEmpty())
        return;
    const QPixmap pixmap = image_files::load_pixmap(file);
    if (!pixmap.isNull())
        show_image(pixmap, file);
}

void DragDropUploadArea::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL list is accepted on entry; whether it holds a loadable picture is checked only on
    // drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DragDropUploadArea::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts, and toLocalFile gives an empty string for one that is not a local
    // file.
    const QString file = urls.isEmpty() ? QString() : urls.first().toLocalFile();
    const QPixmap pixmap = image_files::load_pixmap(file);
    if (pixmap.isNull()) {
        // Ignoring the drop leaves the area as it was and tells the source the drop was not taken.
        event->ignore();
        return;
    }
    show_image(pixmap, file);
    event->acceptProposedAction();
}
