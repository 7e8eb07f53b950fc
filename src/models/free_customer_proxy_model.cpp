#include "models/free_customer_proxy_model.h"

#include "core/text.h"
#include "models/free_customer_table_model.h"

namespace {

QString text_of(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? QString() : core::json_text(*it);
}

// The member, or the alternative member when the first one's text is empty.
QString text_or(const Json& record, const char* key, const char* alternative) {
    QString text = text_of(record, key);
    return text.isEmpty() ? text_of(record, alternative) : text;
}

}  // namespace

FreeCustomerProxyModel::FreeCustomerProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

QString FreeCustomerProxyModel::normalize_str(const Json& value) {
    if (value.is_null()) return {};
    return normalize_str(core::json_text(value));
}

QString FreeCustomerProxyModel::normalize_str(const QString& value) {
    if (value.isEmpty()) return {};
    return core::fold_arabic_letters(core::fold_digits(value.trimmed())).toLower();
}

QString FreeCustomerProxyModel::search_target(const Json& record) {
    const QStringList parts = {text_of(record, "id"),
                               text_or(record, "vin", "chassis"),
                               text_or(record, "customer_name", "full_name"),
                               text_or(record, "mobile", "phone"),
                               text_of(record, "heram_number"),
                               text_of(record, "description")};
    return parts.join(u' ');
}

void FreeCustomerProxyModel::set_filter_query(const QString& query) {
    filter_text_ = normalize_str(query);
    invalidateFilter();
}

bool FreeCustomerProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    Q_UNUSED(source_parent);
    if (filter_text_.isEmpty() || sourceModel() == nullptr) return true;
    auto* model = qobject_cast<const FreeCustomerTableModel*>(sourceModel());
    // Only our own table model knows what a row holds; any other source has no record to match.
    if (model == nullptr || source_row < 0 || source_row >= model->rowCount()) return false;
    // The model keeps each row's folded target up to date, so nothing is rebuilt here.
    return model->search_text(source_row).contains(filter_text_);
}
