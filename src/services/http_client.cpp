// The backend transport's own HTTP/1.1 exchange on a kept connection per thread. A network
// access manager runs its HTTP on a thread of its own and hops there and back for every
// request, which costs several times what the exchange itself does on loopback; here the
// request is written and its reply read on the calling thread, in the same local event loop
// that keeps the window painting, over Qt's sockets (so TLS stays Qt's on every platform).
// What goes on the wire is what the manager sent: the same headers, the system's proxy, the
// same compressed codings, the same redirects.

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "services/http.h"
#include "services/http_wait.h"

#ifdef VELMARAN_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef VELMARAN_HAVE_BROTLI
#include <brotli/decode.h>
#endif
#ifdef VELMARAN_HAVE_ZSTD
#include <zstd.h>
#endif

namespace http {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;  // status line and headers of one reply
constexpr qsizetype kMaxLine = 8 * 1024;   // a chunk's size line, the trailer
constexpr qsizetype kMaxBody = 512 << 20;  // a decoded body; the backend's are a few kilobytes

// --- compressed replies ----------------------------------------------------------------------

class Decoder {
public:
    virtual ~Decoder() = default;
    // Appends what the bytes decode to; false when they are not of the coding.
    virtual bool feed(const char* data, qsizetype n, QByteArray& out) = 0;
    // The coded stream has come to its end.
    virtual bool whole() const = 0;
};

#ifdef VELMARAN_HAVE_ZLIB
class Inflate : public Decoder {
public:
    explicit Inflate(bool gzip) : gzip_(gzip) {}
    ~Inflate() override {
        if (ready_) inflateEnd(&z_);
    }
    bool feed(const char* data, qsizetype n, QByteArray& out) override {
        if (!ready_) {
            // "deflate" is the zlib format, yet some servers send the bare deflate stream:
            // the first two bytes tell which.
            pending_.append(data, n);
            if (!gzip_ && pending_.size() < 2) return true;
            const auto b0 = static_cast<unsigned char>(pending_[0]);
            const auto b1 = gzip_ ? 0 : static_cast<unsigned char>(pending_[1]);
            const bool wrapped = gzip_ || ((b0 & 0x0f) == 8 && (b0 * 256 + b1) % 31 == 0);
            if (inflateInit2(&z_, gzip_ ? 15 + 16 : wrapped ? 15 : -15) != Z_OK) return false;
            ready_ = true;
            const QByteArray first = std::exchange(pending_, QByteArray());
            return feed(first.constData(), first.size(), out);
        }
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(n);
        while (z_.avail_in > 0 && !end_) {
            char buf[16384];
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
            out.append(buf, static_cast<qsizetype>(sizeof buf - z_.avail_out));
            end_ = rc == Z_STREAM_END;
            if (rc == Z_BUF_ERROR) break;
        }
        return true;
    }
    bool whole() const override { return end_; }

private:
    bool gzip_;
    bool ready_ = false;
    bool end_ = false;
    QByteArray pending_;
    z_stream z_{};
};
#endif

#ifdef VELMARAN_HAVE_BROTLI
class Unbrotli : public Decoder {
public:
    Unbrotli() : s_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~Unbrotli() override { BrotliDecoderDestroyInstance(s_); }
    bool feed(const char* data, qsizetype n, QByteArray& out) override {
        size_t avail_in = static_cast<size_t>(n);
        auto next_in = reinterpret_cast<const uint8_t*>(data);
        while (!end_) {
            uint8_t buf[16384];
            size_t avail_out = sizeof buf;
            uint8_t* next_out = buf;
            const auto r =
                BrotliDecoderDecompressStream(s_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(buf), static_cast<qsizetype>(sizeof buf - avail_out));
            if (r == BROTLI_DECODER_RESULT_ERROR) return false;
            end_ = r == BROTLI_DECODER_RESULT_SUCCESS;
            if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
        }
        return true;
    }
    bool whole() const override { return end_; }

private:
    BrotliDecoderState* s_;
    bool end_ = false;
};
#endif

#ifdef VELMARAN_HAVE_ZSTD
class Unzstd : public Decoder {
public:
    Unzstd() : d_(ZSTD_createDStream()) { ZSTD_initDStream(d_); }
    ~Unzstd() override { ZSTD_freeDStream(d_); }
    bool feed(const char* data, qsizetype n, QByteArray& out) override {
        ZSTD_inBuffer in{data, static_cast<size_t>(n), 0};
        for (;;) {
            char buf[16384];
            ZSTD_outBuffer o{buf, sizeof buf, 0};
            const size_t r = ZSTD_decompressStream(d_, &o, &in);
            if (ZSTD_isError(r)) return false;
            out.append(buf, static_cast<qsizetype>(o.pos));
            end_ = r == 0;
            if (in.pos == in.size && o.pos < o.size) break;
        }
        return true;
    }
    bool whole() const override { return end_; }

private:
    ZSTD_DStream* d_;
    bool end_ = false;
};
#endif

// The codings offered, in the order and words of the network access manager built with the
// same libraries.
const QByteArray& accepted_encodings() {
    static const QByteArray list = [] {
        QByteArrayList codings;
#ifdef VELMARAN_HAVE_ZSTD
        codings << "zstd";
#endif
#ifdef VELMARAN_HAVE_BROTLI
        codings << "br";
#endif
#ifdef VELMARAN_HAVE_ZLIB
        codings << "gzip"
                << "deflate";
#endif
        return codings.join(", ");
    }();
    return list;
}

std::unique_ptr<Decoder> decoder_for(const QByteArray& coding) {
#ifdef VELMARAN_HAVE_ZSTD
    if (coding == "zstd") return std::make_unique<Unzstd>();
#endif
#ifdef VELMARAN_HAVE_BROTLI
    if (coding == "br") return std::make_unique<Unbrotli>();
#endif
#ifdef VELMARAN_HAVE_ZLIB
    if (coding == "gzip" || coding == "x-gzip") return std::make_unique<Inflate>(true);
    if (coding == "deflate") return std::make_unique<Inflate>(false);
#endif
    Q_UNUSED(coding);
    return nullptr;
}

// The Accept-Language the manager sends: the system's locale, then English.
const QByteArray& accept_language() {
    static const QByteArray value = [] {
        const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
        if (locale == QLatin1String("C")) return QByteArray("en,*");
        if (locale.startsWith(QLatin1String("en-"))) return (locale + QLatin1String(",*")).toLatin1();
        return (locale + QLatin1String(",en,*")).toLatin1();
    }();
    return value;
}

// --- reading one reply -----------------------------------------------------------------------

// Reads one reply from the bytes as they come: the head, then the body by its length, in
// chunks, or up to the server's close; 1xx interim replies are passed over.
class ReplyReader {
public:
    explicit ReplyReader(bool head_request) : head_request_(head_request) {}

