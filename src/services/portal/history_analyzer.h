#pragma once
// The parts-history analysis: reads one vehicle's parts-replacement history from the
// manufacturer's portal and rates six consumable service items by kilometres against the
// vehicle's current mileage.
//
// The text rules and the rating are free functions (no thread, no browser needed);
// analyse_history is one analysis run, driving its own visible Chrome on the caller's thread.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

namespace browser {
class Page;
}
namespace portal {
class RobotStop;
}

namespace history {

// One service item: its name (also its display name), its replacement interval and the
// texts that identify it inside a portal part name.
struct PartCategory {
    QString name;
    qint64 interval_km;
    QStringList aliases;
};

// The six items in their fixed order. The order of items and aliases decides overlaps: the
// first alias found inside a part name wins.
extern const std::vector<PartCategory> PART_CATEGORIES;

// A part history record: "reception_code", "km" (integer), "date", "logistic_code",
// "supplier", "part_name", "part_category", "part", "price", "quantity", "warranty".
using PartHistoryRecord = Json;
// One rated service item; the keys are listed in history_analyzer.cpp (status_row).
using PartStatusRow = Json;
using PartStatusRows = std::vector<PartStatusRow>;

// Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits as Latin digits. A JSON
// value is read by its text form; null gives "".
QString normalize_digits(const QString& text);
QString normalize_digits(const Json& value);

// Trimmed, the Arabic letter forms folded to the Persian ones (yeh, alef maksura, kaf, heh
// forms, waw and alef with hamza), zero-width non-joiners and no-break spaces as blanks,
// right-to-left marks and zero-width no-break spaces removed, white space runs as one blank.
QString normalize_text(const QString& text);

// normalize_text without any white space, hyphens, underscores, full stops or slashes, so
// that the words of a name compare equal however they are joined.
QString compact_text(const QString& text);

// The first run of digits (any of the three scripts) as a number, after dropping thousands
// separators (comma and the Arabic one), blanks and invisible marks: "۱۲,۵۰۰" and
// "کیلومتر: 12500" give 12500, "12.7" gives 12. No digit (or null) gives 0. A run too long
// for the type gives the largest value it holds.
qint64 parse_number(const QString& text);
qint64 parse_number(const Json& value);

// The category whose alias occurs in the compacted part name, or "" when none does.
QString detect_part_category(const QString& part_name);

// A current mileage as the clerk may type it: one or more digits and nothing else (Latin,
// Persian or Arabic-Indic digits; no separators, blanks or letters).
bool is_mileage_text(const QString& text);

// A whole number with "," between groups of three, a leading "-" when negative.
QString with_separators(qint64 n);

// The six rated rows, in PART_CATEGORIES order, from the records in grid order. For each
// item the record with the highest mileage is its last replacement (among equal mileages the
// later one); records of mileage 0 or less, or of no item, are left out.
PartStatusRows calculate_status(const std::vector<PartHistoryRecord>& records, qint64 current_km,
                                const QString& car_model, const QString& warranty_start);

// The history page under the portal base address.
inline constexpr const char* HISTORY_PATH = "/admin/WorkShop/TabletReception/ChassisAndHistoryBefore.aspx";

// ---- the portal's parts grid
inline constexpr const char* GRID_SELECTOR = "#ctl00_ContentPlaceHolder1_grdParts";

// The nine texts of one grid row, in this order: reception code, mileage, date, logistic
// code, supplier, part name, price, quantity, warranty. Each is the trimmed visible text of
// the first element of the row whose id matches GRID_CELLS ("" when there is none).
using GridRow = std::array<QString, 9>;
// The cells' selectors. The reception code is matched by the end of its id: its id is also
// the beginning of the mileage label's id.
extern const std::array<QString, 9> GRID_CELLS;

// Every row of the grid after its header, read in one evaluation in the page. Driver errors
// reach the caller.
std::vector<GridRow> read_parts_grid(browser::Page* page);

// The part records of the grid's rows: a row's reception code, mileage and date carry on to
// the rows below it until another row gives them; rows without part cells, and parts that
// belong to no item, give no record.
std::vector<PartHistoryRecord> extract_part_records(const std::vector<GridRow>& rows);

// ---- one analysis run

// An analysis's inputs, fixed when it is created.
struct AnalysisInputs {
    // The chassis number and the current mileage, each as text or number.
    AnalysisInputs(const Json& chassis, const Json& current_km);
    AnalysisInputs(const QString& chassis, const QString& current_km);

    QString chassis;    // trimmed text form
    qint64 current_km;  // parse_number of what was given
    QString login_check_url;
    QString history_url;
    QString storage_file;  // absolute path of the state file, fixed at creation
    // Limits of the run: every page operation, and the person's time for the captcha.
    int page_timeout_ms = 90000;
    int captcha_timeout_ms = 120000;
    // Who hears the person's seconds left at the log-in's captcha (portal::CaptchaWait).
    std::function<void(int seconds_left)> on_captcha_wait;
    // Who hears how the run's one backend call went (the robot account, asked only when the
    // portal wants a log-in): reached, or not reached with the transport's words, so that the
    // desk can say that the backend is out of reach while the person types everything.
    std::function<void(bool reached, const QString& message)> on_backend_call;
};

// How a run ended: the six rows, or the text for the clerk. The model and the warranty start
// are what the portal showed ("" when not read).
struct AnalysisOutcome {
    std::optional<PartStatusRows> rows;
    QString error;
    QString car_model;
    QString warranty_start;
};

using ProgressReport = std::function<void(const QString& text)>;

// The whole analysis on the calling thread, in its own visible Chrome: reports its progress
// texts through `progress` as it goes and ends with its browser closed. A stop requested from
// another thread ends its Chrome at once; the run then ends with the error of a closed page.
AnalysisOutcome analyse_history(const AnalysisInputs& inputs, portal::RobotStop* stop,
                                const ProgressReport& progress);

}  // namespace history
