#include "support/fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "support/local_http.h"

namespace testing_support {

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

std::vector<std::pair<std::string, std::string>> decode_form(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        if (amp == std::string::npos) amp = text.size();
        std::string part = text.substr(start, amp - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string::npos)
                out.emplace_back(percent_decode(part), "");
            else
                out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
        }
        start = amp + 1;
    }
    return out;
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::form() const { return decode_form(body); }

struct FakeServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    std::map<std::string, std::function<CannedReply(const RecordedRequest&)>> handlers;
    std::vector<RecordedRequest> requests;

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        auto q = req.target.find('?');
        if (q != std::string::npos) rec.query = decode_form(req.target.substr(q + 1));
        for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
        rec.body = req.body;
        rec.remote_port = req.remote_port;

        std::function<CannedReply(const RecordedRequest&)> handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(rec);
            auto it = handlers.find(req.path);
            if (it != handlers.end()) handler = it->second;
        }
        CannedReply reply;
        if (handler) {
            reply = handler(rec);
        } else {
            reply.status = 404;
            reply.body = "{}";
        }
        if (reply.hang || reply.delay_ms > 0) {
            std::unique_lock lock(mutex);
            if (reply.hang)
                stopping_cv.wait(lock, [&] { return stopping; });
            else
                stopping_cv.wait_for(lock, std::chrono::milliseconds(reply.delay_ms),
                                     [&] { return stopping; });
            if (reply.hang) return;
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        if (reply.pieces > 0) {
            send_in_pieces(reply, res);
            return;
        }
        res.set_content(reply.body, reply.content_type);
    }

    void send_in_pieces(const CannedReply& reply, httplib::Response& res) {
        const size_t count = static_cast<size_t>(reply.pieces);
        const size_t step = std::max<size_t>(1, (reply.body.size() + count - 1) / count);
        auto body = std::make_shared<std::string>(reply.body);
        const int gap = reply.piece_gap_ms;
        res.set_chunked_content_provider(
            reply.content_type, [this, body, step, gap](size_t offset, httplib::DataSink& sink) {
                {
                    std::unique_lock lock(mutex);
                    if (stopping_cv.wait_for(lock, std::chrono::milliseconds(gap), [&] { return stopping; }))
                        return false;
                }
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                const size_t n = std::min(step, body->size() - offset);
                return sink.write(body->data() + offset, n);
            });
    }
};

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
    auto* impl = impl_.get();
    impl->server.set_tcp_nodelay(true);
    impl->server.set_keep_alive_max_count(1000);
    // Plenty of workers: hanging handlers must not starve the other tests' requests.
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    impl->server.Get(".*", h);
    // Bodies of any size: a form the product posts may be larger than the library takes.
    impl->server.Post(".*", with_whole_body(h));
    impl->server.Put(".*", with_whole_body(h));
    impl->server.Delete(".*", with_whole_body(h));
    impl->server.Patch(".*", with_whole_body(h));
    port_ = start_on_loopback(impl->server, impl->thread, "FakeServer");
}

FakeServer::~FakeServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_cv.notify_all();
    stop_on_loopback(impl_->server, impl_->thread, port_);
}

QString FakeServer::base_url(const std::string& prefix) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(prefix);
}

void FakeServer::set_reply(const std::string& path, const CannedReply& reply) {
    set_handler(path, [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::set_handler(const std::string& path,
                             std::function<CannedReply(const RecordedRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[path] = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<RecordedRequest> FakeServer::requests_to(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

size_t FakeServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

RecordedRequest FakeServer::last_request() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.empty() ? RecordedRequest{} : impl_->requests.back();
}

void FakeServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace testing_support