    // False on a fault of the reply (error() tells).
    bool feed(const QByteArray& data) {
        if (!data.isEmpty()) started_ = true;
        buf_ += data;
        while (stage_ != Stage::Done && stage_ != Stage::Failed) {
            const bool more = stage_ == Stage::Head ? read_head() : read_body();
            if (!more) break;
        }
        return stage_ != Stage::Failed;
    }
    // The server closed its end: a body that runs to the close is whole now.
    bool end_of_stream() {
        if (stage_ == Stage::Body && mode_ == Mode::UntilClose) {
            read_body();
            if (stage_ != Stage::Failed) finish();
        } else if (stage_ != Stage::Done && stage_ != Stage::Failed) {
            fail(QStringLiteral("The server closed the connection before the whole reply arrived"));
        }
        return stage_ == Stage::Done;
    }

    bool started() const { return started_; }
    bool done() const { return stage_ == Stage::Done; }
    // The connection may carry the next request.
    bool reusable() const { return done() && keep_alive_ && buf_.isEmpty(); }
    int status() const { return status_; }
    QByteArray take_body() { return std::move(body_); }
    const QByteArray& location() const { return location_; }
    const QString& error() const { return error_; }

private:
    enum class Stage { Head, Body, Done, Failed };
    enum class Mode { Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    bool fail(const QString& why) {
        stage_ = Stage::Failed;
        error_ = why;
        return false;
    }
    bool garbled() { return fail(QStringLiteral("The server's reply is not valid HTTP")); }

