#pragma once
// Helpers shared by the image benchmarks.

#include "paired.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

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

inline double time_ms(const std::function<void()>& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Contenders that time themselves (in ms; a negative time counts as not measured).
using Contender = std::function<double()>;

// One warm-up round, then `rounds` rounds in which every contender runs once in turn (A B A B ...),
// so a change in the machine's load reaches each alike and each round's ratios compare like with like.
// Returns each contender's times, round by round.
inline std::vector<std::vector<double>> paired_rounds(int rounds, const std::vector<Contender>& contenders) {
    for (const Contender& c : contenders)
        c();
    std::vector<std::vector<double>> times(contenders.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < contenders.size(); ++i)
            times[i].push_back(contenders[i]());
    return times;
}

// Round by round a / b; rounds where either was not measured are left out.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] > 0 && b[i] > 0)
            r.push_back(a[i] / b[i]);
    return r;
}

inline void print_times(const char* name, const std::vector<double>& ms) {
    const Spread s = spread(ms);
    std::printf("  %-34s %8.0f / %8.0f / %8.0f ms\n", name, s.min, s.median, s.max);
}

inline void print_ratio(const char* name, const std::vector<double>& r, const std::string& target = {}) {
    const Spread s = spread(r);
    std::printf("  %-34s %8.2f / %8.2f / %8.2f%s%s\n", name, s.min, s.median, s.max,
                target.empty() ? "" : "   ", target.c_str());
}

// Photograph-like: shading, bands with edges, and sensor-like grain that PNG compresses poorly.
inline QImage photo_like(int w, int h, int seed = 0) {
    cv::Mat grain(h, w, CV_8UC3);
    cv::RNG rng{uint64_t(seed)};  // a zero seed gets OpenCV's default state, not a generator stuck at 0
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar(128, 128, 128), cv::Scalar(12, 12, 12));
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

// A rendered look: a studio backdrop gradient and large soft shapes, with faint grain.
inline QImage smooth_like(int w, int h, int seed = 0) {
    cv::Mat img(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        cv::Vec3b* row = img.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x)
            row[x] = cv::Vec3b(uchar(200 - y * 60 / h), uchar(210 - x * 30 / w),
                               uchar(220 - (x + y) * 40 / (w + h)));
    }
    cv::RNG rng(uint64_t(seed) + 7);
    for (int k = 0; k < 40; ++k) {
        const cv::Point centre(rng.uniform(0, w), rng.uniform(0, h));
        const cv::Size axes(rng.uniform(w / 20, w / 3), rng.uniform(h / 20, h / 4));
        cv::ellipse(img, centre, axes, rng.uniform(0, 180), 0, 360,
                    cv::Scalar(rng.uniform(20, 230), rng.uniform(20, 230), rng.uniform(20, 230)), -1,
                    cv::LINE_AA);
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), 6.0);
    cv::Mat grain(h, w, CV_16SC3);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar(0, 0, 0), cv::Scalar(3, 3, 3));
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.5);
    cv::Mat shaded;
    img.convertTo(shaded, CV_16SC3);
    shaded += grain;
    shaded.convertTo(img, CV_8UC3);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const cv::Vec3b* p = img.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(p[x][2], p[x][1], p[x][0]);
    }
    return image;
}

}  // namespace bench
