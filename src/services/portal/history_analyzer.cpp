#include "services/portal/history_analyzer.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>
#include <limits>

#include "browser/browser.h"
#include "core/text.h"
#include "services/api_client.h"
#include "services/portal/outcome.h"
#include "services/portal/page_helpers.h"
#include "services/portal/portal_login.h"
#include "services/portal/robot_stop.h"
#include "services/reception_record.h"

namespace history {

const std::vector<PartCategory> PART_CATEGORIES = {
    {QStringLiteral("فیلتر بنزین"),
     20000,
     {QStringLiteral("فیلتر بنزین"), QStringLiteral("فیلتربنزین"), QStringLiteral("فیلتر سوخت"),
      QStringLiteral("صافی بنزین")}},
    {QStringLiteral("شمع"),
     30000,
     {QStringLiteral("شمع"), QStringLiteral("شمع موتور"), QStringLiteral("شمع جرقه")}},
    {QStringLiteral("روغن گیربکس"),
     40000,
     {QStringLiteral("روغن گیربکس"), QStringLiteral("واسکازین"), QStringLiteral("گیربکس"),
      QStringLiteral("روغن جعبه دنده")}},
    {QStringLiteral("ضد یخ"),
     40000,
     {QStringLiteral("ضد یخ"), QStringLiteral("ضدیخ"), QStringLiteral("آب رادیاتور"),
      QStringLiteral("مایع خنک کننده")}},
    {QStringLiteral("روغن ترمز"),
     40000,
     {QStringLiteral("روغن ترمز"), QStringLiteral("روغنزترمز"), QStringLiteral("مایع ترمز")}},
    {QStringLiteral("فیلتر کابین"),
     40000,
     {QStringLiteral("فیلتر کابین"), QStringLiteral("فیلترکابین"), QStringLiteral("فیلتر اتاق"),
      QStringLiteral("فیلتراتاق"), QStringLiteral("فیلتر هوای اتاق"), QStringLiteral("فیلترهوای اتاق"),
      QStringLiteral("فیلتر کولر"), QStringLiteral("فیلترکولر"), QStringLiteral("فیلتر تهویه"),
      QStringLiteral("فیلترتهویه")}},
};

const std::array<QString, 9> GRID_CELLS = {
    QStringLiteral("[id$='_lbl_PartNoReceptionCode']"),
    QStringLiteral("[id*='_lbl_PartNoReceptionCodeKiloo']"),
    QStringLiteral("[id*='_lbl_RecDate']"),
    QStringLiteral("[id*='_lbl_LogisticCode']"),
    QStringLiteral("[id*='_lblSuplierName']"),
    QStringLiteral("[id*='_lblPartFarsiName']"),
    QStringLiteral("[id*='_lblPricePart']"),
    QStringLiteral("[id*='_lblTedadPArt']"),
    QStringLiteral("[id*='_lblPartGaranty']"),
};

QString normalize_digits(const QString& text) { return core::fold_digits(text); }

QString normalize_digits(const Json& value) { return core::fold_digits(core::json_text(value)); }

QString normalize_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
            case 0x064A:  // Arabic yeh
            case 0x0649:  // alef maksura
                out.append(QChar(0x06CC));
                break;
            case 0x0643:  // Arabic kaf
                out.append(QChar(0x06A9));
                break;
            case 0x06C0:  // heh with yeh above
            case 0x0629:  // teh marbuta
                out.append(QChar(0x0647));
                break;
            case 0x0624:  // waw with hamza
                out.append(QChar(0x0648));
                break;
            case 0x0625:  // alef with hamza below
            case 0x0623:  // alef with hamza above
                out.append(QChar(0x0627));
                break;
            case 0x200C:  // zero-width non-joiner
            case 0x00A0:  // no-break space
                out.append(u' ');
                break;
            case 0x200F:  // right-to-left mark
            case 0xFEFF:  // zero-width no-break space
                break;
            default:
                out.append(c);
        }
    }
    return out.simplified();
}

QString compact_text(const QString& text) {
    const QString normal = normalize_text(text);
    QString out;
    out.reserve(normal.size());
    for (QChar c : normal)
        if (!c.isSpace() && !QStringView(u"-_./\\").contains(c)) out.append(c);
    return out;
}

qint64 parse_number(const QString& text) {
    const QString digits = normalize_digits(text);
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    qint64 n = 0;
    bool in_run = false;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        // Thousands separators, blanks and invisible marks inside a number are not part of it.
        if (u == u',' || u == 0x066C || u == u' ' || u == 0x200C || u == 0x200F || u == 0xFEFF) continue;
        const int d = core::digit_value(c);
        if (d < 0) {
            if (in_run) break;
            continue;
        }
        in_run = true;
        n = n > (top - d) / 10 ? top : n * 10 + d;
    }
    return n;
}