    // Index just past the blank line that ends the head, or -1.
    static qsizetype head_end(const QByteArray& b) {
        for (qsizetype i = b.indexOf('\n'); i >= 0; i = b.indexOf('\n', i + 1)) {
            if (i + 1 < b.size() && b[i + 1] == '\n') return i + 2;
            if (i + 2 < b.size() && b[i + 1] == '\r' && b[i + 2] == '\n') return i + 3;
        }
        return -1;
    }

    bool read_head() {
        const qsizetype end = head_end(buf_);
        if (buf_.size() >= 5 && !buf_.startsWith("HTTP/")) return garbled();
        if (end < 0 || end > kMaxHead) {
            if (buf_.size() > kMaxHead || end > kMaxHead)
                return fail(QStringLiteral("The server's reply head is too large"));
            return false;
        }
        const QByteArray head = buf_.left(end);
        buf_.remove(0, end);
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray& line : lines)
            if (line.endsWith('\r')) line.chop(1);
        // "HTTP/1.x NNN reason"
        const QByteArray& first = lines.front();
        if (first.size() < 12 || !first.startsWith("HTTP/1.") || first[8] != ' ' ||
            (first.size() > 12 && first[12] != ' '))
            return garbled();
        int status = 0;
        for (int i = 9; i < 12; ++i) {
            if (first[i] < '0' || first[i] > '9') return garbled();
            status = status * 10 + (first[i] - '0');
        }
        if (status < 100) return garbled();
        const bool http10 = first[7] == '0';

