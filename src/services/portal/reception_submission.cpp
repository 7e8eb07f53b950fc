#include "services/portal/reception_submission.h"

#include <QMap>
#include <QThread>
#include <climits>
#include <exception>
#include <memory>
#include <stdexcept>

#include "core/log.h"
#include "services/portal/outcome.h"
#include "services/portal/portal_login.h"
#include "services/reception_record.h"
#include "services/values.h"

namespace portal {

namespace {

const QString P = QStringLiteral("#ctl00_ContentPlaceHolder1_");

// The portal's elements, stage by stage.
const QString CHASSIS_FIELD = QStringLiteral("input[id*='txtShomareShasi']");
const QString CHASSIS_SEARCH = QStringLiteral("input[id*='Button2']");
const QString CHASSIS_SELECT = QStringLiteral("input[id*='GrdChassis'][value='انتخاب']");
const QString BASIC_SUBMIT = P + QStringLiteral("Button1");
const QString CANVAS = QStringLiteral("#myCanvas");
const QString NEXT = QStringLiteral("#btnErsal");
const QString LIGHTS_SUBMIT = P + QStringLiteral("btnSabtAvalie");
const QString DELIVERY_DATE = QStringLiteral("#datepicker0");
const QString DELIVERY_HOUR = P + QStringLiteral("txtHour");
const QString AMOUNT = P + QStringLiteral("txtMablagh");
const QString DESCRIPTION = P + QStringLiteral("txtTozihat");
const QString FINISH = P + QStringLiteral("btnFinish");

const QString DEFAULT_STATEMENT = QStringLiteral("بازدید شود");
const QString DEFAULT_COMMENT = QStringLiteral("تایید شد");

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }
QString id_text(const Json& id) { return core::json_text(id); }

// The record's value under `key` as this flow reads it (services/values): its text form,
// trimmed; the empty text when it counts as absent. A value of white space only is present
// and becomes the empty text.
QString field(const Json& record, const char* key) { return values::text_or(record, {key}, QString()); }
QString field_or(const Json& record, const char* key, const QString& fallback) {
    return values::text_or(record, {key}, fallback);
}

// A percentage for the portal's quarter lists: a whole-number text, else the fallback (a
// fraction such as 25.7 or 100.0 is not one).
int whole_number(const Json& record, const char* key, int fallback) {
    const auto n = values::whole_number(record, {key});
    if (!n || *n < INT_MIN || *n > INT_MAX) return fallback;
    return int(*n);
}

QString lookup(const QMap<QString, QString>& table, const QString& value, const QString& fallback) {
    return table.value(value, fallback);
}

}  // namespace

// ---------------------------------------------------------------- reading the reception

ReceptionValues read_reception_values(const Json& record) {
    ReceptionValues v;
    v.vin = field(record, "vin");
    v.car_kilometer = field(record, "car_kilometer");
    v.customer_name = field_or(record, "customer_name", QStringLiteral("مالک"));
    v.mobile = normalize_mobile(field(record, "mobile").toStdString());
    v.heram_number = field(record, "heram_number");
    v.service_type = field_or(record, "service_type", QStringLiteral("عادی"));
    v.car_type = field_or(record, "car_type", QStringLiteral("عادی"));
    v.fuel_level = whole_number(record, "fuel_level", 50);
    v.wheel_condition = whole_number(record, "wheel_condition", 75);
    v.delivery_date = field(record, "delivery_date");
    v.delivery_time = field(record, "delivery_time");
    v.estimated_price = field(record, "estimated_price");
    v.repair_type = field(record, "repair_type");
    v.appointment_type = field(record, "appointment_type");
    v.gender = field(record, "gender");
    v.education = field(record, "education");
    v.age_range = field(record, "age_range");
    // A description of white space only is empty after trimming and is then not filled.
    v.description = field_or(record, "description", QStringLiteral("خودرو از لحاظ ظاهری سالم است"));
    if (values::text(record, {"car_defects"})) v.car_defects = record["car_defects"];
    if (values::text(record, {reception::CUSTOMER_SIGNATURE_KEY}))
        v.customer_signature = record[reception::CUSTOMER_SIGNATURE_KEY];
    // Lit only by the text form "1" (1 and "1"; not 1.0, true or " 1").
    for (size_t i = 0; i < reception::WARNING_LIGHT_KEYS.size(); ++i)
        v.lights[i] = values::light_lit(record, reception::WARNING_LIGHT_KEYS[i], values::Light::Exact);
    // Only for its warning about a brand the portal does not know; the wizard has no use for it.
    normalize_brand_code(record.is_object() && record.contains("brand_code") ? record["brand_code"] : Json());
    return v;
}

