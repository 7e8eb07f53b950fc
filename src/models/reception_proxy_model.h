#pragma once
// Filters the page the reception table holds by the search box text (heram number, VIN,
// customer name; case-insensitive) and lets the view sort by the clicked column.

#include <QSortFilterProxyModel>
#include <QString>

class ReceptionProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ReceptionProxyModel(QObject* parent = nullptr);

    // Stores the text unchanged (not trimmed: a single blank is a search of its own) and
    // filters again.
    void set_filter(const QString& text);

    QString filter_text;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
};
