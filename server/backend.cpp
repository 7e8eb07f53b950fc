#include "backend.h"

#include <cstdio>
#include <cstdlib>

#include "crypto.h"
#include "endpoint.h"
#include "http_server.h"
#include "sessions.h"

namespace server {

namespace {

constexpr int SLOT_SLACK = 1;
// On PostgreSQL a request spends much of its time waiting for the database's answers over the
// network: four workers a core keep the cores busy (measured on two cores: the page of 50 went
// from three workers to ten 1.5 to 1.7 times as fast; at sixteen it fell again), up to a bound
// that keeps the instances' connections well within the database's.
constexpr int NETWORK_WAIT_FACTOR = 4;
constexpr int MAX_NETWORK_SLOTS = 24;

// Cores this process may run on (taskset and container limits included), plus a little slack
// for requests that wait on the disk rather than compute, or more for a database on the network.
std::ptrdiff_t compute_slots(bool database_on_network) {
    if (const char* env = std::getenv("VELMARAN_SERVER_SLOTS")) return std::max(1, std::atoi(env));
    const int cpus = http::usable_cores();
    if (database_on_network) return std::min(MAX_NETWORK_SLOTS, cpus * NETWORK_WAIT_FACTOR + SLOT_SLACK + 1);
    return cpus + SLOT_SLACK;
}

const EndpointTable& endpoints() {
    static const EndpointTable table = [] {
        EndpointTable t;
        add_reception_endpoints(t);
        add_statement_endpoints(t);
        add_robot_account_endpoints(t);
        add_free_customer_endpoints(t);
        return t;
    }();
    return table;
}

Json params_object(const std::vector<std::pair<std::string, std::string>>& params) {
    Json j = Json::object();
    for (const auto& [k, v] : params) {
        if (!valid_utf8(k) || !valid_utf8(v)) throw ApiError(400, "متن ارسالی با کدگذاری UTF-8 خوانا نیست.");
        if (!j.contains(k)) j[k] = v;  // the first of repeated names counts
    }
    return j;
}

}  // namespace

// ---- The server ----

struct Backend::Impl {
    ServerOptions options;
    Storage storage;
    std::string secret_key;
    Sessions sessions{storage, options};
    std::unique_ptr<http::Server> http;

    explicit Impl(ServerOptions o)
        : options(std::move(o)),
          storage(options.db_path),
          secret_key(
              crypto::load_or_create_key(admin::key_path_for(options.db_path, options.secret_key_path))) {
        // A server given another key file than the one the robot passwords were sealed with
        // would fail on every robot run: it does not start.
        Transaction tx(storage, Transaction::Kind::Read);
        admin::check_key(tx, secret_key, false);
    }