std::vector<StatementPair> statement_pairs(const api::RecordList& rows) {
    std::vector<StatementPair> pairs;
    int n = 0;
    for (const Json& row : rows) {
        ++n;
        if (!row.is_object())
            throw std::runtime_error("statement row " + std::to_string(n) +
                                     " is not a record: " + core::json_text_utf8(row).substr(0, 200));
        pairs.emplace_back(field_or(row, "customer_statement", DEFAULT_STATEMENT),
                           field_or(row, "expert_comment", DEFAULT_COMMENT));
    }
    if (pairs.empty()) pairs.emplace_back(DEFAULT_STATEMENT, DEFAULT_COMMENT);
    return pairs;
}

// ---------------------------------------------------------------- the portal's values

QString repair_option(const QString& value) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("تعمیرات معمولی"), QStringLiteral("41631")},
        {QStringLiteral("تعمیرات موتور"), QStringLiteral("41632")},
        {QStringLiteral("تعمیرات گیربکس"), QStringLiteral("41633")},
        {QStringLiteral("صافکاری و نقاشی"), QStringLiteral("41634")},
        {QStringLiteral("از طرف CRM"), QStringLiteral("41989")},
        {QStringLiteral("از طرف فنی و مهندسی"), QStringLiteral("41990")},
    };
    return lookup(table, value, QStringLiteral("0"));
}

QString appointment_option(const QString& value) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("اینترنتی"), QStringLiteral("52")},
        {QStringLiteral("تلفنی"), QStringLiteral("53")},
        {QStringLiteral("بدون وقت"), QStringLiteral("54")},
        {QStringLiteral("امداد حمل"), QStringLiteral("99")},
        {QStringLiteral("SMS"), QStringLiteral("102")},
        {QStringLiteral("توصیه شده (VIP)"), QStringLiteral("103")},
        {QStringLiteral("حضوری"), QStringLiteral("54")},
        {QStringLiteral("بدون نوبت"), QStringLiteral("54")},
    };
    return lookup(table, value, QStringLiteral("0"));
}

QString gender_option(const QString& value) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("مرد"), QStringLiteral("40")},
        {QStringLiteral("زن"), QStringLiteral("41")},
    };
    return lookup(table, value, QStringLiteral("0"));
}

QString education_option(const QString& value) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("زیر دیپلم"), QStringLiteral("46")},
        {QStringLiteral("دیپلم"), QStringLiteral("47")},
        {QStringLiteral("فوق دیپلم"), QStringLiteral("48")},
        {QStringLiteral("لیسانس"), QStringLiteral("49")},
        {QStringLiteral("فوق لیسانس"), QStringLiteral("50")},
        {QStringLiteral("بالاتر از فوق لیسانس"), QStringLiteral("51")},
        {QStringLiteral("کاردانی"), QStringLiteral("48")},
        {QStringLiteral("کارشناسی"), QStringLiteral("49")},
        {QStringLiteral("کارشناسی ارشد"), QStringLiteral("50")},
        {QStringLiteral("دکتری"), QStringLiteral("51")},
    };
    return lookup(table, value, QStringLiteral("0"));
}

QString age_option(const QString& value) {
    // Digits are compared as written: the rows in Latin and in Persian digits are separate.
    static const QMap<QString, QString> table = {
        {QStringLiteral("بین 18 تا 30 سال"), QStringLiteral("42")},
        {QStringLiteral("بین ۱۸ تا ۳۰ سال"), QStringLiteral("42")},
        {QStringLiteral("بین 31 تا 45 سال"), QStringLiteral("43")},
        {QStringLiteral("بین ۳۱ تا ۴۵ سال"), QStringLiteral("43")},
        {QStringLiteral("بین 46 تا 60 سال"), QStringLiteral("44")},
        {QStringLiteral("بین ۴۶ تا ۶۰ سال"), QStringLiteral("44")},
        {QStringLiteral("بالای 60 سال"), QStringLiteral("45")},
        {QStringLiteral("بالای ۶۰ سال"), QStringLiteral("45")},
        {QStringLiteral("زیر 20"), QStringLiteral("42")},
        {QStringLiteral("20 تا 30"), QStringLiteral("42")},
        {QStringLiteral("31 تا 40"), QStringLiteral("43")},
        {QStringLiteral("41 تا 50"), QStringLiteral("44")},
        {QStringLiteral("51 تا 60"), QStringLiteral("44")},
    };
    return lookup(table, value, QStringLiteral("0"));
}

