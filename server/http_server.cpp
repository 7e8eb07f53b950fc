#include "http_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace server::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

const char* const CONTENT_TYPE = "application/json; charset=utf-8";
// After a refusal whose request was not read to its end, the rest is read and dropped for a
// moment before the connection closes, so the client sees the reply instead of a reset.
constexpr int64_t LINGER_MS = 2000;
// How long a request that finds no waiting place is held before it is answered 503.
constexpr int64_t BUSY_PAUSE_MS = 250;

// A fixed set of threads taking jobs. Log-in workers run at a lower scheduling priority: a
// flood of password checks yields the cores to the desks' requests.
//
// Jobs may carry a key (the client's address) with a limit on how many of that key run at
// once; a job whose key is at its limit waits while later ones of other keys go ahead. Urgent
// jobs go before the others. Waiting is bounded: a job past a bound is not taken (post
// returns false) and its client is told the server is busy.
class WorkQueue {
public:
    struct Bounds {
        int per_key_running = 0;  // 0: no limit
        size_t per_key_waiting = SIZE_MAX;
        size_t waiting = SIZE_MAX;  // jobs that are not urgent
        size_t urgent_waiting = SIZE_MAX;
    };
    WorkQueue(int threads, int niceness, Bounds bounds) : bounds_(bounds) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, niceness] {
                if (niceness) setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
                run();
            });
    }
    ~WorkQueue() { stop(); }
    bool post(std::function<void()> job, const std::string& key = {}, bool urgent = false) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stopped_) return true;  // dropped with its connection
            auto& queue = urgent ? urgent_ : jobs_;
            if (queue.size() >= (urgent ? bounds_.urgent_waiting : bounds_.waiting)) return false;
            if (!key.empty() && bounds_.per_key_running > 0 && waiting_[key] >= bounds_.per_key_waiting) {
                if (waiting_[key] == 0) waiting_.erase(key);
                return false;
            }
            if (!key.empty()) ++waiting_[key];
            queue.push_back(Job{std::move(job), key});
        }
        cv_.notify_all();
        return true;
    }
    // Finishes the jobs running now, drops the waiting ones, joins the threads.
    void stop() {
        std::deque<Job> dropped, dropped_urgent;
        {
            std::lock_guard<std::mutex> lock(m_);
            stopped_ = true;
            dropped.swap(jobs_);
            dropped_urgent.swap(urgent_);
        }
        cv_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    struct Job {
        std::function<void()> fn;
        std::string key;
    };
    bool may_run(const Job& j) const {
        if (j.key.empty() || bounds_.per_key_running <= 0) return true;
        auto it = running_.find(j.key);
        return it == running_.end() || it->second < bounds_.per_key_running;
    }
    // Under m_: the first job that may run now, urgent ones first.
    std::optional<Job> take() {
        for (auto* queue : {&urgent_, &jobs_})
            for (auto it = queue->begin(); it != queue->end(); ++it)
                if (may_run(*it)) {
                    Job j = std::move(*it);
                    queue->erase(it);
                    if (!j.key.empty()) {
                        if (--waiting_[j.key] == 0) waiting_.erase(j.key);
                        ++running_[j.key];
                    }
                    return j;
                }
        return std::nullopt;
    }
    void run() {
        for (;;) {
            std::optional<Job> job;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stopped_ || (job = take()); });
                if (stopped_) return;
            }
            // A job that throws loses its own connection, never the worker.
            try {
                job->fn();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "velmaran-server: a request ended on an error: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "velmaran-server: a request ended on an unknown error\n");
            }
            if (!job->key.empty()) {
                std::lock_guard<std::mutex> lock(m_);
                auto it = running_.find(job->key);
                if (it != running_.end() && --it->second <= 0) running_.erase(it);
            }
            cv_.notify_all();
        }
    }
    Bounds bounds_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_, urgent_;
    std::unordered_map<std::string, int> running_;
    std::unordered_map<std::string, size_t> waiting_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; a broken escape stays as it is.
std::string decode(std::string_view s, bool plus_is_blank) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_blank && c == '+' ? ' ' : c);
    }
    return out;
}