        bool close = false, keep = false, chunked = false, has_te = false;
        std::optional<qint64> length;
        QByteArray coding, location;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            if (line.isEmpty()) continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) return garbled();
            const QByteArray name = line.left(colon).toLower();
            if (name.contains(' ') || name.contains('\t')) return garbled();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                for (const QByteArray& part : value.split(',')) {
                    bool ok = false;
                    const QByteArray digits = part.trimmed();
                    const qint64 n = digits.toLongLong(&ok);
                    if (!ok || n < 0 || digits.startsWith('+') || (length && *length != n)) return garbled();
                    length = n;
                }
            } else if (name == "transfer-encoding") {
                has_te = true;
                const QList<QByteArray> codings = value.toLower().split(',');
                chunked = codings.back().trimmed() == "chunked";
            } else if (name == "connection") {
                for (const QByteArray& token : value.toLower().split(',')) {
                    close = close || token.trimmed() == "close";
                    keep = keep || token.trimmed() == "keep-alive";
                }
            } else if (name == "content-encoding") {
                coding = value.toLower();
            } else if (name == "location") {
                location = value;
            }
        }
        if (status < 200) {
            // An interim reply (100 Continue and the like); the real one follows.
            if (status == 101) return fail(QStringLiteral("The server switched to another protocol"));
            return true;
        }
        status_ = status;
        location_ = location;
        keep_alive_ = http10 ? keep && !close : !close;
        if (coding != "identity" && !coding.isEmpty()) decoder_ = decoder_for(coding);
        stage_ = Stage::Body;
        if (head_request_ || status == 204 || status == 304) {
            finish();
        } else if (has_te) {
            mode_ = chunked ? Mode::Chunked : Mode::UntilClose;
            if (!chunked) keep_alive_ = false;
        } else if (length) {
            mode_ = Mode::Length;
            remaining_ = *length;
            if (remaining_ == 0) finish();
        } else {
            mode_ = Mode::UntilClose;
            keep_alive_ = false;
        }
        return true;
    }

    bool deliver(const char* data, qsizetype n) {
        if (n == 0) return true;
        if (decoder_) {
            if (!decoder_->feed(data, n, body_))
                return fail(QStringLiteral("The server's compressed reply could not be decoded"));
        } else {
            body_.append(data, n);
        }
        if (body_.size() > kMaxBody) return fail(QStringLiteral("The server's reply is too large"));
        return true;
    }

    // A compressed body that came at all must have come to its end; an empty one is empty.
    void finish() {
        if (decoder_ && coded_bytes_ > 0 && !decoder_->whole()) {
            fail(QStringLiteral("The server's compressed reply is cut short"));
            return;
        }
        stage_ = Stage::Done;
    }

    // One line of the chunked framing, without its end; false while it is not all in.
    bool take_line(QByteArray& line) {
        const qsizetype nl = buf_.indexOf('\n');
        if (nl < 0) {
            if (buf_.size() > kMaxLine) fail(QStringLiteral("The server's chunked reply is garbled"));
            return false;
        }
        line = buf_.left(nl);
        if (line.endsWith('\r')) line.chop(1);
        buf_.remove(0, nl + 1);
        return true;
    }

    bool read_body() {
        switch (mode_) {
            case Mode::UntilClose:
            case Mode::Length: {
                const qsizetype n =
                    mode_ == Mode::Length ? qMin<qint64>(remaining_, buf_.size()) : buf_.size();
                coded_bytes_ += n;
                if (!deliver(buf_.constData(), n)) return false;
                buf_.remove(0, n);
                if (mode_ == Mode::Length && (remaining_ -= n) == 0) finish();
                return false;
            }
            case Mode::Chunked:
                return read_chunked();
        }
        return false;
    }

    bool read_chunked() {
        QByteArray line;
        switch (chunk_) {
            case Chunk::Size: {
                if (!take_line(line)) return false;
                const qsizetype semi = line.indexOf(';');
                const QByteArray hex = (semi >= 0 ? line.left(semi) : line).trimmed();
                bool ok = false;
                const qint64 size = hex.toLongLong(&ok, 16);
                if (!ok || size < 0 || hex.size() > 15 || hex.startsWith('+') || hex.startsWith('-'))
                    return fail(QStringLiteral("The server's chunked reply is garbled"));
                remaining_ = size;
                chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
                return true;
            }
            case Chunk::Data: {
                const qsizetype n = qMin<qint64>(remaining_, buf_.size());
                coded_bytes_ += n;
                if (!deliver(buf_.constData(), n)) return false;
                buf_.remove(0, n);
                remaining_ -= n;
                if (remaining_ > 0) return false;
                chunk_ = Chunk::DataEnd;
                return true;
            }
            case Chunk::DataEnd:
                if (!take_line(line)) return false;
                if (!line.isEmpty()) return fail(QStringLiteral("The server's chunked reply is garbled"));
                chunk_ = Chunk::Size;
                return true;
            case Chunk::Trailer:
                // Trailer fields, up to the blank line; none of them is read.
                if (!take_line(line)) return false;
                if (line.isEmpty()) {
                    finish();
                    return false;
                }
                if (++trailer_lines_ > 100)
                    return fail(QStringLiteral("The server's chunked reply is garbled"));
                return true;
        }
        return false;
    }

    bool head_request_;
    bool started_ = false;
    Stage stage_ = Stage::Head;
    Mode mode_ = Mode::Length;
    Chunk chunk_ = Chunk::Size;
    qint64 remaining_ = 0;
    qint64 coded_bytes_ = 0;
    int trailer_lines_ = 0;
    int status_ = 0;
    bool keep_alive_ = false;
    QByteArray buf_;
    QByteArray body_;
    QByteArray location_;
    QString error_;
    std::unique_ptr<Decoder> decoder_;
};

// --- the kept connection ---------------------------------------------------------------------

// Where a connection goes for a URL: the server itself, or the proxy the system names for it
// (asked once per new connection, as the network access manager asks per request).
struct Route {
    QString key;           // scheme, host and port: a kept connection serves the same only
    QString connect_host;  // whom the socket connects to
    quint16 connect_port = 0;
    bool tls = false;
    QNetworkProxy socket_proxy{QNetworkProxy::NoProxy};  // a tunnel (CONNECT) or SOCKS, for the socket
    bool absolute_form = false;                          // plain HTTP through an HTTP proxy
    QByteArray proxy_authorization;
};

QString route_key(const QUrl& url) {
    const bool tls = url.scheme() == QLatin1String("https");
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(tls ? 443 : 80));
}

