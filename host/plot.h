// An SVG chart of the info values over simulated time: one panel per info
// value channel, each with its own axis, ticks, coloured line and legend
// label, all on one time axis.
#ifndef CHANNEL_HOST_PLOT_H
#define CHANNEL_HOST_PLOT_H

#include <cstdio>
#include <string>
#include <vector>

namespace chost {

struct PlotSeries {
    std::string label;                 // legend text
    const std::vector<float>* values;  // one per frame
};

// The value range of a plot of values from `lo` to `hi` (the finite
// values' smallest and largest), and its tick step: never narrower than the
// values' own rounding, so that a series that differs by float rounding
// only (a few units in the last place) is drawn flat, and noise around zero
// as zero. The one rule of every plot channel-host draws (the SVG's panels
// and the replay page's plots).
struct PlotRange {
    double lo, hi, step;
};
PlotRange ValueRange(double lo, double hi);

// `times` holds one time per frame, in seconds. Non-finite values leave a
// gap in their line.
void WritePlot(FILE* out, const std::string& title, const std::vector<double>& times,
               const std::vector<PlotSeries>& series);

}  // namespace chost

#endif