    // The endpoint file a path names, or empty when the path is none of ours.
    static std::string endpoint_file(const std::string& path) {
        const std::string prefix = "/api/";
        if (path.size() <= prefix.size() + 4 || path.compare(0, prefix.size(), prefix) != 0) return {};
        std::string file = path.substr(prefix.size());
        if (file.compare(file.size() - 4, 4, ".php") != 0) return {};
        for (size_t i = 0; i + 4 < file.size(); ++i) {
            char c = file[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return {};
        }
        return file;
    }

    static http::Response refusal(int status, const std::string& message) {
        Reply r = error_reply(status, message);
        return {r.status, std::move(r.body)};
    }

    // From the head alone, on the event loop: the path, the method, and which workers.
    http::Routing route(const http::Request& head) {
        http::Routing r;
        const std::string file = endpoint_file(head.path);
        const bool post = head.method == "POST";
        if (file.empty()) {
            r.refuse = refusal(404, "مسیر درخواست‌شده یافت نشد.");
        } else if (!post && head.method != "GET") {
            r.refuse = refusal(405, "روش درخواست برای این مسیر پذیرفته نیست.");
        } else if (file == "login.php") {
            if (!post) {
                r.refuse = refusal(405, "این مسیر فقط درخواست POST می‌پذیرد.");
                return r;
            }
            // A log-in costs a password hash check (a good part of a second of one core): one
            // machine gets a couple checked at a time and the rest wait their turn; addresses
            // that have logged in before go ahead of strangers, so a flood cannot hold a desk.
            r.queue_key = head.remote_address;
            r.urgent = sessions.known_address(head.remote_address);
            r.lane = http::Lane::Login;
        } else {
            auto it = endpoints().find(file);
            if (it == endpoints().end()) {
                r.refuse = refusal(404, "مسیر درخواست‌شده یافت نشد.");
            } else if (it->second.post != post) {
                r.refuse = refusal(405, it->second.post
                                            ? "این مسیر فقط درخواست POST می‌پذیرد."
                                            : "این مسیر فقط درخواست GET می‌پذیرد.");
            }
            // Nobody without a session gets a body read.
            r.check_before_body = true;
        }
        return r;
    }

    std::optional<http::Response> check(const http::Request& head) {
        return guarded(head, [&]() -> std::optional<Reply> {
            Transaction tx(storage, Transaction::Kind::Read);
            if (sessions.authenticate(tx, head)) return std::nullopt;
            return error_reply(401, MSG_UNAUTHORIZED);
        });
    }

    Reply dispatch(const http::Request& req) {
        const std::string file = endpoint_file(req.path);
        if (file == "login.php") return sessions.login(req);
        const Endpoint& ep = endpoints().at(file);
        Transaction tx(storage, ep.write ? Transaction::Kind::Write : Transaction::Kind::Read);
        auto session = sessions.authenticate(tx, req);
        if (!session) return error_reply(401, MSG_UNAUTHORIZED);
        Json in = ep.form == Form::Json ? parse_body_object(req.body) : params_object(req.params);
        Ctx ctx{tx, *session, in, options, secret_key};
        Reply r = ep.fn(ctx);
        tx.commit();
        return r;
    }

    // Runs `work`, turning every failure into the JSON refusal the desk shows.
    template <class Work>
    auto guarded(const http::Request& req, Work&& work) -> std::optional<http::Response> {
        std::optional<Reply> r;
        try {
            r = work();
        } catch (const ApiError& e) {
            r = error_reply(e.status, e.what());
        } catch (const DbError& e) {
            std::fprintf(stderr, "velmaran-server: %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                         e.what());
            r = e.busy() ? error_reply(503, MSG_BUSY) : error_reply(500, MSG_INTERNAL);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmaran-server: %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                         e.what());
            r = error_reply(500, MSG_INTERNAL);
        }
        if (!r) return std::nullopt;
        // A busy server says when to come back.
        return http::Response{r->status, std::move(r->body), r->status == 503 ? 1 : 0};
    }

    http::Response handle(const http::Request& req) {
        return *guarded(req, [&]() -> std::optional<Reply> { return dispatch(req); });
    }

    // What the HTTP layer refuses by itself still goes out as JSON with a Persian message.
    static http::Response layer_refusal(int status) {
        std::string message = "درخواست نامعتبر است.";
        if (status == 404)
            message = "مسیر درخواست‌شده یافت نشد.";
        else if (status == 413)
            message = "حجم درخواست بیش از حد مجاز (۱ مگابایت) است.";
        else if (status == 431)
            message = "سرآیند درخواست بیش از حد مجاز (۶۴ کیلوبایت) است.";
        else if (status == 405)
            message = "روش درخواست برای این مسیر پذیرفته نیست.";
        else if (status == 408)
            message = "درخواست در زمان مجاز کامل نرسید.";
        else if (status == 503)
            message = "سرور مشغول است؛ چند لحظه بعد دوباره تلاش کنید";
        else if (status >= 500)
            message = MSG_INTERNAL;
        http::Response r = refusal(status, message);
        if (status == 503) r.retry_after = 1;
        return r;
    }

    void listen() {
        http::Limits limits;
        limits.max_body = options.max_body;
        limits.head_ms = options.head_timeout_ms;
        limits.idle_ms = options.idle_timeout_ms;
        limits.body_ms = options.body_timeout_ms;
        limits.write_ms = options.body_timeout_ms;
        limits.max_connections = options.max_connections;
        limits.max_per_address = options.max_per_address;
        limits.trusted_proxies = options.trusted_proxies;
        http::Handlers h;
        h.route = [this](const http::Request& head) { return route(head); };
        h.check = [this](const http::Request& head) { return check(head); };
        h.handle = [this](const http::Request& req) { return handle(req); };
        h.refusal = layer_refusal;
        http = std::make_unique<http::Server>(
            options.host, options.port, http::TlsFiles{options.cert_path, options.key_path}, limits,
            std::move(h), static_cast<int>(compute_slots(storage.postgres())));
    }
};

Backend::Backend(ServerOptions options) {
    crypto::init();
    // A database made before files were created owner-only, or copied in, is tightened here.
    Storage::restrict_to_owner(options.db_path);
    impl_ = std::make_unique<Impl>(std::move(options));
    impl_->listen();
}

Backend::~Backend() { stop(); }

int Backend::port() const { return impl_->http->port(); }

bool Backend::run() {
    impl_->http->start();
    impl_->http->wait();
    return true;
}

void Backend::start() { impl_->http->start(); }

http::Response Backend::serve_one(const http::Request& request) {
    http::Routing r = impl_->route(request);
    if (r.refuse) return std::move(*r.refuse);
    if (r.check_before_body)
        if (auto no = impl_->check(request)) return std::move(*no);
    return impl_->handle(request);
}

void Backend::stop() {
    if (impl_) impl_->http->stop();
}

}  // namespace server