Route route_for(const QUrl& url) {
    Route r;
    r.tls = url.scheme() == QLatin1String("https");
    r.key = route_key(url);
    r.connect_host = url.host();
    r.connect_port = static_cast<quint16>(url.port(r.tls ? 443 : 80));
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty()) return r;
    const QNetworkProxy& proxy = proxies.front();
    switch (proxy.type()) {
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            if (!r.tls) {
                r.connect_host = proxy.hostName();
                r.connect_port = proxy.port();
                r.absolute_form = true;
                if (!proxy.user().isEmpty())
                    r.proxy_authorization =
                        "Basic " + (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64();
            } else {
                r.socket_proxy = proxy;
                r.socket_proxy.setType(QNetworkProxy::HttpProxy);
            }
            break;
        case QNetworkProxy::Socks5Proxy:
            r.socket_proxy = proxy;
            break;
        default:
            break;
    }
    return r;
}

struct Kept {
    std::unique_ptr<QTcpSocket> socket;
    Route route;
    bool busy = false;  // an exchange runs on it (a call made inside another's wait takes its own)

    void drop() {
        if (!socket) return;
        socket->abort();
        socket.reset();
    }
};

// The thread's kept connection. A plain pointer: its end is tied to the thread's end below,
// not to the order in which thread-local objects are torn down.
thread_local Kept* t_kept = nullptr;
std::atomic<int> g_kept_alive{0};

void drop_thread_kept() {
    Kept* kept = t_kept;
    if (!kept) return;
    t_kept = nullptr;
    delete kept;
    --g_kept_alive;
}

// The thread's connection, or one of the call's own in `one_off` when the thread's is busy,
// when the thread is ending, or before the application object exists.
Kept& thread_kept(std::unique_ptr<Kept>& one_off) {
    if (t_kept && !t_kept->busy) return *t_kept;
    QCoreApplication* app = QCoreApplication::instance();
    QThread* thread = QThread::currentThread();
    if (t_kept || !app || thread->isFinished()) {
        one_off = std::make_unique<Kept>();
        return *one_off;
    }
    t_kept = new Kept;
    ++g_kept_alive;
    if (thread == app->thread()) {
        // Called by the application object's destructor on this thread, while the event
        // dispatcher still runs; once per application object.
        qAddPostRoutine(drop_thread_kept);
    } else {
        // `finished` comes from the ending thread itself, for a QThread and for a thread that
        // Qt adopted alike; once, even when a QThread is started again later.
        QObject::connect(thread, &QThread::finished, thread, drop_thread_kept,
                         static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    return *t_kept;
}

// --- one call --------------------------------------------------------------------------------

// The call's local loop and its idle limit: every movement on the socket restarts the limit
// and wakes the loop; the limit running out ends the wait.
class Call {
public:
    explicit Call(int limit_ms) {
        idle_.setSingleShot(true);
        idle_.setInterval(limit_ms);
        QObject::connect(&idle_, &QTimer::timeout, &loop_, [this] {
            timed_out_ = true;
            loop_.quit();
        });
        idle_.start();
    }

    // Watches a socket for this call only: the connections go with the call.
    void watch(QTcpSocket* socket) {
        const auto moved = [this] {
            idle_.start();
            loop_.quit();
        };
        const auto wake = [this] { loop_.quit(); };
        QObject::connect(socket, &QAbstractSocket::connected, &waker_, moved);
        QObject::connect(socket, &QIODevice::readyRead, &waker_, moved);
        QObject::connect(socket, &QIODevice::bytesWritten, &waker_, moved);
        QObject::connect(socket, &QAbstractSocket::disconnected, &waker_, wake);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &waker_, wake);
        if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
            QObject::connect(tls, &QSslSocket::encrypted, &waker_, moved);
            QObject::connect(tls, &QSslSocket::encryptedBytesWritten, &waker_, moved);
        }
    }
    void unwatch(QTcpSocket* socket) { QObject::disconnect(socket, nullptr, &waker_, nullptr); }

    bool timed_out() const { return timed_out_; }
    // One turn of the loop, unless the limit has run out.
    void turn() {
        if (!timed_out_) loop_.exec();
    }

private:
    QEventLoop loop_;
    QTimer idle_;
    QObject waker_;
    bool timed_out_ = false;
};

struct Request {
    QUrl url;
    QByteArray verb;
    QList<QPair<QByteArray, QByteArray>> headers;  // the caller's, in order
    QByteArray body;
    bool send_length = true;  // the manager sends Content-Length with every request it was given a body for
};

