#pragma once
// The reception sheet the customer signs when the car is handed over: one A4 portrait sheet,
// right to left, in Vazirmatn (embedded in the PDF), drawn as vectors at the device's own
// resolution: the dealership's header, the reception's numbers and date, the customer and
// the vehicle, fuel and tyre gauges, the twelve warning lights, the car diagram with the
// clerk's strokes, the description, the statements with the expert's comments, the delivery
// promise and the estimated price, and two signature boxes (the customer's filled with the
// signature captured at the desk). Long statements flow onto further pages, each with the
// header repeated and a page number at its foot.
//
// Missing values are left out with their labels: a sheet never shows "null" or a label with
// nothing after it.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

#include "core/json.h"

class QPagedPaintDevice;
class QPainter;

namespace reports {

// What a sheet is made of besides the record and its statements.
struct SheetOptions {
    // The dealership's name in the header; empty: settings::dealership_name().
    QString dealership;
    // The car diagram's picture; a null image leaves the diagram's box plain.
    QImage diagram;
    // The time printed when the record carries no "created_at"; invalid: now.
    QDateTime printed_at;
};

// Where the sheet put its drawings, in tenths of a millimetre from the page's top-left corner.
struct SheetGeometry {
    int pages = 0;
    int diagram_page = 0;  // 1-based
    QRectF diagram;        // the car diagram's box
    int signature_page = 0;
    QRectF customer_signature;  // the customer's signature box
};

// The sheet as PDF bytes (A4 portrait, fonts embedded).
QByteArray reception_sheet_pdf(const Json& record, const std::vector<Json>& statements,
                               const SheetOptions& options = {}, SheetGeometry* geometry = nullptr);

// Paints the sheet onto a paged device (a PDF writer, a printer whose page is the whole
// paper); the painter must not be active yet. False when the device cannot be painted on
// (no printer, a file that cannot be written). Tells where the drawings went through `geometry`.
bool paint_reception_sheet(QPagedPaintDevice* device, const Json& record, const std::vector<Json>& statements,
                           const SheetOptions& options = {}, SheetGeometry* geometry = nullptr);

// Draws normalised strokes (the car diagram's and the signature pad's form: a list of
// {"color", "width", "points": [{"x", "y"}]}, every point a fraction of the drawing area) as
// vectors into `area`. A stroke's width is in pixels of a drawing area `reference_width`
// pixels wide and is scaled with the area; a one-point stroke is a dot. Entries that are not
// strokes, and points without numbers, are passed over.
void draw_strokes(QPainter* painter, const QRectF& area, const Json& strokes, double reference_width);

// The Vazirmatn faces embedded under ":/fonts" registered with the font database (once);
// answers how many faces the application has from there.
int register_embedded_fonts();

// The family list of the sheet's text: Vazirmatn first.
QStringList sheet_font_families();

}  // namespace reports
