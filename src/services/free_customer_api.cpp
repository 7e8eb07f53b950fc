#include "services/free_customer_api.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QUrl>
#include <stdexcept>

#include "core/log.h"
#include "services/http.h"

namespace {

// Mileage, statement edits and statement deletes always wait this long, whatever the
// instance's own time-out.
constexpr int kFixedTimeout = 10;

const char* const kListPath = "/free_customer_list.php";
const char* const kGetPaths[] = {"/free_customer_get.php", "/free_customer_get_by_id.php"};

Json one(const char* key, const Json& value) {
    Json o = Json::object();
    o[key] = value;
    return o;
}

// A truth value the way the backend means its "success" member: true, a non-zero number or a
// non-empty text (or container); false, 0, null, "" or an absent member are false.
bool truthy(const Json& v) { return !core::json_is_blank(v); }

// The first `chars` characters of a body as text. A character beyond the basic plane (an
// emoji) is one character made of two UTF-16 units: it is kept whole, never cut in half.
QString head(const QByteArray& body, int chars) {
    const QString text = QString::fromUtf8(body);
    qsizetype end = 0;
    for (int n = 0; n < chars && end < text.size(); ++n) {
        const bool pair =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

bool status_is_success(const Json& reply) {
    auto it = reply.find("status");
    return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == "success";
}

bool success_is_true(const Json& reply) {
    auto it = reply.find("success");
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// A member counts as missing only when its key is absent.
void fill_aliases(Json& record) {
    auto pair = [&record](const char* a, const char* b) {
        if (!record.contains(a) && record.contains(b)) {
            record[a] = record[b];
        } else if (!record.contains(b) && record.contains(a)) {
            record[b] = record[a];
        }
    };
    pair("customer_name", "full_name");
    pair("fuel_type", "fuel_level");
}

QString text(const Json& v) { return core::json_text(v); }

}  // namespace

struct FreeCustomerAPI::Reply {
    http::Outcome outcome;
    QString url;  // the endpoint's full URL, without a query

    bool failed() const { return outcome.kind != http::Outcome::Kind::Reply; }
    int status() const { return outcome.status; }
    const QByteArray& body() const { return outcome.body; }
    // The description of a transport failure.
    QString error() const {
        if (outcome.kind == http::Outcome::Kind::Timeout)
            return outcome.error.isEmpty() ? QStringLiteral("Connection timeout") : outcome.error;
        return outcome.error;
    }
    std::optional<Json> json() const { return core::json_parse(outcome.body.toStdString()); }
};

FreeCustomerAPI::FreeCustomerAPI(const QString& base_url, int timeout)
    : base_url_(base_url.isEmpty() ? api::API_URL() : base_url),
      timeout_(timeout),
      session_(std::make_unique<QNetworkAccessManager>()) {
    while (base_url_.endsWith(QLatin1Char('/'))) base_url_.chop(1);
    // A jar of our own, so cookies the backend sets come back on this instance's later calls.
    session_->setCookieJar(new QNetworkCookieJar(session_.get()));
}

FreeCustomerAPI::~FreeCustomerAPI() = default;

QString FreeCustomerAPI::url(const QString& path) const { return base_url_ + path; }

FreeCustomerAPI::Reply FreeCustomerAPI::request(const QByteArray& verb, const QString& path,
                                                const Json& query_or_body, int timeout_s) {
    Reply r;
    r.url = url(path);
    const bool get = verb == "GET";
    QNetworkRequest req(get ? http::url_with_query(r.url, query_or_body) : QUrl(r.url));
    req.setRawHeader("Content-Type", "application/json");
    req.setRawHeader("Accept", "application/json");
    const QByteArray auth = api::authorization_header();
    if (!auth.isEmpty()) req.setRawHeader("Authorization", auth);
    const QByteArray body = get ? QByteArray() : QByteArray::fromStdString(core::json_write(query_or_body));
    r.outcome = http::send(*session_, req, verb, body, timeout_s);
    return r;
}

api::RecordList FreeCustomerAPI::get_all(const QString& brand_code, const Json& user_id) {
    return fetch_all(brand_code, user_id).value_or(api::RecordList{});
}

std::optional<api::RecordList> FreeCustomerAPI::fetch_all(const QString& brand_code, const Json& user_id) {
    Json uid = core::json_is_blank(user_id) ? api::get_current_user_id() : user_id;
    Json brand = brand_code.isEmpty() ? api::get_current_brand_code() : Json(brand_code.toStdString());
    Json query = Json::object();
    if (!core::json_is_blank(uid)) query["user_id"] = uid;
    if (!core::json_is_blank(brand)) query["brand_code"] = brand;
    if (query.empty()) query["brand_code"] = "all";

    Reply r = request("GET", QString::fromLatin1(kListPath), query, timeout_);
    auto failure = [&r](const QString& error) {
        return QStringLiteral("Error fetching free customers list from %1: %2").arg(r.url, error);
    };
    if (r.failed()) {
        logging::error_with_trace(failure(r.error()),
                                  QStringLiteral("GET %1 failed: %2").arg(r.url, r.error()));
        return std::nullopt;
    }
    if (r.status() == 400) {
        logging::warning(QStringLiteral("Server returned 400 Bad Request: %1").arg(head(r.body(), 200)));
        return std::nullopt;
    }
    if (r.status() >= 400) {
        const QString err = QStringLiteral("HTTP status %1").arg(r.status());
        logging::error_with_trace(failure(err),
                                  QStringLiteral("GET %1 answered %2: %3")
                                      .arg(r.url, QString::number(r.status()), head(r.body(), 200)));
        return std::nullopt;
    }
    auto parsed = r.json();
    if (!parsed) {
        logging::error(QStringLiteral("[get_all] پاسخ نامعتبر JSON از سرور: %1").arg(head(r.body(), 200)));
        return std::nullopt;
    }
    Json list = Json::array();
    if (parsed->is_object() && status_is_success(*parsed)) {
        auto it = parsed->find("data");
        if (it != parsed->end() && it->is_array()) list = std::move(*it);
    } else if (parsed->is_array()) {
        list = std::move(*parsed);
    } else {
        return std::nullopt;  // the backend refused the list
    }
    api::RecordList out;
    out.reserve(list.size());
    for (Json& e : list) {
        if (e.is_object()) fill_aliases(e);
        out.push_back(std::move(e));
    }
    return out;
}

FreeCustomerRecord FreeCustomerAPI::get_by_id(const Json& customer_id) {
    if (core::json_is_blank(customer_id)) return Json::object();
    for (const char* path : kGetPaths) {
        Reply r = request("GET", QString::fromLatin1(path), one("id", customer_id), timeout_);
        if (r.failed()) {
            logging::error(QStringLiteral("[get_by_id] خطا در فراخوانی %1: %2").arg(r.url, r.error()));
            continue;
        }
        if (r.status() != 200) continue;
        auto parsed = r.json();
        if (!parsed) {
            logging::error(
                QStringLiteral("[get_by_id] پاسخ غیر-JSON از %1: %2").arg(r.url, head(r.body(), 200)));
            continue;
        }
        Json record;
        if (parsed->is_object()) {
            auto data = parsed->find("data");
            if (status_is_success(*parsed) && data != parsed->end() && data->is_object()) {
                record = *data;
            } else if (parsed->contains("id")) {
                record = *parsed;
            }
        }
        if (record.is_object() && !record.empty()) {
            fill_aliases(record);
            return record;
        }
    }
    return Json::object();
}

api::Pair FreeCustomerAPI::update_customer_info(const Json& customer_id, const Json& payload) {
    Json body = payload.is_object() ? payload : Json::object();
    body["id"] = customer_id;
    const api::Triple r =
        send_file(QStringLiteral("/free_customer_update.php"), body, "update_customer_info",
                  QStringLiteral("تغییرات با موفقیت ذخیره شد."), QStringLiteral("خطا در به‌روزرسانی اطلاعات"));
    return {r.success, r.message};
}

api::Triple FreeCustomerAPI::create_customer(const Json& payload) {
    Json body = payload.is_object() ? payload : Json::object();
    body.erase("id");
    api::Triple r =
        send_file(QStringLiteral("/free_customer_create.php"), body, "create_customer",
                  QStringLiteral("مشتری آزاد با موفقیت ثبت شد."), QStringLiteral("خطا در ثبت مشتری آزاد"));
    r.value = r.success ? r.value.value("id", Json(nullptr)) : Json(nullptr);
    return r;
}

api::Triple FreeCustomerAPI::send_file(const QString& path, const Json& body, const char* operation,
                                       const QString& done, const QString& refused) {
    const QString tag = QStringLiteral("[%1] ").arg(QLatin1String(operation));
    Reply r = request("POST", path, body, timeout_);
    if (r.failed()) {
        const QString line = QStringLiteral("خطای ارتباط با سرور: %1").arg(r.error());
        logging::error_with_trace(tag + line, QStringLiteral("POST %1 failed: %2").arg(r.url, r.error()));
        return {false, line, nullptr};
    }
    auto parsed = r.json();
    if (!parsed) {
        logging::error(tag + QStringLiteral("پاسخ سرور JSON نبود: %1").arg(head(r.body(), 200)));
        return {false, QStringLiteral("پاسخ نامعتبر از سرور (کد %1)").arg(r.status()), nullptr};
    }
    if (!parsed->is_object()) return {false, QStringLiteral("خطای سرور: کد %1").arg(r.status()), nullptr};
    if (status_is_success(*parsed)) return {true, api::message_or(*parsed, done), *parsed};
    return {false, api::message_or(*parsed, refused), nullptr};
}

api::RecordList FreeCustomerAPI::get_statements(const Json& customer_id) {
    return fetch_statements(customer_id).value_or(api::RecordList{});
}

std::optional<api::RecordList> FreeCustomerAPI::fetch_statements(const Json& customer_id) {
    Reply r = request("POST", QStringLiteral("/free_customer_get_statements.php"),
                      one("free_customer_id", customer_id), timeout_);
    if (r.failed()) {
        logging::error_with_trace(
            QStringLiteral("Error fetching statements for customer %1: %2").arg(text(customer_id), r.error()),
            QStringLiteral("POST %1 failed: %2").arg(r.url, r.error()));
        return std::nullopt;
    }
    auto parsed = r.json();
    if (!parsed) {
        logging::error(QStringLiteral("[get_statements] پاسخ سرور JSON نبود: %1").arg(head(r.body(), 200)));
        return std::nullopt;
    }
    // Only a failed exchange or a body that is no JSON is logged; a refusal is not.
    if (!parsed->is_object() || !status_is_success(*parsed)) return std::nullopt;
    api::RecordList out;
    auto it = parsed->find("data");
    if (it != parsed->end() && it->is_array()) {
        out.reserve(it->size());
        for (Json& e : *it) out.push_back(std::move(e));
    }
    return out;
}

api::Pair FreeCustomerAPI::add_statement(const Json& customer_id, const QString& statement_text,
                                         const QString& expert_comment) {
    auto fail = [&customer_id](const QString& error, const QString& details) {
        logging::error_with_trace(
            QStringLiteral("Error adding statement for customer %1: %2").arg(text(customer_id), error),
            details);
        return api::Pair{false, QStringLiteral("خطای ارتباط با سرور: %1").arg(error)};
    };
    auto cid = core::json_to_int(customer_id);
    if (!cid) {
        const QString error = QStringLiteral("customer id '%1' is not a whole number").arg(text(customer_id));
        return fail(error, QStringLiteral("ValueError: %1").arg(error));
    }
    Json body = Json::object();
    body["free_customer_id"] = *cid;
    body["customer_id"] = *cid;
    body["customer_statement"] = statement_text.toStdString();
    body["expert_comment"] = expert_comment.toStdString();
    Reply r = request("POST", QStringLiteral("/free_customer_add_statement.php"), body, timeout_);
    if (r.failed()) return fail(r.error(), QStringLiteral("POST %1 failed: %2").arg(r.url, r.error()));
    auto parsed = r.json();
    if (!parsed) return {false, QStringLiteral("پاسخ سرور JSON معتبر نبود (کد %1)").arg(r.status())};
    if (!parsed->is_object()) {
        const QString error = QStringLiteral("reply is not a JSON object: %1").arg(head(r.body(), 200));
        return fail(error, QStringLiteral("POST %1 answered %2: %3")
                               .arg(r.url, QString::number(r.status()), head(r.body(), 200)));
    }
    const bool ok = status_is_success(*parsed) || success_is_true(*parsed);
    return {ok, api::message_or(*parsed, QStringLiteral("عملیات انجام شد."))};
}

api::Pair FreeCustomerAPI::delete_statement(const Json& statement_id) {
    auto sid = core::json_to_int(statement_id);
    if (!sid)
        throw std::invalid_argument("statement id '" + core::json_text_utf8(statement_id) +
                                    "' is not a whole number");
    Json body = Json::object();
    body["id"] = *sid;
    body["statement_id"] = *sid;
    Reply r = request("POST", QStringLiteral("/free_customer_delete_statement.php"), body, kFixedTimeout);
    if (r.failed()) {
        logging::error_with_trace(QStringLiteral("[FreeCustomerAPI] Error deleting statement %1: %2")
                                      .arg(QString::number(*sid), r.error()),
                                  QStringLiteral("POST %1 failed: %2").arg(r.url, r.error()));
        return {false, QStringLiteral("خطای اتصال به سرور: %1").arg(r.error())};
    }
    logging::info(QStringLiteral("[delete_statement] Response status: %1, Body: %2")
                      .arg(QString::number(r.status()), head(r.body(), 200)));
    if (r.status() != 200)
        return {
            false,
            QStringLiteral("خطای سرور با کد %1: %2").arg(QString::number(r.status()), head(r.body(), 150))};
    auto parsed = r.json();
    if (!parsed || !parsed->is_object()) return {true, QStringLiteral("اظهار حذف شد.")};
    const bool ok = status_is_success(*parsed) || success_is_true(*parsed);
    return {ok, api::message_or(*parsed, QStringLiteral("اظهار با موفقیت حذف شد."))};
}

namespace {

// The reading shared by statement edits and the mileage: the reply's "success" member as a
// truth value and its "message" or "پاسخ نامشخص".
api::Pair success_member_pair(const Json& reply) {
    auto it = reply.find("success");
    return {it != reply.end() && truthy(*it), api::message_or(reply, QStringLiteral("پاسخ نامشخص"))};
}

}  // namespace

api::Pair FreeCustomerAPI::update_statement(const Json& statement_id, const QString& expert_comment,
                                            const std::optional<QString>& customer_statement) {
    Json body = Json::object();
    body["statement_id"] = statement_id;
    body["expert_comment"] = expert_comment.toStdString();
    if (customer_statement) body["customer_statement"] = customer_statement->toStdString();
    Reply r = request("POST", QStringLiteral("/free_customer_update_statement.php"), body, kFixedTimeout);
    if (r.failed()) return {false, QStringLiteral("خطا در ارتباط: %1").arg(r.error())};
    if (r.status() != 200) return {false, QStringLiteral("خطای سرور: %1").arg(r.status())};
    auto parsed = r.json();
    if (!parsed || !parsed->is_object())
        return {false, QStringLiteral("خطا در ارتباط: %1")
                           .arg(QStringLiteral("reply is not a JSON object: %1").arg(head(r.body(), 200)))};
    return success_member_pair(*parsed);
}

api::Pair FreeCustomerAPI::update_expert_comment(const Json& statement_id, const QString& comment) {
    return update_statement(statement_id, comment, std::nullopt);
}

api::Pair FreeCustomerAPI::update_kilometer(const Json& customer_id, const Json& kilometer) {
    Json body = Json::object();
    body["id"] = customer_id;
    body["car_kilometer"] = kilometer;
    Reply r = request("POST", QStringLiteral("/free_customer_update_kilometer.php"), body, kFixedTimeout);
    if (r.failed()) return {false, QStringLiteral("خطا در برقراری ارتباط با سرور: %1").arg(r.error())};
    if (r.status() != 200) return {false, QStringLiteral("خطای سرور با کد: %1").arg(r.status())};
    auto parsed = r.json();
    if (!parsed || !parsed->is_object())
        return {false, QStringLiteral("پاسخ سرور JSON معتبر نبود: %1").arg(head(r.body(), 100))};
    return success_member_pair(*parsed);
}

// One reply of the two marking calls as a pair.
api::Pair FreeCustomerAPI::marked(const Reply& r) {
    if (r.failed()) return {false, QStringLiteral("خطا در برقراری ارتباط با سرور: %1").arg(r.error())};
    if (r.status() != 200) return {false, QStringLiteral("خطای سرور با کد: %1").arg(r.status())};
    auto parsed = r.json();
    if (!parsed || !parsed->is_object())
        return {false, QStringLiteral("پاسخ سرور JSON معتبر نبود: %1").arg(head(r.body(), 100))};
    const bool ok = api::is_success(*parsed) || success_member_pair(*parsed).success;
    return {ok, api::message_or(*parsed, ok ? QStringLiteral("ثبت شد") : QStringLiteral("پاسخ نامشخص"))};
}

api::Pair FreeCustomerAPI::mark_success(const Json& customer_id, const QString& tracking_code) {
    Json body = Json::object();
    body["free_customer_id"] = customer_id;
    body["tracking_code"] = tracking_code.toStdString();
    return marked(request("POST", QStringLiteral("/free_customer_mark_success.php"), body, timeout_));
}

api::Pair FreeCustomerAPI::mark_failed(const Json& customer_id, const QString& error_message,
                                       bool uncertain) {
    Json body = Json::object();
    body["free_customer_id"] = customer_id;
    body["error_message"] = error_message.toStdString();
    if (uncertain) body["uncertain"] = true;
    return marked(request("POST", QStringLiteral("/free_customer_mark_failed.php"), body, timeout_));
}

api::Pair FreeCustomerAPI::delete_customer(const Json& customer_id) {
    Json body = Json::object();
    body["id"] = customer_id;
    body["user_id"] = api::get_current_user_id();
    Reply r = request("POST", QStringLiteral("/free_customer_delete.php"), body, timeout_);
    if (r.failed()) return {false, QStringLiteral("خطای ارتباط با سرور: %1").arg(r.error())};
    auto parsed = r.json();
    const bool is_object = parsed && parsed->is_object();
    if (r.status() == 200) {
        if (!is_object)
            return {false,
                    QStringLiteral("خطای ارتباط با سرور: %1")
                        .arg(QStringLiteral("reply is not a JSON object: %1").arg(head(r.body(), 200)))};
        if (status_is_success(*parsed))
            return {true, api::message_or(*parsed, QStringLiteral("مشتری آزاد با موفقیت حذف شد."))};
        return {false, api::message_or(*parsed, QStringLiteral("خطا در حذف رکورد"))};
    }
    if (is_object) return {false, api::message_or(*parsed, QStringLiteral("خطای سرور: %1").arg(r.status()))};
    return {false, QStringLiteral("خطای سرور (%1)").arg(r.status())};
}