// ---------------------------------------------------------------- before the browser

PreparedReception prepare_reception(const Json& reception_id, EarlierTry earlier) {
    PreparedReception out;
    const QString id = id_text(reception_id);
    logging::info(QStringLiteral("🚀 شروع پردازش پذیرش ID: %1").arg(id));

    const auto record = api::get_reception_by_id(reception_id);
    if (!record) {
        logging::error(QStringLiteral("❌ پذیرش در سرور پیدا نشد یا خطای ارتباطی رخ داد"));
        out.early = {QStringLiteral("NOT_FOUND"), std::nullopt};
        return out;
    }
    out.vin = field(*record, "vin");
    out.customer_name = field(*record, "customer_name");
    if (earlier == EarlierTry::Refuse) {
        const RegistrationState state = registration_state(*record);
        if (state == RegistrationState::Registered) {
            out.early = {ALREADY_REGISTERED, std::nullopt};
            out.detail.tracking_code = core::json_text(record->value("tracking_code", Json())).trimmed();
        } else if (state == RegistrationState::Uncertain) {
            out.early = {UNCERTAIN_STATUS, std::nullopt};
            out.detail.message = UNCERTAIN_MESSAGE;
            out.detail.uncertain = true;
        }
        if (state != RegistrationState::NotRegistered) {
            logging::warning(QStringLiteral("⚠️ %1").arg(status_sentence(out.early.first)));
            return out;
        }
    }
    const auto account = api::get_robot_user();
    if (!account) {
        logging::error(QStringLiteral("❌ کاربر ربات در سرور پیدا نشد"));
        out.early = {QStringLiteral("NO_ROBOT_USER"), std::nullopt};
        return out;
    }
    ReceptionJob job;
    job.reception_id = reception_id;
    const RobotCredentials credentials = credentials_of(*account);
    job.site_username = credentials.user;
    job.site_password = credentials.password;
    if (job.site_username.isEmpty() || job.site_password.isEmpty()) {
        logging::error(QStringLiteral("❌ نام کاربری یا رمز عبور سایت برای ربات تعریف نشده است"));
        out.early = {QStringLiteral("NO_SITE_CREDENTIALS"), std::nullopt};
        return out;
    }
    job.values = read_reception_values(*record);
    if (job.values.vin.isEmpty()) {
        logging::error(QStringLiteral("❌ شماره شاسی VIN خالی است"));
        out.early = {QStringLiteral("EMPTY_VIN"), std::nullopt};
        return out;
    }
    // The customer's statements go onto the portal with the car: a list that could not be read
    // is not taken for "none", or the car would be registered without them.
    api::ListReply statements;
    try {
        statements = api::list_statements(reception_id);
    } catch (const std::exception& e) {
        statements.failed = true;
        statements.message = error_text(e);
    }
    if (statements.failed) {
        logging::error(QStringLiteral("❌ اظهارات پذیرش از سرور خوانده نشد: %1").arg(statements.message));
        out.early = {NO_STATEMENTS_STATUS, std::nullopt};
        return out;
    }
    job.statements = statement_pairs(statements.rows);
    out.job = std::move(job);
    return out;
}

// ---------------------------------------------------------------- the portal page and log-in

namespace {
const QString kOpeningLine = QStringLiteral("🌐 باز کردن صفحه پذیرش");

// A single run's tab, created showing the reception page.
void open_reception_tab(PortalBrowser& b, const SubmitLimits& limits) {
    logging::info(kOpeningLine);
    open_tab_at(b, RECEPTION_URL(), limits.page_load_ms);
}
}  // namespace

void open_reception_page(browser::Page* page, const SubmitLimits& limits) {
    logging::info(kOpeningLine);
    page->goto_url(RECEPTION_URL(), browser::LoadState::Load, limits.page_load_ms);
}

bool log_in_if_needed(browser::Page* page, const QString& user, const QString& password,
                      const SubmitLimits& limits, const QString& storage_file) {
    return log_in_to_portal(page, {user, password}, reception_login_style(), limits.captcha_ms, storage_file,
                            {}, limits.on_captcha_wait);
}