void parse_pairs(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view part = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (part.empty()) continue;
        size_t eq = part.find('=');
        std::string key = decode(part.substr(0, eq), true);
        if (key.empty()) continue;
        out.emplace_back(std::move(key),
                         eq == std::string_view::npos ? std::string() : decode(part.substr(eq + 1), true));
    }
}

std::string address_text(const tcp::endpoint& ep) {
    net::ip::address a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

using Parser = bhttp::request_parser<bhttp::string_body>;

void limit_parser(Parser& p, const Limits& limits) {
    p.header_limit(static_cast<std::uint32_t>(limits.max_head));
    p.body_limit(limits.max_body);
}

// The buffer a connection reads into: a head, and room for one read more.
size_t buffer_size(const Limits& limits) { return limits.max_head + 16 * 1024; }

enum class Fed { Done, NeedMore, Failed };

// Feeds the parser from the buffer until it has the head (`head_only`) or the whole request.
// Every parse step runs inside a catch: whatever the parser throws on a hostile input (Beast
// throws std::length_error for a trailer field it cannot hold) fails this request alone.
// Trailers get the head's cap: a chunk header or the trailer after the last chunk that does
// not fit in it fails as an oversized head does (header_limit).
Fed feed(Parser& p, beast::flat_buffer& buffer, bool head_only, const Limits& limits, const std::string& who,
         error_code& ec) {
    for (;;) {
        if (head_only ? p.is_header_done() : p.is_done()) return Fed::Done;
        if (buffer.size() == 0) break;
        ec = {};
        size_t used = 0;
        try {
            used = p.put(buffer.data(), ec);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmaran-server: a request from %s cannot be read: %s\n", who.c_str(),
                         e.what());
            ec = make_error_code(bhttp::error::bad_field);
            return Fed::Failed;
        }
        buffer.consume(used);
        if (ec == bhttp::error::need_more || (!ec && used == 0)) {
            if (p.is_header_done() && buffer.size() > limits.max_head) {
                ec = make_error_code(bhttp::error::header_limit);
                return Fed::Failed;
            }
            break;
        }
        if (ec) return Fed::Failed;
    }
    ec = {};
    if (buffer.size() >= buffer.max_size()) {
        ec = make_error_code(head_only || !p.is_header_done() ? bhttp::error::header_limit
                                                              : bhttp::error::buffer_overflow);
        return Fed::Failed;
    }
    return Fed::NeedMore;
}

// The client closed after sending: what the parser has is all there is.
error_code feed_end(Parser& p, bool head_only) {
    if (!p.got_some()) return make_error_code(bhttp::error::end_of_stream);
    error_code ec;
    try {
        p.put_eof(ec);
    } catch (const std::exception&) {
        ec = make_error_code(bhttp::error::partial_message);
    }
    if (!ec && !(head_only ? p.is_header_done() : p.is_done()))
        ec = make_error_code(bhttp::error::partial_message);
    return ec;
}

bool trusted(const Limits& limits, std::string_view address) {
    return std::find(limits.trusted_proxies.begin(), limits.trusted_proxies.end(), address) !=
           limits.trusted_proxies.end();
}

// The client a trusted balancer names: the last X-Forwarded-For entry that is no trusted
// balancer itself, when it is an IP address; otherwise the balancer's own address.
std::string client_address(std::string_view forwarded, const std::string& peer, const Limits& limits) {
    while (!forwarded.empty()) {
        const size_t comma = forwarded.rfind(',');
        std::string_view entry = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
        forwarded = comma == std::string_view::npos ? std::string_view() : forwarded.substr(0, comma);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (trusted(limits, entry)) continue;
        const std::string text(entry);
        unsigned char raw[sizeof(in6_addr)];
        if (inet_pton(AF_INET, text.c_str(), raw) == 1 || inet_pton(AF_INET6, text.c_str(), raw) == 1)
            return text;
        break;
    }
    return peer;
}

