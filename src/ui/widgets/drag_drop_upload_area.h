#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QVBoxLayout;

// The click-or-drop picture input of the feature pages. With a save folder it keeps its own copy of every
// picked or dropped picture there, so the histories never point at the designer's own files.
class DragDropUploadArea : public QFrame {
    Q_OBJECT
    // Read by _attach_drag and the pages' context menus.
    Q_PROPERTY(QString current_image_path MEMBER current_image_path)
    Q_PROPERTY(QPixmap current_pixmap MEMBER current_pixmap)
  public:
    explicit DragDropUploadArea(const QString& hint_text, QWidget* parent = nullptr,
                                const QString& save_dir = QString());

    QString hint_text;
    int hint_size_adjust = 0;
    QPixmap current_pixmap;
    QString current_image_path;
    QString save_dir;

    // Empties the area and shows the hint.
    void show_hint();
    // Shows the picture and, with a save folder, a path and no skip_save, writes the copy that becomes
    // current_image_path. Emits image_changed unless skip_signal is set.
    void show_image(const QPixmap& pixmap, const QString& image_path = QString(), bool skip_save = false,
                    bool skip_signal = false);

    // The hint's point size: max(6, base + 6 + hint_size_adjust), base 7 on Windows and 15 elsewhere.
    int hint_point_size() const;
    // The file name of a copy of `source`: a fresh UUID with the source's extension, or ".png" when it has
    // none or names a format that cannot be written (a GIF, for instance).
    static QString copy_file_name(const QString& source);

  signals:
    void image_changed(const QPixmap& pixmap);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The chooser a click (or Space, Enter) opens; a picked picture that loads is shown.
    void choose_file();
    void clear_layout();
    // Narrows a hint that wraps so that its lines come out even: no character left on a line of its own.
    void fit_hint();
    QString write_copy(const QPixmap& pixmap, const QString& source);

    QVBoxLayout* layout_;
};
