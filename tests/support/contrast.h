#pragma once
// Contrast as the eye reads it (the WCAG ratio of relative luminances), measured on rendered
// pixels: the most common colour of an area is its background, the pixel farthest from it is
// the text drawn on it.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace testing_support {

inline double relative_luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast_ratio(QColor a, QColor b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

struct AreaColours {
    QColor background;
    QColor text;
    double ratio = 1.0;
};

// The background and the strongest foreground of `area` (in the image's device pixels).
inline AreaColours measure_area(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    AreaColours out;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            out.background = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c = QColor::fromRgb(it.key());
        const double ratio = contrast_ratio(c, out.background);
        if (ratio > out.ratio) {
            out.ratio = ratio;
            out.text = c;
        }
    }
    return out;
}

}  // namespace testing_support
