#pragma once
// Sending the desk's queued receptions (database/send_queue.h) to the backend: oldest first,
// one at a time, each with its client key, so that a reply lost on the way never makes a
// second reception on a backend that knows the key.

#include <QString>

#include "core/json.h"

namespace db {
struct QueuedReception;
}

namespace reception_queue {

// The backend was not reached or did not answer (refused or broken connection, time-out), as
// opposed to an answer that refused the request. Only such a failure may be queued: a
// refusal would be refused again.
bool is_transport_failure(const QString& message);

// A new reception's key, made when its form opens: 128 random bits as 32 hex digits.
QString new_client_key();

enum class Sent {
    Stored,   // the backend stored it (now or on an earlier try): it left the queue
    Offline,  // no answer: it waits for the next try
    Refused,  // the backend refused it: it stops with the backend's message
};

struct SendOutcome {
    Sent kind = Sent::Offline;
    QString message;    // the backend's or the transport's text
    Json heram_number;  // Stored: the number the backend gave, or null
};

// Sends one queued car and records what happened in the queue.
SendOutcome send(const db::QueuedReception& car);

struct PassResult {
    int stored = 0;
    int refused = 0;
    bool offline = false;  // the pass ended at a car that got no answer
};

// Sends every waiting car (not the stopped ones), oldest first, until one gets no answer.
PassResult send_waiting();

}  // namespace reception_queue