QString socket_error(const QTcpSocket& socket) {
    if (socket.error() == QAbstractSocket::UnknownSocketError || socket.errorString().isEmpty())
        return QStringLiteral("The server closed the connection");
    return socket.errorString();
}

QByteArray request_head(const Request& req, const Route& route) {
    const QUrl& url = req.url;
    QByteArray target;
    if (route.absolute_form) {
        target = url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    } else {
        target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray head;
    head.reserve(256 + req.body.size());
    head += req.verb + ' ' + target + " HTTP/1.1\r\n";
    QByteArray host = QUrl::toAce(url.host());
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1) host += ':' + QByteArray::number(url.port());
    head += "Host: " + host + "\r\n";
    bool connection = false, encoding = false, language = false, agent = false;
    for (const auto& [name, value] : req.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "host") continue;
        connection = connection || lower == "connection";
        encoding = encoding || lower == "accept-encoding";
        language = language || lower == "accept-language";
        agent = agent || lower == "user-agent";
        head += name + ": " + value + "\r\n";
    }
    if (req.send_length) head += "Content-Length: " + QByteArray::number(req.body.size()) + "\r\n";
    if (!connection) head += "Connection: Keep-Alive\r\n";
    if (!encoding && !accepted_encodings().isEmpty())
        head += "Accept-Encoding: " + accepted_encodings() + "\r\n";
    if (!language) head += "Accept-Language: " + accept_language() + "\r\n";
    if (!agent) head += "User-Agent: Mozilla/5.0\r\n";
    if (!route.proxy_authorization.isEmpty())
        head += "Proxy-Authorization: " + route.proxy_authorization + "\r\n";
    head += "\r\n";
    return head;
}

// Opens the kept connection's socket for the route; false with `out` filled when it could not.
bool open(Kept& kept, Call& call, const QUrl& url, Outcome& out) {
    kept.drop();
    kept.route = route_for(url);
    if (kept.route.tls && !QSslSocket::supportsSsl()) {
        out = {Outcome::Kind::Error, 0, {}, QStringLiteral("TLS is not available on this computer")};
        return false;
    }
    kept.socket = kept.route.tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    QTcpSocket* socket = kept.socket.get();
    socket->setProxy(kept.route.socket_proxy);
    call.watch(socket);
    if (kept.route.tls)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(kept.route.connect_host,
                                                                 kept.route.connect_port);
    else
        socket->connectToHost(kept.route.connect_host, kept.route.connect_port);
    const auto ready = [&] {
        return socket->state() == QAbstractSocket::ConnectedState &&
               (!kept.route.tls || static_cast<QSslSocket*>(socket)->isEncrypted());
    };
    while (!ready()) {
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            out = {Outcome::Kind::Error, 0, {}, socket_error(*socket)};
            kept.drop();
            return false;
        }
        if (call.timed_out()) {
            out = {Outcome::Kind::Timeout, 0, {}, {}};
            kept.drop();
            return false;
        }
        call.turn();
    }
    // As the network access manager does: small requests go at once, and a connection that
    // went away silently is found out.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    return true;
}

struct Round {
    Outcome out;
    QByteArray location;
    bool dead_before_reply = false;  // the connection ended before any byte of a reply came
};

// Writes the request on the open connection and reads its reply.
Round one_round(Kept& kept, Call& call, const Request& req) {
    Round r;
    QTcpSocket* socket = kept.socket.get();
    socket->write(request_head(req, kept.route));
    if (!req.body.isEmpty()) socket->write(req.body);
    socket->flush();
    ReplyReader reader(req.verb == "HEAD");
    for (;;) {
        if (socket->bytesAvailable() > 0) {
            if (!reader.feed(socket->readAll())) {
                r.out = {Outcome::Kind::Error, 0, {}, reader.error()};
                kept.drop();
                return r;
            }
        }
        if (reader.done()) break;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            if (socket->bytesAvailable() > 0) continue;
            if (!reader.started()) {
                r.dead_before_reply = true;
                r.out = {Outcome::Kind::Error, 0, {}, socket_error(*socket)};
                kept.drop();
                return r;
            }
            if (!reader.end_of_stream()) {
                r.out = {Outcome::Kind::Error, 0, {}, reader.error()};
                kept.drop();
                return r;
            }
            break;
        }
        if (call.timed_out()) {
            r.out = {Outcome::Kind::Timeout, 0, {}, {}};
            kept.drop();
            return r;
        }
        call.turn();
    }
    if (!reader.reusable() || socket->state() != QAbstractSocket::ConnectedState) kept.drop();
    if (reader.status() == 407 && kept.route.absolute_form) {
        r.out = {Outcome::Kind::Error, 0, {}, QStringLiteral("The proxy asks for a user name and password")};
        return r;
    }
    r.out = {Outcome::Kind::Reply, reader.status(), reader.take_body(), {}};
    r.location = reader.location();
    return r;
}

