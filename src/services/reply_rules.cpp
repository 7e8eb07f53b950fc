// The reply rules that need no transport: what a reply says (success, message, the log-in
// check) and the sentence a clerk reads before a transport failure. In a file of their own so
// that the desk application's log-in stage has them without Qt Network.
#include <limits>

#include "services/api_client.h"

namespace api {

QString transport_failure_sentence(const QString& message) {
    if (message.startsWith(QLatin1String("Connection timeout")))
        return QStringLiteral("پاسخ سرور در زمان مقرر نرسید.");
    if (message.startsWith(QLatin1String("Connection error: ")))
        return QStringLiteral("ارتباط با سرور برقرار نشد.");
    if (message.startsWith(QLatin1String("Invalid JSON response from server")))
        return QStringLiteral("پاسخ سرور قابل خواندن نبود.");
    return {};
}

bool out_of_reach(const ApiResult& reply) {
    return !is_success(reply) && !transport_failure_sentence(extract_message(reply)).isEmpty();
}

bool is_success(const ApiResult& result) {
    if (!result.is_object() || result.empty()) return false;
    QString status = result.contains("status") ? core::json_text(result["status"]).toLower() : QString();
    return status == QLatin1String("success") || status == QLatin1String("ok");
}

QString extract_message(const ApiResult& result, const QString& default_message) {
    if (!result.is_object() || result.empty()) return QStringLiteral("پاسخ نامعتبر از سرور");
    for (const char* key : {"message", "error"}) {
        auto it = result.find(key);
        if (it != result.end() && !core::json_is_empty(*it)) return core::json_text(*it);
    }
    return default_message;
}

QString message_or(const ApiResult& reply, const QString& fallback) {
    if (!reply.is_object()) return fallback;
    auto it = reply.find("message");
    if (it == reply.end()) return fallback;
    return core::json_text(*it);
}

LoginCheck check_login(const ApiResult& reply) {
    LoginCheck check;
    auto status = reply.find("status");
    const bool ok =
        status != reply.end() && status->is_string() && status->get_ref<const std::string&>() == "ok";
    if (!ok) {
        auto message = reply.find("message");
        check.refusal = message != reply.end() ? core::json_text(*message) : QStringLiteral("ورود ناموفق");
        return check;
    }
    // The desk is built for one user id; a reply without a usable one cannot open it.
    auto it = reply.find("user_id");
    std::optional<long long> n;
    if (it != reply.end() && !it->is_boolean()) n = core::json_to_int(*it);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        check.refusal = QStringLiteral("ورود ناموفق");
        return check;
    }
    check.user_id = static_cast<int>(*n);
    return check;
}

}  // namespace api
