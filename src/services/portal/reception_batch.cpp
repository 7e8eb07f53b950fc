#include "services/portal/reception_batch.h"

#include "core/log.h"
#include "services/portal/page_helpers.h"

namespace portal {

namespace {

QString id_text(const Json& id) { return core::json_text(id); }

bool stop_now(RobotStop* stop) { return stop && stop->stop_requested(); }
bool stop_after(std::atomic<bool>* flag) { return flag && flag->load(); }

// A failure is told to the backend with its word and the portal's text, so that the desk's
// list shows which cars need a person. A car the backend does not know has nothing to mark,
// and a car that ended because the desk stopped the run is simply still pending.
void report_failure(const BatchItemResult& r, RobotStop* stop) {
    // An uncertain ending was told to the backend as such by the car's own run; a car left out
    // for its record's sake keeps the record as it is.
    if (r.uncertain || r.status == QStringLiteral("NOT_FOUND") || r.status == ALREADY_REGISTERED ||
        stop_now(stop))
        return;
    const QString text = r.message.isEmpty() ? r.status : r.status + QStringLiteral(": ") + r.message;
    api::mark_reception_failed(r.reception_id, text);
}

// The browser of the run, started for the first car that reaches it and logged in once.
class BatchBrowser {
public:
    BatchBrowser(RobotStop* stop, const SubmitLimits& limits, const QString& storage_file)
        : stop_(stop), limits_(limits), storage_file_(storage_file) {}

    // The reception page, logged in, for the next car. The first car starts Chrome and
    // logs in when the portal asks; a later car opens the page afresh. Driver errors reach
    // the caller.
    browser::Page* reception_page(const ReceptionJob& job) {
        const bool first = !b_.page;
        if (first) {
            // A Chrome that does not start will not start for the next car either.
            broken_ = true;
            b_ = start_browser(storage_file_, stop_);
            broken_ = false;
        }
        open_reception_page(b_.page, limits_);
        // Nobody completing the log-in within its limit means nobody is at the desk: the
        // later cars would only wait for the same captcha.
        broken_ = true;
        const bool logged_in = log_in_if_needed(b_.page, job.site_username, job.site_password, limits_, storage_file_);
        broken_ = false;
        // A portal that ended its session meanwhile asks again: the person at the desk is
        // needed once more, rather than every later car failing at the chassis search.
        if (logged_in && !first)
            logging::warning(QStringLiteral("⚠️ نشست سایت در میانه ثبت گروهی تمام شده بود؛ دوباره وارد شد"));
        return b_.page;
    }

    browser::Page* page() const { return b_.page; }
    // Whether the next car can go: no stop, and a browser that either has not been needed yet
    // or is still alive.
    bool usable() const {
        if (broken_ || stop_now(stop_)) return false;
        return !b_.page || is_page_alive(b_.page);
    }
    void close() { b_.close(); }

private:
    RobotStop* stop_;
    SubmitLimits limits_;
    QString storage_file_;
    PortalBrowser b_;
    bool broken_ = false;
};

// One car: the backend's reads, then the wizard on the run's page. Every error ends in the
// car's status here.
void run_one(BatchItemResult& r, const PreparedReception& prepared, BatchBrowser& browser, RobotStop* stop,
             const SubmitLimits& limits) {
    const ReceptionJob& job = *prepared.job;
    browser::Page* page = nullptr;
    forget_portal_alerts(browser.page());
    try {
        page = browser.reception_page(job);
    } catch (...) {
        const SubmitResult failed =
            outcome_of_error(browser.page(), job.reception_id, std::current_exception(), std::nullopt, stop,
                             reception_error_words(), &r.message);
        r.status = failed.first;
        r.screenshot = failed.second;
        return;
    }
    RegistrationDetail detail;
    const SubmitResult done = register_reception_on_page(page, job, limits, stop, &detail);
    r.status = done.first;
    r.screenshot = done.second;
    r.tracking_code = r.status == QStringLiteral("SUCCESS") ? detail.tracking_code : QString();
    r.message = detail.message;
    r.uncertain = detail.uncertain;
}

}  // namespace

bool not_sent(const BatchItemResult& r) {
    return r.status == NOT_TRIED || r.status == ALREADY_REGISTERED || r.status == UNCERTAIN_STATUS;
}

std::vector<Json> reception_ids_of(const api::RecordList& rows) {
    std::vector<Json> ids;
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        auto it = row.find("id");
        if (it == row.end() || core::json_is_blank(*it)) continue;
        ids.push_back(*it);
    }
    return ids;
}

