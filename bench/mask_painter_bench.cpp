// GUI time of one mouse move of a mask stroke (the event and the repaint it causes) on a 2160 x 3840
// picture, against the same stroke on an 800 x 1000 picture in the same run. Target: within 2x.
#include "bench_images.h"
#include "ui/widgets/mask_paint_area.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The pages show the painter 420 high in a column about this wide.
const QSize kWidget(560, 420);

void send_move(MaskPaintArea& area, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &move);
}

struct Figures {
    double stroke_ms = 0;
    double hover_ms = 0;
};

// Median GUI time per move over a zigzag stroke across the picture, then over the same path hovering.
Figures measure(const QSize& picture_size, int rounds) {
    MaskPaintArea area;
    area.setFixedSize(kWidget);
    area.set_base_pixmap(QPixmap::fromImage(bench::photo_like(picture_size.width(), picture_size.height())));
    area.set_brush_size(24);
    area.show();
    QTest::qWaitForWindowExposed(&area);
    QCoreApplication::processEvents();

    const QRect drawn = area.drawn_rect();
    std::vector<QPoint> path;
    for (int i = 0; i <= 80; ++i) {
        const int x = drawn.left() + 10 + (i % 20) * (drawn.width() - 20) / 20;
        const int y = drawn.top() + 10 + i * (drawn.height() - 20) / 80;
        path.emplace_back(x, y);
    }
    std::vector<double> stroke, hover;
    // Each move is timed with the repaint it causes.
    const auto follow_path = [&](Qt::MouseButtons buttons, std::vector<double>& times) {
        for (const QPoint& p : path) {
            QElapsedTimer t;
            t.start();
            send_move(area, p, buttons);
            QCoreApplication::processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
    };
    for (int r = 0; r < rounds; ++r) {
        area.clear_mask();
        QCoreApplication::processEvents();
        QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, path.front());
        follow_path(Qt::LeftButton, stroke);
        QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, path.back());
        follow_path(Qt::NoButton, hover);
    }
    std::sort(stroke.begin(), stroke.end());
    std::sort(hover.begin(), hover.end());
    return {stroke[stroke.size() / 2], hover[hover.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = 5;
    const Figures small = measure(QSize(800, 1000), rounds);
    const Figures big = measure(QSize(2160, 3840), rounds);
    std::printf("mask stroke, GUI time per mouse move (median of %d moves), widget %dx%d:\n", rounds * 81,
                kWidget.width(), kWidget.height());
    std::printf("  800x1000:  stroke %.3f ms, hover %.3f ms\n", small.stroke_ms, small.hover_ms);
    std::printf("  2160x3840: stroke %.3f ms, hover %.3f ms\n", big.stroke_ms, big.hover_ms);
    const double ratio = big.stroke_ms / small.stroke_ms;
    std::printf("  4K / small: stroke %.2fx, hover %.2fx (target: stroke <= 2x)\n", ratio,
                big.hover_ms / small.hover_ms);
    const bool ok = ratio <= 2.0;
    std::printf(ok ? "target met\n" : "TARGET MISSED\n");
    return ok ? 0 : 1;
}