// ---------------------------------------------------------------- errors

SubmitResult result_of_error(browser::Page* page, const Json& reception_id, std::exception_ptr error,
                             const std::optional<QString>& result_screenshot, RobotStop* stop) {
    return outcome_of_error(page, reception_id, error, result_screenshot, stop, reception_error_words());
}

// ---------------------------------------------------------------- one car's wizard

namespace {

void wait_visible(browser::Page* page, const QString& selector, int timeout_ms) {
    page->wait_for_selector(selector, browser::ElementState::Visible, timeout_ms);
}

void chassis_search(browser::Page* page, const ReceptionValues& v) {
    logging::info(QStringLiteral("🔍 جستجوی شاسی: %1").arg(v.vin));
    wait_visible(page, CHASSIS_FIELD, 30000);
    StageValues kept(page);
    kept.fill(CHASSIS_FIELD, v.vin);
    // The box posts back on its change (AutoPostBack): that postback ends before the search.
    commit_field(page, CHASSIS_FIELD);
    kept.read_back();
    safe_click_postback(page, CHASSIS_SEARCH);
    wait_visible(page, CHASSIS_SELECT, 30000);
    safe_click_postback(page, CHASSIS_SELECT);
}

void basic_data(browser::Page* page, const ReceptionValues& v) {
    logging::info(QStringLiteral("📝 مرحله اول: تکمیل اطلاعات اولیه"));
    BasicData data;
    data.customer_name = v.customer_name;
    data.mobile = v.mobile;
    data.heram_number = v.heram_number;
    data.mileage = v.car_kilometer;
    data.service_radio = service_type_radio(v.service_type);
    data.car_radio = car_type_radio(v.car_type);
    data.fuel_option = level_option(v.fuel_level, QStringLiteral("2"));
    data.tyre_option = level_option(v.wheel_condition, QStringLiteral("3"));
    StageValues kept(page);
    fill_basic_data(page, data, kept);
    logging::info(QStringLiteral(
        "➡️ ارسال مرحله اول و انتقال به مرحله ثبت عیوب"));
    wait_visible(page, BASIC_SUBMIT, 15000);
    kept.read_back();
    safe_click_postback(page, BASIC_SUBMIT);
}

void defects(browser::Page* page, const ReceptionJob& job, const SubmitLimits& limits) {
    logging::info(QStringLiteral("🚗 مرحله دوم: لود صفحه عیوب خودرو و آماده‌سازی بوم نقاشی..."));
    wait_visible(page, CANVAS, 20000);
    safe_wait(page, 800);
    StageValues kept(page);
    if (!job.values.car_defects.is_null()) {
        draw_defects_on_canvas(page, job.values.car_defects);
        keep_drawing(page, kept, job.values.car_defects);
    } else {
        logging::info(
            QStringLiteral("ℹ️ نقص بدنه‌ای برای این خودرو ثبت نشده است."));
    }
    safe_screenshot(page, job.reception_id, QStringLiteral("defects_drawn"));
    safe_wait(page, 500);
    logging::info(QStringLiteral("🔘 حالت خودکار فعال است: کلیک روی دکمه 'مرحله بعد' (btnErsal)..."));
    kept.read_back();
    safe_click_postback(page, NEXT);
    wait_visible(page, LIGHTS_SUBMIT, limits.lights_stage_ms);
    logging::info(QStringLiteral(
        "▶️ صفحه چراغ‌های پشت آمپر با موفقیت لود شد؛ ادامه "
        "فرآیند..."));
    safe_wait(page, 500);
}

void warning_lights(browser::Page* page, const ReceptionValues& v) {
    logging::info(QStringLiteral("💡 تنظیم چراغ‌های پشت آمپر"));
    const auto& boxes = light_boxes();
    StageValues kept(page);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!v.lights[i]) continue;
        check_kept(page, kept, light_selector(boxes[i]));
        safe_wait(page, 100);
    }
    logging::info(QStringLiteral("➡️ ارسال مرحله چراغ‌ها"));
    kept.read_back();
    safe_click_postback(page, LIGHTS_SUBMIT);
}

