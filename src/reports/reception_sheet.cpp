#include "reports/reception_sheet.h"

#include <QBuffer>
#include <QCalendar>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/settings.h"
#include "core/text.h"
#include "services/reception_record.h"

namespace reports {

namespace {

// The sheet is laid out in tenths of a millimetre: A4 is 2100 x 2970 of them. A PDF is
// written at 254 dots per inch, where one dot is exactly that unit; a printer's page is
// scaled to it.
constexpr double kPageW = 2100, kPageH = 2970;
constexpr double kMargin = 110;
constexpr double kLeft = kMargin, kRight = kPageW - kMargin, kContentW = kRight - kLeft;
constexpr double kFooterTop = kPageH - kMargin - 45;
constexpr int kPdfDpi = 254;
// The car diagram canvas on the desk is 490 to 694 px wide; a stroke's width is in its pixels.
constexpr double kCanvasReferenceWidth = 600;
// The signature pad's width in its pixels (see the pad), for the ink's width.
constexpr double kPadReferenceWidth = 480;

const QColor kInk(0x0f, 0x17, 0x2a);
const QColor kMuted(0x47, 0x55, 0x69);
const QColor kRule(0x94, 0xa3, 0xb8);
const QColor kAccent(0x03, 0x69, 0xa1);
const QColor kPanel(0xf1, 0xf5, 0xf9);
const QColor kLit(0xb9, 0x1c, 0x1c);
const QColor kLitFill(0xfe, 0xe2, 0xe2);

QFont sheet_font(double size, bool bold = false) {
    QFont f;
    f.setFamilies(sheet_font_families());
    f.setPixelSize(static_cast<int>(std::lround(size)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A value of the record as the sheet shows it; empty when the record has none.
QString shown(const Json& record, const char* key) { return reception::text_of(record, key).trimmed(); }

QString grouped(const Json& record, const char* key) {
    const auto n = reception::number_of(record, key);
    return n ? core::group_thousands(QString::number(*n)) : QString();
}

// "created_at" in the Solar Hijri calendar the desk's dates use, "1403/05/20 10:24"; a text
// that is no date and time is shown as it came.
QString reception_time(const Json& record, const QDateTime& fallback) {
    const QString raw = shown(record, "created_at");
    QDateTime t =
        raw.isEmpty() ? fallback : QDateTime::fromString(raw, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid() && !raw.isEmpty()) t = QDateTime::fromString(raw, Qt::ISODate);
    if (!t.isValid()) return raw;
    const QCalendar jalali(QCalendar::System::Jalali);
    const QDate d = t.date();
    if (!jalali.isValid()) return t.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    const QCalendar::YearMonthDay ymd = jalali.partsFromDate(d);
    return QStringLiteral("%1/%2/%3 %4")
        .arg(ymd.year, 4, 10, QLatin1Char('0'))
        .arg(ymd.month, 2, 10, QLatin1Char('0'))
        .arg(ymd.day, 2, 10, QLatin1Char('0'))
        .arg(t.time().toString(QStringLiteral("HH:mm")));
}

// "label: value", or nothing when the value is empty.
QString labelled(const QString& label, const QString& value) {
    return value.isEmpty() ? QString() : label + QStringLiteral(": ") + value;
}

// One paragraph laid out right to left at a width; its lines are drawn one by one, so a long
// one can go on over a page break.
class Paragraph {
public:
    Paragraph(const QString& text, const QFont& font, double width, Qt::Alignment align = Qt::AlignRight)
        : layout_(text, font) {
        QTextOption option(align | Qt::AlignTop);
        option.setTextDirection(Qt::RightToLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        layout_.beginLayout();
        double y = 0;
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout_.endLayout();
        height_ = y;
    }
    double height() const { return height_; }
    int line_count() const { return layout_.lineCount(); }
    double line_height(int i) const { return layout_.lineAt(i).height(); }
    double line_top(int i) const { return layout_.lineAt(i).y(); }
    // The lines [first, last) with the first one's top at `top`.
    void draw_lines(QPainter* p, double left, double top, int first, int last) const {
        if (first >= last) return;
        const double shift = top - line_top(first);
        for (int i = first; i < last; ++i) layout_.lineAt(i).draw(p, QPointF(left, shift));
    }
    void draw(QPainter* p, double left, double top) const { draw_lines(p, left, top, 0, line_count()); }

private:
    QTextLayout layout_;
    double height_ = 0;
};

// The icon of a warning light: the emoji its check box shows, painted once into a picture.
QImage light_icon(const QString& emoji) {
    static QMutex mutex;
    static QHash<QString, QImage> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.find(emoji);
    if (it != cache.end()) return *it;
    QImage image(112, 112, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QFont f;
        f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                       QStringLiteral("Apple Color Emoji"), QStringLiteral("Segoe UI Symbol")});
        f.setPixelSize(84);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(image.rect(), Qt::AlignCenter, emoji);
    }
    cache.insert(emoji, image);
    return image;
}

QImage faded(const QImage& icon) {
    QImage grey = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qGray(row[x]);
            row[x] = qRgba(g, g, g, qAlpha(row[x]) * 35 / 100);
        }
    }
    return grey;
}

// The car picture scaled once to the size the sheet prints it at.
QImage diagram_at(const QImage& source, QSize size) {
    static QMutex mutex;
    static qint64 key = 0;
    static QSize key_size;
    static QImage scaled;
    QMutexLocker lock(&mutex);
    if (source.cacheKey() != key || size != key_size || scaled.isNull()) {
        scaled = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
        key = source.cacheKey();
        key_size = size;
    }
    return scaled;
}

bool point_of(const Json& p, QPointF* out) {
    double x = 0, y = 0;
    if (p.is_object()) {
        auto ix = p.find("x"), iy = p.find("y");
        if (ix == p.end() || iy == p.end() || !ix->is_number() || !iy->is_number()) return false;
        x = ix->get<double>();
        y = iy->get<double>();
    } else if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number()) {
        x = p[0].get<double>();
        y = p[1].get<double>();
    } else {
        return false;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    *out = QPointF(x, y);
    return true;
}

// The sheet, page by page. A first pass without a painter counts the pages (for "page 1 of
// 2"); the second draws them.
class SheetWriter {
public:
    SheetWriter(QPainter* painter, QPagedPaintDevice* device, const Json& record,
                const std::vector<Json>& statements, const SheetOptions& options, int total_pages)
        : p_(painter),
          device_(device),
          r_(record),
          statements_(statements),
          o_(options),
          total_(total_pages) {}

