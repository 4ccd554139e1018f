#pragma once
// Baseline and engine timed in turn (A B A B ...), so that drift in the machine's load falls on both
// sides of each ratio instead of becoming the ratio.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

struct Paired {
    std::vector<double> baseline_ms;
    std::vector<double> engine_ms;
    std::vector<double> ratios;  // engine / baseline, round by round
};

inline double elapsed_ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// `rounds` pairs; a round times the baseline, then the engine. `prepare` runs untimed before each side.
inline Paired paired(int rounds, const std::function<void()>& baseline, const std::function<void()>& engine,
                     const std::function<void()>& prepare = {}) {
    Paired p;
    for (int r = 0; r < rounds; ++r) {
        if (prepare)
            prepare();
        const double a = elapsed_ms(baseline);
        if (prepare)
            prepare();
        const double b = elapsed_ms(engine);
        p.baseline_ms.push_back(a);
        p.engine_ms.push_back(b);
        p.ratios.push_back(a > 0 ? b / a : 0);
    }
    return p;
}

// One table row: label, baseline and engine medians (in `unit`, scaled from ms by `scale`), ratio spread.
inline void print_row(const char* label, const Paired& p, double scale = 1.0, const char* unit = "ms") {
    const Spread a = spread(p.baseline_ms), b = spread(p.engine_ms), r = spread(p.ratios);
    std::printf("%-44s %10.2f %10.2f %3s   %5.2f / %5.2f / %5.2f\n", label, a.median * scale,
                b.median * scale, unit, r.min, r.median, r.max);
}

inline void print_header(const char* baseline, const char* engine) {
    std::printf("%-44s %10s %10s %3s   %s\n", "", baseline, engine, "", "ratio min / median / max");
}

}  // namespace bench