void final_form(browser::Page* page, const ReceptionValues& v, bool* submitted) {
    logging::info(QStringLiteral("🏁 تکمیل فرم نهایی پذیرش"));
    wait_visible(page, DELIVERY_HOUR, 15000);
    // The lists first: a list's AutoPostBack renders the form again, and a plain input
    // filled before it would be posted empty.
    StageValues kept(page);
    select_kept(page, kept, REPAIR_SELECT, repair_option(v.repair_type));
    select_kept(page, kept, TURN_SELECT, appointment_option(v.appointment_type));
    select_kept(page, kept, SEX_SELECT, gender_option(v.gender));
    select_kept(page, kept, EDUCATION_SELECT, education_option(v.education));
    select_kept(page, kept, AGE_SELECT, age_option(v.age_range));
    kept.fill(DELIVERY_DATE, v.delivery_date);
    kept.fill(DELIVERY_HOUR, v.delivery_time);
    kept.fill(AMOUNT, v.estimated_price);
    kept.fill(DESCRIPTION, v.description);
    logging::info(QStringLiteral("✅ فرم نهایی تکمیل شد؛ در حال ثبت نهایی پذیرش"));
    kept.read_back();
    // Only what the portal says about the final submit is its result.
    forget_portal_alerts(page);
    *submitted = true;
    safe_click_postback(page, FINISH);
}

// The result alert: the status, with the alert's screenshot. `shot` keeps the screenshot's
// path for an error that comes after it; `reading` what the alert's text was read as.
SubmitResult result(browser::Page* page, const ReceptionJob& job, const SubmitLimits& limits,
                    std::optional<QString>& shot, RegistrationDetail& detail,
                    std::optional<ResultReading>& reading) {
    ResultAlert alert;
    try {
        alert = wait_for_result_alert(page, limits.result_alert_ms);
    } catch (const browser::TimeoutError&) {
        logging::error(QStringLiteral("❌ SweetAlert نتیجه در زمان تعیین‌شده دریافت نشد"));
        log_portal_alert(page);
        detail.message =
            QStringLiteral("SweetAlert نتیجه در زمان تعیین‌شده دریافت نشد") + portal_alert_note(page);
        return {QStringLiteral("FAILED_NO_ALERT"),
                safe_screenshot(page, job.reception_id, QStringLiteral("no_alert"))};
    }
    // The box's whole text (its heading, its paragraph): a box that says its answer in its
    // heading alone is read as well as one that says it in its paragraph.
    const QString text = alert.text;
    logging::info(QStringLiteral("📢 پیام سایت: %1").arg(text));
    detail.message = text;
    if (!is_readable_result(text)) {
        // A box came but says nothing that can be read: the car may well be registered.
        logging::error(QStringLiteral("❌ پیام نتیجه سایت متنی نداشت"));
        detail.message = QStringLiteral("پیام نتیجه سایت متنی نداشت") + portal_alert_note(page);
        return {QStringLiteral("FAILED_NO_ALERT"),
                safe_screenshot(page, job.reception_id, QStringLiteral("no_alert"))};
    }
    reading = read_result_text(text, SuccessRule::ReceptionPhrase);
    const bool success = *reading == ResultReading::Success;
    // The picture is named for what the portal said.
    shot = safe_screenshot(page, job.reception_id,
                           success ? QStringLiteral("success_alert") : QStringLiteral("failure_alert"));
    if (!success) {
        // Also a text that speaks of success in other words than the portal's phrase: no
        // success to tell the backend, and (read as Unclear) no plain refusal either.
        logging::error(QStringLiteral("❌ پیام سایت نشان‌دهنده موفقیت نبود: %1").arg(text));
        detail.portal_text = text;
        return {QStringLiteral("FAILED"), shot};
    }
    logging::info(QStringLiteral("✅ ثبت پذیرش در سایت موفق بود"));
    QString code = alert.tracking_code();
    if (code.isEmpty()) code = QStringLiteral("SUCCESS_WITHOUT_TRACKING");
    logging::info(QStringLiteral("🔖 کد پیگیری: %1").arg(code));
    detail.tracking_code = code;
    // A success the backend fails to record is still a success on the portal.
    api::mark_reception_success(job.reception_id, code);
    return {QStringLiteral("SUCCESS"), shot};
}

// After the final submit the car may be registered although the portal's answer could not
// be read: the backend keeps it apart from the failures, so that nobody registers it again
// without looking on the portal first.
void report_uncertain(const Json& reception_id, const QString& status) {
    logging::warning(QStringLiteral("⚠️ %1 (%2)").arg(UNCERTAIN_MESSAGE, status));
    api::mark_reception_failed(reception_id, UNCERTAIN_MESSAGE, true);
}

}  // namespace

