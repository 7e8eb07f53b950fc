// The two intake forms as the desk starts them and as a clerk sees and drives them: texts right
// to left where Qt's style draws them, the description box at its height, the light tiles at
// one height, focus that shows, and a way through each form with Tab alone. Checked on what is
// drawn (rendered pixels) and on the widgets' geometry. Run once as it is and once at a device
// pixel ratio of 1.5 (display scaling).

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <functional>
#include <memory>

#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "support/contrast.h"
#include "support/fake_server.h"
#include "support/typing.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/reception/reception_form.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/messages.h"
#include "ui/widgets/car_defect_canvas.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

// One of the two forms with the controls this test looks at.
struct Form {
    std::unique_ptr<QWidget> widget;
    QList<QWidget*> reading_order;  // every control Tab stops at, first field to the save button
    QList<QCheckBox*> tiles;
    QList<QComboBox*> combos;  // the file group's
    QComboBox* age = nullptr;
    QPlainTextEdit* description = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
    std::string save_path;
    std::function<void()> fill_required;  // what must be typed before a save goes out
};

QList<QWidget*> toolbar_of(QWidget* form) {
    QList<QWidget*> out;
    QWidget* group = form->findChild<CarDefectCanvas*>()->parentWidget();
    for (const char* tip : {"قرمز (خط/رنگ)", "نارنجی (قری)", "آبی (تعویض)", "مشکی"})
        for (auto* b : group->findChildren<QPushButton*>())
            if (b->toolTip() == QString::fromUtf8(tip)) out << b;
    out << group->findChild<QComboBox*>(QStringLiteral("cmb_pen_width"))
        << group->findChild<QPushButton*>(QStringLiteral("btn_undo"))
        << group->findChild<QPushButton*>(QStringLiteral("btn_clear_canvas"));
    return out;
}

Form make_form(const QString& kind, FreeCustomerAPI* api) {
    Form f;
    if (kind == "reception") {
        auto* r = new ReceptionForm;
        f.widget.reset(r);
        f.reading_order = {r->heram_number,      r->vin,           r->customer_name,    r->fuel,
                           r->radio_service_adi, r->delivery_date, r->estimated_price,  r->gender,
                           r->age_range,         r->mobile,        r->wheels,           r->radio_car_adi,
                           r->delivery_time,     r->repair_type,   r->appointment_type, r->education,
                           r->car_kilometer,     r->description};
        f.combos = {r->fuel, r->gender, r->age_range, r->wheels, r->repair_type, r->appointment_type, r->education};
        f.age = r->age_range;
        f.description = r->description;
        f.save = r->btn_save;
        f.cancel = r->btn_cancel;
        f.save_path = "/api/save_reception.php";
        for (const auto& [key, box] : r->light_checkboxes) f.tiles << box;
        f.fill_required = [r] {
            r->vin->setText(QStringLiteral("NAAP41FE9KJ123456"));
            r->customer_name->setText(QStringLiteral("رضا احمدی"));
        };
    } else {
        auto* c = new FreeCustomerEditForm(Json::object(), nullptr, api);
        f.widget.reset(c);
        f.reading_order = {c->txt_heram,         c->txt_vin,           c->txt_name,      c->cmb_fuel,
                           c->rb_service_normal, c->txt_delivery_date, c->txt_price,     c->cmb_gender,
                           c->cmb_age,           c->txt_mobile,        c->cmb_wheel,     c->rb_car_normal,
                           c->txt_delivery_time, c->cmb_repair_type,   c->cmb_turn_type, c->cmb_education,
                           c->txt_description};
        f.combos = {c->cmb_fuel,        c->cmb_gender,    c->cmb_age,      c->cmb_wheel,
                    c->cmb_repair_type, c->cmb_turn_type, c->cmb_education};
        f.age = c->cmb_age;
        f.description = c->txt_description;
        f.save = c->btn_save;
        f.cancel = c->btn_cancel;
        f.save_path = "/api/free_customer_update.php";
        for (const auto& [key, box] : c->light_checkboxes) f.tiles << box;
        f.fill_required = [] {};
    }
    for (QCheckBox* t : f.tiles) f.reading_order << t;
    f.reading_order << toolbar_of(f.widget.get()) << f.save;
    return f;
}

QImage picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
double ratio_of(const QImage& image) { return image.devicePixelRatio(); }