// The request a parsed head makes, for the owner's routing.
Request head_request(const Parser& p, const std::string& address, const Limits& limits) {
    const auto& head = p.get();
    Request r;
    r.method = std::string(head.method_string());
    std::string_view target(head.target().data(), head.target().size());
    size_t q = target.find('?');
    r.path = decode(target.substr(0, q), false);
    if (q != std::string_view::npos) parse_pairs(target.substr(q + 1), r.params);
    r.authorization = std::string(head[bhttp::field::authorization]);
    r.content_type = std::string(head[bhttp::field::content_type]);
    r.remote_address = address;
    if (!limits.trusted_proxies.empty() && trusted(limits, address)) {
        const auto forwarded = head.find("X-Forwarded-For");
        if (forwarded != head.end())
            r.remote_address = client_address(
                std::string_view(forwarded->value().data(), forwarded->value().size()), address, limits);
    }
    r.has_body = p.chunked() || p.content_length().value_or(0) > 0;
    return r;
}

// The body of a parsed request, and the parameters of a form body.
void take_body(Parser& p, Request& r) {
    r.body = std::move(p.get().body());
    if (r.content_type.rfind("application/x-www-form-urlencoded", 0) == 0) parse_pairs(r.body, r.params);
}

// The status the layer answers for a parse that failed (0: close without an answer).
int parse_refusal(error_code ec) {
    if (ec == bhttp::error::header_limit) return 431;
    if (ec == bhttp::error::body_limit) return 413;
    if (ec == beast::error::timeout || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
        ec == net::error::operation_aborted || ec == net::ssl::error::stream_truncated)
        return 0;
    return 400;
}

}  // namespace

