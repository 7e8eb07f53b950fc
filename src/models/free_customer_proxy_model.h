#pragma once
// The search over the free-customer list: a row stays when the folded query occurs in the
// folded text of its id, VIN (or chassis), name, mobile (or phone), heram number and remarks.
// Folding makes Persian and Arabic-Indic digits equal to Latin ones, the Arabic yeh and kaf
// equal to the Persian letters, and Latin letters equal in either case.

#include <QSortFilterProxyModel>

#include "core/json.h"

class FreeCustomerProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FreeCustomerProxyModel(QObject* parent = nullptr);

    // The search folding, applied alike to the query and to each row's text.
    static QString normalize_str(const Json& value);
    static QString normalize_str(const QString& value);

    void set_filter_query(const QString& query);
    const QString& filter_text() const { return filter_text_; }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QString filter_text_;
};
