#include "services/reception_queue.h"

#include <QRandomGenerator>

#include "core/log.h"
#include "database/send_queue.h"
#include "services/api_client.h"

namespace reception_queue {

bool is_transport_failure(const QString& message) {
    return message.startsWith(QLatin1String("Connection timeout")) ||
           message.startsWith(QLatin1String("Connection error: "));
}

QString new_client_key() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString key;
    for (quint32 w : words) key += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return key;
}

SendOutcome send(const db::QueuedReception& car) {
    Json record = car.record.is_object() ? car.record : Json::object();
    record["client_key"] = car.client_key.toStdString();
    const api::Triple r = api::save_reception(record, car.statements);
    if (r.success) {
        db::remove_queued(car.id);
        return {Sent::Stored, r.message, r.value};
    }
    if (is_transport_failure(r.message)) {
        db::note_send_failure(car.id, r.message);
        return {Sent::Offline, r.message, Json()};
    }
    db::stop_queued(car.id, r.message);
    logging::warning(
        QStringLiteral("[queue] the backend refused queued reception %1: %2").arg(car.id).arg(r.message));
    return {Sent::Refused, r.message, Json()};
}

PassResult send_waiting() {
    PassResult pass;
    for (const db::QueuedReception& car : db::queued_receptions()) {
        if (car.stopped) continue;
        const SendOutcome o = send(car);
        if (o.kind == Sent::Stored) ++pass.stored;
        if (o.kind == Sent::Refused) ++pass.refused;
        if (o.kind == Sent::Offline) {
            pass.offline = true;
            break;
        }
    }
    return pass;
}

}  // namespace reception_queue
