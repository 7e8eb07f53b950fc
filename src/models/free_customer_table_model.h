#pragma once
// The free-customer list as the free customers view shows it: the records the backend
// returned, in its order, with seven read-only columns. Each row also carries its folded
// search text, built when the row enters or changes, so the search box can re-filter a long
// list on every key press without rebuilding thousands of texts.

#include <QAbstractTableModel>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/json.h"

class FreeCustomerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns, in their order.
    enum Column { ColId, ColVin, ColName, ColMobile, ColFuel, ColKilometer, ColCreated, ColumnCount };

    explicit FreeCustomerTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Replaces every row in one reset. Elements that are not objects are dropped; null or an
    // empty list gives an empty model.
    void set_data(const Json& records);
    void clear();
    // A copy of the row's record; nothing when the row is out of range.
    std::optional<Json> get_row_data(int row) const;
    // Merges a whole record into the row (members it lacks keep their values).
    bool update_row_data(int row, const Json& record);
    // The first row whose id, as text, equals the given id as text; -1 when none.
    int find_row_by_id(const Json& id) const;
    int find_row_by_id(const QString& id) const;

    // The unfolded text a record is searched in: six values joined by single spaces.
    static QString search_target(const Json& record);
    // The row's search target folded for the search (core::fold_for_search); empty for a row
    // out of range.
    const QString& search_text(int row) const;

    // The column keys, in column order.
    static const QStringList& column_keys();
    // The mileage of a file: `car_kilometer`, or `kilometer` when that holds nothing (null,
    // empty, zero), as the list shows it and the quick edit starts from it.
    static Json mileage_of(const Json& record);

private:
    struct Row {
        Json record;
        QString search;
    };
    static Json normalize_row(const Json& record);
    Json cell_value(const Json& record, int column) const;
    QString display_text(int column, const Json& value) const;
    QString tooltip_text(int column, const Json& value) const;
    void rebuild_search(Row& row);

    QStringList headers_;
    std::vector<Row> rows_;
};
