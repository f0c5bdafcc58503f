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

// `times` holds one time per frame, in seconds. Non-finite values leave a
// gap in their line.
void WritePlot(FILE* out, const std::string& title, const std::vector<double>& times,
               const std::vector<PlotSeries>& series);

}  // namespace chost

#endif