qint64 parse_number(const Json& value) { return parse_number(core::json_text(value)); }

QString detect_part_category(const QString& part_name) {
    const QString name = compact_text(part_name);
    if (name.isEmpty()) return {};
    for (const PartCategory& category : PART_CATEGORIES)
        for (const QString& alias : category.aliases)
            if (name.contains(compact_text(alias))) return category.name;
    return {};
}

namespace {

// Sums of mileages can pass the range of qint64 for absurd inputs; the rating works on a
// wider type so that they are written as they are instead of wrapping round.
using Wide = __int128;

QString wide_text(Wide n) {
    if (n == 0) return QStringLiteral("0");
    const bool negative = n < 0;
    QString digits;
    while (n != 0) {
        const int d = static_cast<int>(n % 10);
        digits.prepend(QChar(u'0' + (d < 0 ? -d : d)));
        n /= 10;
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

QString grouped(Wide n) { return core::group_thousands(wide_text(n)); }

using reception::text_of;

struct LastReplacement {
    qint64 km = 0;
    QString date, reception_code, part_name;
};

}  // namespace

QString with_separators(qint64 n) { return grouped(n); }

bool is_mileage_text(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (core::digit_value(c) < 0) return false;
    return true;
}

PartStatusRows calculate_status(const std::vector<PartHistoryRecord>& records, qint64 current_km,
                                const QString& car_model, const QString& warranty_start) {
    std::vector<LastReplacement> last(PART_CATEGORIES.size());
    for (const PartHistoryRecord& r : records) {
        QString category = text_of(r, "part_category");
        if (category.isEmpty()) category = text_of(r, "part");
        size_t i = 0;
        while (i < PART_CATEGORIES.size() && PART_CATEGORIES[i].name != category) ++i;
        if (i == PART_CATEGORIES.size()) continue;
        const qint64 km = parse_number(r.contains("km") ? r["km"] : Json());
        if (km <= 0) continue;
        // Equal mileages: the later record in grid order wins.
        if (km >= last[i].km)
            last[i] = {km, text_of(r, "date").trimmed(), text_of(r, "reception_code").trimmed(),
                       text_of(r, "part_name").trimmed()};
    }

    const QString none = QStringLiteral("ثبت نشده");
    const QString unknown = QStringLiteral("نامشخص");
    PartStatusRows rows;
    for (size_t i = 0; i < PART_CATEGORIES.size(); ++i) {
        const PartCategory& category = PART_CATEGORIES[i];
        const LastReplacement& l = last[i];
        QString last_km = none, next_km = unknown, remaining = unknown;
        QString status = QStringLiteral("فاقد سابقه (نیاز به تعویض)");
        if (l.km > 0) {
            const Wide passed = Wide(current_km) - l.km;
            const Wide r = Wide(category.interval_km) - passed;
            if (r <= 0)
                status = QStringLiteral("نیاز به تعویض فوری (%1 کیلومتر گذشته)").arg(grouped(-r));
            else if (r <= 5000)
                status = QStringLiteral("هشدار تعویض (%1 کیلومتر مانده)").arg(grouped(r));
            else
                status = QStringLiteral("مناسب (%1 کیلومتر مانده)").arg(grouped(r));
            last_km = grouped(l.km);
            next_km = grouped(Wide(l.km) + category.interval_km);
            remaining = grouped(r);
        }
        const QString date = l.date.isEmpty() ? none : l.date;
        PartStatusRow row = Json::object();
        row["car_model"] = car_model.toStdString();
        row["warranty_start"] = warranty_start.toStdString();
        row["part"] = category.name.toStdString();
        row["part_name"] = category.name.toStdString();
        row["last_raw_part_name"] = l.part_name.toStdString();
        row["last_km"] = last_km.toStdString();
        row["next_change_km"] = next_km.toStdString();
        row["remaining_km"] = remaining.toStdString();
        row["last_date"] = date.toStdString();
        row["last_replace_date"] = date.toStdString();
        row["status"] = status.toStdString();
        row["last_reception_code"] = l.reception_code.toStdString();
        row["interval"] = grouped(category.interval_km).toStdString();
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- the grid

namespace {

// The whole grid in one round trip: for every row after the header, the visible text of the
// first element matching each cell selector ("" when there is none). Trimming is left to the
// caller, so that both ways of reading the grid trim alike.
const char* const kReadGrid = R"JS(({ grid, cells }) => {
  const rows = document.querySelectorAll(grid + ' tr');
  const out = [];
  for (let i = 1; i < rows.length; i++) {
    out.push(cells.map((selector) => {
      try {
        const e = rows[i].querySelector(selector);
        if (!e) return '';
        const t = e instanceof HTMLElement ? e.innerText : e.textContent;
        return t == null ? '' : String(t);
      } catch (err) {
        return '';
      }
    }));
  }
  return out;
})JS";

}  // namespace

std::vector<GridRow> read_parts_grid(browser::Page* page) {
    Json cells = Json::array();
    for (const QString& c : GRID_CELLS) cells.push_back(c.toStdString());
    const Json answer = page->evaluate_function(QString::fromLatin1(kReadGrid),
                                                Json{{"grid", GRID_SELECTOR}, {"cells", cells}});
    std::vector<GridRow> rows;
    if (!answer.is_array()) return rows;
    rows.reserve(answer.size());
    for (const Json& texts : answer) {
        GridRow row;
        for (size_t i = 0; i < row.size(); ++i)
            if (texts.is_array() && i < texts.size() && texts[i].is_string())
                row[i] = QString::fromStdString(texts[i].get<std::string>()).trimmed();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PartHistoryRecord> extract_part_records(const std::vector<GridRow>& rows) {
    std::vector<PartHistoryRecord> records;
    QString reception_code, date;
    qint64 km = 0;
    for (const GridRow& row : rows) {
        // A reception row hands its code, mileage and date on to the part rows below it.
        if (!row[0].isEmpty()) reception_code = normalize_text(row[0]);
        if (const qint64 n = parse_number(row[1]); n > 0) km = n;
        if (!row[2].isEmpty()) date = normalize_text(row[2]);

        bool part_row = false;
        for (size_t i = 3; i < row.size(); ++i) part_row = part_row || !row[i].isEmpty();
        if (!part_row) continue;
        const QString category = detect_part_category(row[5]);
        if (category.isEmpty()) continue;

        PartHistoryRecord r = Json::object();
        r["reception_code"] = reception_code.toStdString();
        r["km"] = km;
        r["date"] = date.toStdString();
        r["logistic_code"] = row[3].toStdString();
        r["supplier"] = row[4].toStdString();
        r["part_name"] = row[5].toStdString();
        r["part_category"] = category.toStdString();
        r["part"] = category.toStdString();
        r["price"] = row[6].toStdString();
        r["quantity"] = row[7].toStdString();
        r["warranty"] = row[8].toStdString();
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace history

// ---- the analysis run

namespace {

const QString kChassisField = QStringLiteral("#ctl00_ContentPlaceHolder1_txtChassis");
const QString kSearchButton = QStringLiteral("#ctl00_ContentPlaceHolder1_Button1");
const QString kModelLabel = QStringLiteral("#ctl00_ContentPlaceHolder1_lblModel");
const QString kWarrantyLabel = QStringLiteral("#ctl00_ContentPlaceHolder1_lblGaranty");
const QString kPartsButton = QStringLiteral("#ctl00_ContentPlaceHolder1_btnPart");

// The visible text of the first element matching each selector, "" for none (no waiting).
const char* const kReadLabels = R"JS((selectors) => selectors.map((selector) => {
  const e = document.querySelector(selector);
  if (!e) return '';
  const t = e instanceof HTMLElement ? e.innerText : e.textContent;
  return t == null ? '' : String(t);
}))JS";

// What the clerk is told about a failed step: a window that went away is said in words, a
// time-out with a Persian lead sentence above the driver's own detail.
QString failure_text(const std::exception& e) {
    if (browser::is_closed_error(e)) return QString::fromUtf8(portal::PageClosedError().what());
    if (dynamic_cast<const browser::TimeoutError*>(&e)) return portal::clerk_text_of_error(e);
    return QString::fromUtf8(e.what());
}

// The steps of one run in an open browser; errors reach the caller.
history::PartStatusRows run_steps(const history::AnalysisInputs& in, portal::RobotStop* stop,
                                  const history::ProgressReport& progress, portal::PortalBrowser& b,
                                  history::AnalysisOutcome& out) {
    progress(QStringLiteral("🚀 شروع راه‌اندازی مرورگر..."));
    b = portal::start_browser(in.storage_file, stop, {QStringLiteral("--start-maximized")});
    browser::Page* page = b.page;
    page->set_default_timeout(in.page_timeout_ms);

    progress(QStringLiteral("🌐 در حال بررسی وضعیت ورود به سامانه..."));
    try {
        page->goto_url(in.login_check_url, browser::LoadState::DOMContentLoaded, in.page_timeout_ms);
    } catch (const std::exception& e) {
        if (!browser::is_closed_error(e) && QString::fromUtf8(e.what()).contains("ERR_CONNECTION_TIMED_OUT"))
            throw std::runtime_error("سامانه مدیران خودرو در دسترس نیست یا اتصال اینترنت قطع است.");
        throw;
    }

    // The account is read from the backend only when the portal asks for a log-in; without it
    // the person enters everything.
    const auto account = [&progress, &in] {
        try {
            api::ApiResult reply;
            const auto robot = api::get_robot_user(QString(), &reply);
            // A backend out of reach is the desk's news too, not only this run's: the person
            // types the account, and the tab says that the backend is not answering.
            if (in.on_backend_call) {
                const bool reached = !api::out_of_reach(reply);
                in.on_backend_call(reached, reached ? QString() : api::extract_message(reply));
            }
            if (robot) return portal::credentials_of(*robot);
        } catch (const std::exception& e) {
            std::cout << "خطا در دریافت اطلاعات کاربر: " << failure_text(e).toStdString() << std::endl;
            progress(QStringLiteral(
                "⚠️ ورود خودکار انجام نشد؛ اطلاعات را دستی وارد "
                "کنید."));
        }
        return portal::RobotCredentials{};
    };
    portal::log_in_to_portal(page, account, portal::history_login_style(), in.captcha_timeout_ms,
                             in.storage_file, progress, in.on_captcha_wait);

    progress(QStringLiteral("📄 در حال باز کردن صفحه سوابق قطعات..."));
    page->goto_url(in.history_url, browser::LoadState::DOMContentLoaded, in.page_timeout_ms);
    page->wait_for_selector(kChassisField, browser::ElementState::Visible, in.page_timeout_ms);
    page->fill(kChassisField, in.chassis);
    page->click(kSearchButton);
    progress(QStringLiteral("⏳ منتظر دریافت اطلاعات خودرو..."));
    page->wait_for_selector(kWarrantyLabel, browser::ElementState::Visible, in.page_timeout_ms);

    try {
        const Json labels =
            page->evaluate_function(QString::fromLatin1(kReadLabels),
                                    Json::array({kModelLabel.toStdString(), kWarrantyLabel.toStdString()}));
        const auto label = [&](size_t i) {
            return labels.is_array() && i < labels.size() && labels[i].is_string()
                       ? QString::fromStdString(labels[i].get<std::string>()).trimmed()
                       : QString();
        };
        out.car_model = history::normalize_text(label(0));
        out.warranty_start = history::normalize_text(label(1));
        progress(QStringLiteral("🚗 خودرو: %1 | شروع گارانتی: %2").arg(out.car_model, out.warranty_start));
    } catch (const std::exception& e) {
        std::cout << "خطا در خواندن مدل و شروع گارانتی: " << failure_text(e).toStdString() << std::endl;
    }

    progress(QStringLiteral("✅ اطلاعات شاسی پیدا شد."));
    page->click(kPartsButton);
    page->wait_for_selector(QString::fromLatin1(history::GRID_SELECTOR), browser::ElementState::Visible,
                            in.page_timeout_ms);
    progress(QStringLiteral("⚙️ در حال استخراج جدول قطعات..."));

    const auto records = history::extract_part_records(history::read_parts_grid(page));
    if (records.empty()) throw std::runtime_error("هیچ قطعه هدفی برای این شماره شاسی پیدا نشد.");
    progress(QStringLiteral("✅ تعداد %1 رکورد استخراج شد.").arg(records.size()));
    return history::calculate_status(records, in.current_km, out.car_model, out.warranty_start);
}

}  // namespace

namespace history {

AnalysisInputs::AnalysisInputs(const Json& chassis_, const Json& current_km_)
    : chassis(core::json_text(chassis_).trimmed()),
      current_km(parse_number(current_km_)),
      login_check_url(portal::RECEPTION_URL()),
      history_url(portal::portal_page(HISTORY_PATH)),
      storage_file(QFileInfo(QDir::current(), QString::fromLatin1(portal::STORAGE_FILE)).absoluteFilePath()) {
}

AnalysisInputs::AnalysisInputs(const QString& chassis_, const QString& current_km_)
    : AnalysisInputs(core::to_json(chassis_), core::to_json(current_km_)) {}

AnalysisOutcome analyse_history(const AnalysisInputs& inputs, portal::RobotStop* stop,
                                const ProgressReport& progress) {
    const ProgressReport report = progress ? progress : [](const QString&) {};
    AnalysisOutcome out;
    portal::PortalBrowser b;
    try {
        out.rows = run_steps(inputs, stop, report, b, out);
    } catch (const std::exception& e) {
        out.error = QStringLiteral("خطا در پروسه دریافت سوابق:\n") + failure_text(e);
    }
    b.close();
    return out;
}

}  // namespace history
