/*
 * Shows one picture in a graphics view that zooms by wheel, by the standard zoom-in and zoom-out
 * shortcuts, or by the fit and 100 % buttons. The picture comes from the file path when it exists
 * and decodes, otherwise from the given pixmap. Every zoom path ends in scale, fit_to_window or
 * zoom_to_100, which keep zoom_factor_ and the zoom label in step with the view's transform. The
 * dialog fits once while it is built and again on its first show.
 */
#include "ui/widgets/image_viewer_dialog.h"

#include "ui/common/accessible.h"
#include "ui/common/theme.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/image_files.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

namespace {

// A graphics view whose wheel reports a zoom step to its owner instead of scrolling.
class ZoomView : public QGraphicsView {
  public:
    using QGraphicsView::QGraphicsView;
    std::function<void(double)> on_wheel;

  protected:
    // An upward notch passes 1.2, any other (also a purely horizontal one with y of 0) passes 0.8;
    // the base handler is not called, so the view never scrolls on the wheel.
    void wheelEvent(QWheelEvent* event) override {
        if (on_wheel)
            on_wheel(event->angleDelta().y() > 0 ? 1.2 : 0.8);
        event->accept();
    }
};

}  // namespace

ImageViewerDialog::ImageViewerDialog(const QPixmap& pixmap, QWidget* parent, const QString& image_path)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("查看图片"));
    setMinimumSize(800, 600);
    // A window of its own: it may open without a parent.
    theme::install(this, {QStringLiteral("viewer")});

    QPixmap shown;
    // A missing or unreadable file falls back to the passed pixmap, which may itself be null.
    if (!image_path.isEmpty() && QFileInfo(image_path).isFile())
        shown = image_files::load_pixmap(image_path);
    if (shown.isNull())
        shown = pixmap;
    // One picture pixel to one screen pixel at 100 %, also on a high-DPI screen.
    shown.setDevicePixelRatio(device_pixmap::ratio(this));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("viewer_toolbar"));
    toolbar->setFixedHeight(44);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 6, 12, 6);
    auto* fit_btn = new QPushButton(QStringLiteral("适应窗口"), toolbar);
    fit_btn->setObjectName(QStringLiteral("viewer_fit_btn"));
    auto* full_btn = new QPushButton(QStringLiteral("100%"), toolbar);
    full_btn->setObjectName(QStringLiteral("viewer_100_btn"));
    for (QPushButton* b : {fit_btn, full_btn}) {
        b->setFixedHeight(30);
        b->setCursor(Qt::PointingHandCursor);
        bar->addWidget(b);
    }
    bar->addStretch();
    zoom_label_ = new QLabel(QStringLiteral("缩放：100%"), toolbar);
    zoom_label_->setObjectName(QStringLiteral("zoom_label"));
    bar->addWidget(zoom_label_);
    root->addWidget(toolbar);

    auto* view = new ZoomView(this);
    view_ = view;
    view_->setFrameShape(QFrame::NoFrame);
    // The picture itself, named as the dialog is and described by its size.
    const QString picture_size =
        shown.isNull() ? QString() : QStringLiteral("%1 × %2").arg(shown.width()).arg(shown.height());
    // The view and its viewport both carry the name and size, so either one an accessibility tool
    // reports is described alike.
    for (QWidget* part : {static_cast<QWidget*>(view_), view_->viewport()})
        accessible::name(part, windowTitle(), picture_size);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    theme::set_role(view_, QStringLiteral("viewer_view"));
    view_->setBackgroundBrush(theme::color(theme::Role::ink));
    auto* scene = new QGraphicsScene(view_);
    item_ = scene->addPixmap(shown);
    item_->setTransformationMode(Qt::SmoothTransformation);
    view_->setScene(scene);
    // The lambda holds this; the view is a child of the dialog, so Qt deletes it with the dialog.
    view->on_wheel = [this](double f) { scale(f); };
    root->addWidget(view_, 1);

    // The wheel's steps from the keyboard too (Ctrl and + or -).
    for (const auto& [keys, factor] : {std::pair{QKeySequence(QKeySequence::ZoomIn), 1.2},
                                       std::pair{QKeySequence(QKeySequence::ZoomOut), 0.8}}) {
        auto* shortcut = new QShortcut(keys, this);
        // Copied into f because C++17 lambdas cannot capture a structured binding.
        const double f = factor;
        connect(shortcut, &QShortcut::activated, this, [this, f] { scale(f); });
    }
    connect(fit_btn, &QPushButton::clicked, this, &ImageViewerDialog::fit_to_window);
    connect(full_btn, &QPushButton::clicked, this, &ImageViewerDialog::zoom_to_100);

    fit_to_window();
}

void ImageViewerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The view has its real size only now; fit again so the dialog opens fitted, not fitted to its
    // pre-layout size.
    if (!shown_once_) {
        shown_once_ = true;
        fit_to_window();
    }
}

void ImageViewerDialog::fit_to_window() {
    // With a null pixmap the fit is skipped, but the factor and label still reset.
    if (!item_->pixmap().isNull())
        view_->fitInView(item_, Qt::KeepAspectRatio);
    // The fitted size becomes the 100 % base, so one wheel-up step afterwards reads 120 %.
    zoom_factor_ = 1.0;
    zoom_label_->setText(QStringLiteral("缩放：适应窗口"));
}

void ImageViewerDialog::zoom_to_100() {
    // Drops every accumulated scale, so with the device pixel ratio set above one screen pixel
    // shows one picture pixel.
    view_->resetTransform();
    zoom_factor_ = 1.0;
    zoom_label_->setText(QStringLiteral("缩放：100%"));
}

void ImageViewerDialog::scale(double factor) {
    // Factors multiply: two wheel-up steps give 1.2 × 1.2 = 1.44, shown as 144 %; one up and one
    // down give 0.96, shown as 96 % since the cast truncates.
    zoom_factor_ *= factor;
    view_->scale(factor, factor);
    zoom_label_->setText(QStringLiteral("缩放：%1%").arg(static_cast<int>(zoom_factor_ * 100)));
}