    int write() {
        geometry_ = {};
        start_page();
        identity();
        vehicle_row();
        lights();
        description();
        statement_table();
        promise();
        signatures();
        geometry_.pages = page_;
        return page_;
    }

    const SheetGeometry& geometry() const { return geometry_; }

private:
    bool drawing() const { return p_ != nullptr; }

    void start_page() {
        y_ = kMargin;
        header();
        footer();
    }

    void new_page() {
        if (drawing()) device_->newPage();
        ++page_;
        start_page();
    }

    // Room for `h` more on this page, else a new page.
    void need(double h) {
        if (y_ + h > kFooterTop - 20) new_page();
    }

    void text(const QString& s, const QFont& f, const QRectF& box, Qt::Alignment align,
              const QColor& c = kInk) {
        if (!drawing() || s.isEmpty()) return;
        p_->setFont(f);
        p_->setPen(c);
        QTextOption option(align);
        option.setTextDirection(Qt::RightToLeft);
        option.setWrapMode(QTextOption::NoWrap);
        p_->drawText(box, s, option);
    }

    void section_title(const QString& title) {
        need(80);
        const QRectF box(kLeft, y_, kContentW, 56);
        if (drawing()) {
            p_->fillRect(box, kPanel);
            p_->fillRect(QRectF(kRight - 8, y_, 8, 56), kAccent);
        }
        text(title, sheet_font(34, true), box.adjusted(20, 0, -26, 0), Qt::AlignRight | Qt::AlignVCenter,
             kAccent);
        y_ += 68;
    }

