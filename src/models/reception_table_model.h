#pragma once
// One page of receptions as the reception list shows them: five keys of each record, the day
// it was received (Jalali), where it stands on the portal, and an empty column where the list
// paints its row buttons. The kilometre cell is edited in place
// and every edit goes straight to the backend.

#include <QAbstractTableModel>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/json.h"

// Where a reception stands on the portal, as far as its backend record tells, in the order the
// status column sorts. Unknown: never sent, or nothing the desk knows of. Uncertain: the
// robot's last try posted the final step but could not read the portal's answer, so the car
// may already be registered there.
enum class PortalStanding { Unknown = 0, Failed = 1, Uncertain = 2, Registered = 3 };

// What a backend record says of the portal: "portal_status" "success" registered, "failed"
// failed, "uncertain" (or a failure whose message is the uncertain ending's, from a backend that
// does not keep that word) uncertain; no such key, another word, or no record: Unknown. The
// status column and the row's register button both read it.
PortalStanding portal_standing(const Json& record);

// A page the backend could not give (no answer, a refusal): not an empty page.
struct PageNotLoaded : std::runtime_error {
    PageNotLoaded() : std::runtime_error("the page could not be loaded") {}
};

class ReceptionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QStringList HEADERS;
    static constexpr int COL_ID = 0;
    static constexpr int COL_HERAM = 1;
    static constexpr int COL_VIN = 2;
    static constexpr int COL_CUSTOMER = 3;
    static constexpr int COL_KILOMETER = 4;
    // "created_at" as the desk writes a time stamp (Jalali); sorted by the moment, not the text.
    static constexpr int COL_DATE = 5;
    // The portal state: registered with its tracking code, uncertain, failed, not yet sent.
    static constexpr int COL_STATUS = 6;
    static constexpr int COL_ACTION = 7;
    // The role the list sorts by: numbers as numbers, the date by its moment, the state by its
    // order (not sent, failed, uncertain, registered).
    static constexpr int SORT_ROLE = Qt::UserRole + 1;

    // The status cell's text of a record: "✅ {tracking code}", "❓ نامعلوم", "⚠️ ناموفق",
    // "⏳ ثبت نشده".
    static QString status_text(const Json& record);
    // The date cell's text: the Jalali day of "created_at" in Persian digits (the stored text
    // as it is when it is no time stamp).
    static QString date_text(const Json& record);

    explicit ReceptionTableModel(QObject* parent = nullptr);

    // Replaces every row with one page from the backend, inside one model reset that always
    // ends, even when the fetch throws (the error then reaches the caller and the model is
    // left empty). No `limit` means the stored page size. A page the backend could not give
    // (no answer, a refusal) changes nothing: the rows shown stay, load_failed() tells it, and
    // the answer is false. Every load carries a generation: a load whose reply comes after a
    // newer load has begun (the newer one ran while this one waited) changes nothing and
    // returns false, so an older reply never overwrites a newer page.
    bool load_data(int offset = 0, std::optional<int> limit = std::nullopt,
                   const std::optional<QString>& search_query = std::nullopt);
    // True while the last load could not get its page.
    bool load_failed() const { return load_failed_; }
    // The last page again, at the stored offset and page size.
    void refresh(const std::optional<QString>& search_query = std::nullopt);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Writes a new kilometre value of the index's row through to the backend. True when the
    // cell may show the new value (also when nothing had to be sent).
    bool _update_kilometer(const QModelIndex& index, const QVariant& value);

    // The record behind a row (a null value for a row that does not exist).
    Json record_at(int row) const;
    const std::vector<Json>& records() const { return _data; }

    int current_offset = 0;
    int page_size = 50;

protected:
    // The backend fetch of one page; its own seam so that a test can make it fail loudly.
    // Throws PageNotLoaded when the backend gave no page.
    virtual std::vector<Json> fetch_page(int limit, int offset, const std::optional<QString>& search_query);

    // The generation of the latest load begun.
    quint64 load_generation() const { return load_generation_; }

private:
    std::vector<Json> _data;
    quint64 load_generation_ = 0;
    bool load_failed_ = false;
};

// The value of a record's key as a cell shows it: a number stays a number, a text a text,
// null or a missing key an empty text.
QVariant reception_cell_value(const Json& record, const char* key);
