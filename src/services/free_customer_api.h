#pragma once
// The free-customer client: customer files that reach the backend through another channel
// than the reception form, and their statements.
//
// Unlike the reception calls, an instance keeps one HTTP session for its whole life: one
// network access manager with a cookie jar, so connections are reused and cookies that the
// backend sets go back on later calls of the same instance (never of another instance). Every
// request carries "Content-Type" and "Accept" "application/json" (GET included) and the
// log-in's bearer token. Bodies are JSON. No operation lets a failure reach its caller as an
// error, except delete_statement with an id that is not a whole number. Failures are logged
// to the process-wide log (core/log.h).
//
// Threads: the session belongs to the thread that creates the instance. Create, use and
// destroy an instance on one thread; a worker thread (the free-customer portal submission)
// builds its own instance there. Calls block that thread until the reply or the time-out.

#include <QString>
#include <memory>
#include <optional>

#include "core/json.h"
#include "services/api_client.h"

class QNetworkAccessManager;

// A free-customer file as the backend returns it (a JSON object); see get_all / get_by_id for
// the member aliases the client fills.
using FreeCustomerRecord = Json;

class FreeCustomerAPI {
public:
    // `base_url` empty means the backend base URL setting (api::API_URL()); any trailing "/" is
    // removed. `timeout` (seconds) limits connecting and each wait for reply data.
    explicit FreeCustomerAPI(const QString& base_url = QString(), int timeout = 10);
    ~FreeCustomerAPI();
    FreeCustomerAPI(const FreeCustomerAPI&) = delete;
    FreeCustomerAPI& operator=(const FreeCustomerAPI&) = delete;

    QString base_url() const { return base_url_; }
    int timeout() const { return timeout_; }

    // GET /free_customer_list.php with "user_id" (the argument, else the current user id) and
    // "brand_code" (the argument, else the current brand code), each left out when it has no
    // value; "brand_code" = "all" alone when both are left out. A success object's "data" or a
    // bare JSON array; every object in it gets its aliases filled (customer_name/full_name,
    // fuel_type/fuel_level, only where the key is absent). Empty on any failure.
    api::RecordList get_all(const QString& brand_code = QString(), const Json& user_id = nullptr);
    // get_all for a caller that must tell a list that could not be loaded (no answer, an HTTP
    // error, a body that is no list, a refusal) from an empty one: nothing then.
    std::optional<api::RecordList> fetch_all(const QString& brand_code = QString(),
                                             const Json& user_id = nullptr);

    // One file: /free_customer_get.php, then /free_customer_get_by_id.php (query "id"); the
    // first non-empty record wins, aliases filled. An empty id (null, 0, "") sends nothing.
    // The empty object when nothing was found or on any failure.
    FreeCustomerRecord get_by_id(const Json& customer_id);

    // POST /free_customer_update.php with a copy of `payload` whose "id" is `customer_id`.
    api::Pair update_customer_info(const Json& customer_id, const Json& payload);

    // POST /free_customer_create.php with `payload` (a new file started at the desk; any "id"
    // in it is dropped). Success gives the reply's message (else "مشتری آزاد با موفقیت ثبت شد.")
    // and the new file's "id"; failures read like update_customer_info's.
    api::Triple create_customer(const Json& payload);

    // POST /free_customer_get_statements.php {"free_customer_id": customer_id}: a success
    // object's "data" list; empty on anything else.
    api::RecordList get_statements(const Json& customer_id);
    // get_statements for a caller that must tell statements that could not be loaded (no
    // answer, a body that is no JSON, a reply that is not a success) from none: nothing then.
    std::optional<api::RecordList> fetch_statements(const Json& customer_id);

    // POST /free_customer_add_statement.php: "free_customer_id" and "customer_id" (both the id
    // as a whole number), "customer_statement", "expert_comment".
    api::Pair add_statement(const Json& customer_id, const QString& statement_text,
                            const QString& expert_comment = QString());

    // POST /free_customer_delete_statement.php: "id" and "statement_id", both the id as a
    // whole number. Throws std::invalid_argument, before any request, when the id has no
    // whole-number form; this is the one error that reaches the caller.
    api::Pair delete_statement(const Json& statement_id);

    // POST /free_customer_update_statement.php: "statement_id", "expert_comment" and, only
    // when given, "customer_statement". Success is the reply's "success" member as a truth
    // value (the "status" member is not read).
    api::Pair update_statement(const Json& statement_id, const QString& expert_comment = QString(),
                               const std::optional<QString>& customer_statement = std::nullopt);
    // update_statement with the comment alone.
    api::Pair update_expert_comment(const Json& statement_id, const QString& comment);

    // The portal registration's outcome, as mark_reception_success/failed do for receptions:
    // POST /free_customer_mark_success.php {"free_customer_id", "tracking_code"} and
    // POST /free_customer_mark_failed.php {"free_customer_id", "error_message"[, "uncertain": true]}.
    // (false, why) when the backend refused or was not reached; a backend that has no such
    // endpoint answers HTTP 404.
    api::Pair mark_success(const Json& customer_id, const QString& tracking_code);
    api::Pair mark_failed(const Json& customer_id, const QString& error_message, bool uncertain = false);

    // POST /free_customer_update_kilometer.php: "id", "car_kilometer".
    api::Pair update_kilometer(const Json& customer_id, const Json& kilometer);

    // POST /free_customer_delete.php: "id", "user_id" (the current user id).
    api::Pair delete_customer(const Json& customer_id);

private:
    struct Reply;
    // Sends a whole file and reads the reply as update_customer_info does; the value is the
    // reply object on success.
    api::Triple send_file(const QString& path, const Json& body, const char* operation, const QString& done,
                          const QString& refused);
    Reply request(const QByteArray& verb, const QString& path, const Json& query_or_body, int timeout_s);
    static api::Pair marked(const Reply& r);
    QString url(const QString& path) const;

    QString base_url_;
    int timeout_;
    std::unique_ptr<QNetworkAccessManager> session_;
};