    void header() {
        const QString name = o_.dealership.isEmpty() ? settings::dealership_name() : o_.dealership;
        text(name, sheet_font(56, true), QRectF(kLeft + 700, y_, kContentW - 700, 80),
             Qt::AlignRight | Qt::AlignVCenter);
        text(QStringLiteral("برگه پذیرش و تحویل خودرو"), sheet_font(38),
             QRectF(kLeft + 700, y_ + 86, kContentW - 700, 56), Qt::AlignRight | Qt::AlignVCenter, kMuted);
        // The reception's numbers at the left, one to a line, each only when the record has it.
        QStringList lines;
        lines << labelled(QStringLiteral("شماره پذیرش"), shown(r_, "id"))
              << labelled(QStringLiteral("شماره هرم"), shown(r_, "heram_number"))
              << labelled(QStringLiteral("تاریخ و ساعت"), reception_time(r_, o_.printed_at));
        lines.removeAll(QString());
        double ly = y_;
        for (const QString& l : lines) {
            text(l, sheet_font(32), QRectF(kLeft, ly, 680, 48), Qt::AlignLeft | Qt::AlignVCenter);
            ly += 50;
        }
        y_ += 160;
        if (drawing()) {
            p_->setPen(QPen(kAccent, 6));
            p_->drawLine(QPointF(kLeft, y_), QPointF(kRight, y_));
        }
        y_ += 30;
    }

    void footer() {
        if (!drawing()) return;
        p_->setPen(QPen(kRule, 2));
        p_->drawLine(QPointF(kLeft, kFooterTop), QPointF(kRight, kFooterTop));
        const QString number = QStringLiteral("صفحه %1 از %2").arg(page_).arg(std::max(total_, page_));
        text(number, sheet_font(28), QRectF(kLeft, kFooterTop + 8, kContentW, 40),
             Qt::AlignHCenter | Qt::AlignVCenter, kMuted);
        const QString vin = shown(r_, "vin");
        if (!vin.isEmpty())
            text(vin, sheet_font(26), QRectF(kLeft, kFooterTop + 8, 600, 40),
                 Qt::AlignLeft | Qt::AlignVCenter, kMuted);
    }

    // The customer and the vehicle: two columns of "label: value", present values only.
    void identity() {
        section_title(QStringLiteral("مشخصات مشتری و خودرو"));
        QString km = grouped(r_, "car_kilometer");
        if (!km.isEmpty()) km += QStringLiteral(" کیلومتر");
        QStringList items = {
            labelled(QStringLiteral("نام مشتری"), shown(r_, "customer_name")),
            labelled(QStringLiteral("شماره موبایل"), shown(r_, "mobile")),
            labelled(QStringLiteral("شناسه شاسی (VIN)"), shown(r_, "vin")),
            labelled(QStringLiteral("کارکرد"), km),
            labelled(QStringLiteral("نوع سرویس"), shown(r_, "service_type")),
            labelled(QStringLiteral("دسته‌بندی خودرو"), shown(r_, "car_type")),
            labelled(QStringLiteral("نوع تعمیرات"), shown(r_, "repair_type")),
            labelled(QStringLiteral("نوع نوبت"), shown(r_, "appointment_type")),
        };
        items.removeAll(QString());
        const QFont f = sheet_font(34);
        const double col_w = kContentW / 2;
        for (int i = 0; i < items.size(); i += 2) {
            need(56);
            // Right to left: the first of each pair in the right-hand column.
            text(items[i], f, QRectF(kLeft + col_w, y_, col_w - 20, 52), Qt::AlignRight | Qt::AlignVCenter);
            if (i + 1 < items.size())
                text(items[i + 1], f, QRectF(kLeft, y_, col_w - 20, 52), Qt::AlignRight | Qt::AlignVCenter);
            y_ += 56;
        }
        y_ += 20;
    }

