// Free-customer search over a large list: the time of one full re-filter after a key press,
// with the folded search text cached per row (what the product does) and with the text
// rebuilt and folded for every row on every evaluation (the straightforward way).
// Then the same in the free customers view, as the clerk types: each key press into the
// search field until the table has repainted (the count label, the proxy and the view's own
// reaction included). Prints one figure per line. Runs with QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"
#include "ui/free_customers/free_customers.h"

namespace {

// The same matching without the cache: each evaluation fetches the row, joins its six values
// and folds them.
class UncachedProxy : public FreeCustomerProxyModel {
public:
    using FreeCustomerProxyModel::FreeCustomerProxyModel;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex&) const override {
        if (filter_text().isEmpty() || sourceModel() == nullptr) return true;
        auto* model = static_cast<const FreeCustomerTableModel*>(sourceModel());
        auto row = model->get_row_data(source_row);
        if (!row) return false;
        return normalize_str(FreeCustomerTableModel::search_target(*row)).contains(filter_text());
    }
};

Json make_rows(int count) {
    const char* first[] = {"علی", "محمد", "رضا", "حسین", "مریم", "زهرا", "فاطمه", "سارا", "کریم", "یاسر"};
    const char* last[] = {"احمدی", "کریمی", "رضایی", "موسوی", "حسینی", "کاظمی", "یزدانی", "نیکپور"};
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        Json r = Json::object();
        r["id"] = 1000 + i;
        r["vin"] = "NAS" + std::to_string(410000000 + i * 37) + "MV";
        r["customer_name"] = std::string(first[i % 10]) + " " + last[(i / 10) % 8];
        r["mobile"] = "0912" + std::to_string(1000000 + (i * 7919) % 9000000);
        r["heram_number"] = 50000 + i;
        r["description"] = "خودرو از لحاظ ظاهری سالم است";
        r["car_kilometer"] = 10000 + i * 13;
        r["fuel_type"] = 50;
        r["created_at"] = "1403/05/12 10:20:00";
        rows.push_back(std::move(r));
    }
    return rows;
}

// Median milliseconds of one re-filter, over every prefix of the typed query, repeated.
double median_refilter_ms(FreeCustomerProxyModel& proxy, const QString& typed, int rounds, int* visible) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            proxy.set_filter_query(typed.left(n));
            *visible = proxy.rowCount();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        proxy.set_filter_query(QString());
        proxy.rowCount();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct KeystrokeTimes {
    double handled = 0;   // the key press handled: search text, proxy, count label, the view's reaction
    double painted = 0;   // and the window repainted
    double paint_only = 0;  // a repaint of the same window with nothing changed
};

double median_of(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians over every character of the typed query, repeated, from a key press in the view's
// search field.
KeystrokeTimes view_keystroke_ms(FreeCustomersWidget& view, const QString& typed, int rounds, int* visible) {
    std::vector<double> handled, painted, paint_only;
    for (int round = 0; round < rounds; ++round) {
        for (const QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QElapsedTimer t;
            t.start();
            QApplication::sendEvent(view.txt_search, &press);
            QApplication::sendEvent(view.txt_search, &release);
            handled.push_back(t.nsecsElapsed() / 1e6);
            view.repaint();
            painted.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            view.repaint();
            paint_only.push_back(t.nsecsElapsed() / 1e6);
        }
        *visible = view.proxy_model->rowCount();
        view.txt_search->clear();
        QApplication::processEvents();
    }
    return {median_of(handled), median_of(painted), median_of(paint_only)};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = 10000;
    FreeCustomerTableModel model;
    QElapsedTimer load;
    load.start();
    model.set_data(make_rows(rows));
    const double load_ms = load.nsecsElapsed() / 1e6;

    FreeCustomerProxyModel cached;
    cached.setSourceModel(&model);
    UncachedProxy uncached;
    uncached.setSourceModel(&model);

    // Typed the way a clerk types a name with the Arabic keyboard's yeh, then a mobile in
    // Persian digits.
    const QString name_query = QStringLiteral("علي كريمي");
    const QString mobile_query = QStringLiteral("۰۹۱۲۱۰");
    int visible_cached = 0, visible_uncached = 0;
    const double c_name = median_refilter_ms(cached, name_query, 5, &visible_cached);
    const double u_name = median_refilter_ms(uncached, name_query, 5, &visible_uncached);
    if (visible_cached != visible_uncached) {
        std::fprintf(stderr, "mismatch: cached %d rows, uncached %d rows\n", visible_cached,
                     visible_uncached);
        return 1;
    }
    const double c_mobile = median_refilter_ms(cached, mobile_query, 5, &visible_cached);
    const double u_mobile = median_refilter_ms(uncached, mobile_query, 5, &visible_uncached);
    if (visible_cached != visible_uncached) {
        std::fprintf(stderr, "mismatch: cached %d rows, uncached %d rows\n", visible_cached,
                     visible_uncached);
        return 1;
    }

    std::printf("rows %d\n", rows);
    std::printf("set_data_ms %.2f (includes building the folded search texts)\n", load_ms);
    std::printf("refilter_median_ms_cached_name %.3f\n", c_name);
    std::printf("refilter_median_ms_uncached_name %.3f\n", u_name);
    std::printf("refilter_median_ms_cached_mobile %.3f\n", c_mobile);
    std::printf("refilter_median_ms_uncached_mobile %.3f\n", u_mobile);
    std::printf("speedup_name %.1fx\n", u_name / c_name);
    std::printf("target_ms 3.0 %s\n", std::max(c_name, c_mobile) < 3.0 ? "met" : "missed");

    // The view over the same rows, shown at the desk's size.
    FreeCustomersWidget view(nullptr);
    view.resize(1280, 720);
    view.show();
    QApplication::processEvents();
    view.model->set_data(make_rows(rows));
    QApplication::processEvents();
    int visible_view = 0;
    const KeystrokeTimes v_name = view_keystroke_ms(view, name_query, 5, &visible_view);
    const int view_name_rows = visible_view;
    const KeystrokeTimes v_mobile = view_keystroke_ms(view, mobile_query, 5, &visible_view);
    std::printf("view_keystroke_median_ms_name %.3f (%d rows left)\n", v_name.handled, view_name_rows);
    std::printf("view_keystroke_median_ms_mobile %.3f (%d rows left)\n", v_mobile.handled, visible_view);
    std::printf("view_keystroke_and_repaint_median_ms_name %.3f (a repaint alone %.3f)\n", v_name.painted,
                v_name.paint_only);
    std::printf("view_keystroke_and_repaint_median_ms_mobile %.3f (a repaint alone %.3f)\n", v_mobile.painted,
                v_mobile.paint_only);
    std::printf("view_target_ms 3.0 %s\n", std::max(v_name.handled, v_mobile.handled) < 3.0 ? "met" : "missed");
    return 0;
}
