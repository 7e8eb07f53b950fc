#pragma once
// Paints the car diagram's strokes straight into an opaque picture.
//
// A stroke drawn with a round-capped, round-joined pen covers exactly the points that lie
// within half the pen width of its path, so the share of a pixel that takes the stroke's
// colour follows from the distance of the pixel's centre to the path: full inside, none
// outside, and a one-pixel ramp across the edge (the same smoothing a painter's antialiasing
// gives). Working that out per pixel is several times faster than building and filling the
// outline of every stroke, which is what made a redraw of a heavy drawing slow.
//
// A pixel is painted once per stroke whatever the number of segments over it, so the edges
// where segments meet keep the same softness as the rest of the stroke.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <cstdint>
#include <vector>

// One stroke ready to paint: its path in the target's pixels, how far the pen reaches from
// it, and its colour.
struct PreparedStroke {
    std::vector<QPointF> points;
    double reach = 0;
    QColor color;
};

// Paints the strokes in order onto `target` (an opaque 32-bit image). A large drawing is
// shared out among a few threads by bands of rows; every band paints every stroke in the same
// order, so the picture is the same as when one thread paints it all.
void paint_strokes(QImage* target, const std::vector<PreparedStroke>& strokes);

class StrokeRaster {
public:
    // Paints into the rows [row_begin, row_end) of an opaque 32-bit picture of `width` x
    // `height` pixels held at `bits` with `bytes_per_line`; the picture must outlive the raster.
    StrokeRaster(uchar* bits, qsizetype bytes_per_line, int width, int height, int row_begin, int row_end);
    // The whole of `target`.
    explicit StrokeRaster(QImage* target);

    // The path through `n` points with a pen reaching `radius` pixels from it; one point gives
    // a disc of that radius.
    void stroke(const QPointF* points, int n, double radius, const QColor& color);

private:
    void capsule(QPointF a, QPointF b, double radius);
    void flush(const QColor& color);

    uchar* bits_ = nullptr;
    qsizetype bytes_per_line_ = 0;
    int width_ = 0;
    int height_ = 0;
    int row_begin_ = 0;
    int row_end_ = 0;
    // The coverage (0..255) of the stroke being painted, one byte per pixel of the band, and
    // for each row the span that may hold anything (empty when first > last).
    std::vector<uint8_t> coverage_;
    std::vector<int> span_first_;
    std::vector<int> span_last_;
    int rows_first_ = 0;
    int rows_last_ = -1;
};
