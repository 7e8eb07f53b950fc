// Free-customer search over a large list: the time of one full re-filter after a key press,
// with the folded search text cached per row (what the product does) and with the text
// rebuilt and folded for every row on every evaluation (the straightforward way).
// Prints one figure per line.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"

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
        return normalize_str(search_target(*row)).contains(filter_text());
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    return 0;
}