ParsedRequest parse_request(std::string_view bytes, const Limits& limits) {
    ParsedRequest out;
    Parser p;
    limit_parser(p, limits);
    beast::flat_buffer buffer(buffer_size(limits));
    bool head_only = true;
    for (;;) {
        error_code ec;
        Fed fed = feed(p, buffer, head_only, limits, "the fuzz tool", ec);
        if (fed == Fed::NeedMore) {
            // As a connection reads: up to 16 KB at a time, into the room the buffer has.
            size_t n = std::min({bytes.size(), size_t(16 * 1024), buffer.max_size() - buffer.size()});
            if (n == 0) ec = feed_end(p, head_only);
            if (n == 0 && ec) {
                out.refusal = parse_refusal(ec);
                return out;
            }
            if (n > 0) {
                net::buffer_copy(buffer.prepare(n), net::buffer(bytes.data(), n));
                buffer.commit(n);
                bytes.remove_prefix(n);
            }
            continue;
        }
        if (fed == Fed::Failed) {
            out.refusal = parse_refusal(ec);
            return out;
        }
        if (head_only) {
            out.request = head_request(p, "127.0.0.1", limits);
            if (!out.request.has_body) break;
            head_only = false;
            continue;
        }
        take_body(p, out.request);
        break;
    }
    out.whole = true;
    return out;
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return n > 0 ? n : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// What the connection cap needs of a connection: how much it has sent, whether it waits for
// a head, and a way to close it from elsewhere.
struct Evictable;
struct Waiting {
    std::weak_ptr<Evictable> conn;
    Evictable* conn_pos_owner;
    std::chrono::steady_clock::time_point since;
};
struct Evictable {
    virtual ~Evictable() = default;
    virtual void evict() = 0;  // closes the connection, on its own strand
    std::atomic<uint64_t> bytes_in{0};
    std::optional<std::list<Waiting>::iterator> waiting_pos;  // under the server's count_m
};

WorkQueue::Bounds login_bounds(const Limits& l) {
    WorkQueue::Bounds b;
    b.per_key_running = l.logins_per_address;
    b.per_key_waiting = l.login_waiting_per_address;
    b.waiting = l.login_waiting;
    b.urgent_waiting = l.login_waiting_known;
    return b;
}

struct Server::Impl {
    Limits limits;
    Handlers handlers;
    // Counted by the connections, which may outlive a stop until the loop lets them go.
    std::mutex count_m;
    std::unordered_map<std::string, size_t> per_address;
    size_t connections = 0;
    // Connections waiting for a whole head (a new one, or a kept-alive one between requests),
    // in the order they began to wait. At the connection cap the one that has sent the least
    // for the longest makes room for the newcomer: connections that send nothing cannot lock
    // a desk out, however many there are.
    std::list<Waiting> waiting;
    // A refused connection is told so (503, Retry-After) where that is cheap, plain HTTP:
    // a TLS one would first cost a handshake. A few at a time; past that they are closed.
    std::atomic<int> refusing{0};
    std::atomic<size_t> unsent_bytes{0};  // in large replies not yet written out
    std::string refused_reply;

    WorkQueue general;
    WorkQueue login;
    WorkQueue known_login;
    std::optional<net::ssl::context> tls;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer accept_pause{ioc};
    std::vector<std::thread> io_threads;
    int io_thread_count;
    // Set before the loop stops: an accept that completes meanwhile opens nothing more.
    std::atomic<bool> stopped{false};
    std::mutex start_m;  // start and stop, one at a time
    std::mutex stop_m;
    std::condition_variable stop_cv;
    bool stop_done = false;

    Impl(Limits l, Handlers h, int workers)
        : limits(l),
          handlers(std::move(h)),
          // The loop thread parses and writes for every connection: the workers yield it the
          // core a little, so that a reply computed is a reply sent.
          general(std::max(1, workers), 3, WorkQueue::Bounds()),
          login(std::clamp(workers / 2, 1, 4), 10, login_bounds(l)),
          // Log-ins from addresses that logged in before have a worker of their own, at the
          // general workers' priority: a desk never waits for a stranger's check to end, nor
          // for a core that a flood of them holds.
          known_login(std::clamp(workers / 4, 1, 2), 3, login_bounds(l)),
          // Parsing and writing are cheap next to the work itself: one loop thread on a small
          // machine (more would only take turns with the workers), two on a larger one.
          io_thread_count(usable_cores() <= 3 ? 1 : 2) {}

    WorkQueue& lane(Lane l, bool urgent = false) {
        if (l == Lane::Login) return urgent ? known_login : login;
        return general;
    }

    bool admit(const std::string& address) {
        std::shared_ptr<Evictable> victim;
        {
            std::lock_guard<std::mutex> lock(count_m);
            size_t& n = per_address[address];
            if (n >= limits.max_per_address) {
                if (n == 0) per_address.erase(address);
                return false;
            }
            if (connections >= limits.max_connections) {
                auto pick = least_sender();
                if (pick == waiting.end()) {
                    if (n == 0) per_address.erase(address);
                    return false;
                }
                victim = pick->conn.lock();
                pick->conn_pos_owner->waiting_pos.reset();
                waiting.erase(pick);
            }
            ++n;
            ++connections;
        }
        if (victim) victim->evict();
        return true;
    }

    // Under count_m: of the connections waiting over a second for their head, the one that
    // has sent the fewest bytes, the longest waiting first; end() when there is none.
    std::list<Waiting>::iterator least_sender() {
        const auto now = std::chrono::steady_clock::now();
        auto best = waiting.end();
        uint64_t fewest = UINT64_MAX;
        int looked = 0;
        for (auto it = waiting.begin(); it != waiting.end() && looked < 256; ++it, ++looked) {
            if (now - it->since < std::chrono::seconds(1)) break;
            uint64_t sent = it->conn_pos_owner->bytes_in.load(std::memory_order_relaxed);
            if (sent < fewest) {
                best = it;
                fewest = sent;
                if (sent == 0) break;
            }
        }
        return best;
    }

    void wait_begin(Evictable& c, std::weak_ptr<Evictable> self) {
        std::lock_guard<std::mutex> lock(count_m);
        if (c.waiting_pos) waiting.erase(*c.waiting_pos);
        c.waiting_pos =
            waiting.insert(waiting.end(), Waiting{std::move(self), &c, std::chrono::steady_clock::now()});
    }
    void wait_end(Evictable& c) {
        std::lock_guard<std::mutex> lock(count_m);
        if (c.waiting_pos) waiting.erase(*c.waiting_pos);
        c.waiting_pos.reset();
    }

    void refuse_connection(tcp::socket socket);
    void leave(const std::string& address) {
        std::lock_guard<std::mutex> lock(count_m);
        --connections;
        auto it = per_address.find(address);
        if (it != per_address.end() && --it->second == 0) per_address.erase(it);
    }

    void accept();
    void on_accept(error_code ec, tcp::socket socket);
};

namespace {

// One client connection, plain or TLS (Derived supplies the stream and its start and end).
template <class Derived>
class Connection : public Evictable {
public:
    Connection(Server::Impl& srv, std::string address)
        : srv_(srv), address_(std::move(address)), buffer_(buffer_size(srv.limits)) {}
    ~Connection() override {
        srv_.unsent_bytes.fetch_sub(unsent_);
        srv_.wait_end(*this);
        srv_.leave(address_);
    }
    void evict() override {
        net::post(tcp().get_executor(), [me = shared()] { me->self().close(); });
    }

protected:
    Derived& self() { return static_cast<Derived&>(*this); }
    beast::tcp_stream& tcp() { return beast::get_lowest_layer(self().stream()); }
    std::shared_ptr<Derived> shared() { return self().shared_from_this(); }

    // Between requests: wait for the first byte within the idle deadline; then the head has
    // the head deadline. The first request's head deadline runs from the accept.
    void next_request() {
        srv_.wait_begin(*this, shared());
        if (buffer_.size() > 0) {
            // The next request arrived with the last one: its head has the head deadline.
            tcp().expires_after(std::chrono::milliseconds(srv_.limits.head_ms));
            return read_head();
        }
        tcp().expires_after(std::chrono::milliseconds(srv_.limits.idle_ms));
        self().stream().async_read_some(buffer_.prepare(2048), [me = shared()](error_code ec, size_t n) {
            if (ec) return me->self().close();
            me->buffer_.commit(n);
            me->bytes_in.fetch_add(n, std::memory_order_relaxed);
            me->tcp().expires_after(std::chrono::milliseconds(me->srv_.limits.head_ms));
            me->read_head();
        });
    }

    void read_head() {
        parser_.emplace();
        limit_parser(*parser_, srv_.limits);
        parse(true, [](Connection& me, error_code ec) { me.on_head(ec); });
    }

    // Feeds the parser from the buffer, reading more as it needs, until it has the head
    // (`head_only`) or the whole request, then calls `done`.
    template <class Done>
    void parse(bool head_only, Done done) {
        error_code ec;
        Fed fed = feed(*parser_, buffer_, head_only, srv_.limits, address_, ec);
        if (fed != Fed::NeedMore) return done(*this, ec);
        size_t room = std::min<size_t>(16 * 1024, buffer_.max_size() - buffer_.size());
        self().stream().async_read_some(buffer_.prepare(room),
                                        [me = shared(), head_only, done](error_code ec, size_t n) {
                                            me->buffer_.commit(n);
                                            me->bytes_in.fetch_add(n, std::memory_order_relaxed);
                                            if (ec == net::error::eof)
                                                return done(*me, feed_end(*me->parser_, head_only));
                                            if (ec) return done(*me, ec);
                                            me->parse(head_only, done);
                                        });
    }

    void on_head(error_code ec) {
        srv_.wait_end(*this);
        if (ec) {
            int status = parse_refusal(ec);
            return status ? refuse(status) : self().close();
        }
        req_ = head_request(*parser_, address_, srv_.limits);
        keep_alive_ = parser_->get().keep_alive();
        routing_ = srv_.handlers.route(req_);
        if (routing_.refuse) return reply(std::move(*routing_.refuse), !req_.has_body);
        tcp().expires_never();
        if (req_.has_body && routing_.check_before_body) {
            srv_.lane(Lane::General).post([me = shared()] {
                std::optional<Response> no = me->srv_.handlers.check(me->req_);
                net::post(me->tcp().get_executor(), [me, no = std::move(no)]() mutable {
                    if (no) return me->reply(std::move(*no), false);
                    me->read_body();
                });
            });
            return;
        }
        if (req_.has_body) return read_body();
        dispatch();
    }

    void read_body() {
        // The body's deadline is a timer of its own rather than the stream's: the stream closes
        // the socket when its deadline passes, and a late body is answered 408 first.
        tcp().expires_never();
        reading_body_ = true;
        body_timer_.emplace(tcp().get_executor());
        body_timer_->expires_after(std::chrono::milliseconds(srv_.limits.body_ms));
        body_timer_->async_wait([me = shared()](error_code ec) {
            if (ec || !me->reading_body_) return;
            me->body_late_ = true;
            error_code ignored;
            me->tcp().socket().cancel(ignored);
        });
        const auto& head = parser_->get();
        if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
            auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
            bhttp::async_write(self().stream(), *cont, [me = shared(), cont](error_code ec, size_t) {
                if (ec) {
                    me->body_done();
                    return me->body_late_ ? me->refuse(408) : me->self().close();
                }
                me->read_rest();
            });
            return;
        }
        read_rest();
    }

    void read_rest() {
        parse(false, [](Connection& me, error_code ec) {
            me.body_done();
            if (me.body_late_) return me.refuse(408);
            if (ec) {
                int status = parse_refusal(ec);
                return status ? me.refuse(status) : me.self().close();
            }
            take_body(*me.parser_, me.req_);
            me.dispatch();
        });
    }

    void body_done() {
        reading_body_ = false;
        if (body_timer_) body_timer_->cancel();
    }

    void dispatch() {
        tcp().expires_never();
        bool taken = srv_.lane(routing_.lane, routing_.urgent)
                         .post(
                             [me = shared(), posted = std::chrono::steady_clock::now()] {
                                 Response r;
                                 // A stranger's log-in that waited past its time is not checked
                                 // any more: its client is told to come back rather than kept
                                 // waiting until it gives up.
                                 if (me->routing_.lane == Lane::Login && !me->routing_.urgent &&
                                     std::chrono::steady_clock::now() - posted >
                                         std::chrono::milliseconds(me->srv_.limits.login_wait_ms))
                                     return me->reply(me->srv_.handlers.refusal(503), true);
                                 try {
                                     r = me->srv_.handlers.handle(me->req_);
                                 } catch (const std::exception& e) {
                                     std::fprintf(stderr, "velmaran-server: %s %s: %s\n",
                                                  me->req_.method.c_str(), me->req_.path.c_str(), e.what());
                                     r = me->srv_.handlers.refusal(500);
                                 }
                                 // The worker starts the reply itself: nothing else runs on this connection
                                 // until the reply is out (no read, no timer), and most replies leave in that
                                 // first write, without waiting for the loop thread.
                                 me->reply(std::move(r), true);
                             },
                             routing_.queue_key, routing_.urgent);
        if (taken) return;
        // Too many waiting already: told to come back in a moment, after a moment. A client
        // that asks again at once (a flood does) then costs the loop a timer, not a storm of
        // connections.
        body_timer_.emplace(tcp().get_executor());
        body_timer_->expires_after(std::chrono::milliseconds(BUSY_PAUSE_MS));
        body_timer_->async_wait(
            [me = shared()](error_code) { me->reply(me->srv_.handlers.refusal(503), true); });
    }

    void refuse(int status) { reply(srv_.handlers.refusal(status), false); }

    // Sends a reply. `whole`: the request was read to its end, so the connection may go on.
    void reply(Response r, bool whole) {
        routing_.hold.reset();
        // Replies waiting for clients to read them share a memory budget: clients that ask for
        // big lists and never read cannot take the server's memory, they get 503 instead.
        if (r.body.size() > 64 * 1024) {
            size_t before = srv_.unsent_bytes.fetch_add(r.body.size());
            if (before + r.body.size() > srv_.limits.max_unsent) {
                srv_.unsent_bytes.fetch_sub(r.body.size());
                r = srv_.handlers.refusal(503);
            } else {
                unsent_ = r.body.size();
            }
        }
        keep_alive_ = keep_alive_ && whole;
        res_.emplace(static_cast<bhttp::status>(r.status), 11);
        res_->set(bhttp::field::content_type, CONTENT_TYPE);
        if (r.retry_after > 0) res_->set(bhttp::field::retry_after, std::to_string(r.retry_after));
        res_->body() = std::move(r.body);
        res_->keep_alive(keep_alive_);
        res_->prepare_payload();
        tcp().expires_after(std::chrono::milliseconds(srv_.limits.write_ms));
        bhttp::async_write(self().stream(), *res_, [me = shared(), whole](error_code ec, size_t) {
            me->res_.reset();
            me->srv_.unsent_bytes.fetch_sub(std::exchange(me->unsent_, 0));
            if (ec) return me->self().close();
            if (me->keep_alive_) return me->next_request();
            if (!whole) return me->self().linger();
            me->self().close();
        });
    }

    Server::Impl& srv_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    Request req_;
    Routing routing_;
    bool keep_alive_ = false;
    std::optional<bhttp::response<bhttp::string_body>> res_;
    size_t unsent_ = 0;  // of the server's unsent_bytes, this reply's share
    std::optional<net::steady_timer> body_timer_;
    bool reading_body_ = false;
    bool body_late_ = false;
};

class PlainConnection : public Connection<PlainConnection>,
                        public std::enable_shared_from_this<PlainConnection> {
public:
    PlainConnection(Server::Impl& srv, std::string address, tcp::socket socket)
        : Connection(srv, std::move(address)), stream_(std::move(socket)) {}
    beast::tcp_stream& stream() { return stream_; }
    void start() {
        srv_.wait_begin(*this, shared_from_this());
        stream_.expires_after(std::chrono::milliseconds(srv_.limits.head_ms));
        read_head();
    }
    void close() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }
    // Half-closes, then reads and drops what the client still sends, for a moment.
    void linger() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::milliseconds(LINGER_MS));
        drain();
    }