// The pixels of `image` that `take` picks, and their bounding box in logical pixels.
struct Pixels {
    int count = 0;
    double sum_x = 0;
    QRectF box;
    double centre_x() const { return count ? sum_x / count : -1; }
};
Pixels pick(const QImage& image, const std::function<bool(QColor)>& take, const QRect& skip = QRect()) {
    Pixels p;
    const double dpr = ratio_of(image);
    int x0 = image.width(), x1 = -1, y0 = image.height(), y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (skip.contains(x, y) || !take(QColor(image.pixel(x, y)))) continue;
            ++p.count;
            p.sum_x += x / dpr;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (p.count) p.box = QRectF(x0 / dpr, y0 / dpr, (x1 - x0 + 1) / dpr, (y1 - y0 + 1) / dpr);
    return p;
}

int chroma(QColor c) {
    const int mx = std::max({c.red(), c.green(), c.blue()}), mn = std::min({c.red(), c.green(), c.blue()});
    return mx - mn;
}
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
// The light text of the fields (#f8fafc) and of the tiles (#cbd5e1): bright and grey.
bool light_text(QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150 && chroma(c) < 40; }

// The text as a mask of `size` (device pixels), drawn in `font` with the given paragraph
// direction, right-aligned: what the field should show, or what it shows when it is wrong.
QImage drawn_text(const QString& text, const QFont& font, QSize size, double dpr, Qt::LayoutDirection dir) {
    QImage image(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    p.setLayoutDirection(dir);
    p.drawText(QRectF(QPointF(0, 0), QSizeF(size) / dpr), Qt::AlignRight | Qt::AlignVCenter, text);
    return image;
}

// The bright pixels of `image`, cropped to their box.
QImage crop_mask(const QImage& image, const std::function<bool(QColor)>& take) {
    int x0 = image.width(), x1 = -1, y0 = image.height(), y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (take(QColor(image.pixel(x, y))))
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) return {};
    QImage mask(x1 - x0 + 1, y1 - y0 + 1, QImage::Format_Grayscale8);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            mask.setPixel(x - x0, y - y0, take(QColor(image.pixel(x, y))) ? 0xffffffu : 0u);
    return mask;
}

// How many set pixels of `a` have no set pixel of `b` within one pixel, and the other way.
int mismatch(const QImage& a, const QImage& b) {
    auto set = [](const QImage& m, int x, int y) {
        return x >= 0 && y >= 0 && x < m.width() && y < m.height() && qGray(m.pixel(x, y)) > 0;
    };
    auto one_way = [&](const QImage& from, const QImage& to) {
        int n = 0;
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) {
                if (!set(from, x, y)) continue;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx) found = set(to, x + dx, y + dy);
                if (!found) ++n;
            }
        return n;
    };
    return one_way(a, b) + one_way(b, a);
}

}  // namespace

class TestIntakeFormView : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<FreeCustomerAPI> api;
    std::unique_ptr<messages::Recorder> recorder;

    Form shown(const QString& kind, QSize size = QSize(1180, 1000)) {
        Form f = make_form(kind, api.get());
        f.widget->resize(size);
        f.widget->show();
        if (!QTest::qWaitForWindowExposed(f.widget.get())) qFatal("the form never came on screen");
        QApplication::processEvents();
        return f;
    }
    static void forms() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("reception form") << QStringLiteral("reception");
        QTest::newRow("free-customer form") << QStringLiteral("free_customer");
    }

