#include "services/portal/free_customer_submission.h"

#include <QFile>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include "browser/errors.h"
#include "core/log.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "services/portal/outcome.h"
#include "services/portal/portal_login.h"
#include "services/portal/robot_stop.h"
#include "services/values.h"

namespace portal {

namespace free_customer {

namespace {

QString lookup(const QString& value, std::initializer_list<std::pair<const char*, const char*>> table,
               const char* otherwise) {
    for (const auto& [key, option] : table)
        if (value == QString::fromUtf8(key)) return QString::fromUtf8(option);
    return QString::fromUtf8(otherwise);
}

}  // namespace

QString value_of(const Json& record, std::initializer_list<const char*> keys) {
    return values::text(record, keys, values::Blank::Absent).value_or(QString());
}

QString level_option_for(const Json& record, std::initializer_list<const char*> keys, long long otherwise) {
    const long long level = values::whole_number(record, keys, values::Blank::Absent).value_or(otherwise);
    long long nearest = 25;
    for (long long step : {50LL, 75LL, 100LL})
        if (std::llabs(level - step) < std::llabs(level - nearest)) nearest = step;
    return level_option(nearest, QString());
}

bool light_is_lit(const Json& value) { return values::light_lit(value, values::Light::Yes); }

QString repair_option(const QString& v) {
    return lookup(v,
                  {{"معمولی", "41631"},
                   {"موتور", "41632"},
                   {"گیربکس", "41633"},
                   {"صافکاری", "41634"},
                   {"CRM", "41989"},
                   {"فنی", "41990"}},
                  "41631");
}

QString turn_option(const QString& v) {
    return lookup(v,
                  {{"اینترنتی", "52"},
                   {"تلفنی", "53"},
                   {"حضوری", "54"},
                   {"بدون وقت", "54"},
                   {"بدون نوبت", "54"},
                   {"امداد حمل", "99"},
                   {"SMS", "102"},
                   {"VIP", "103"}},
                  "54");
}

QString sex_option(const QString& v) { return lookup(v, {{"مرد", "40"}, {"زن", "41"}}, "40"); }

QString education_option(const QString& v) {
    return lookup(v,
                  {{"زیر دیپلم", "46"},
                   {"دیپلم", "47"},
                   {"فوق دیپلم", "48"},
                   {"کاردانی", "48"},
                   {"لیسانس", "49"},
                   {"کارشناسی", "49"},
                   {"فوق لیسانس", "50"},
                   {"ارشد", "50"},
                   {"دکتری", "51"},
                   {"بالاتر", "51"}},
                  "47");
}

QString age_option(const QString& v) {
    return lookup(v,
                  {{"بین 18 تا 30", "42"},
                   {"18-30", "42"},
                   {"بین 31 تا 45", "43"},
                   {"31-45", "43"},
                   {"بین 46 تا 60", "44"},
                   {"46-60", "44"},
                   {"بالای 60", "45"},
                   {">60", "45"}},
                  "43");
}

std::vector<StatementPair> statement_pairs(const std::vector<Json>& rows) {
    std::vector<StatementPair> pairs;
    for (const Json& row : rows) {
        if (row.is_object()) {
            auto text_of = [&row](const char* key) {
                auto it = row.find(key);
                return it == row.end() ? QString() : core::json_text(*it).trimmed();
            };
            const QString customer = text_of("customer_statement");
            const QString expert = text_of("expert_comment");
            if (customer.isEmpty() && expert.isEmpty()) continue;
            pairs.emplace_back(customer.isEmpty() ? QStringLiteral("بازدید و بررسی شود") : customer,
                               expert.isEmpty() ? QStringLiteral("تایید شد") : expert);
        } else if (row.is_string()) {
            const QString text = core::json_text(row).trimmed();
            if (!text.isEmpty()) pairs.emplace_back(text, QStringLiteral("تایید شد"));
        }
    }
    if (pairs.empty())
        pairs.emplace_back(QStringLiteral("پذیرش آزاد و سرویس دورهای"), QStringLiteral("تایید شد"));
    return pairs;
}

}  // namespace free_customer

namespace {

using browser::ElementState;

// Selector lists of this flow: alternatives for portals that render the ids differently.
const QString CHASSIS_FIELD = QStringLiteral(
    "#ctl00_ContentPlaceHolder1_txtShomareShasi, input[id*='txtShomareShasi'], "
    "input[name*='txtShomareShasi']");
const QString SEARCH_BUTTON = QStringLiteral(
    "#ctl00_ContentPlaceHolder1_Button2, input[id$='_Button2'], input[id*='Button2'], input[value*='جستجو']");
const QString GRID_SELECT = QStringLiteral(
    "input[id*='GrdChassis'][value='انتخاب'], "
    "#ctl00_ContentPlaceHolder1_GrdChassis input[type='submit'][value='انتخاب'], "
    "#ctl00_ContentPlaceHolder1_GrdChassis input[value='انتخاب'], table[id*='GrdChassis'] tr "
    "input[value='انتخاب']");
const QString LIGHTS_SUBMIT = QStringLiteral(
    "#ctl00_ContentPlaceHolder1_btnSabtAvalie, input[id$='btnSabtAvalie'], input[value*='ثبت']");
const QString STATEMENTS_MARKER = QStringLiteral("#btnAddEz, input[id*='btnAddEz'], input[value*='اظهار']");
const QString STATEMENTS_MARKER_LAST = QStringLiteral("#btnAddEz, input[id*='btnAddEz']");
const QString BASIC_FORM = QStringLiteral("#ctl00_ContentPlaceHolder1_txtAvarande");
// Clicks the first element the document finds among the selectors, tried in order; nothing
// when none exists. For buttons that take no pointer click.
void click_first_by_script(browser::Page* page, const QStringList& selectors) {
    Json list = Json::array();
    for (const QString& s : selectors) list.push_back(s.toStdString());
    page->evaluate_function(
        QStringLiteral("sels => { for (const s of sels) { const e = document.querySelector(s); "
                       "if (e) { e.scrollIntoView({block: 'center'}); e.click(); return true; } } "
                       "return false; }"),
        list);
}

// A scroll and a click with a limit; false (the error swallowed) when either failed.
bool try_click(browser::Page* page, const QString& selector, int timeout_ms) {
    try {
        page->scroll_into_view(selector, timeout_ms);
        browser::ClickOptions o;
        o.timeout_ms = timeout_ms;
        page->click(selector, o);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Clicks a field, clears it and types into it key by key.
void type_into(browser::Page* page, const QString& selector, const QString& text, int delay_ms) {
    page->scroll_into_view(selector, ELEMENT_TIMEOUT);
    browser::ClickOptions o;
    o.timeout_ms = ELEMENT_TIMEOUT;
    page->click(selector, o);
    page->fill(selector, QString(), ELEMENT_TIMEOUT);
    page->type(selector, text, delay_ms, ELEMENT_TIMEOUT);
}

struct Values {
    QString vin;
    BasicData basic;  // the basic-data stage, defaults applied
    QString delivery_date, delivery_time, estimated_price;
    QString repair, turn, sex, education, age;
    QString description;
    Json car_defects;
    std::vector<const LightBox*> lit;
};

Values read_values(const Json& record) {
    namespace fc = free_customer;
    auto or_default = [](const QString& v, const char* d) { return v.isEmpty() ? QString::fromUtf8(d) : v; };
    Values v;
    v.vin = fc::value_of(record, {"vin"}).toUpper();
    BasicData& b = v.basic;
    b.mileage = or_default(fc::value_of(record, {"car_kilometer", "kilometer"}), "0");  // always typed
    b.customer_name = or_default(fc::value_of(record, {"customer_name", "full_name"}), "مالک");
    b.mobile = normalize_mobile(core::to_json(fc::value_of(record, {"mobile"})));
    b.heram_number = fc::value_of(record, {"heram_number"});
    b.service_radio = service_type_radio(or_default(fc::value_of(record, {"service_type"}), "عادی"));
    b.car_radio = car_type_radio(or_default(fc::value_of(record, {"car_type"}), "عادی"));
    b.fuel_option = fc::level_option_for(record, {"fuel_level", "fuel_type"}, 50);
    b.tyre_option = fc::level_option_for(record, {"wheel_condition"}, 75);
    v.delivery_date = fc::value_of(record, {"delivery_date"});
    v.delivery_time = fc::value_of(record, {"delivery_time"});
    v.estimated_price = fc::value_of(record, {"estimated_price"});
    v.repair = fc::repair_option(or_default(fc::value_of(record, {"repair_type"}), "معمولی"));
    v.turn = fc::turn_option(or_default(fc::value_of(record, {"appointment_type"}), "حضوری"));
    v.sex = fc::sex_option(or_default(fc::value_of(record, {"gender"}), "مرد"));
    v.education = fc::education_option(or_default(fc::value_of(record, {"education"}), "دیپلم"));
    v.age = fc::age_option(or_default(fc::value_of(record, {"age_range"}), "بین 31 تا 45"));
    v.description = or_default(fc::value_of(record, {"description"}), "خودرو از لحاظ ظاهری سالم است");
    v.car_defects = record.value("car_defects", Json(nullptr));
    for (const LightBox& light : light_boxes()) {
        auto it = record.find(light.key);
        if (it != record.end() && fc::light_is_lit(*it)) v.lit.push_back(&light);
    }
    return v;
}

// The run after the browser has started; `shot` keeps the latest screenshot taken.
class Run {
public:
    Run(browser::Page* page, browser::BrowserContext* context, const Json& id, const Values& values,
        const QString& user, const QString& password, const std::vector<StatementPair>& pairs)
        : page_(page),
          context_(context),
          id_(id),
          v_(values),
          user_(user),
          password_(password),
          pairs_(pairs) {}

    SubmitResult walk() {
        logging::info(QStringLiteral("🌐 باز کردن صفحه پذیرش"));
        page_->goto_url(RECEPTION_URL(), browser::LoadState::Load, 90000);
        log_in_to_portal(page_, {user_, password_}, free_customer_login_style(), 300000,
                         QString::fromLatin1(STORAGE_FILE), {}, on_captcha_wait);
        search_chassis();
        basic_data();
        defects();
        lights();
        enter_statements(page_, pairs_, false);
        pass_signature_page(page_, false);
        final_form();
        return result();
    }

    std::optional<QString> shot;
    // Set by the run: the final submit was posted (its answer may be unread), what its result
    // box was read as, the portal's result text and tracking code.
    bool submitted = false;
    std::optional<ResultReading> reading;
    QString portal_text, tracking_code;
    // Hears the person's seconds left at the log-in.
    CaptchaWait on_captcha_wait;

private:
    void search_chassis() {
        logging::info(QStringLiteral("🔍 درج VIN جهت جستجو: %1").arg(v_.vin));
        type_into(page_, CHASSIS_FIELD, v_.vin, 30);
        // The box posts back on its change (AutoPostBack): that postback ends before the search.
        commit_field(page_, CHASSIS_FIELD);
        safe_wait(page_, 300);
        page_->wait_for_selector(SEARCH_BUTTON, ElementState::Visible, 15000);
        bool reached = false;
        for (int n = 1; n <= 3 && !reached; ++n) {
            logging::info(
                QStringLiteral("🔘 تلاش %1/3: کلیک روی دکمه جستجو و انتظار برای ظاهر شدن گرید...").arg(n));
            if (!try_click(page_, SEARCH_BUTTON, 5000))
                click_first_by_script(
                    page_, {QStringLiteral("#ctl00_ContentPlaceHolder1_Button2"),
                            QStringLiteral("input[id*='Button2']"), QStringLiteral("input[value*='جستجو']")});
            try {
                page_->wait_for_selector(GRID_SELECT, ElementState::Visible, 7000);
                logging::info(QStringLiteral("🎯 خودرو در گرید یافت شد. در حال کلیک روی دکمه «انتخاب»..."));
                safe_wait(page_, 500);
                if (!try_click(page_, GRID_SELECT, 4000))
                    click_first_by_script(
                        page_,
                        {QStringLiteral("input[id*='GrdChassis'][value='انتخاب']"),
                         QStringLiteral("#ctl00_ContentPlaceHolder1_GrdChassis input[value='انتخاب']")});
                page_->wait_for_selector(BASIC_FORM, ElementState::Visible, 8000);
                logging::info(
                    QStringLiteral("✅ دکمه «انتخاب» با موفقیت اعمال شد و فرم اطلاعات پایه باز گردید."));
                reached = true;
            } catch (const browser::TimeoutError&) {
                logging::warning(
                    QStringLiteral(
                        "⚠️ گرید در تلاش %1 دریافت نشد یا فرم باز نشد؛ "
                        "تلاش "
                        "مجدد...")
                        .arg(n));
                safe_wait(page_, 1200);
            }
        }
        if (!reached) {
            logging::warning(QStringLiteral(
                "⚠️ تلاش اضطراری برای بارگذاری فرم پایه..."));
            page_->wait_for_selector(BASIC_FORM, ElementState::Visible, 15000);
        }
        safe_wait(page_, 600);
    }

    void basic_data() {
        StageValues kept(page_);
        fill_basic_data(page_, v_.basic, kept);
        kept.read_back();
        safe_click_postback(page_, QStringLiteral("#ctl00_ContentPlaceHolder1_Button1"));
    }

    void defects() {
        try {
            page_->wait_for_selector(QStringLiteral("#myCanvas"), ElementState::Visible, 15000);
        } catch (const browser::TimeoutError&) {
            logging::info(QStringLiteral(
                "ℹ️ کانواس عیوب بدنه مشاهده نشد؛ عبور به مرحله "
                "بعدی"));
            return;
        }
        StageValues kept(page_);
        if (!core::json_is_empty(v_.car_defects)) {
            draw_defects_on_canvas(page_, v_.car_defects);
            keep_drawing(page_, kept, v_.car_defects);
        }
        kept.read_back();
        if (page_->count(QStringLiteral("#btnErsal")) > 0) force_click(page_, QStringLiteral("#btnErsal"));
    }

    void lights() {
        logging::info(QStringLiteral("💡 بررسی و تنظیم چراغ‌های هشدار پشت آمپر..."));
        page_->wait_for_selector(LIGHTS_SUBMIT, ElementState::Visible, 35000);
        int count = 0;
        StageValues kept(page_);
        for (const LightBox* light : v_.lit) {
            try {
                check_kept(page_, kept, light_selector(*light));
            } catch (const PortalRefusedError&) {
                throw;
            } catch (const std::exception& e) {
                logging::warning(
                    QStringLiteral("⚠️ عدم دسترسی به چک‌باکس چراغ %1: %2")
                        .arg(QString::fromLatin1(light->key), QString::fromUtf8(e.what())));
            }
            ++count;
        }
        logging::info(QStringLiteral("📊 وضعیت چراغ‌ها: %1 چراغ روشن علامت‌گذاری شد.").arg(count));
        safe_wait(page_, 400);
        logging::info(QStringLiteral("🔘 ارسال مرحله چراغ‌ها و انتقال به مرحله اظهارات..."));
        kept.read_back();
        bool reached = false;
        for (int n = 1; n <= 3 && !reached; ++n) {
            bool clicked = false;
            try {
                page_->scroll_into_view(LIGHTS_SUBMIT, 5000);
                safe_wait(page_, 200);
                browser::ClickOptions o;
                o.timeout_ms = 5000;
                page_->click(LIGHTS_SUBMIT, o);
                clicked = true;
            } catch (const std::exception&) {
            }
            if (!clicked)
                click_first_by_script(page_, {QStringLiteral("#ctl00_ContentPlaceHolder1_btnSabtAvalie"),
                                              QStringLiteral("input[id*='btnSabtAvalie']"),
                                              QStringLiteral("input[value*='ثبت']")});
            try {
                page_->wait_for_selector(STATEMENTS_MARKER, ElementState::Visible, 6000);
                logging::info(
                    QStringLiteral("✅ مرحله چراغ‌ها با موفقیت رد شد و مرحله اظهارات مشتری باز گردید."));
                reached = true;
            } catch (const browser::TimeoutError&) {
                logging::warning(
                    QStringLiteral(
                        "⚠️ عدم ورود به مرحله بعد در تلاش %1/3؛ تلاش "
                        "مجدد...")
                        .arg(n));
                safe_wait(page_, 1000);
            }
        }
        if (!reached) {
            safe_click_postback(page_, LIGHTS_SUBMIT);
            page_->wait_for_selector(STATEMENTS_MARKER_LAST, ElementState::Visible, 15000);
        }
        safe_wait(page_, 600);
    }

    void final_form() {
        page_->wait_for_selector(QStringLiteral("#ctl00_ContentPlaceHolder1_txtHour"), ElementState::Visible,
                                 15000);
        // The lists first: a list's AutoPostBack renders the form again, and a plain input
        // filled before it would be posted empty.
        StageValues kept(page_);
        select_kept(page_, kept, REPAIR_SELECT, v_.repair);
        select_kept(page_, kept, TURN_SELECT, v_.turn);
        select_kept(page_, kept, SEX_SELECT, v_.sex);
        select_kept(page_, kept, EDUCATION_SELECT, v_.education);
        select_kept(page_, kept, AGE_SELECT, v_.age);
        kept.fill(QStringLiteral("#datepicker0"), v_.delivery_date);
        kept.fill(QStringLiteral("#ctl00_ContentPlaceHolder1_txtHour"), v_.delivery_time);
        kept.fill(QStringLiteral("#ctl00_ContentPlaceHolder1_txtMablagh"), v_.estimated_price);
        const QString description = QStringLiteral("#ctl00_ContentPlaceHolder1_txtTozihat");
        page_->fill(description, v_.description, ELEMENT_TIMEOUT);
        kept.keep_current(description, StageValues::Kind::Text,
                          [this, description] { page_->fill(description, v_.description, ELEMENT_TIMEOUT); });
        logging::info(QStringLiteral("✅ فرم نهایی تکمیل شد؛ در حال کلیک روی ثبت نهایی مشتری آزاد"));
        kept.read_back();
        // Only what the portal says about the final submit is its result.
        forget_portal_alerts(page_);
        submitted = true;
        safe_click_postback(page_, QStringLiteral("#ctl00_ContentPlaceHolder1_btnFinish"));
    }

    SubmitResult result() {
        ResultAlert alert;
        try {
            alert = wait_for_result_alert(page_, 25000);
        } catch (const browser::TimeoutError&) {
            logging::error(QStringLiteral("❌ پنجره پیام نتیجه (SweetAlert) در مهلت مقرر ظاهر نشد."));
            log_portal_alert(page_);
            shot = safe_screenshot(page_, id_, QStringLiteral("timeout_no_alert"));
            return {QStringLiteral("FAILED_NO_ALERT"), shot.value_or(QString())};
        }
        const QString text = alert.text;
        logging::info(QStringLiteral("📢 پیام دریافتی از سامانه: %1").arg(text));
        shot = safe_screenshot(page_, id_, QStringLiteral("result_alert"));
        portal_text = text;
        if (!is_readable_result(text)) {
            // A box came but says nothing that can be read: the file may well be registered.
            logging::error(QStringLiteral("❌ پیام نتیجه سامانه متنی نداشت."));
            return {QStringLiteral("FAILED_NO_ALERT"), shot.value_or(QString())};
        }
        reading = read_result_text(text, SuccessRule::FreeCustomerPhrases);
        if (*reading != ResultReading::Success) {
            logging::warning(QStringLiteral("⚠️ پیام سامانه نشان‌دهنده خطا است: %1").arg(text));
            return {QStringLiteral("FAILED: ") + text, shot.value_or(QString())};
        }
        logging::info(QStringLiteral("🎉 پذیرش مشتری آزاد با موفقیت در سامانه ثبت شد."));
        tracking_code = alert.tracking_code();
        if (tracking_code.isEmpty()) tracking_code = QStringLiteral("SUCCESS_WITHOUT_TRACKING");
        // The portal has said yes: whatever goes wrong with its box afterwards (its confirm
        // button, the window) changes nothing of that, and the backend is told the success.
        if (!alert.browser_alert) {
            try {
                confirm_alert();
            } catch (...) {
                logging::warning(
                    QStringLiteral("⚠️ بستن پیام موفقیت سامانه ممکن نشد: %1")
                        .arg(error_message(std::current_exception())));
            }
        }
        return {QStringLiteral("SUCCESS"), shot.value_or(QString())};
    }

    // The alert's confirm button: the two alert styles' own, or any button that says so.
    void confirm_alert() {
        const Json found = page_->evaluate(QStringLiteral(
            "(() => { let e = document.querySelector(\".sweet-alert button.confirm, .swal2-confirm\");"
            " if (!e) e = [...document.querySelectorAll('button')].find(b => b.textContent.includes('تایید')"
            " || b.textContent.includes('موافق'));"
            " if (!e) return false;"
            " const r = e.getBoundingClientRect(), s = getComputedStyle(e);"
            " if (!r.width || !r.height || s.visibility === 'hidden' || s.display === 'none') return false;"
            " document.querySelectorAll('[data-robot-confirm]').forEach(x => "
            "x.removeAttribute('data-robot-confirm'));"
            " e.setAttribute('data-robot-confirm', '1'); return true; })()"));
        if (found.is_boolean() && found.get<bool>()) {
            force_click(page_, QStringLiteral("[data-robot-confirm]"));
            safe_wait(page_, 500);
        }
    }

    browser::Page* page_;
    browser::BrowserContext* context_;
    Json id_;
    const Values& v_;
    QString user_, password_;
    const std::vector<StatementPair>& pairs_;
};

// The outcome on the backend, as receptions have it: a success with its tracking code; a
// refusal with the portal's text; an ending after the final submit that could not be read as
// uncertain. Nothing is marked for a run that never reached the portal's answer and was not
// uncertain (the file is simply still to be registered). A backend without these endpoints
// is told of once; the run goes on.
void report_to_backend(FreeCustomerAPI& client, const Json& id, const QString& status, const Run& run,
                       bool uncertain) {
    api::Pair answer{true, QString()};
    if (status == QStringLiteral("SUCCESS")) {
        logging::info(QStringLiteral("🔖 کد پیگیری: %1").arg(run.tracking_code));
        answer = client.mark_success(id, run.tracking_code);
    } else if (uncertain) {
        logging::warning(QStringLiteral("⚠️ %1 (%2)").arg(UNCERTAIN_MESSAGE, status));
        answer = client.mark_failed(id, UNCERTAIN_MESSAGE, true);
    } else if (!run.portal_text.isNull() && status.startsWith(QStringLiteral("FAILED: "))) {
        answer = client.mark_failed(id, status);
    } else {
        return;
    }
    static std::atomic<bool> told{false};
    if (!answer.success && !told.exchange(true))
        logging::warning(
            QStringLiteral("⚠️ سرور نتیجه ثبت مشتری آزاد را نپذیرفت: %1")
                .arg(answer.message));
}

}  // namespace

SubmitResult submit_free_customer_to_site(const Json& free_customer_id, RobotStop* stop,
                                          RegistrationDetail* detail, const CaptchaWait& on_captcha_wait) {
    const QString id_text = core::json_text(free_customer_id);
    logging::info(QStringLiteral("🚀 شروع ثبت مشتری آزاد ID: %1").arg(id_text));

    // Preparation: everything the backend must give before a browser is worth starting.
    Json record;
    std::vector<Json> statement_rows;
    std::unique_ptr<FreeCustomerAPI> client;
    try {
        client = std::make_unique<FreeCustomerAPI>();
        record = client->get_by_id(free_customer_id);
        if (record.is_object()) {
            auto inner = record.find("data");
            if (inner != record.end() && inner->is_object()) record = Json(*inner);
        }
    } catch (const std::exception& e) {
        logging::error_with_trace(
            QStringLiteral("❌ خطا در دریافت اطلاعات مشتری آزاد: %1").arg(QString::fromUtf8(e.what())), e);
        return {QStringLiteral("FAILED"), std::nullopt};
    }
    if (!record.is_object() || record.empty()) {
        logging::error(QStringLiteral("❌ رکورد مشتری آزاد یافت نشد"));
        return {QStringLiteral("NOT_FOUND"), std::nullopt};
    }
    const auto robot = api::get_robot_user();
    if (!robot) {
        logging::error(QStringLiteral("❌ کاربر ربات در سرور پیدا نشد"));
        return {QStringLiteral("NO_ROBOT_USER"), std::nullopt};
    }
    const RobotCredentials account = credentials_of(*robot);
    if (!account.complete()) {
        logging::error(QStringLiteral("❌ نام کاربری یا رمز عبور سایت تنظیم نشده است"));
        return {QStringLiteral("NO_SITE_CREDENTIALS"), std::nullopt};
    }
    const Values values = read_values(record);
    if (values.vin.isEmpty()) {
        logging::error(QStringLiteral("❌ شماره شاسی VIN خالی است"));
        return {QStringLiteral("EMPTY_VIN"), std::nullopt};
    }
    logging::info(QStringLiteral("📋 مشتری آزاد: %1 | VIN: %2").arg(values.basic.customer_name, values.vin));
    // The customer's statements go onto the portal with the car: a list that could not be read
    // is not taken for "none", or the car would be registered without them.
    std::optional<api::RecordList> read_rows;
    QString read_error;
    try {
        read_rows = client->fetch_statements(free_customer_id);
    } catch (const std::exception& e) {
        read_error = QString::fromUtf8(e.what());
    }
    if (!read_rows) {
        logging::error(QStringLiteral("❌ اظهارات مشتری آزاد از سرور خوانده نشد%1")
                           .arg(read_error.isEmpty() ? QString() : QStringLiteral(": ") + read_error));
        return {NO_STATEMENTS_STATUS, std::nullopt};
    }
    statement_rows = std::move(*read_rows);
    const std::vector<StatementPair> pairs = free_customer::statement_pairs(statement_rows);
    ensure_screenshot_dir();

    // A failure to start Chrome reaches the caller, whose worker reports it; a stop requested
    // before Chrome was up ends the run as a closed page.
    const ErrorWords words = free_customer_error_words();
    PortalBrowser b;
    try {
        b = start_browser(QString::fromLatin1(STORAGE_FILE), stop);
    } catch (const PageClosedError&) {
        const SubmitResult stopped =
            outcome_of_error(nullptr, free_customer_id, std::current_exception(), std::nullopt, stop, words);
        logging::info(QStringLiteral("🏁 پایان پردازش مشتری آزاد ID: %1").arg(id_text));
        return stopped;
    }
    SubmitResult outcome;
    std::exception_ptr error;
    Run run(b.page, b.context, free_customer_id, values, account.user, account.password, pairs);
    run.on_captcha_wait = on_captcha_wait;
    try {
        outcome = run.walk();
    } catch (...) {
        error = std::current_exception();
        // A stop from outside ends Chrome under the run: whatever error that gives, the run
        // ends as a closed page.
        outcome = outcome_of_error(b.page, free_customer_id, std::current_exception(), run.shot, stop, words);
        run.reading.reset();  // an error ended the run, whatever the box said before it
    }
    b.close(3000);
    const bool uncertain = is_uncertain_ending(run.submitted, run.reading);
    report_to_backend(*client, free_customer_id, outcome.first, run, uncertain);
    if (detail) {
        detail->tracking_code = outcome.first == QStringLiteral("SUCCESS") ? run.tracking_code : QString();
        detail->message = run.portal_text.isNull() ? outcome.first : run.portal_text;
        detail->uncertain = uncertain;
        // What the portal said of a file it did not take: its result box, or its error page.
        if (outcome.first != QStringLiteral("SUCCESS"))
            detail->portal_text = run.reading ? run.portal_text
                                  : error     ? portal_text_of_error(error)
                                              : QString();
    }
    logging::info(QStringLiteral("🏁 پایان پردازش مشتری آزاد ID: %1").arg(id_text));
    return outcome;
}

}  // namespace portal
