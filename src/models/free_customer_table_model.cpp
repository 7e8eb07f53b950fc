#include "models/free_customer_table_model.h"

#include "core/jalali.h"
#include "core/text.h"

namespace {

using enum FreeCustomerTableModel::Column;

bool is_empty_value(const Json& value) {
    return value.is_null() || core::json_text(value).trimmed().isEmpty();
}

// The first member of the pair that holds something: absent, null and blank texts are passed
// over; the value found is returned as it is (a text is not trimmed).
Json first_available(const Json& record, const char* first, const char* second) {
    for (const char* key : {first, second}) {
        auto it = record.find(key);
        if (it == record.end() || it->is_null()) continue;
        if (it->is_string() && QString::fromStdString(it->get<std::string>()).trimmed().isEmpty()) continue;
        return *it;
    }
    return Json("");
}

QString text_of(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? QString() : core::json_text(*it);
}

// The member, or the alternative member when the first one's text is empty.
QString text_or(const Json& record, const char* key, const char* alternative) {
    QString text = text_of(record, key);
    return text.isEmpty() ? text_of(record, alternative) : text;
}

Json member(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? Json("") : *it;
}

Json from_variant(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return Json("");
    switch (value.typeId()) {
        case QMetaType::Bool:
            return Json(value.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return Json(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            return Json(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return Json(value.toDouble());
        default:
            return core::to_json(value.toString().trimmed());
    }
}

}  // namespace

FreeCustomerTableModel::FreeCustomerTableModel(QObject* parent) : QAbstractTableModel(parent) {
    headers_ = {QStringLiteral("شناسه"),    QStringLiteral("شاسی (VIN)"),     QStringLiteral("نام مشتری"),
                QStringLiteral("موبایل"),   QStringLiteral("نوع/میزان سوخت"), QStringLiteral("کیلومتر"),
                QStringLiteral("تاریخ ثبت")};
}

const QStringList& FreeCustomerTableModel::column_keys() {
    static const QStringList keys = {"id",        "vin",           "customer_name", "mobile",
                                     "fuel_type", "car_kilometer", "created_at"};
    return keys;
}

int FreeCustomerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FreeCustomerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

Json FreeCustomerTableModel::cell_value(const Json& record, int column) const {
    switch (column) {
        case ColName:
            return first_available(record, "customer_name", "full_name");
        case ColFuel:
            return first_available(record, "fuel_type", "fuel_level");
        case ColKilometer:
            return mileage_of(record);
        default:
            return member(record, column_keys()[column].toUtf8().constData());
    }
}

QString FreeCustomerTableModel::display_text(int column, const Json& value) const {
    const QString text = core::json_text(value);
    switch (column) {
        // Quantities in Persian digits, like the rest of the desk's Persian text.
        case ColFuel:
            return core::persian_digits(core::fold_digits(text)) + QStringLiteral("٪");
        case ColKilometer: {
            QString plain = text;
            plain.remove(u',');
            const QString whole = core::whole_part_of_decimal(plain);
            if (whole.isEmpty()) return text + QStringLiteral(" کیلومتر");
            return core::persian_digits(core::group_thousands(whole)) + QStringLiteral(" کیلومتر");
        }
        case ColCreated:
            // Stored as the backend's Gregorian time stamp; shown in the desk's calendar.
            return core::jalali_display(text).value_or(text);
        default:
            return text;
    }
}

QString FreeCustomerTableModel::tooltip_text(int column, const Json& value) const {
    const QString text = core::json_text(value);
    switch (column) {
        case ColVin:
            return QStringLiteral("شماره شاسی کامل: ") + text;
        case ColName:
            return QStringLiteral("نام مشتری: ") + text;
        case ColMobile:
            return QStringLiteral("شماره موبایل: ") + text;
        case ColCreated:
            return QStringLiteral("زمان دقیق ثبت: ") +
                   core::jalali_display(text, /*seconds=*/true).value_or(text);
        default:
            return text;
    }
}

QVariant FreeCustomerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
        index.column() >= ColumnCount) {
        return {};
    }
    const Json value = cell_value(rows_[static_cast<size_t>(index.row())].record, index.column());
    switch (role) {
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::EditRole:
            return core::json_text(value);
        case Qt::ToolTipRole:
            if (is_empty_value(value)) return {};
            return tooltip_text(index.column(), value);
        case Qt::DisplayRole:
            if (is_empty_value(value)) return QStringLiteral("-");
            return display_text(index.column(), value);
        default:
            return {};
    }
}

QVariant FreeCustomerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section >= 0 && section < headers_.size()) return headers_[section];
        return {};
    }
    return QString::number(section + 1);
}

