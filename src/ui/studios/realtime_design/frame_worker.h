#pragma once

#include "realtime/local_engine.h"
#include "realtime/preprocessor.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>

#include <opencv2/core.hpp>

namespace realtime_design {

// The frame itself when its longer side fits the edge, else a bilinear shrink to it.
cv::Mat resize_to_edge(const cv::Mat& frame, int edge);

// One grabbed frame and everything the tick read from the widgets for it.
struct FrameJob {
    QImage shot;
    // Long-edge limit of the frame before preprocessing.
    int target_edge = 0;
    double detail_strength = 0.0;
    // The two preview labels' sizes: each picture is scaled once, straight to what is shown.
    QSize color_view;
    QSize render_view;
};

// A frame ready to show, or the message of the component's failure.
struct FrameResult {
    // The colour map and the rendered preview, fitted into their labels (aspect kept).
    QImage color_view;
    QImage render_view;
    // The rendered preview at its full size, packed RGB (three bytes a pixel).
    QImage preview;
    bool failed = false;
    // What went wrong, empty when the failure carried no message.
    QString error;
};

// Shrink, preprocess, render and scale one frame: the part of a tick that touches no widget.
FrameResult render_frame(const FrameJob& job, realtime::RealtimePreprocessor& preprocessor,
                         realtime::LocalRealtimeEngine& engine);

// Runs render_frame on a thread of its own with at most one frame in flight. The component objects
// must outlive the worker.
class FrameWorker : public QObject {
    Q_OBJECT
  public:
    FrameWorker(realtime::RealtimePreprocessor& preprocessor, realtime::LocalRealtimeEngine& engine);
    // Waits for the frame in flight, which still uses the component.
    ~FrameWorker() override;

    bool busy() const { return busy_; }
    // Starts the frame, or does nothing and answers false while another is in flight.
    bool submit(FrameJob job);
    // The frame in flight is still finished, but never delivered.
    void discard() { ++generation_; }

  signals:
    // On the thread that made the worker.
    void finished(const realtime_design::FrameResult& result);

  private:
    realtime::RealtimePreprocessor& preprocessor_;
    realtime::LocalRealtimeEngine& engine_;
    QThread thread_;
    QObject* runner_ = nullptr;
    bool busy_ = false;
    quint64 generation_ = 0;
};

}  // namespace realtime_design
