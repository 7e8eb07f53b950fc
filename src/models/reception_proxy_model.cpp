#include "models/reception_proxy_model.h"

#include "models/free_customer_proxy_model.h"
#include "models/reception_table_model.h"
#include "services/reception_record.h"

ReceptionProxyModel::ReceptionProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(ReceptionTableModel::SORT_ROLE);
}

void ReceptionProxyModel::set_filter(const QString& text) {
    filter_text = text;
    invalidateFilter();
}

bool ReceptionProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    const QString t = FreeCustomerProxyModel::normalize_str(filter_text);
    if (t.isEmpty()) return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source) return true;
    auto cell_text = [&](int column) {
        return source->data(source->index(source_row, column, source_parent), Qt::DisplayRole).toString();
    };
    QStringList targets = {cell_text(ReceptionTableModel::COL_HERAM), cell_text(ReceptionTableModel::COL_VIN),
                           cell_text(ReceptionTableModel::COL_CUSTOMER)};
    // The mobile number is no column, but the backend's search finds it: so does this one.
    if (auto* table = qobject_cast<const ReceptionTableModel*>(source))
        targets << reception::text_of(table->record_at(source_row), "mobile");
    for (const QString& target : targets)
        if (FreeCustomerProxyModel::normalize_str(target).contains(t)) return true;
    return false;
}
