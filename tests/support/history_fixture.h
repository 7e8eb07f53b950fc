#pragma once
// One vehicle's parts grid for the history tests, in the portal's shape: a part before any
// reception row, reception rows whose code, mileage and date carry on to the parts below
// them, Persian digits with Arabic thousands separators, an Arabic-yeh spelling, a name
// joined by zero-width non-joiners, a part of no service item, and a part row with its own
// mileage. At a current mileage of 62000 it rates as kExpected says.

#include <QString>
#include <vector>

#include "support/portal_replica.h"

namespace testing_support {

inline constexpr const char* kHistoryVin = "NAAP41FE9KJ123456";
inline constexpr const char* kHistoryModel = "تارا اتوماتیک";
inline constexpr const char* kHistoryWarranty = "1402/03/15";
inline constexpr const char* kHistoryKm = "۶۲۰۰۰";  // typed by the clerk in Persian digits

inline std::vector<PortalReplica::HistoryRow> history_grid() {
    return {
        {"", "", "", "L100", "ایساکو", "روغن ترمز بهران", "۱۲۰٬۰۰۰", "1", "ندارد"},
        {"۱۴۰۱۰۰۱", "۲۵٬۰۰۰", "۱۴۰۱/۰۲/۱۰", "", "", "", "", "", ""},
        {"", "", "", "L200", "سایپا یدک", "فيلتر بنزين", "۸۵٬۰۰۰", "1", "دارد"},
        {"", "", "", "L300", "", "لنت ترمز جلو", "900,000", "1", ""},
        {"", "", "", "L400", "", "شمع موتور", "400,000", "4", ""},
        {"", "", "", "L500", "", "فیلتر\u200cهوای\u200cاتاق", "150,000", "1", ""},
        {"1402-77", "48,500", "1402/06/01", "", "", "", "", "", ""},
        {"", "", "", "L600", "", "شمع پایه بلند", "450,000", "4", ""},
        {"", "۶۰٬۲۰۰", "", "L700", "", "ضد یخ ۴ لیتری", "300,000", "1", ""},
    };
}

// The six rows at 62000 km: item, status, last mileage, remaining, date, reception code.
struct ExpectedRow {
    const char *part, *status, *last_km, *remaining_km, *date, *code;
};
inline const std::vector<ExpectedRow> kExpected = {
    {"فیلتر بنزین", "نیاز به تعویض فوری (17,000 کیلومتر گذشته)", "25,000", "-17,000", "۱۴۰۱/۰۲/۱۰", "۱۴۰۱۰۰۱"},
    {"شمع", "مناسب (16,500 کیلومتر مانده)", "48,500", "16,500", "1402/06/01", "1402-77"},
    {"روغن گیربکس", "فاقد سابقه (نیاز به تعویض)", "ثبت نشده", "نامشخص", "ثبت نشده", ""},
    {"ضد یخ", "مناسب (38,200 کیلومتر مانده)", "60,200", "38,200", "1402/06/01", "1402-77"},
    {"روغن ترمز", "فاقد سابقه (نیاز به تعویض)", "ثبت نشده", "نامشخص", "ثبت نشده", ""},
    {"فیلتر کابین", "هشدار تعویض (3,000 کیلومتر مانده)", "25,000", "3,000", "۱۴۰۱/۰۲/۱۰", "۱۴۰۱۰۰۱"},
};

}  // namespace testing_support
