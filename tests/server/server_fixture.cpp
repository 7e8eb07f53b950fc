#include "server_fixture.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QtTest>
#include <cctype>

#include "admin.h"
#include "pg_cluster.h"

namespace server_testing {

bool HttpReply::is_json_error() const {
    return body.is_object() && body.value("status", "") == "error" && body.contains("message") &&
           body["message"].is_string() && !body["message"].get<std::string>().empty();
}

namespace {

std::string percent_encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::string query_string(const Params& params) {
    std::string q;
    for (const auto& [k, v] : params) {
        if (!q.empty()) q += "&";
        q += percent_encode(k) + "=" + percent_encode(v);
    }
    return q;
}

HttpReply exchange(int port, const std::string& method, const std::string& target, const std::string& body,
                   const std::string& content_type, const std::string& token,
                   const std::vector<std::pair<std::string, std::string>>& extra_headers) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(20, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    for (const auto& h : extra_headers) headers.emplace(h.first, h.second);
    httplib::Result res = method == "GET" ? cli.Get(target.c_str(), headers)
                                          : cli.Post(target.c_str(), headers, body, content_type.c_str());
    HttpReply r;
    if (!res) return r;
    r.status = res->status;
    r.raw = res->body;
    r.content_type = res->get_header_value("Content-Type");
    r.content_encoding = res->get_header_value("Content-Encoding");
    r.body = Json::parse(r.raw, nullptr, false);
    return r;
}

LiveServer::LiveServer(int64_t login_delay_ms, int account_failure_budget)
    : LiveServer([&](server::ServerOptions& o) {
          o.login_delay_ms = login_delay_ms;
          o.account_failure_budget = account_failure_budget;
      }) {}

LiveServer::LiveServer(const std::function<void(server::ServerOptions&)>& tune) {
    db_path_ = testing_postgres() ? fresh_postgres_database() : dir_.filePath("backend.db").toStdString();
    key_path_ = dir_.filePath("backend.db.key").toStdString();
    server::ServerOptions o;
    o.db_path = db_path_;
    o.secret_key_path = key_path_;
    o.port = 0;
    if (tune) tune(o);
    backend_ = std::make_unique<server::Backend>(o);
    backend_->start();
    storage_ = std::make_unique<server::Storage>(db_path_);
}

LiveServer::~LiveServer() { backend_->stop(); }

std::string LiveServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/api"; }

int64_t LiveServer::add_user(const std::string& name, const std::string& password, const std::string& role,
                             const std::string& brand) {
    return server::admin::add_user(*storage_, name, password, role, brand);
}

std::string LiveServer::login(const std::string& name, const std::string& password) {
    HttpReply r = post_form("login.php", {{"username", name}, {"password", password}}, "");
    if (r.status != 200 || !r.body.is_object() || r.body.value("status", "") != "ok") {
        QTest::qFail(("log-in of " + name + " refused: " + r.raw).c_str(), __FILE__, __LINE__);
        return {};
    }
    return r.body["token"].get<std::string>();
}

HttpReply LiveServer::get(const std::string& file, const Params& query, const std::string& token) const {
    std::string target = "/api/" + file;
    if (!query.empty()) target += "?" + query_string(query);
    return exchange(port(), "GET", target, "", "", token);
}

HttpReply LiveServer::post_json(const std::string& file, const Json& body, const std::string& token) const {
    return post_raw(file, body.dump(), token);
}

HttpReply LiveServer::post_raw(const std::string& file, const std::string& body, const std::string& token,
                               const std::string& content_type) const {
    return exchange(port(), "POST", "/api/" + file, body, content_type, token);
}

HttpReply LiveServer::post_form(const std::string& file, const Params& form, const std::string& token) const {
    return post_raw(file, query_string(form), token, "application/x-www-form-urlencoded");
}

int64_t LiveServer::count(const std::string& sql) const {
    if (storage_->postgres()) {
        try {
            server::Transaction tx(*storage_, server::Transaction::Kind::Read);
            auto st = tx.prepare(sql);
            return st.step() ? st.integer(0) : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

bool LiveServer::exec(const std::string& sql) const {
    if (storage_->postgres()) {
        try {
            server::Transaction tx(*storage_, server::Transaction::Kind::Write);
            tx.conn().exec(sql.c_str());
            tx.commit();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open(db_path_.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace server_testing

#include <signal.h>

#include <QRegularExpression>

namespace server_testing {

QString server_program() { return QStringLiteral(VELMARAN_SERVER_PROGRAM); }

ChildServer::ChildServer(const std::string& db_path, const QStringList& extra_args) {
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(server_program(),
                QStringList{"serve", "--db", QString::fromStdString(db_path), "--listen", "127.0.0.1:0"} +
                    extra_args);
    if (!proc_.waitForStarted(10000)) return;
    // The server prints its address once it listens.
    QRegularExpression re("listening on https?://127\\.0\\.0\\.1:(\\d+)/api");
    QByteArray seen;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && proc_.state() == QProcess::Running) {
        proc_.waitForReadyRead(200);
        seen += proc_.readAll();
        auto m = re.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            break;
        }
    }
}

ChildServer::~ChildServer() {
    if (proc_.state() != QProcess::NotRunning) kill_hard();
}

void ChildServer::kill_hard() {
    if (proc_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(proc_.processId()), SIGKILL);
    proc_.waitForFinished(10000);
}

int ChildServer::stop() {
    if (proc_.state() == QProcess::NotRunning) return proc_.exitCode();
    ::kill(static_cast<pid_t>(proc_.processId()), SIGTERM);
    if (!proc_.waitForFinished(10000)) {
        kill_hard();
        return -1;
    }
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
}

std::string ChildServer::output() const { return const_cast<QProcess&>(proc_).readAll().toStdString(); }

int run_admin(const QStringList& args, const QByteArray& stdin_data, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(server_program(), args);
    if (!p.waitForStarted(10000)) return -1;
    p.write(stdin_data);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(5000);
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int add_operator_by_command(const std::string& db_path, const std::string& name,
                            const std::string& password) {
    return run_admin({"user", "add", QString::fromStdString(name), "--role", "operator", "--brand", "mvm",
                      "--db", QString::fromStdString(db_path)},
                     QByteArray::fromStdString(password) + "\n");
}

Json form_reception(const std::string& vin, const std::string& name) {
    Json r;
    r["heram_number"] = nullptr;
    r["vin"] = vin;
    r["customer_name"] = name;
    r["mobile"] = nullptr;
    r["fuel_level"] = 25;
    r["wheel_condition"] = 25;
    r["service_type"] = "عادی";
    r["car_type"] = "عادی";
    r["delivery_date"] = nullptr;
    r["delivery_time"] = nullptr;
    r["estimated_price"] = nullptr;
    r["appointment_type"] = nullptr;
    r["repair_type"] = "تعمیرات معمولی";
    r["gender"] = nullptr;
    r["education"] = nullptr;
    r["age_range"] = nullptr;
    r["description"] = nullptr;
    r["car_kilometer"] = nullptr;
    r["car_defects"] = "[]";
    for (const char* k : {"belt", "airbag", "service", "handbrake", "abs", "tpms", "brake_pad", "battery",
                          "engine_oil", "check_engine", "temperature", "gearbox"})
        r[k] = 0;
    return r;
}

}  // namespace server_testing
