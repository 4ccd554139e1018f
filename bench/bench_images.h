#pragma once
// Helpers shared by the image benchmarks.

#include <QElapsedTimer>
#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

inline double median_ms(int runs, const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Smooth shading, edges and fine grain, so the PNG codec works as on a real result.
inline QImage photo_like(int w, int h, int seed = 0) {
    cv::Mat grain(h, w, CV_8UC3);
    cv::theRNG().state = uint64_t(seed);
    cv::randn(grain, cv::Scalar(128, 128, 128), cv::Scalar(12, 12, 12));
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.2);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const cv::Vec3b* g = grain.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x) {
            const int band = ((x / 300) + (y / 420) + seed) % 3;
            const int r = (x * 255 / w + g[x][0]) / 2 + (band == 0 ? 40 : 0);
            const int gg = (y * 255 / h + g[x][1]) / 2 + (band == 1 ? 40 : 0);
            const int b = ((x + y) * 255 / (w + h) + g[x][2]) / 2 + (band == 2 ? 40 : 0);
            row[x] = qRgb(std::min(r, 255), std::min(gg, 255), std::min(b, 255));
        }
    }
    return image;
}

}  // namespace bench
