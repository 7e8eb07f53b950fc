#include "models/reception_proxy_model.h"

#include "models/reception_table_model.h"

ReceptionProxyModel::ReceptionProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void ReceptionProxyModel::set_filter(const QString& text) {
    filter_text = text;
    invalidateFilter();
}

bool ReceptionProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    if (filter_text.isEmpty()) return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source) return true;
    auto cell_text = [&](int column) {
        return source->data(source->index(source_row, column, source_parent), Qt::DisplayRole).toString();
    };
    const QString heram = cell_text(ReceptionTableModel::COL_HERAM);
    const QString vin = cell_text(ReceptionTableModel::COL_VIN);
    const QString name = cell_text(ReceptionTableModel::COL_CUSTOMER);
    const QString t = filter_text.toLower();
    if (heram.toLower().contains(t)) return true;
    if (!vin.isEmpty() && vin.toLower().contains(t)) return true;
    if (!name.isEmpty() && name.toLower().contains(t)) return true;
    return false;
}
