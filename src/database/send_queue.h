#pragma once
// The desk's send queue in the local store: new receptions that could not reach the backend
// (no answer, refused connection, time-out), kept with everything the form had until the
// backend has stored them. Each car carries the client key its form was opened with; the
// backend answers a key it has seen with the reception it stored then, so a car is created
// once however often it is sent. A car leaves the queue only after the backend's success.
//
// Like the rest of the store, every operation opens its own connection and runs as one
// transaction; a failure throws db::Error and changes nothing.

#include <QString>
#include <optional>
#include <vector>

#include "core/json.h"

namespace db {

struct QueuedReception {
    long long id = 0;
    QString client_key;
    Json record;        // the reception as the form built it
    Json statements;    // a list (empty when the car had none)
    QString queued_at;  // UTC, "YYYY-MM-DD HH:MM:SS"
    // Refused by the backend (its message in last_error): waits for the clerk to fix it,
    // send it again or delete it; the automatic sending passes it by.
    bool stopped = false;
    QString last_error;
    int attempts = 0;
};

// Queues a car, or replaces the queued car of the same key (a car fixed by the clerk keeps
// its place and its key and waits to be sent again). Returns its id.
long long queue_reception(const QString& client_key, const Json& record, const Json& statements);

// Every queued car, oldest first.
std::vector<QueuedReception> queued_receptions();
std::optional<QueuedReception> queued_reception(long long id);
// How many cars are queued, stopped ones included, and how many of them wait to be sent.
struct QueueCounts {
    int all = 0;
    int waiting = 0;
};
QueueCounts queued_counts();
int queued_count();

// A try that got no answer: counted, with what the transport said; the car stays waiting.
void note_send_failure(long long id, const QString& error);
// The backend refused the car: it stops with the backend's message.
void stop_queued(long long id, const QString& refusal);
// A stopped car waits to be sent again.
void release_queued(long long id);
// The car is gone from the queue (sent, or deleted by the clerk).
void remove_queued(long long id);
void remove_queued_by_key(const QString& client_key);

}  // namespace db