private:
    friend class Connection<PlainConnection>;
    void drain() {
        stream_.async_read_some(net::buffer(sink_), [me = shared_from_this()](error_code ec, size_t) {
            if (ec) return me->close();
            me->drain();
        });
    }
    beast::tcp_stream stream_;
    std::array<char, 16 * 1024> sink_{};
};

class TlsConnection : public Connection<TlsConnection>, public std::enable_shared_from_this<TlsConnection> {
public:
    TlsConnection(Server::Impl& srv, std::string address, tcp::socket socket, net::ssl::context& ctx)
        : Connection(srv, std::move(address)), stream_(std::move(socket), ctx) {}
    beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }
    void start() {
        srv_.wait_begin(*this, shared_from_this());
        beast::get_lowest_layer(stream_).expires_after(std::chrono::milliseconds(srv_.limits.head_ms));
        stream_.async_handshake(net::ssl::stream_base::server, [me = shared_from_this()](error_code ec) {
            if (ec) return me->close();
            me->read_head();
        });
    }
    void close() { beast::get_lowest_layer(stream_).close(); }
    void linger() { close(); }

private:
    friend class Connection<TlsConnection>;
    beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

void Server::Impl::accept() {
    acceptor.async_accept(net::make_strand(ioc),
                          [this](error_code ec, tcp::socket s) { on_accept(ec, std::move(s)); });
}

