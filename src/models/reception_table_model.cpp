#include "models/reception_table_model.h"

#include <exception>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/text.h"
#include "services/api_client.h"

namespace {

void console_line(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* const KEYS[] = {"id", "heram_number", "vin", "customer_name", "car_kilometer"};

// A whole number typed by the clerk: optional sign, decimal digits of the three scripts (the
// desk keyboards type Persian digits as readily as Latin ones), nothing else.
long long parse_whole_number(const QString& text) {
    const auto n = core::read_whole_number(text);
    if (!n) throw std::invalid_argument("invalid literal for a whole number: '" + text.toStdString() + "'");
    return *n;
}

bool is_falsy_id(const Json& id) {
    if (core::json_is_empty(id)) return true;
    if (id.is_boolean()) return !id.get<bool>();
    if (id.is_number_integer()) return id.get<long long>() == 0;
    if (id.is_number_unsigned()) return id.get<unsigned long long>() == 0;
    if (id.is_number_float()) return id.get<double>() == 0.0;
    return false;
}

bool holds_number(const Json& v) { return v.is_number(); }

bool same_number(const Json& v, long long n) {
    if (v.is_number_integer()) return v.get<long long>() == n;
    if (v.is_number_unsigned()) {
        return n >= 0 && v.get<unsigned long long>() == static_cast<unsigned long long>(n);
    }
    if (v.is_number_float()) return v.get<double>() == static_cast<double>(n);
    return false;
}

}  // namespace

const QStringList ReceptionTableModel::HEADERS = {QStringLiteral("ID"),         QStringLiteral("شماره هرم"),
                                                  QStringLiteral("شماره شاسی"), QStringLiteral("نام مشتری"),
                                                  QStringLiteral("کیلومتر"),    QStringLiteral("عملیات")};

QVariant reception_cell_value(const Json& record, const char* key) {
    if (!record.is_object()) return QString();
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return QString();
    const Json& v = *it;
    if (v.is_number_integer()) {
        const long long n = v.get<long long>();
        // An int (not a long long) so that the view's standard editor is a spin box.
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
            return static_cast<int>(n);
        }
        return static_cast<qlonglong>(n);
    }
    if (v.is_number_unsigned()) {
        const unsigned long long n = v.get<unsigned long long>();
        if (n <= static_cast<unsigned long long>(std::numeric_limits<int>::max())) return static_cast<int>(n);
        return static_cast<qulonglong>(n);
    }
    if (v.is_number_float()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>();
    return core::json_text(v);
}

ReceptionTableModel::ReceptionTableModel(QObject* parent) : QAbstractTableModel(parent) {}

std::vector<Json> ReceptionTableModel::fetch_page(int limit, int offset,
                                                  const std::optional<QString>& search_query) {
    auto page = api::fetch_receptions_page(limit, offset, search_query.value_or(QString()));
    if (!page) throw PageNotLoaded();
    return std::move(*page);
}

bool ReceptionTableModel::load_data(int offset, std::optional<int> limit,
                                    const std::optional<QString>& search_query) {
    const int size = limit.value_or(page_size);
    const quint64 generation = ++load_generation_;
    std::vector<Json> page;
    std::exception_ptr failure;
    bool not_loaded = false;
    try {
        page = fetch_page(size, offset, search_query);
    } catch (const PageNotLoaded&) {
        not_loaded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A load begun while this one waited for its reply is newer: its page stands, and what
    // this older one got (or failed to get) is of no interest any more.
    if (generation != load_generation_) return false;
    if (not_loaded) {
        load_failed_ = true;
        return false;
    }
    beginResetModel();
    current_offset = offset;
    page_size = size;
    // Emptied on an unexpected error: whatever went wrong, the views see a model that matches
    // its rows.
    _data = failure ? std::vector<Json>() : std::move(page);
    if (!failure) load_failed_ = false;
    endResetModel();
    if (failure) std::rethrow_exception(failure);
    return true;
}

void ReceptionTableModel::refresh(const std::optional<QString>& search_query) {
    (void)load_data(current_offset, page_size, search_query);
}

int ReceptionTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(_data.size());
}

int ReceptionTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(HEADERS.size());
}

QVariant ReceptionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
        index.column() >= columnCount()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (index.column() == COL_ACTION) return QString();
        return reception_cell_value(_data[static_cast<size_t>(index.row())], KEYS[index.column()]);
    }
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags ReceptionTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == COL_KILOMETER) f |= Qt::ItemIsEditable;
    return f;
}

bool ReceptionTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    if (index.row() < 0 || index.row() >= rowCount() || index.column() != COL_KILOMETER) return false;
    return _update_kilometer(index, value);
}

bool ReceptionTableModel::_update_kilometer(const QModelIndex& index, const QVariant& value) {
    try {
        if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return false;
        Json& record = _data[static_cast<size_t>(index.row())];
        if (!record.is_object()) return false;
        const Json id = record.value("id", Json());
        if (is_falsy_id(id)) return false;

        const QString text = value.toString().trimmed();
        std::optional<long long> kilometer;
        if (!text.isEmpty()) {
            kilometer = parse_whole_number(text);
            if (*kilometer < 0) return false;
        }

        const Json current = record.value("car_kilometer", Json());
        const bool unchanged =
            kilometer ? (holds_number(current) && same_number(current, *kilometer)) : current.is_null();
        if (unchanged) return true;

        const Json new_value = kilometer ? Json(*kilometer) : Json();
        if (!api::update_kilometer(id, new_value)) {
            console_line(QStringLiteral("API update_kilometer failed"));
            return false;
        }

        record["car_kilometer"] = new_value;
        const QModelIndex cell = this->index(index.row(), COL_KILOMETER);
        emit dataChanged(cell, cell);
        return true;
    } catch (const std::exception& e) {
        console_line(QStringLiteral("Error updating kilometer: ") + QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        console_line(QStringLiteral("Error updating kilometer: unknown error"));
        return false;
    }
}

QVariant ReceptionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < HEADERS.size()) {
        return HEADERS[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Json ReceptionTableModel::record_at(int row) const {
    if (row < 0 || row >= rowCount()) return Json();
    return _data[static_cast<size_t>(row)];
}
