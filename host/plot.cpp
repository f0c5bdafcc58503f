// Draws the info values of a run as SVG line charts, one panel per channel.
// Long runs are thinned to the smallest and largest value per pixel column,
// which keeps every peak and keeps the file small.
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text_escape.h"

namespace chost {
namespace {

constexpr double kWidth = 960;
constexpr double kLeft = 96, kRight = kWidth - 28;
constexpr double kFirstTop = 78;  // top of the first panel
constexpr double kPanelHeight = 96;
constexpr double kPanelGap = 40;  // room for the next panel's label
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
constexpr size_t kColourCount = sizeof kColours / sizeof kColours[0];

std::string Escape(const std::string& text) { return ForXml(text); }

// Ticks at 1, 2 or 5 times a power of ten, about `target` of them, and the
// axis range widened to the outer ticks.
using Axis = PlotRange;

Axis NiceAxis(double lo, double hi, int target) {
    // Values that differ by float rounding only (a few units in the last
    // place of a 32-bit float) are drawn as one value, and noise around zero
    // (1e-17 from a solver, say) as zero.
    const double scale = std::max(std::fabs(lo), std::fabs(hi));
    if (scale < 1e-12) {
        lo = hi = 0;
    } else if (hi - lo < 1e-6 * scale) {
        lo = hi = (lo + hi) / 2;
    }
    if (!(hi > lo)) {
        double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    double raw = (hi - lo) / target;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw) break;
    }
    return Axis{std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

// Multiples of `step` from lo to hi, computed from an index so that no
// rounding error piles up along the axis.
std::vector<double> Ticks(double lo, double hi, double step) {
    std::vector<double> ticks;
    double first = std::ceil(lo / step - 1e-9);
    for (double i = first; i * step <= hi + step * 1e-6; ++i) ticks.push_back(i * step);
    return ticks;
}

std::string TickLabel(double v, double step) {
    if (std::fabs(v) < step * 1e-9) v = 0;  // no "-0" or "1e-17"
    char text[48];
    double magnitude = std::max(std::fabs(v), step);
    if (magnitude >= 1e6 || step < 1e-4) {
        // Enough significant digits to tell neighbouring ticks apart.
        int digits = int(std::floor(std::log10(magnitude)) - std::floor(std::log10(step))) + 1;
        snprintf(text, sizeof text, "%.*g", std::clamp(digits, 1, 15), v);
    } else {
        int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
        snprintf(text, sizeof text, "%.*f", decimals, v);
    }
    return text;
}

// Screen points of one series, split where the values are not finite.
std::vector<std::vector<std::pair<double, double>>> Runs(const std::vector<double>& times,
                                                         const std::vector<float>& values, const Axis& x, const Axis& y,
                                                         double top, double bottom) {
    auto sx = [&](double t) { return kLeft + (t - x.lo) / (x.hi - x.lo) * (kRight - kLeft); };
    auto sy = [&](double v) { return bottom - (v - y.lo) / (y.hi - y.lo) * (bottom - top); };
    std::vector<std::vector<std::pair<double, double>>> runs(1);
    auto gap = [&] {
        if (!runs.back().empty()) runs.emplace_back();
    };
    size_t n = std::min(times.size(), values.size());
    const double columns = kRight - kLeft;
    if (n <= 2 * columns) {
        for (size_t i = 0; i < n; ++i) {
            if (std::isfinite(values[i])) {
                runs.back().emplace_back(sx(times[i]), sy(values[i]));
            } else {
                gap();
            }
        }
    } else {
        // One bucket per pixel column: its extremes, in the order they came.
        size_t i = 0;
        for (int column = 0; column < int(columns) && i < n; ++column) {
            size_t end = std::min(n, size_t(double(n) * (column + 1) / columns));
            size_t lo = n, hi = n;
            bool broken = false;
            for (; i < end; ++i) {
                if (!std::isfinite(values[i])) {
                    broken = true;
                    continue;
                }
                if (lo == n || values[i] < values[lo]) lo = i;
                if (hi == n || values[i] > values[hi]) hi = i;
            }
            if (lo == n) {
                gap();
                continue;
            }
            for (size_t k : {std::min(lo, hi), std::max(lo, hi)}) runs.back().emplace_back(sx(times[k]), sy(values[k]));
            if (broken) gap();
        }
    }
    if (runs.back().empty()) runs.pop_back();
    return runs;
}

// One panel: its place, its series and its value axis.
struct Panel {
    size_t index;
    double top, bottom;
    const PlotSeries* series;  // null in the one panel of a plot without series
    const char* colour;
    double vmin, vmax;
    bool anyValue;
    Axis x, y;

    double Y(double v) const { return bottom - (v - y.lo) / (y.hi - y.lo) * (bottom - top); }
    double X(double t) const { return kLeft + (t - x.lo) / (x.hi - x.lo) * (kRight - kLeft); }
};

Panel MakePanel(size_t s, const std::vector<PlotSeries>& series, const Axis& x) {
    Panel p;
    p.index = s;
    p.top = kFirstTop + double(s) * (kPanelHeight + kPanelGap);
    p.bottom = p.top + kPanelHeight;
    p.series = s < series.size() ? &series[s] : nullptr;
    p.colour = kColours[s % kColourCount];
    p.vmin = std::numeric_limits<double>::infinity();
    p.vmax = -p.vmin;
    if (p.series) {
        for (float v : *p.series->values) {
            if (std::isfinite(v)) p.vmin = std::min(p.vmin, double(v)), p.vmax = std::max(p.vmax, double(v));
        }
    }
    p.anyValue = p.vmin <= p.vmax;
    p.x = x;
    p.y = ValueRange(p.anyValue ? p.vmin : 0, p.anyValue ? p.vmax : 1);
    return p;
}

// The panel's legend entry, and the range of its values.
void WriteLabel(FILE* out, const Panel& p) {
    if (!p.series) return;
    fprintf(out, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" stroke-width=\"3\"/>\n", kLeft,
            p.top - 12, kLeft + 22, p.top - 12, p.colour);
    fprintf(out, "<text x=\"%g\" y=\"%g\" fill=\"#222\" font-size=\"13\">%s</text>\n", kLeft + 30, p.top - 8,
            Escape(p.series->label).c_str());
    if (p.anyValue) {
        char range[96];
        snprintf(range, sizeof range, "min %.6g   max %.6g", p.vmin, p.vmax);
        fprintf(out, "<text x=\"%g\" y=\"%g\" fill=\"#666\" text-anchor=\"end\">%s</text>\n", kRight, p.top - 8, range);
    }
}

// Grid lines, the zero line, the value ticks and the frame.
void WriteGrid(FILE* out, const Panel& p) {
    fprintf(out, "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n");
    for (double v : Ticks(p.y.lo, p.y.hi, p.y.step)) {
        fprintf(out, "<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\"/>\n", kLeft, p.Y(v), kRight, p.Y(v));
    }
    for (double t : Ticks(p.x.lo, p.x.hi, p.x.step)) {
        fprintf(out, "<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\"/>\n", p.X(t), p.top, p.X(t), p.bottom);
    }
    fprintf(out, "</g>\n");
    if (p.y.lo < 0 && p.y.hi > 0) {
        fprintf(out, "<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#999\"/>\n", kLeft, p.Y(0), kRight,
                p.Y(0));
    }
    fprintf(out, "<g fill=\"#444\" text-anchor=\"end\">\n");
    for (double v : Ticks(p.y.lo, p.y.hi, p.y.step)) {
        fprintf(out, "<text x=\"%g\" y=\"%.2f\" dy=\"4\">%s</text>\n", kLeft - 8, p.Y(v),
                TickLabel(v, p.y.step).c_str());
    }
    fprintf(out, "</g>\n");
    fprintf(out, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#333\"/>\n", kLeft, p.top,
            kRight - kLeft, kPanelHeight);
}

// The series' line, clipped to the panel; a lone point is a dot.
void WriteLine(FILE* out, const Panel& p, const std::vector<double>& times) {
    if (!p.series) return;
    fprintf(out, "<clipPath id=\"panel%zu\"><rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/></clipPath>\n", p.index,
            kLeft, p.top - 2, kRight - kLeft, kPanelHeight + 4);
    fprintf(out,
            "<g clip-path=\"url(#panel%zu)\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\" "
            "stroke-linejoin=\"round\" stroke-linecap=\"round\">\n",
            p.index, p.colour);
    for (const auto& run : Runs(times, *p.series->values, p.x, p.y, p.top, p.bottom)) {
        if (run.size() == 1) {
            fprintf(out, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\" fill=\"%s\" stroke=\"none\"/>\n", run[0].first,
                    run[0].second, p.colour);
            continue;
        }
        fprintf(out, "<polyline points=\"");
        for (const auto& [xPx, yPx] : run) fprintf(out, "%.2f,%.2f ", xPx, yPx);
        fprintf(out, "\"/>\n");
    }
    fprintf(out, "</g>\n");
}

void WritePanel(FILE* out, const Panel& p, const std::vector<double>& times) {
    WriteLabel(out, p);
    WriteGrid(out, p);
    WriteLine(out, p, times);
    if (!p.series || !p.anyValue) {
        fprintf(out, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\" fill=\"#888\" font-size=\"14\">%s</text>\n",
                (kLeft + kRight) / 2, (p.top + p.bottom) / 2 + 5,
                !p.series       ? "no info value channels"
                : times.empty() ? "no frames"
                                : "no finite values");
    }
}

// The shared time axis under the last panel.
void WriteTimeAxis(FILE* out, const Axis& x, double lastBottom) {
    fprintf(out, "<g fill=\"#444\" text-anchor=\"middle\">\n");
    for (double t : Ticks(x.lo, x.hi, x.step)) {
        double px = kLeft + (t - x.lo) / (x.hi - x.lo) * (kRight - kLeft);
        fprintf(out, "<text x=\"%.2f\" y=\"%g\">%s</text>\n", px, lastBottom + 18, TickLabel(t, x.step).c_str());
    }
    fprintf(out, "</g>\n");
    fprintf(out, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\" fill=\"#222\">time (s)</text>\n", (kLeft + kRight) / 2,
            lastBottom + 42);
}

}  // namespace

PlotRange ValueRange(double lo, double hi) { return NiceAxis(lo, hi, 3); }

void WritePlot(FILE* out, const std::string& title, const std::vector<double>& times,
               const std::vector<PlotSeries>& series) {
    double tmin = times.empty() ? 0 : times.front(), tmax = times.empty() ? 1 : times.back();
    Axis x = NiceAxis(tmin, tmax, 8);
    // The time axis starts where the run does rather than at a rounder
    // number before it.
    if (tmax > tmin) x.lo = std::max(x.lo, tmin);
    const size_t panels = std::max<size_t>(series.size(), 1);
    const double lastBottom = kFirstTop + double(panels) * kPanelHeight + double(panels - 1) * kPanelGap;
    const double height = lastBottom + 64;

    fprintf(out,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
            "font-family=\"Helvetica, Arial, sans-serif\" font-size=\"12\">\n",
            kWidth, height, kWidth, height);
    fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    fprintf(out, "<text x=\"%g\" y=\"32\" font-size=\"18\" font-weight=\"bold\" fill=\"#222\">%s</text>\n", kLeft,
            Escape(title).c_str());
    // One panel per series, each with its own value axis, all on one time
    // axis: values of very different sizes stay readable side by side.
    for (size_t s = 0; s < panels; ++s) WritePanel(out, MakePanel(s, series, x), times);
    WriteTimeAxis(out, x, lastBottom);
    fprintf(out, "</svg>\n");
}

}  // namespace chost
