#include "models/free_customer_proxy_model.h"

#include "core/text.h"
#include "models/free_customer_table_model.h"

FreeCustomerProxyModel::FreeCustomerProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

QString FreeCustomerProxyModel::normalize_str(const Json& value) {
    if (value.is_null()) return {};
    return normalize_str(core::json_text(value));
}

QString FreeCustomerProxyModel::normalize_str(const QString& value) { return core::fold_for_search(value); }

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
