#include "ui/studios/realtime_design/frame_worker.h"

#include "imaging/convert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace realtime_design {
namespace {

// The grab at the target edge as 8-bit RGB in its own buffer.
cv::Mat shrink_to_rgb(const QImage& shot, int edge) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (shot.format() == QImage::Format_RGB32) {
        // Shrink first and reorder the channels of the small frame only: bilinear weights act on each
        // channel alone, so the pixels are the same as converting the whole grab first.
        const cv::Mat small = resize_to_edge(imaging::view(shot), edge);
        cv::Mat rgb;
        cv::cvtColor(small, rgb, cv::COLOR_BGRA2RGB);
        return rgb;
    }
#endif
    const QImage packed = shot.convertToFormat(QImage::Format_RGB888);
    if (packed.isNull())
        throw std::runtime_error("grabbed frame cannot be converted to RGB");
    const cv::Mat full = imaging::view(packed);
    const cv::Mat small = resize_to_edge(full, edge);
    // An unchanged frame still points into `packed`, which dies here.
    return small.data == full.data ? small.clone() : small;
}

// The component's output as three 8-bit channels.
cv::Mat as_rgb(const cv::Mat& mat) {
    if (mat.empty() || mat.depth() != CV_8U)
        throw std::runtime_error("rendered image is empty or not 8-bit");
    cv::Mat rgb;
    if (mat.channels() == 3)
        rgb = mat;
    else if (mat.channels() == 1)
        cv::cvtColor(mat, rgb, cv::COLOR_GRAY2RGB);
    else if (mat.channels() == 4)
        cv::cvtColor(mat, rgb, cv::COLOR_RGBA2RGB);
    else
        throw std::runtime_error("rendered image has an unexpected channel count");
    return rgb;
}

// A copy in Qt's packed RGB layout (three bytes a pixel, rows of width x 3 bytes).
QImage packed_copy(const cv::Mat& rgb) {
    QImage out(rgb.cols, rgb.rows, QImage::Format_RGB888);
    for (int y = 0; y < rgb.rows; ++y)
        std::memcpy(out.scanLine(y), rgb.ptr(y), size_t(rgb.cols) * 3);
    return out;
}

// Fitted into `view` with the aspect kept, in the pixmap's own 32-bit format so that showing it
// converts nothing on the GUI thread. Null for a view without area, like QImage::scaled.
QImage fitted(const cv::Mat& rgb, const QSize& view) {
    const QSize size = QSize(rgb.cols, rgb.rows).scaled(view, Qt::KeepAspectRatio);
    if (size.isEmpty())
        return QImage();
    cv::Mat resized;
    const bool shrinking = size.width() < rgb.cols;
    cv::resize(rgb, resized, cv::Size(size.width(), size.height()), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    QImage out(size, QImage::Format_RGB32);
    cv::Mat bits = imaging::wrap(out);
    cv::cvtColor(resized, bits, cv::COLOR_RGB2BGRA);
    return out;
}

}  // namespace

cv::Mat resize_to_edge(const cv::Mat& frame, int edge) {
    const int longer = std::max(frame.cols, frame.rows);
    if (longer <= edge)
        return frame;
    // side x (edge / longer) in whole numbers, exactly: in floating point 1109 x (691 / 1109) falls
    // to 690.99.. and the long side would miss its limit by a pixel.
    auto scaled = [&](int side) { return std::max(1, int(qint64(side) * edge / longer)); };
    const cv::Size size(scaled(frame.cols), scaled(frame.rows));
    cv::Mat out;
    cv::resize(frame, out, size, 0, 0, cv::INTER_LINEAR);
    return out;
}

FrameResult render_frame(const FrameJob& job, realtime::RealtimePreprocessor& preprocessor,
                         realtime::LocalRealtimeEngine& engine) {
    FrameResult out;
    // The component's failures become the result: the tick reports them and the timer keeps going.
    try {
        const cv::Mat frame = shrink_to_rgb(job.shot, job.target_edge);
        const realtime::Conditions conditions = preprocessor.build_conditions(frame);
        const cv::Mat rendered = as_rgb(engine.render_preview(conditions.color_map, job.detail_strength));
        const cv::Mat color_map = as_rgb(conditions.color_map);
        out.preview = packed_copy(rendered);
        out.color_view = fitted(color_map, job.color_view);
        out.render_view = fitted(rendered, job.render_view);
        return out;
    } catch (const cv::Exception& e) {
        out.error = QString::fromStdString(e.err);
    } catch (const std::exception& e) {
        out.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    out.failed = true;
    out.color_view = out.render_view = out.preview = QImage();
    return out;
}

FrameWorker::FrameWorker(realtime::RealtimePreprocessor& preprocessor, realtime::LocalRealtimeEngine& engine)
    : preprocessor_(preprocessor), engine_(engine), runner_(new QObject) {
    thread_.setObjectName(QStringLiteral("realtime_render"));
    runner_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, runner_, &QObject::deleteLater);
    thread_.start();
}

FrameWorker::~FrameWorker() {
    thread_.quit();
    thread_.wait();
}

bool FrameWorker::submit(FrameJob job) {
    if (busy_)
        return false;
    busy_ = true;
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        runner_,
        [this, generation, job = std::move(job)] {
            FrameResult result = render_frame(job, preprocessor_, engine_);
            // Queued to the worker's own thread; dropped with the worker, which outlives this call.
            QMetaObject::invokeMethod(
                this,
                [this, generation, result = std::move(result)] {
                    busy_ = false;
                    if (generation == generation_)
                        emit finished(result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace realtime_design