void Server::Impl::on_accept(error_code ec, tcp::socket socket) {
    if (stopped || !acceptor.is_open()) return;
    if (ec) {
        // Out of descriptors (or another passing trouble): pause instead of spinning.
        accept_pause.expires_after(std::chrono::milliseconds(50));
        accept_pause.async_wait([this](error_code e) {
            if (!e) accept();
        });
        return;
    }
    error_code peer_ec;
    tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    std::string address = peer_ec ? std::string() : address_text(peer);
    if (!peer_ec && admit(address)) {
        socket.set_option(tcp::no_delay(true), peer_ec);
        if (tls)
            std::make_shared<TlsConnection>(*this, address, std::move(socket), *tls)->start();
        else
            std::make_shared<PlainConnection>(*this, address, std::move(socket))->start();
    } else if (!peer_ec && !tls && refusing.load() < 64) {
        refuse_connection(std::move(socket));
    } else {
        // Over a limit: closed at once, so the waiting queue of the socket does not fill up.
        error_code ignored;
        socket.close(ignored);
    }
    accept();
}

void Server::Impl::refuse_connection(tcp::socket socket) {
    struct Refused : std::enable_shared_from_this<Refused> {
        Refused(Impl& s, tcp::socket sock) : srv(s), socket(std::move(sock)), timer(socket.get_executor()) {
            ++srv.refusing;
        }
        ~Refused() { --srv.refusing; }
        void start() {
            // A second at most for the whole exchange, whatever the client does.
            timer.expires_after(std::chrono::milliseconds(1000));
            timer.async_wait([me = shared_from_this()](error_code ec) {
                if (ec) return;
                error_code ignored;
                me->socket.close(ignored);
            });
            net::async_write(socket, net::buffer(srv.refused_reply),
                             [me = shared_from_this()](error_code ec, size_t) {
                                 error_code ignored;
                                 if (ec) return me->end();
                                 // The request may still be coming: read and drop it, so the client sees the
                                 // answer rather than a reset.
                                 me->socket.shutdown(tcp::socket::shutdown_send, ignored);
                                 me->drain();
                             });
        }
        void drain() {
            socket.async_read_some(net::buffer(sink), [me = shared_from_this()](error_code ec, size_t) {
                if (ec) return me->end();
                me->drain();
            });
        }
        void end() {
            error_code ignored;
            timer.cancel();
            socket.close(ignored);
        }
        Impl& srv;
        tcp::socket socket;
        net::steady_timer timer;
        std::array<char, 4096> sink{};
    };
    std::make_shared<Refused>(*this, std::move(socket))->start();
}

