// Values of a scene that change from frame to frame: keys, and the one
// interpolation between them.
#ifndef CHANNEL_HOST_ANIMATED_H
#define CHANNEL_HOST_ANIMATED_H

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace chost {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// A value that is either constant or keyed: (frame, value) pairs, linearly
// interpolated between keys and held outside them.
template <class T>
struct Animated {
    T value{};
    std::vector<std::pair<double, T>> keys;  // frames strictly increasing

    bool Keyed() const { return !keys.empty(); }
    T At(double frame) const;
};

template <class T>
T Animated<T>::At(double frame) const {
    if (keys.empty()) return value;
    if (frame <= keys.front().first) return keys.front().second;
    if (frame >= keys.back().first) return keys.back().second;
    // Keys are few and looked up once per frame; a binary search keeps long
    // key lists cheap as well.
    size_t lo = 0, hi = keys.size() - 1;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        (keys[mid].first <= frame ? lo : hi) = mid;
    }
    const auto& [f0, v0] = keys[lo];
    const auto& [f1, v1] = keys[hi];
    // Frames and values may lie so far apart that their difference is not a
    // double (keys at -1e308 and 1e308): then in halves, which cannot overflow.
    const double span = f1 - f0;
    const double t = std::isfinite(span) ? (frame - f0) / span : (frame / 2 - f0 / 2) / (f1 / 2 - f0 / 2);
    auto mix = [t](double a, double b) {
        const double d = b - a;
        return std::isfinite(d) ? a + d * t : a * (1 - t) + b * t;
    };
    if constexpr (std::is_same_v<T, Vec3>) {
        return Vec3{mix(v0.x, v1.x), mix(v0.y, v1.y), mix(v0.z, v1.z)};
    } else {
        return mix(v0, v1);
    }
}

}  // namespace chost

#endif
