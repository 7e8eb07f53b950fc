#include "database/send_queue.h"

#include "database/db.h"

namespace db {

namespace {

// The table comes with the first operation that needs it; an older store gains it then.
const char* const kQueueTable = R"sql(
CREATE TABLE IF NOT EXISTS reception_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    client_key TEXT NOT NULL UNIQUE,
    record TEXT NOT NULL,
    statements TEXT NOT NULL DEFAULT '[]',
    queued_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    stopped INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    attempts INTEGER NOT NULL DEFAULT 0
);
)sql";

const char* const kColumns =
    "SELECT id, client_key, record, statements, queued_at, stopped, last_error, attempts FROM "
    "reception_queue";

Json text_or_null(const QString& s) { return s.isNull() ? Json() : Json(s.toStdString()); }

QString text(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

QueuedReception from_row(const Row& r) {
    QueuedReception q;
    q.id = r["id"].get<long long>();
    q.client_key = text(r["client_key"]);
    q.record = core::json_parse(r["record"].get<std::string>()).value_or(Json::object());
    q.statements = r["statements"].is_string()
                       ? core::json_parse(r["statements"].get<std::string>()).value_or(Json::array())
                       : Json::array();
    if (!q.statements.is_array()) q.statements = Json::array();
    q.queued_at = text(r["queued_at"]);
    q.stopped = r["stopped"].is_number_integer() && r["stopped"].get<long long>() != 0;
    q.last_error = text(r["last_error"]);
    q.attempts = r["attempts"].is_number_integer() ? static_cast<int>(r["attempts"].get<long long>()) : 0;
    return q;
}

// One operation: its own connection, the table ensured, one transaction.
template <typename F>
auto in_queue(F&& f) {
    Connection c = get_connection();
    // IMMEDIATE: a second desk process on the same store waits for this one's write instead
    // of failing halfway through.
    Transaction t(c, "BEGIN IMMEDIATE");
    c.exec(kQueueTable);
    if constexpr (std::is_void_v<decltype(f(c))>) {
        f(c);
        t.commit();
    } else {
        auto result = f(c);
        t.commit();
        return result;
    }
}

}  // namespace

long long queue_reception(const QString& client_key, const Json& record, const Json& statements) {
    const std::string record_text = core::json_write(record);
    const std::string statements_text = core::json_write(statements.is_array() ? statements : Json::array());
    return in_queue([&](Connection& c) {
        c.query(
            "INSERT INTO reception_queue (client_key, record, statements) VALUES (?1, ?2, ?3) "
            "ON CONFLICT(client_key) DO UPDATE SET record = excluded.record, "
            "statements = excluded.statements, stopped = 0, last_error = NULL",
            {client_key.toStdString(), record_text, statements_text});
        auto rows =
            c.query("SELECT id FROM reception_queue WHERE client_key = ?1", {client_key.toStdString()});
        return rows.at(0)["id"].get<long long>();
    });
}

std::vector<QueuedReception> queued_receptions() {
    return in_queue([](Connection& c) {
        std::vector<QueuedReception> out;
        for (const Row& r : c.query(std::string(kColumns) + " ORDER BY id")) out.push_back(from_row(r));
        return out;
    });
}

std::optional<QueuedReception> queued_reception(long long id) {
    return in_queue([id](Connection& c) -> std::optional<QueuedReception> {
        auto rows = c.query(std::string(kColumns) + " WHERE id = ?1", {id});
        if (rows.empty()) return std::nullopt;
        return from_row(rows.front());
    });
}

QueueCounts queued_counts() {
    return in_queue([](Connection& c) {
        const Row r =
            c.query("SELECT COUNT(*) AS n, COUNT(*) FILTER (WHERE stopped = 0) AS w FROM reception_queue")
                .at(0);
        return QueueCounts{static_cast<int>(r["n"].get<long long>()),
                           static_cast<int>(r["w"].get<long long>())};
    });
}

int queued_count() { return queued_counts().all; }

void note_send_failure(long long id, const QString& error) {
    in_queue([&](Connection& c) {
        c.query("UPDATE reception_queue SET attempts = attempts + 1, last_error = ?2 WHERE id = ?1",
                {id, text_or_null(error)});
    });
}

void stop_queued(long long id, const QString& refusal) {
    in_queue([&](Connection& c) {
        c.query(
            "UPDATE reception_queue SET attempts = attempts + 1, stopped = 1, last_error = ?2 WHERE id = ?1",
            {id, text_or_null(refusal)});
    });
}

void release_queued(long long id) {
    in_queue([id](Connection& c) { c.query("UPDATE reception_queue SET stopped = 0 WHERE id = ?1", {id}); });
}

void remove_queued(long long id) {
    in_queue([id](Connection& c) { c.query("DELETE FROM reception_queue WHERE id = ?1", {id}); });
}

void remove_queued_by_key(const QString& client_key) {
    in_queue([&](Connection& c) {
        c.query("DELETE FROM reception_queue WHERE client_key = ?1", {client_key.toStdString()});
    });
}

}  // namespace db
