#include "models/reception_table_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/jalali.h"
#include "core/text.h"
#include "services/api_client.h"
#include "services/portal/outcome.h"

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

QString text_of(const Json& record, const char* key) {
    return record.is_object() ? core::json_text(record.value(key, Json())).trimmed() : QString();
}

// The status cell's text of a record that stands where `standing` says.
QString status_words(const Json& record, PortalStanding standing) {
    switch (standing) {
        case PortalStanding::Registered: {
            // The tracking code says it is registered; the words stand in the tooltip.
            const QString code = text_of(record, "tracking_code");
            return code.isEmpty() ? QStringLiteral("✅ ثبت شده") : QStringLiteral("✅ ") + code;
        }
        case PortalStanding::Uncertain:
            return QStringLiteral("❓ نامعلوم");
        case PortalStanding::Failed:
            return QStringLiteral("⚠️ ناموفق");
        case PortalStanding::Unknown:
            break;
    }
    return QStringLiteral("⏳ ثبت نشده");
}

}  // namespace

PortalStanding portal_standing(const Json& record) {
    // Registered and uncertain by the desk's one rule; a failed try is told apart from one
    // never made.
    switch (portal::registration_state(record)) {
        case portal::RegistrationState::Registered:
            return PortalStanding::Registered;
        case portal::RegistrationState::Uncertain:
            return PortalStanding::Uncertain;
        case portal::RegistrationState::NotRegistered:
            break;
    }
    if (!record.is_object()) return PortalStanding::Unknown;
    const QString status = core::json_text(record.value("portal_status", Json())).trimmed().toLower();
    return status == QStringLiteral("failed") ? PortalStanding::Failed : PortalStanding::Unknown;
}

QString ReceptionTableModel::date_text(const Json& record) {
    // The day; the time is in the cell's tooltip.
    const QString stored = text_of(record, "created_at");
    const auto at = core::stored_time(stored);
    return at ? core::persian_digits(core::jalali_text(at->date())) : stored;
}

namespace {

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
                                                  QStringLiteral("کیلومتر"),    QStringLiteral("تاریخ پذیرش"),
                                                  QStringLiteral("وضعیت"),      QStringLiteral("عملیات")};

QString ReceptionTableModel::status_text(const Json& record) {
    return status_words(record, portal_standing(record));
}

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
    const Json& record = _data[static_cast<size_t>(index.row())];
    const int column = index.column();
    if (column == COL_DATE) {
        if (role == Qt::DisplayRole || role == Qt::EditRole) return date_text(record);
        if (role == Qt::ToolTipRole) {
            const QString stored = text_of(record, "created_at");
            return core::jalali_display(stored, true).value_or(stored);
        }
        if (role == SORT_ROLE) return core::stored_time(text_of(record, "created_at")).value_or(QDateTime());
    }
    if (column == COL_STATUS) {
        const PortalStanding standing = portal_standing(record);
        if (role == Qt::DisplayRole || role == Qt::EditRole) return status_words(record, standing);
        if (role == Qt::ToolTipRole) {
            // The portal's or the robot's last word on a try that did not register the car.
            if (standing == PortalStanding::Failed || standing == PortalStanding::Uncertain) {
                const QString message = text_of(record, "error_message");
                if (!message.isEmpty()) return message;
            }
            const QString code = text_of(record, "tracking_code");
            if (standing == PortalStanding::Registered && !code.isEmpty())
                return QStringLiteral("ثبت شده در سایت — کد رهگیری: ") + code;
            return status_words(record, standing);
        }
        if (role == Qt::ForegroundRole) {
            switch (standing) {
                case PortalStanding::Registered:
                    return QBrush(QColor("#86efac"));
                case PortalStanding::Uncertain:
                    return QBrush(QColor("#fde047"));
                case PortalStanding::Failed:
                    return QBrush(QColor("#fbbf24"));
                case PortalStanding::Unknown:
                    return QBrush(QColor("#94a3b8"));
            }
        }
        if (role == SORT_ROLE)
            return QStringLiteral("%1 %2")
                .arg(static_cast<int>(standing))
                .arg(text_of(record, "tracking_code"));
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == SORT_ROLE) {
        if (column == COL_ACTION || column >= COL_DATE) return QString();
        return reception_cell_value(record, KEYS[column]);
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