Qt::ItemFlags FreeCustomerTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool FreeCustomerTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() < 0 || index.row() >= rowCount() ||
        index.column() < 0 || index.column() >= ColumnCount) {
        return false;
    }
    Row& row = rows_[static_cast<size_t>(index.row())];
    const Json stored = from_variant(value);
    const std::string key = column_keys()[index.column()].toStdString();
    row.record[key] = stored;
    if (key == "customer_name") row.record["full_name"] = stored;
    if (key == "fuel_type") row.record["fuel_level"] = stored;
    rebuild_search(row);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Json FreeCustomerTableModel::mileage_of(const Json& record) {
    for (const char* key : {"car_kilometer", "kilometer"}) {
        auto it = record.find(key);
        if (it != record.end() && !core::json_is_blank(*it) && !it->is_boolean()) return *it;
    }
    return member(record, "car_kilometer");
}

Json FreeCustomerTableModel::normalize_row(const Json& record) {
    Json row = record;
    const Json name = first_available(record, "customer_name", "full_name");
    const Json fuel = first_available(record, "fuel_type", "fuel_level");
    row["customer_name"] = name;
    row["full_name"] = name;
    row["fuel_type"] = fuel;
    row["fuel_level"] = fuel;
    return row;
}

QString FreeCustomerTableModel::search_target(const Json& record) {
    const QStringList parts = {text_of(record, "id"),
                               text_or(record, "vin", "chassis"),
                               text_or(record, "customer_name", "full_name"),
                               text_or(record, "mobile", "phone"),
                               text_of(record, "heram_number"),
                               text_of(record, "description")};
    return parts.join(u' ');
}

void FreeCustomerTableModel::rebuild_search(Row& row) { row.search = core::fold_for_search(search_target(row.record)); }

void FreeCustomerTableModel::set_data(const Json& records) {
    beginResetModel();
    rows_.clear();
    if (records.is_array()) {
        rows_.reserve(records.size());
        for (const Json& item : records) {
            if (!item.is_object()) continue;
            Row row{normalize_row(item), QString()};
            rebuild_search(row);
            rows_.push_back(std::move(row));
        }
    }
    endResetModel();
}

void FreeCustomerTableModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

std::optional<Json> FreeCustomerTableModel::get_row_data(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return rows_[static_cast<size_t>(row)].record;
}

bool FreeCustomerTableModel::update_row_data(int row, const Json& record) {
    if (row < 0 || row >= rowCount() || !record.is_object()) return false;
    Row& target = rows_[static_cast<size_t>(row)];
    const Json normalized = normalize_row(record);
    for (auto it = normalized.begin(); it != normalized.end(); ++it) target.record[it.key()] = it.value();
    rebuild_search(target);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1),
                     {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    return true;
}

int FreeCustomerTableModel::find_row_by_id(const Json& id) const {
    return find_row_by_id(core::json_text(id));
}

int FreeCustomerTableModel::find_row_by_id(const QString& id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        auto it = rows_[i].record.find("id");
        // A row without an id is never "found", not even by an empty id.
        if (it == rows_[i].record.end() || it->is_null()) continue;
        if (core::json_text(*it) == id) return static_cast<int>(i);
    }
    return -1;
}

const QString& FreeCustomerTableModel::search_text(int row) const {
    static const QString empty;
    if (row < 0 || row >= rowCount()) return empty;
    return rows_[static_cast<size_t>(row)].search;
}