// One request on the kept connection: a connection kept from an earlier call that turns out
// to be closed before any of the reply came gets one fresh connection and the request again
// (the server may close an idle connection at any time); nothing else is sent twice.
Round exchange(Kept& kept, Call& call, const Request& req) {
    Round r;
    bool reused = kept.socket && kept.route.key == route_key(req.url) &&
                  kept.socket->state() == QAbstractSocket::ConnectedState &&
                  kept.socket->bytesAvailable() == 0;
    if (reused) {
        call.watch(kept.socket.get());
    } else if (!open(kept, call, req.url, r.out)) {
        return r;
    }
    for (;;) {
        r = one_round(kept, call, req);
        if (!(r.dead_before_reply && reused)) return r;
        reused = false;
        if (!open(kept, call, req.url, r.out)) return r;
    }
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

bool is_web(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

}  // namespace

int kept_connections_alive() { return g_kept_alive.load(); }

Outcome send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body, double timeout_s) {
    Outcome out;
    out.error = detail::invalid_url_error(request.url());
    if (!out.error.isEmpty()) return out;

    Request req{request.url(), verb, {}, body, true};
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        // A line break in a header would let its text add headers (or a request) of its own.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
            return {Outcome::Kind::Error, 0, {}, QStringLiteral("A request header holds a line break")};
        req.headers.append({name, value});
    }

    std::unique_ptr<Kept> one_off;
    Kept& kept = thread_kept(one_off);
    kept.busy = true;
    Call call(detail::limit_ms(timeout_s));
    detail::InputBlocker no_input;
    Round r;
    for (int redirects_left = kMaxRedirects;; --redirects_left) {
        if (!is_web(req.url)) {
            r.out = {Outcome::Kind::Error,
                     0,
                     {},
                     QStringLiteral("Protocol \"%1\" is unknown").arg(req.url.scheme())};
            break;
        }
        r = exchange(kept, call, req);
        if (r.out.kind != Outcome::Kind::Reply || !is_redirect(r.out.status)) break;
        // Redirects as the network access manager follows them.
        QUrl next = QUrl::fromEncoded(r.location);
        if (!next.isValid() || r.location.isEmpty()) {
            r.out = {
                Outcome::Kind::Error, 0, {}, QStringLiteral("The server's redirect names no valid address")};
            break;
        }
        if (redirects_left <= 0) {
            r.out = {Outcome::Kind::Error, 0, {}, QStringLiteral("Too many redirects")};
            break;
        }
        if (next.isRelative()) next = req.url.resolved(next);
        if (req.url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) {
            r.out = {Outcome::Kind::Error, 0, {}, QStringLiteral("Insecure redirect")};
            break;
        }
        if (r.out.status != 307 && r.out.status != 308) {
            // The request goes on as a GET (a HEAD stays one), without its body.
            if (req.verb != "HEAD") req.verb = "GET";
            req.body.clear();
            req.send_length = false;
            req.headers.removeIf(
                [](const auto& h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; });
        }
        // The caller's credentials are for the server it named, not for another one.
        if (route_key(next) != route_key(req.url))
            req.headers.removeIf(
                [](const auto& h) { return h.first.compare("authorization", Qt::CaseInsensitive) == 0; });
        req.url = next;
    }
    if (kept.socket) call.unwatch(kept.socket.get());
    kept.busy = false;
    return r.out;
}

}  // namespace http