PendingForBatch pending_for_batch(const api::RecordList& rows) {
    PendingForBatch out;
    api::RecordList to_register;
    for (const Json& row : rows) {
        const RegistrationState state = registration_state(row);
        if (state == RegistrationState::Uncertain)
            ++out.uncertain;
        else if (state == RegistrationState::NotRegistered)
            to_register.push_back(row);
    }
    out.ids = reception_ids_of(to_register);
    return out;
}

std::vector<BatchItemResult> submit_batch_to_site(const std::vector<Json>& reception_ids, RobotStop* stop,
                                                  std::atomic<bool>* stop_after_current,
                                                  const BatchCallbacks& callbacks, const SubmitLimits& limits,
                                                  const QString& storage_file, EarlierTry earlier) {
    std::vector<BatchItemResult> results(reception_ids.size());
    for (size_t i = 0; i < reception_ids.size(); ++i) {
        results[i].reception_id = reception_ids[i];
        results[i].status = NOT_TRIED;
    }
    if (reception_ids.empty()) return results;

    const int total = int(reception_ids.size());
    logging::info(QStringLiteral("📦 شروع ثبت گروهی %1 پذیرش در سایت").arg(total));
    SubmitLimits run_limits = limits;
    if (callbacks.captcha_wait) run_limits.on_captcha_wait = callbacks.captcha_wait;
    BatchBrowser browser(stop, run_limits, storage_file);
    for (int i = 0; i < total; ++i) {
        if (stop_after(stop_after_current) || !browser.usable()) break;
        BatchItemResult& r = results[size_t(i)];

        PreparedReception prepared;
        try {
            prepared = prepare_reception(r.reception_id, earlier);
        } catch (const std::exception& e) {
            // A statement row that is no record: this car cannot be entered; the others can.
            logging::error(QStringLiteral("❌ خطای ربات در پذیرش %1: %2")
                               .arg(id_text(r.reception_id), QString::fromUtf8(e.what())));
            r.message = QString::fromUtf8(e.what());
            prepared.early = {QStringLiteral("FAILED"), std::nullopt};
        }
        if (prepared.job) {
            r.vin = prepared.job->values.vin;
            r.customer_name = prepared.job->values.customer_name;
        } else {
            r.vin = prepared.vin;
            r.customer_name = prepared.customer_name;
        }
        if (callbacks.starting) callbacks.starting(i, total, r.vin);

        if (prepared.job)
            run_one(r, prepared, browser, stop, run_limits);
        else {
            r.status = prepared.early.first;
            r.screenshot = prepared.early.second;
            r.tracking_code = prepared.detail.tracking_code;
            if (!prepared.detail.message.isEmpty()) r.message = prepared.detail.message;
            r.uncertain = prepared.detail.uncertain;
        }
        if (r.status != QStringLiteral("SUCCESS")) report_failure(r, stop);
        logging::info(QStringLiteral("🏁 پایان پردازش پذیرش ID: %1").arg(id_text(r.reception_id)));
        if (callbacks.finished) callbacks.finished(r);
    }
    browser.close();

    int succeeded = 0, not_tried = 0;
    for (const auto& r : results) {
        if (r.status == QStringLiteral("SUCCESS")) ++succeeded;
        if (not_sent(r)) ++not_tried;
    }
    logging::info(QStringLiteral("📦 پایان ثبت گروهی: %1 موفق، %2 ناموفق، %3 انجام نشده")
                      .arg(succeeded)
                      .arg(total - succeeded - not_tried)
                      .arg(not_tried));
    return results;
}

}  // namespace portal