Server::Server(const std::string& host, int port, const TlsFiles& tls_files, Limits limits, Handlers handlers,
               int workers) {
    // Every connection is a descriptor: take what the system allows, and hold the connection
    // limit below it so that the database and the listening socket always find one.
    rlimit nofile{};
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur < nofile.rlim_max) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY)
        limits.max_connections =
            std::min<size_t>(limits.max_connections, nofile.rlim_cur > 256 ? nofile.rlim_cur - 128 : 64);
    // Replies are the big allocations here (a whole reception list is megabytes). glibc raises
    // its mmap threshold each time such a block is freed, after which freed replies stay in the
    // heap instead of going back to the system: fixed, every large reply is mapped and returned.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    impl_ = std::make_unique<Impl>(limits, std::move(handlers), workers);
    {
        Response busy = impl_->handlers.refusal(503);
        impl_->refused_reply =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + std::string(CONTENT_TYPE) +
            "\r\nRetry-After: 1\r\nConnection: close\r\nContent-Length: " + std::to_string(busy.body.size()) +
            "\r\n\r\n" + busy.body;
    }
    if (!tls_files.cert_path.empty() || !tls_files.key_path.empty()) {
        if (tls_files.cert_path.empty() || tls_files.key_path.empty())
            throw std::runtime_error("HTTPS needs both --cert and --key");
        impl_->tls.emplace(net::ssl::context::tls_server);
        error_code ec;
        impl_->tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                                net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                                net::ssl::context::no_tlsv1_1);
        impl_->tls->use_certificate_chain_file(tls_files.cert_path, ec);
        if (!ec) impl_->tls->use_private_key_file(tls_files.key_path, net::ssl::context::pem, ec);
        if (ec) throw std::runtime_error("the certificate or its key cannot be loaded");
    }
    error_code ec;
    net::ip::address address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) throw std::runtime_error("cannot listen on " + host + ": not an address");
    tcp::endpoint ep(address, static_cast<unsigned short>(port));
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 ec.message());
}

