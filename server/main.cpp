// velmaran-server: the dealership backend and its administration commands.

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin.h"
#include "backend.h"
#include "crypto.h"
#include "storage.h"

namespace {

const char* const USAGE =
    "usage (DB: a SQLite file, or postgresql://USER@HOST:PORT/DBNAME[?sslmode=...];\n"
    "       a PostgreSQL database needs --secret-key FILE, the same file on every server):\n"
    "  velmaran-server serve --db FILE --listen HOST:PORT [--cert FILE --key FILE]\n"
    "                        [--session-hours H] [--secret-key FILE]\n"
    "                        [--head-timeout-ms MS] [--idle-timeout-ms MS] [--body-timeout-ms MS]\n"
    "                        [--max-connections N] [--max-per-address N]\n"
    "                        [--trusted-proxy ADDR[,ADDR...]]   (load balancers in front)\n"
    "  velmaran-server user add NAME --role operator|admin --brand BRAND --db FILE\n"
    "        (the password is read from standard input, or asked for twice on a terminal)\n"
    "  velmaran-server user passwd NAME --db FILE   (new password as for user add; ends its sessions)\n"
    "  velmaran-server robot set BRAND PORTAL_USER --db FILE [--secret-key FILE]\n"
    "        (the portal password is read from standard input)\n"
    "  velmaran-server free-customer import FILE.json --db FILE [--brand BRAND]\n"
    "  velmaran-server reception import FILE.json --user NAME --db FILE\n"
    "  velmaran-server migrate --db FILE\n";

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

Args parse(int argc, char** argv, int from) {
    Args a;
    for (int i = from; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            if (i + 1 >= argc) throw std::runtime_error("option " + s + " needs a value");
            a.options[s.substr(2)] = argv[++i];
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

std::string need(const Args& a, const std::string& name) {
    auto it = a.options.find(name);
    if (it == a.options.end() || it->second.empty()) throw std::runtime_error("--" + name + " is required");
    return it->second;
}

std::string opt(const Args& a, const std::string& name, const std::string& fallback = "") {
    auto it = a.options.find(name);
    return it == a.options.end() ? fallback : it->second;
}

int to_int(const std::string& what, const std::string& text) {
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size())
        throw std::runtime_error(what + " must be a whole number, not " + text);
    return v;
}

std::string read_line_noecho(const char* prompt) {
    std::fprintf(stderr, "%s", prompt);
    termios old{};
    bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A password from the terminal (asked twice) or the first line of standard input.
std::string read_password(const char* what) {
    if (isatty(STDIN_FILENO)) {
        std::string a = read_line_noecho((std::string(what) + ": ").c_str());
        std::string b = read_line_noecho((std::string(what) + " (again): ").c_str());
        if (a != b) throw std::runtime_error("the two entries differ");
        return a;
    }
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

std::string secret_key_path(const Args& a, const std::string& db) {
    return server::admin::key_path_for(db, opt(a, "secret-key"));
}

int serve(const Args& a) {
    server::ServerOptions o;
    o.db_path = need(a, "db");
    std::string listen = need(a, "listen");
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("--listen takes HOST:PORT");
    o.host = listen.substr(0, colon);
    o.port = to_int("the port", listen.substr(colon + 1));
    if (o.port < 0 || o.port > 65535) throw std::runtime_error("the port must be 0 to 65535");
    o.cert_path = opt(a, "cert");
    o.key_path = opt(a, "key");
    o.secret_key_path = secret_key_path(a, o.db_path);
    // --threads sized the old thread-per-connection pool; older start commands still pass it.
    if (a.options.count("threads")) {
        int threads = to_int("--threads", a.options.at("threads"));
        if (threads < 1 || threads > 4096) throw std::runtime_error("--threads must be 1 to 4096");
    }
    if (a.options.count("session-hours"))
        o.session_hours = to_int("--session-hours", a.options.at("session-hours"));
    auto number = [&](const char* name, int min, int max, auto& into) {
        if (!a.options.count(name)) return;
        int v = to_int(std::string("--") + name, a.options.at(name));
        if (v < min || v > max)
            throw std::runtime_error(std::string("--") + name + " must be " + std::to_string(min) + " to " +
                                     std::to_string(max));
        into = v;
    };
    number("head-timeout-ms", 100, 600000, o.head_timeout_ms);
    number("idle-timeout-ms", 100, 600000, o.idle_timeout_ms);
    number("body-timeout-ms", 100, 600000, o.body_timeout_ms);
    number("max-connections", 16, 1000000, o.max_connections);
    number("max-per-address", 1, 1000000, o.max_per_address);
    // Load balancers in front: ADDR[,ADDR...], each as this server sees it connect.
    std::stringstream proxies(opt(a, "trusted-proxy"));
    for (std::string p; std::getline(proxies, p, ',');)
        if (!p.empty()) o.trusted_proxies.push_back(p);
    if (o.session_hours < 1 || o.session_hours > 24 * 365)
        throw std::runtime_error("--session-hours must be 1 to 8760");
    if (o.cert_path.empty() && o.host != "127.0.0.1" && o.host != "localhost" && o.host != "::1")
        std::fprintf(
            stderr,
            "velmaran-server: warning: serving plain HTTP on %s; passwords and session tokens cross the "
            "network readable. Give --cert and --key.\n",
            o.host.c_str());

    // SIGINT/SIGTERM end the server cleanly: a thread of its own waits for them, so the
    // stop runs outside any signal handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    server::Backend backend(o);
    std::printf("velmaran-server: listening on %s://%s:%d/api (database %s)\n",
                o.cert_path.empty() ? "http" : "https", o.host.c_str(), backend.port(),
                server::printable_db(o.db_path).c_str());
    std::fflush(stdout);
    std::thread waiter([&backend, set] {
        int sig = 0;
        sigwait(&set, &sig);
        backend.stop();
    });
    bool ok = backend.run();
    // The loop also ends when listening fails; wake the waiter so the process can exit.
    if (waiter.joinable()) {
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    return ok ? 0 : 1;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    server::crypto::init();
    if (cmd == "serve") return serve(parse(argc, argv, 2));
    if (cmd == "migrate") {
        Args a = parse(argc, argv, 2);
        server::Storage storage(need(a, "db"));
        std::printf("schema version %d\n", storage.schema_version());
        return 0;
    }
    if (argc < 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string sub = argv[2];
    if (cmd == "user" && sub == "add") {
        Args a = parse(argc, argv, 3);
        if (a.positional.size() != 1) throw std::runtime_error("user add takes one user name");
        server::Storage storage(need(a, "db"));
        std::string password = read_password("Password");
        int64_t id =
            server::admin::add_user(storage, a.positional[0], password, need(a, "role"), need(a, "brand"));
        std::printf("user %s added with id %lld\n", a.positional[0].c_str(), static_cast<long long>(id));
        return 0;
    }
    if (cmd == "user" && sub == "passwd") {
        Args a = parse(argc, argv, 3);
        if (a.positional.size() != 1) throw std::runtime_error("user passwd takes one user name");
        server::Storage storage(need(a, "db"));
        std::string password = read_password("New password");
        server::admin::set_password(storage, a.positional[0], password);
        std::printf("password of %s changed\n", a.positional[0].c_str());
        return 0;
    }
    if (cmd == "robot" && sub == "set") {
        Args a = parse(argc, argv, 3);
        if (a.positional.size() != 2)
            throw std::runtime_error("robot set takes BRAND and the portal user name");
        std::string db = need(a, "db");
        server::Storage storage(db);
        std::string password = read_password("Portal password");
        server::admin::set_robot(storage, secret_key_path(a, db), a.positional[0], a.positional[1], password);
        std::printf("robot account of brand %s set\n", a.positional[0].c_str());
        return 0;
    }
    if (cmd == "free-customer" && sub == "import") {
        Args a = parse(argc, argv, 3);
        if (a.positional.size() != 1) throw std::runtime_error("free-customer import takes one JSON file");
        std::string text = read_file(a.positional[0]);
        server::Storage storage(need(a, "db"));
        int n = server::admin::import_free_customers(storage, text, opt(a, "brand"));
        std::printf("%d free-customer files imported\n", n);
        return 0;
    }
    if (cmd == "reception" && sub == "import") {
        Args a = parse(argc, argv, 3);
        if (a.positional.size() != 1) throw std::runtime_error("reception import takes one JSON file");
        std::string text = read_file(a.positional[0]);
        server::Storage storage(need(a, "db"));
        int n = server::import_receptions(storage, text, need(a, "user"));
        std::printf("%d receptions imported\n", n);
        return 0;
    }
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmaran-server: %s\n", e.what());
        return 1;
    }
}