private slots:
    void initTestCase() {
        // The look exactly as the desk starts with it: fonts, direction, sheets.
        shell::set_up_look(*qApp);
    }
    void init() {
        server = std::make_unique<FakeServer>();
        server->set_reply("/api/save_reception.php",
                          CannedReply::json(R"({"status": "success", "message": "ok", "heram_number": 12})"));
        server->set_reply("/api/free_customer_update.php",
                          CannedReply::json(R"({"status": "success", "message": "ok"})"));
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api::set_current_user(7, "operator", "mvm", "desk");
        api = std::make_unique<FreeCustomerAPI>(server->base_url("/api"), 5);
        recorder = std::make_unique<messages::Recorder>();
    }
    void cleanup() {
        recorder.reset();
        api.reset();
        server.reset();
    }

    void group_titles_stand_at_the_top_right_data() { forms(); }
    void group_titles_stand_at_the_top_right() {
        QFETCH(QString, kind);
        Form f = shown(kind);
        const QList<QGroupBox*> groups = f.widget->findChildren<QGroupBox*>();
        // The reception form also has the customer's signature.
        QCOMPARE(groups.size(), kind == QStringLiteral("reception") ? 4 : 3);
        for (QGroupBox* g : groups) {
            // The title's frame is the only #0284c7 of the group.
            const Pixels frame = pick(picture(g), [](QColor c) { return near(c, QColor("#0284c7"), 24); });
            QVERIFY2(frame.count > 0, qPrintable(g->title()));
            QVERIFY2(std::abs(g->width() - frame.box.right() - 12) <= 3,
                     qPrintable(QStringLiteral("%1: title ends %2 px from the right edge")
                                    .arg(g->title())
                                    .arg(g->width() - frame.box.right())));
            QVERIFY2(frame.box.top() <= 4, qPrintable(g->title()));
        }
    }

    void tiles_put_their_emoji_at_the_right_and_share_one_height_data() { forms(); }
    void tiles_put_their_emoji_at_the_right_and_share_one_height() {
        QFETCH(QString, kind);
        Form f = shown(kind);
        QCOMPARE(f.tiles.size(), 12);
        for (QCheckBox* t : f.tiles) QCOMPARE(t->height(), f.tiles.first()->height());
        // The tiles whose emoji is drawn in strong colours, so it tells apart from the grey text.
        for (int i : {0, 4, 7}) {  // bell, stop sign, battery
            QCheckBox* tile = f.tiles[i];
            const QImage image = picture(tile);
            const Pixels emoji = pick(image, [](QColor c) { return chroma(c) > 100 && c.value() > 120; });
            QVERIFY2(emoji.count > 0, qPrintable(tile->text()));
            const double dpr = ratio_of(image);
            const QRect emoji_area =
                QRectF(emoji.box.topLeft() * dpr, emoji.box.size() * dpr).toAlignedRect();
            const Pixels text = pick(image, light_text, emoji_area.adjusted(-1, -1, 1, 1));
            QVERIFY2(text.count > 0, qPrintable(tile->text()));
            // Light parts of an emoji may count as text; its middle still stands right of the text's.
            QVERIFY2(emoji.centre_x() > text.centre_x() + text.box.width() / 4,
                     qPrintable(QStringLiteral("%1: emoji about %2, text about %3")
                                    .arg(tile->text())
                                    .arg(emoji.centre_x())
                                    .arg(text.centre_x())));
        }
    }

    void combo_texts_stand_at_the_right_in_reading_order_data() { forms(); }
    void combo_texts_stand_at_the_right_in_reading_order() {
        QFETCH(QString, kind);
        Form f = shown(kind);
        for (QComboBox* c : f.combos) {
            c->setCurrentIndex(c->count() - 1);
            QApplication::processEvents();
            const Pixels text = pick(picture(c), light_text);
            QVERIFY2(text.count > 0, qPrintable(c->currentText()));
            const double right_gap = c->width() - text.box.right();
            const double left_gap = text.box.left();
            QVERIFY2(right_gap <= 16 && left_gap > right_gap,
                     qPrintable(QStringLiteral("%1: %2 px free at the left, %3 at the right")
                                    .arg(c->currentText())
                                    .arg(left_gap)
                                    .arg(right_gap)));
        }
        // "۲۰ تا ۳۰" read right to left: "۲۰" at the right, as a right-to-left paragraph draws it.
        f.age->setCurrentIndex(f.age->findText(QStringLiteral("۲۰ تا ۳۰")));
        QApplication::processEvents();
        const QImage shown_text = crop_mask(picture(f.age), light_text);
        const double dpr = f.age->devicePixelRatioF();
        const QSize size = f.age->size() * dpr;
        auto white = [](QColor c) { return c.value() > 150; };
        const QImage rtl =
            crop_mask(drawn_text(f.age->currentText(), f.age->font(), size, dpr, Qt::RightToLeft), white);
        const QImage ltr =
            crop_mask(drawn_text(f.age->currentText(), f.age->font(), size, dpr, Qt::LeftToRight), white);
        const int off_rtl = mismatch(shown_text, rtl), off_ltr = mismatch(shown_text, ltr);
        QVERIFY2(off_rtl < off_ltr / 2,
                 qPrintable(QStringLiteral("%1 pixels off the right-to-left text, %2 off the "
                                           "left-to-right one")
                                .arg(off_rtl)
                                .arg(off_ltr)));
    }

    void combo_lists_open_dark_to_their_edges() {
        Form f = shown(QStringLiteral("reception"));
        f.age->showPopup();
        QWidget* popup = f.age->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QApplication::processEvents();
        const QImage image = picture(popup);
        const int rows = int(6 * ratio_of(image));
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            if (y >= rows && y < image.height() - rows) continue;
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).lightness() > 180) ++light;
        }
        QCOMPARE(light, 0);
        f.age->hidePopup();
    }

    void pen_width_entries_fit_whole_data() { forms(); }
    void pen_width_entries_fit_whole() {
        QFETCH(QString, kind);
        Form f = shown(kind);
        auto* combo = f.widget->findChild<QComboBox*>(QStringLiteral("cmb_pen_width"));
        QVERIFY(combo);
        QVERIFY(combo->width() >= 100);
        for (int i = 0; i < combo->count(); ++i) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.currentText = combo->itemText(i);
            option.subControls = QStyle::SC_All;
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            QVERIFY2(field.width() >= needed, qPrintable(QStringLiteral("%1 needs %2 px, the field has %3")
                                                             .arg(combo->itemText(i))
                                                             .arg(needed)
                                                             .arg(field.width())));
        }
    }

    void description_box_keeps_its_height_and_reads_right_to_left_data() { forms(); }
    void description_box_keeps_its_height_and_reads_right_to_left() {
        QFETCH(QString, kind);
        // A window that makes the page scroll, as a small screen or display scaling does.
        Form f = shown(kind, QSize(1100, 420));
        auto* scroll = f.widget->findChild<QScrollArea*>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QCOMPARE(f.description->height(), 45);
        QVERIFY(!f.description->verticalScrollBar()->isVisible());

        auto check_right_aligned = [&](const char* what) {
            const QImage image = picture(f.description);
            const Pixels text = pick(image, [](QColor c) { return c.lightness() > 90 && chroma(c) < 50; });
            QVERIFY2(text.count > 0, what);
            QVERIFY2(f.description->width() - text.box.right() < text.box.left(),
                     qPrintable(QStringLiteral("%1: %2 px free at the left, %3 at the right")
                                    .arg(what)
                                    .arg(text.box.left())
                                    .arg(f.description->width() - text.box.right())));
        };
        f.description->clear();
        check_right_aligned("placeholder");
        f.description->setFocus();
        testing_support::type_text(f.description, QStringLiteral("صدای ترمز"));
        check_right_aligned("typed text");
        QCOMPARE(f.description->height(), 45);
    }

    void tab_alone_goes_through_the_form_in_reading_order_and_return_saves_data() { forms(); }
    void tab_alone_goes_through_the_form_in_reading_order_and_return_saves() {
        QFETCH(QString, kind);
        Form f = shown(kind, QSize(1100, 600));
        QVERIFY(QTest::qWaitForWindowActive(f.widget.get()));
        f.fill_required();
        auto* scroll = f.widget->findChild<QScrollArea*>();

        const QString description = f.description->toPlainText();
        f.reading_order.first()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        for (int i = 0; i < 2 * f.reading_order.size() && visited.last() != f.save; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
            // Every stop is brought into the page's view; a dialog's buttons at its foot, outside
            // the page, are always in sight.
            QWidget* w = visited.last();
            if (scroll->isAncestorOf(w)) {
                const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
                QVERIFY2(scroll->viewport()->rect().intersects(r), w->metaObject()->className());
            } else {
                const QRect r(w->mapTo(f.widget.get(), QPoint(0, 0)), w->size());
                QVERIFY2(f.widget->rect().contains(r), w->metaObject()->className());
            }
        }
        QCOMPARE(visited, f.reading_order);
        QCOMPARE(f.description->toPlainText(), description);  // Tab typed nothing into it

        // Shift+Tab leaves the description box backwards too.
        f.description->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.description, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), f.reading_order[f.reading_order.indexOf(f.description) - 1]);
        QCOMPARE(f.description->toPlainText(), description);

        // After the last button the way goes round to the first field; the page itself is no stop.
        f.cancel->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.cancel, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.reading_order.first());

        f.save->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.save, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(server->requests_to(f.save_path).size(), size_t(1), 5000);
        QVERIFY(!recorder->shown().isEmpty());
        QCOMPARE(recorder->last().kind, messages::Kind::Information);
    }

    void focus_shows_clearly_on_every_control_data() { forms(); }
    void focus_shows_clearly_on_every_control() {
        QFETCH(QString, kind);
        Form f = shown(kind, QSize(1180, 1400));
        QVERIFY(QTest::qWaitForWindowActive(f.widget.get()));
        for (QWidget* w : f.reading_order) {
            QWidget* elsewhere = w == f.cancel ? f.save : f.cancel;
            elsewhere->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage before = picture(w);
            w->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            QVERIFY(w->hasFocus());
            const QImage after = picture(w);
            QCOMPARE(after.size(), before.size());
            // At least half an outline's worth of pixels turns by 3 : 1 or more.
            int changed = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (testing_support::contrast_ratio(QColor(before.pixel(x, y)),
                                                        QColor(after.pixel(x, y))) >= 3.0)
                        ++changed;
            const int wanted = int((w->width() + w->height()) * ratio_of(after));
            QVERIFY2(changed >= wanted,
                     qPrintable(QStringLiteral("%1 \"%2\": %3 pixels change, %4 wanted")
                                    .arg(w->metaObject()->className(), w->property("text").toString())
                                    .arg(changed)
                                    .arg(wanted)));
        }
    }
};

QTEST_MAIN(TestIntakeFormView)
#include "test_intake_form_view.moc"