Server::~Server() { stop(); }

int Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Server::start() {
    // A stop that came first (a SIGTERM right at start-up) leaves nothing to start: threads
    // started now would never be joined.
    std::lock_guard<std::mutex> lock(impl_->start_m);
    if (impl_->stopped) return;
    impl_->accept();
    for (int i = 0; i < impl_->io_thread_count; ++i)
        impl_->io_threads.emplace_back([impl = impl_.get()] {
            // The last guard: a handler that throws loses its own connection (its state goes with
            // the unwinding), and the loop goes on serving every other one.
            for (;;) {
                try {
                    impl->ioc.run();
                    return;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "velmaran-server: a connection ended on an error: %s\n", e.what());
                } catch (...) {
                    std::fprintf(stderr, "velmaran-server: a connection ended on an unknown error\n");
                }
            }
        });
}

void Server::stop() {
    if (!impl_) return;
    std::lock_guard<std::mutex> start_lock(impl_->start_m);
    if (impl_->stopped.exchange(true)) return;
    impl_->ioc.stop();
    for (auto& t : impl_->io_threads)
        if (t.joinable()) t.join();
    // Workers finish what they are on; what waits is dropped with its connection.
    impl_->general.stop();
    impl_->login.stop();
    impl_->known_login.stop();
    {
        std::lock_guard<std::mutex> lock(impl_->stop_m);
        impl_->stop_done = true;
    }
    impl_->stop_cv.notify_all();
}

void Server::wait() {
    std::unique_lock<std::mutex> lock(impl_->stop_m);
    impl_->stop_cv.wait(lock, [this] { return impl_->stop_done; });
}

}  // namespace server::http
