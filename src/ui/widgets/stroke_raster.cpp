#include "ui/widgets/stroke_raster.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

StrokeRaster::StrokeRaster(uchar* bits, qsizetype bytes_per_line, int width, int height, int row_begin,
                           int row_end)
    : bits_(bits),
      bytes_per_line_(bytes_per_line),
      width_(std::max(0, width)),
      height_(std::max(0, height)),
      row_begin_(std::clamp(row_begin, 0, height_)),
      row_end_(std::clamp(row_end, row_begin_, height_)),
      coverage_(static_cast<size_t>(width_) * (row_end_ - row_begin_), 0),
      span_first_(static_cast<size_t>(row_end_ - row_begin_), 0),
      span_last_(static_cast<size_t>(row_end_ - row_begin_), -1) {}

StrokeRaster::StrokeRaster(QImage* target)
    : StrokeRaster(target->bits(), target->bytesPerLine(), target->width(), target->height(), 0,
                   target->height()) {}

void paint_strokes(QImage* target, const std::vector<PreparedStroke>& strokes) {
    size_t points = 0;
    for (const PreparedStroke& s : strokes) points += s.points.size();
    uchar* bits = target->bits();  // detached here, once, before any thread writes
    const qsizetype bpl = target->bytesPerLine();
    const int width = target->width();
    const int height = target->height();
    auto paint_band = [&](int row_begin, int row_end) noexcept {
        try {
            StrokeRaster raster(bits, bpl, width, height, row_begin, row_end);
            for (const PreparedStroke& s : strokes) {
                raster.stroke(s.points.data(), static_cast<int>(s.points.size()), s.reach, s.color);
            }
        } catch (...) {
            // Out of memory for the band's coverage: the band keeps the picture without the
            // strokes rather than the application ending inside a paint.
        }
    };
    // A stroke or two (the usual case: one finished stroke added to the layer) is not worth a
    // thread; a whole drawing after a load or a resize is.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int bands = points < 4000 ? 1 : static_cast<int>(std::min(4u, cores));
    if (bands <= 1 || height < bands * 8) {
        paint_band(0, height);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(bands - 1));
    const int rows = (height + bands - 1) / bands;
    for (int k = 1; k < bands; ++k) {
        const int row_begin = k * rows, row_end = std::min(height, (k + 1) * rows);
        try {
            helpers.emplace_back(paint_band, row_begin, row_end);
        } catch (const std::system_error&) {
            paint_band(row_begin, row_end);  // no thread to be had: this one paints the band
        }
    }
    paint_band(0, std::min(height, rows));
    for (std::thread& t : helpers) t.join();
}

void StrokeRaster::stroke(const QPointF* points, int n, double radius, const QColor& color) {
    if (n <= 0 || width_ <= 0 || row_begin_ >= row_end_ || !(radius > 0) || !std::isfinite(radius)) return;
    if (n == 1) {
        capsule(points[0], points[0], radius);
    } else {
        for (int i = 1; i < n; ++i) capsule(points[i - 1], points[i], radius);
    }
    flush(color);
}