SubmitResult register_reception_on_page(browser::Page* page, const ReceptionJob& job,
                                        const SubmitLimits& limits, RobotStop* stop,
                                        RegistrationDetail* detail) {
    std::optional<QString> shot;
    SubmitResult r;
    bool submitted = false;
    std::optional<ResultReading> reading;
    RegistrationDetail own;
    RegistrationDetail& d = detail ? *detail : own;
    d = {};
    // What the portal said about the log-in or an earlier car is not this car's news.
    forget_portal_alerts(page);
    try {
        chassis_search(page, job.values);
        basic_data(page, job.values);
        defects(page, job, limits);
        warning_lights(page, job.values);
        enter_statements(page, job.statements, true);
        pass_signature_page(page, true, job.values.customer_signature);
        final_form(page, job.values, &submitted);
        r = result(page, job, limits, shot, d, reading);
    } catch (...) {
        reading.reset();  // an error ended the run, whatever the box said before it
        r = outcome_of_error(page, job.reception_id, std::current_exception(), shot, stop,
                             reception_error_words(), &d.message);
        d.portal_text = portal_text_of_error(std::current_exception());
    }
    d.uncertain = is_uncertain_ending(submitted, reading);
    if (d.uncertain) report_uncertain(job.reception_id, r.first);
    return r;
}

// ---------------------------------------------------------------- the single run

SubmitResult submit_to_site(const Json& reception_id, RobotStop* stop) {
    return submit_to_site(reception_id, stop, SubmitLimits{});
}

namespace {

// prepare_reception on a thread of its own (with its own connection to the backend), so that
// Chrome starts while the backend is read: neither needs the other.
class BackendReads {
public:
    explicit BackendReads(const Json& reception_id)
        : thread_(QThread::create([this, reception_id] {
              try {
                  prepared_ = prepare_reception(reception_id);
              } catch (...) {
                  error_ = std::current_exception();
              }
          })) {
        thread_->start();
    }
    ~BackendReads() { thread_->wait(); }
    BackendReads(const BackendReads&) = delete;
    BackendReads& operator=(const BackendReads&) = delete;

    // What prepare_reception gave, or its error, once it is done.
    PreparedReception take() {
        thread_->wait();
        if (error_) std::rethrow_exception(error_);
        return std::move(prepared_);
    }

private:
    PreparedReception prepared_;
    std::exception_ptr error_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace

SubmitResult submit_to_site(const Json& reception_id, RobotStop* stop, const SubmitLimits& limits,
                            const QString& storage_file, RegistrationDetail* detail,
                            const PreparedReception* given) {
    if (given && !given->job) return given->early;
    std::optional<BackendReads> reads;
    if (!given) reads.emplace(reception_id);
    PortalBrowser b;
    std::exception_ptr start_error;
    try {
        // The tab comes once the reads have decided, created showing the reception page.
        b = start_browser(storage_file, stop, submission_switches(), false);
    } catch (...) {
        start_error = std::current_exception();
    }
    // The reads decide first, as when they came before the browser: a run they end closes
    // the browser again, and a browser that could not start is then no matter.
    PreparedReception prepared;
    try {
        prepared = given ? *given : reads->take();
    } catch (...) {
        b.close();
        throw;
    }
    if (!prepared.job) {
        b.close();
        return prepared.early;
    }
    const ReceptionJob& job = *prepared.job;

    SubmitResult r;
    if (start_error) {
        try {
            std::rethrow_exception(start_error);
        } catch (const PageClosedError&) {
            // Stopped before the browser was up. Any other failure to start reaches the caller.
            r = result_of_error(nullptr, reception_id, std::current_exception(), std::nullopt, stop);
        }
    }
    if (b.context) {
        try {
            open_reception_tab(b, limits);
            log_in_if_needed(b.page, job.site_username, job.site_password, limits, storage_file);
            r = register_reception_on_page(b.page, job, limits, stop, detail);
        } catch (...) {
            r = result_of_error(b.page, reception_id, std::current_exception(), std::nullopt, stop);
        }
        b.close();
    }
    logging::info(QStringLiteral("🏁 پایان پردازش پذیرش ID: %1").arg(id_text(reception_id)));
    return r;
}

}  // namespace portal
