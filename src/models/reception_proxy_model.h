#pragma once
// Filters the page the reception table holds by the search box text (heram number, VIN,
// customer name, mobile) by the desk's one search rule, the free customers' (digits of three
// scripts, Arabic letter forms, letter case: FreeCustomerProxyModel::normalize_str), and lets
// the view sort by the clicked column.

#include <QSortFilterProxyModel>
#include <QString>

class ReceptionProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ReceptionProxyModel(QObject* parent = nullptr);

    // Stores the text and filters again (the text is folded when rows are matched).
    void set_filter(const QString& text);

    QString filter_text;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
};
