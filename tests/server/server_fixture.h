#pragma once
// A real dealership backend for tests: velmaran-server's own code serving a fresh SQLite file
// in a temporary folder (or, with VELMARAN_TEST_STORAGE=postgresql, a fresh database on the
// test's own PostgreSQL) on 127.0.0.1 (a free port), plus a raw HTTP client that lets a test
// send exactly the bytes it wants, forged identities and broken bodies included.

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend.h"
#include "storage.h"

namespace server_testing {

using Json = nlohmann::ordered_json;

struct HttpReply {
    int status = 0;   // 0: no reply at all
    std::string raw;  // body as sent
    Json body;        // decoded body (discarded when not JSON)
    std::string content_type;
    std::string content_encoding;
    bool is_json_error() const;  // a JSON object with "status" "error" and a non-empty "message"
};

using Params = std::vector<std::pair<std::string, std::string>>;

class LiveServer {
public:
    explicit LiveServer(int64_t login_delay_ms = 1000, int account_failure_budget = 20);
    // With the options changed first (deadlines, connection limits).
    explicit LiveServer(const std::function<void(server::ServerOptions&)>& tune);
    ~LiveServer();

    int port() const { return backend_->port(); }
    std::string base_url() const;  // http://127.0.0.1:PORT/api
    // The database: a SQLite file, or a PostgreSQL URI when the suite runs on PostgreSQL.
    const std::string& db_path() const { return db_path_; }
    // The key file the robot passwords are sealed with.
    const std::string& key_path() const { return key_path_; }
    server::Storage& storage() { return *storage_; }

    int64_t add_user(const std::string& name, const std::string& password, const std::string& role,
                     const std::string& brand);
    // Logs in; returns the session token (fails the test when the log-in is refused).
    std::string login(const std::string& name, const std::string& password);

    HttpReply get(const std::string& file, const Params& query, const std::string& token) const;
    HttpReply post_json(const std::string& file, const Json& body, const std::string& token) const;
    HttpReply post_raw(const std::string& file, const std::string& body, const std::string& token,
                       const std::string& content_type = "application/json") const;
    HttpReply post_form(const std::string& file, const Params& form, const std::string& token) const;

    // Runs a counting query straight on the database (for checks the API cannot see).
    int64_t count(const std::string& sql) const;
    // Runs a statement straight on the database, as another program would.
    bool exec(const std::string& sql) const;

private:
    QTemporaryDir dir_;
    std::string db_path_;
    std::string key_path_;
    std::unique_ptr<server::Storage> storage_;
    std::unique_ptr<server::Backend> backend_;
};

// Raw exchange against any host/port (used for child-process servers too).
HttpReply exchange(int port, const std::string& method, const std::string& target, const std::string& body,
                   const std::string& content_type, const std::string& token,
                   const std::vector<std::pair<std::string, std::string>>& extra_headers = {});
std::string query_string(const Params& params);

}  // namespace server_testing

#include <QProcess>

namespace server_testing {

// velmaran-server as a child process: `serve` on a free port of 127.0.0.1. Stopped by its
// pid (SIGTERM, or SIGKILL for the crash tests), never by name.
class ChildServer {
public:
    explicit ChildServer(const std::string& db_path, const QStringList& extra_args = {});
    ~ChildServer();
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    void kill_hard();  // SIGKILL: no chance to tidy up
    int stop();        // SIGTERM and wait; the exit code
    qint64 pid() const { return proc_.processId(); }
    std::string output() const;

private:
    QProcess proc_;
    int port_ = 0;
};

// Runs velmaran-server with arguments and standard input; returns the exit code (-1: did not
// finish in time) and fills the output.
int run_admin(const QStringList& args, const QByteArray& stdin_data, QString* output = nullptr);

QString server_program();

// `velmaran-server user add NAME --role operator --brand mvm` on a database file, the password
// on standard input; the exit code.
int add_operator_by_command(const std::string& db_path, const std::string& name, const std::string& password);

// A reception as the desk's form sends it: every member in the form's order, optional ones
// null, fuel and tyres at 25, the default texts, no drawing and every light off. Tests set
// the members they care about on top.
Json form_reception(const std::string& vin, const std::string& name);

}  // namespace server_testing