    // A gauge of a quarter-step level: four cells, as many filled as the level reaches.
    void gauge(const QString& label, const std::optional<long long>& level, const QColor& fill, double top,
               double left, double width) {
        if (!level) return;
        const long long v = std::clamp<long long>(*level, 0, 100);
        text(QStringLiteral("%1: %2٪").arg(label).arg(*level), sheet_font(32, true),
             QRectF(left, top, width, 48), Qt::AlignRight | Qt::AlignVCenter);
        if (!drawing()) return;
        const double cell_gap = 12, cells = 4, cell_w = (width - cell_gap * (cells - 1)) / cells,
                     bar_top = top + 58;
        for (int i = 0; i < 4; ++i) {
            // The gauge fills from the right, the way the sheet reads.
            const QRectF cell(left + width - (i + 1) * cell_w - i * cell_gap, bar_top, cell_w, 46);
            const bool on = v >= (i + 1) * 25;
            p_->setPen(QPen(kRule, 3));
            p_->setBrush(on ? fill : QColor(Qt::white));
            p_->drawRoundedRect(cell, 8, 8);
        }
        p_->setBrush(Qt::NoBrush);
    }

    // The car diagram with the strokes on it at the right; the gauges and the colours' key at
    // the left.
    void vehicle_row() {
        section_title(QStringLiteral("وضعیت ظاهری خودرو"));
        const double box_w = 1020, box_h = box_w * 2 / 3;
        need(box_h + 20);
        const QRectF box(kRight - box_w, y_, box_w, box_h);
        geometry_.diagram_page = page_;
        geometry_.diagram = box;
        const Json strokes = reception::car_defects_strokes(
            r_.is_object() && r_.contains("car_defects") ? r_["car_defects"] : Json());
        if (drawing()) {
            if (!o_.diagram.isNull()) {
                p_->drawImage(box, diagram_at(o_.diagram, box.size().toSize()));
            } else {
                p_->fillRect(box, kPanel);
            }
            p_->save();
            p_->setClipRect(box);
            draw_strokes(p_, box, strokes, kCanvasReferenceWidth);
            p_->restore();
            p_->setPen(QPen(kRule, 3));
            p_->setBrush(Qt::NoBrush);
            p_->drawRect(box);
        }
        if (strokes.empty())
            text(QStringLiteral("عیبی روی بدنه علامت نخورده است"), sheet_font(30),
                 QRectF(box.left(), box.bottom() - 56, box.width() - 20, 50),
                 Qt::AlignRight | Qt::AlignVCenter, kMuted);

        const double side_w = kContentW - box_w - 60, side_left = kLeft;
        double sy = y_;
        const auto fuel = reception::number_of(r_, "fuel_level");
        const auto tyres = reception::number_of(r_, "wheel_condition");
        gauge(QStringLiteral("سوخت"), fuel, QColor(0x0e, 0xa5, 0xe9), sy, side_left, side_w);
        if (fuel) sy += 140;
        gauge(QStringLiteral("سلامت چرخ"), tyres, QColor(0x10, 0xb9, 0x81), sy, side_left, side_w);
        if (tyres) sy += 140;
        sy += 20;
        struct Key {
            const char* color;
            const char* meaning;
        };
        static const Key keys[] = {{"#ef4444", "خط و رنگ‌شدگی"},
                                   {"#f59e0b", "قری (ضربه)"},
                                   {"#3b82f6", "قطعه تعویضی"},
                                   {"#111827", "سایر"}};
        for (const Key& k : keys) {
            if (drawing()) {
                p_->setPen(Qt::NoPen);
                p_->setBrush(QColor(QString::fromLatin1(k.color)));
                p_->drawEllipse(QRectF(side_left + side_w - 32, sy + 10, 28, 28));
                p_->setBrush(Qt::NoBrush);
            }
            text(QString::fromUtf8(k.meaning), sheet_font(30), QRectF(side_left, sy, side_w - 50, 48),
                 Qt::AlignRight | Qt::AlignVCenter);
            sy += 52;
        }
        y_ += box_h + 30;
    }