void StrokeRaster::capsule(QPointF a, QPointF b, double radius) {
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return;
    const double reach = radius + 1.0;
    if (std::max(a.y(), b.y()) + reach < row_begin_ || std::min(a.y(), b.y()) - reach >= row_end_) return;
    if (std::max(a.x(), b.x()) + reach < 0 || std::min(a.x(), b.x()) - reach >= width_) return;
    // A long segment is cut into short pieces so that the pixels looked at stay close to the
    // line instead of filling the whole box around a long diagonal.
    const double piece = std::max(4.0, 2.0 * radius);
    const double length = std::sqrt((b.x() - a.x()) * (b.x() - a.x()) + (b.y() - a.y()) * (b.y() - a.y()));
    if (length > piece) {
        const int pieces = static_cast<int>(std::min(100000.0, std::ceil(length / piece)));
        QPointF from = a;
        for (int k = 1; k <= pieces; ++k) {
            const QPointF to = k == pieces ? b : a + (b - a) * (static_cast<double>(k) / pieces);
            capsule(from, to, radius);
            from = to;
        }
        return;
    }

    const float outer = static_cast<float>(radius + 0.5);  // beyond this a pixel takes nothing
    // Points far outside the picture (a stored drawing may hold anything) are clamped before
    // they become pixel numbers.
    auto pixel = [](double v, int lo, int hi) {
        return static_cast<int>(std::clamp(v, double(lo), double(hi)));
    };
    const int y0 = pixel(std::floor(std::min(a.y(), b.y()) - outer), row_begin_, row_end_ - 1);
    const int y1 = pixel(std::ceil(std::max(a.y(), b.y()) + outer), row_begin_, row_end_ - 1);
    const int x0 = pixel(std::floor(std::min(a.x(), b.x()) - outer), 0, width_ - 1);
    int x1 = pixel(std::ceil(std::max(a.x(), b.x()) + outer), 0, width_ - 1);
#if defined(__SSE2__)
    // Widened to whole groups of four where the picture allows: the extra pixels lie outside
    // the pen's reach and take nothing, and no pixel is left to the slower single steps.
    x1 = std::max(x1, std::min(width_ - 1, x0 + (x1 - x0 + 4) / 4 * 4 - 1));
#endif
    if (y0 > y1 || x0 > x1) return;

    const float ax = static_cast<float>(a.x());
    const float ay = static_cast<float>(a.y());
    const float dx = static_cast<float>(b.x() - a.x());
    const float dy = static_cast<float>(b.y() - a.y());
    const float len2 = dx * dx + dy * dy;
    const float inv_len2 = len2 > 0 ? 1.0f / len2 : 0.0f;

    for (int y = y0; y <= y1; ++y) {
        uint8_t* row = coverage_.data() + static_cast<size_t>(y - row_begin_) * width_;
        const float py = static_cast<float>(y) + 0.5f - ay;
        const float py_dy = py * dy;
        // The same steps for every pixel of the box: distance to the segment, then a one-pixel
        // ramp at the edge. Four pixels at a time where the processor allows it; the single
        // pixels at the end take the very same steps, so the result does not depend on which.
        int x = x0;
#if defined(__SSE2__)
        const __m128 v_ax = _mm_set1_ps(ax), v_dx = _mm_set1_ps(dx), v_dy = _mm_set1_ps(dy);
        const __m128 v_py = _mm_set1_ps(py), v_py_dy = _mm_set1_ps(py_dy), v_inv = _mm_set1_ps(inv_len2);
        const __m128 v_outer = _mm_set1_ps(outer), v_255 = _mm_set1_ps(255.0f), v_half = _mm_set1_ps(0.5f);
        const __m128 v_zero = _mm_setzero_ps(), v_one = _mm_set1_ps(1.0f);
        for (; x + 3 <= x1; x += 4) {
            const __m128i xs = _mm_setr_epi32(x, x + 1, x + 2, x + 3);
            const __m128 px = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), v_half), v_ax);
            __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(px, v_dx), v_py_dy), v_inv);
            t = _mm_min_ps(_mm_max_ps(t, v_zero), v_one);
            const __m128 ex = _mm_sub_ps(px, _mm_mul_ps(t, v_dx));
            const __m128 ey = _mm_sub_ps(v_py, _mm_mul_ps(t, v_dy));
            const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)));
            const __m128 c = _mm_min_ps(
                _mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(v_outer, d), v_255), v_half), v_zero), v_255);
            const __m128i ci = _mm_cvttps_epi32(c);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ci, ci), _mm_setzero_si128());
            int32_t current;
            std::memcpy(&current, row + x, 4);
            const int32_t merged = _mm_cvtsi128_si32(_mm_max_epu8(_mm_cvtsi32_si128(current), bytes));
            std::memcpy(row + x, &merged, 4);
        }
#endif
        for (; x <= x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f - ax;
            const float t = std::min(std::max((px * dx + py_dy) * inv_len2, 0.0f), 1.0f);
            const float ex = px - t * dx;
            const float ey = py - t * dy;
            const float d = std::sqrt(ex * ex + ey * ey);
            const float c = std::min(std::max((outer - d) * 255.0f + 0.5f, 0.0f), 255.0f);
            const uint8_t v = static_cast<uint8_t>(static_cast<int>(c));
            row[x] = std::max(row[x], v);
        }
        const int r = y - row_begin_;
        if (span_first_[r] > span_last_[r]) {
            span_first_[r] = x0;
            span_last_[r] = x1;
        } else {
            span_first_[r] = std::min(span_first_[r], x0);
            span_last_[r] = std::max(span_last_[r], x1);
        }
    }
    rows_first_ = rows_first_ > rows_last_ ? y0 : std::min(rows_first_, y0);
    rows_last_ = std::max(rows_last_, y1);
}

void StrokeRaster::flush(const QColor& color) {
    const QRgb rgb = color.rgba();
    const int alpha = qAlpha(rgb);
    const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    for (int y = rows_first_; y <= rows_last_; ++y) {
        if (span_first_[y - row_begin_] > span_last_[y - row_begin_]) continue;
        uint8_t* cov = coverage_.data() + static_cast<size_t>(y - row_begin_) * width_;
        auto* dst = reinterpret_cast<QRgb*>(bits_ + y * bytes_per_line_);
        for (int x = span_first_[y - row_begin_]; x <= span_last_[y - row_begin_]; ++x) {
            const int c = cov[x];
            if (c == 0) continue;
            cov[x] = 0;
            const int a = alpha == 255 ? c : (c * alpha + 127) / 255;
            const int keep = 255 - a;
            const QRgb d = dst[x];
            dst[x] = qRgb((r * a + qRed(d) * keep + 127) / 255, (g * a + qGreen(d) * keep + 127) / 255,
                          (b * a + qBlue(d) * keep + 127) / 255);
        }
        span_first_[y - row_begin_] = 0;
        span_last_[y - row_begin_] = -1;
    }
    rows_first_ = 0;
    rows_last_ = -1;
}