    // The twelve lights, six to a row, each its icon and name; the lit ones framed in red
    // and marked "روشن".
    void lights() {
        section_title(QStringLiteral(
            "چراغ‌های پشت آمپر (علامت‌دار: روشن یا اخطار)"));
        const double gap = 16, cell_w = (kContentW - 5 * gap) / 6, cell_h = 150;
        need(2 * cell_h + gap);
        for (size_t i = 0; i < reception::WARNING_LIGHTS.size(); ++i) {
            const auto& light = reception::WARNING_LIGHTS[i];
            const int row = static_cast<int>(i) / 6, col = static_cast<int>(i) % 6;
            const QRectF cell(kRight - (col + 1) * cell_w - col * gap, y_ + row * (cell_h + gap), cell_w,
                              cell_h);
            const bool on = reception::light_on(r_, light.key);
            const QString label = QString::fromUtf8(light.label);
            const qsizetype space = label.indexOf(u' ');
            const QString emoji = label.left(space), name = label.mid(space + 1);
            if (drawing()) {
                p_->setPen(QPen(on ? kLit : kRule, on ? 7 : 2));
                p_->setBrush(on ? kLitFill : QColor(Qt::white));
                p_->drawRoundedRect(cell, 14, 14);
                p_->setBrush(Qt::NoBrush);
                const QImage icon = light_icon(emoji);
                const QRectF icon_box(cell.center().x() - 36, cell.top() + 12, 72, 72);
                p_->drawImage(icon_box, on ? icon : faded(icon));
            }
            text(name, sheet_font(28, on), QRectF(cell.left() + 6, cell.top() + 88, cell.width() - 12, 34),
                 Qt::AlignHCenter | Qt::AlignVCenter, on ? kLit : kMuted);
            if (on)
                text(QStringLiteral("روشن"), sheet_font(22, true),
                     QRectF(cell.left() + 10, cell.top() + 8, 90, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     kLit);
        }
        y_ += 2 * cell_h + gap + 30;
    }

    // A paragraph that may run over pages, line by line.
    void flowing(const Paragraph& para, double left) {
        int line = 0;
        while (line < para.line_count()) {
            need(para.line_height(line));
            int last = line;
            double h = 0;
            while (last < para.line_count() && y_ + h + para.line_height(last) <= kFooterTop - 20)
                h += para.line_height(last++);
            if (drawing()) {
                p_->setPen(kInk);
                para.draw_lines(p_, left, y_, line, last);
            }
            y_ += h;
            line = last;
        }
    }

    void description() {
        const QString d = shown(r_, "description");
        if (d.isEmpty()) return;
        section_title(QStringLiteral("توضیحات و ایرادات"));
        flowing(Paragraph(d, sheet_font(34), kContentW - 40), kLeft + 20);
        y_ += 30;
    }

    // The statements: number, the customer's words, the expert's comment. A row too long for
    // what is left of a page goes on over the break; the column heads come again on the new
    // page.
    void statement_table() {
        if (statements_.empty()) return;
        section_title(QStringLiteral("اظهارات مشتری و نظر کارشناس"));
        const double num_w = 90, col_w = (kContentW - num_w) / 2, pad = 14;
        const double x_num = kRight - num_w, x_cust = x_num - col_w, x_exp = kLeft;
        const QFont head = sheet_font(30, true), body = sheet_font(32);
        auto heads = [&] {
            need(110);
            const double h = 52;
            if (drawing()) {
                p_->fillRect(QRectF(kLeft, y_, kContentW, h), QColor(0xe2, 0xe8, 0xf0));
            }
            text(QStringLiteral("ردیف"), head, QRectF(x_num, y_, num_w, h), Qt::AlignCenter);
            text(QStringLiteral("شرح اظهار مشتری"), head, QRectF(x_cust + pad, y_, col_w - 2 * pad, h),
                 Qt::AlignRight | Qt::AlignVCenter);
            text(QStringLiteral("نظر کارشناس"), head, QRectF(x_exp + pad, y_, col_w - 2 * pad, h),
                 Qt::AlignRight | Qt::AlignVCenter);
            y_ += h;
        };
        heads();
        int n = 0;
        for (const Json& s : statements_) {
            ++n;
            const Paragraph customer(shown(s, "customer_statement"), body, col_w - 2 * pad);
            const Paragraph expert(shown(s, "expert_comment"), body, col_w - 2 * pad);
            const int lines = std::max(customer.line_count(), expert.line_count());
            const double line_h = std::max(customer.line_count() ? customer.line_height(0) : 0,
                                           expert.line_count() ? expert.line_height(0) : 0);
            const double unit = line_h > 0 ? line_h : 50;
            int line = 0;
            bool first_piece = true;
            do {
                if (y_ + unit + 2 * pad > kFooterTop - 20) {
                    new_page();
                    heads();
                }
                int last = line;
                while (last < lines && y_ + (last - line + 1) * unit + 2 * pad <= kFooterTop - 20) ++last;
                if (last == line && lines > 0) last = line + 1;
                const double h = std::max<double>(unit, (last - line) * unit) + 2 * pad;
                if (drawing()) {
                    if (n % 2 == 0) p_->fillRect(QRectF(kLeft, y_, kContentW, h), QColor(0xf8, 0xfa, 0xfc));
                    p_->setPen(kInk);
                    customer.draw_lines(p_, x_cust + pad, y_ + pad, line,
                                        std::min(last, customer.line_count()));
                    expert.draw_lines(p_, x_exp + pad, y_ + pad, std::min(line, expert.line_count()),
                                      std::min(last, expert.line_count()));
                    p_->setPen(QPen(kRule, 2));
                    p_->drawLine(QPointF(kLeft, y_ + h), QPointF(kRight, y_ + h));
                    p_->drawLine(QPointF(x_num, y_), QPointF(x_num, y_ + h));
                    p_->drawLine(QPointF(x_cust, y_), QPointF(x_cust, y_ + h));
                }
                if (first_piece)
                    text(QString::number(n), body, QRectF(x_num, y_ + pad, num_w, unit), Qt::AlignCenter);
                first_piece = false;
                y_ += h;
                line = last;
            } while (line < lines);
        }
        y_ += 30;
    }

    // The delivery promise and the estimated price, each only when given.
    void promise() {
        QString when = shown(r_, "delivery_date");
        const QString hour = shown(r_, "delivery_time");
        if (!hour.isEmpty())
            when = when.isEmpty() ? QStringLiteral("ساعت %1").arg(hour)
                                  : QStringLiteral("%1، ساعت %2").arg(when, hour);
        QString price = grouped(r_, "estimated_price");
        if (!price.isEmpty()) price += QStringLiteral(" ریال");
        QStringList items = {labelled(QStringLiteral("موعد تحویل"), when),
                             labelled(QStringLiteral("مبلغ برآوردی"), price)};
        items.removeAll(QString());
        if (items.isEmpty()) return;
        section_title(QStringLiteral("تعهد تحویل و برآورد هزینه"));
        need(60);
        const double col_w = kContentW / 2;
        text(items[0], sheet_font(34, true), QRectF(kLeft + col_w, y_, col_w - 20, 52),
             Qt::AlignRight | Qt::AlignVCenter);
        if (items.size() > 1)
            text(items[1], sheet_font(34, true), QRectF(kLeft, y_, col_w - 20, 52),
                 Qt::AlignRight | Qt::AlignVCenter);
        y_ += 80;
    }

    // The two boxes: the customer's at the right (with the signature captured at the desk),
    // the reception clerk's at the left.
    void signatures() {
        const double box_h = 250, gap = 60, box_w = (kContentW - gap) / 2;
        need(box_h + 60);
        y_ = std::max(y_, kFooterTop - 20 - box_h - 60);  // at the foot of the last page
        const QRectF customer(kRight - box_w, y_ + 56, box_w, box_h);
        const QRectF clerk(kLeft, y_ + 56, box_w, box_h);
        geometry_.signature_page = page_;
        geometry_.customer_signature = customer;
        text(QStringLiteral("امضای مشتری"), sheet_font(32, true), QRectF(customer.left(), y_, box_w, 50),
             Qt::AlignRight | Qt::AlignVCenter);
        text(QStringLiteral("امضای پذیرش‌کار"), sheet_font(32, true),
             QRectF(clerk.left(), y_, box_w, 50), Qt::AlignRight | Qt::AlignVCenter);
        if (drawing()) {
            p_->setPen(QPen(kRule, 3));
            p_->setBrush(Qt::NoBrush);
            p_->drawRoundedRect(customer, 12, 12);
            p_->drawRoundedRect(clerk, 12, 12);
            const Json ink = reception::car_defects_strokes(
                r_.is_object() && r_.contains("customer_signature") ? r_["customer_signature"] : Json());
            // The pad is three times as wide as high: the signature keeps its shape, centred.
            const double h = std::min(customer.height() - 20, (customer.width() - 20) / 3);
            const QRectF area(customer.center().x() - 1.5 * h, customer.center().y() - h / 2, 3 * h, h);
            p_->save();
            p_->setClipRect(customer);
            draw_strokes(p_, area, ink, kPadReferenceWidth);
            p_->restore();
        }
        y_ += box_h + 60;
    }

    QPainter* p_;
    QPagedPaintDevice* device_;
    const Json& r_;
    const std::vector<Json>& statements_;
    const SheetOptions& o_;
    int total_;
    int page_ = 1;
    double y_ = 0;
    SheetGeometry geometry_;
};

}  // namespace

void draw_strokes(QPainter* painter, const QRectF& area, const Json& strokes, double reference_width) {
    if (!strokes.is_array() || area.isEmpty()) return;
    const double scale = area.width() / std::max(1.0, reference_width);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Json& s : strokes) {
        if (!s.is_object()) continue;
        auto pts = s.find("points");
        if (pts == s.end() || !pts->is_array() || pts->empty()) continue;
        QColor color(QStringLiteral("#ef4444"));
        auto c = s.find("color");
        if (c != s.end() && c->is_string()) {
            const QColor own(QString::fromStdString(c->get<std::string>()));
            if (own.isValid()) color = own;
        }
        double width = 3;
        auto w = s.find("width");
        if (w != s.end() && w->is_number() && w->get<double>() > 0) width = w->get<double>();
        QPainterPath path;
        int n = 0;
        for (const Json& pj : *pts) {
            QPointF f;
            if (!point_of(pj, &f)) continue;
            const QPointF at(area.left() + f.x() * area.width(), area.top() + f.y() * area.height());
            if (n++ == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        if (n == 0) continue;
        QPen pen(color, width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        if (n == 1) {
            const double r = std::max(width, 3.0) * scale;
            painter->setBrush(color);
            painter->drawEllipse(path.currentPosition(), r, r);
            painter->setBrush(Qt::NoBrush);
        } else {
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path);
        }
    }
    painter->restore();
}

int register_embedded_fonts() {
    static QMutex mutex;
    static int count = -1;
    QMutexLocker lock(&mutex);
    if (count >= 0) return count;
    count = 0;
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++count;
    }
    return count;
}

QStringList sheet_font_families() {
    return {QStringLiteral("Vazirmatn"), QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
            QStringLiteral("DejaVu Sans")};
}

bool paint_reception_sheet(QPagedPaintDevice* device, const Json& record, const std::vector<Json>& statements,
                           const SheetOptions& options, SheetGeometry* geometry) {
    register_embedded_fonts();
    SheetOptions o = options;
    if (!o.printed_at.isValid()) o.printed_at = QDateTime::currentDateTime();
    const int total = SheetWriter(nullptr, device, record, statements, o, 0).write();
    QPainter painter;
    if (!painter.begin(device)) return false;
    // The page in tenths of a millimetre, whatever the device's resolution.
    const double dots_per_unit = device->logicalDpiX() / 254.0;
    if (std::abs(dots_per_unit - 1.0) > 1e-9) painter.scale(dots_per_unit, device->logicalDpiY() / 254.0);
    painter.setLayoutDirection(Qt::RightToLeft);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    SheetWriter writer(&painter, device, record, statements, o, total);
    writer.write();
    const bool ok = painter.end();
    if (geometry) *geometry = writer.geometry();
    return ok;
}

QByteArray reception_sheet_pdf(const Json& record, const std::vector<Json>& statements,
                               const SheetOptions& options, SheetGeometry* geometry) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfDpi);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(QStringLiteral("برگه پذیرش %1").arg(reception::text_of(record, "id")));
        writer.setCreator(QStringLiteral("Velmaran"));
        if (!paint_reception_sheet(&writer, record, statements, options, geometry)) return {};
    }
    buffer.close();
    return bytes;
}

}  // namespace reports
