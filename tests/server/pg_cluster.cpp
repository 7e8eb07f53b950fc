#include "pg_cluster.h"

#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace server_testing {

namespace {

// The folder of Debian's newest PostgreSQL programs (VELMARAN_PG_BIN overrides).
std::string pg_bin() {
    if (const char* env = std::getenv("VELMARAN_PG_BIN")) return env;
    glob_t g{};
    std::vector<std::string> found;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) found.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    if (found.empty()) throw std::runtime_error("PostgreSQL is not installed (Debian package postgresql)");
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);  // after "/usr/lib/postgresql/"
    });
    return found.back().substr(0, found.back().size() - 7);
}

// Root runs PostgreSQL as another user: VELMARAN_PG_USER, else the one scripts/setup makes,
// else Debian's postgres.
std::string run_as() {
    if (::geteuid() != 0) return {};
    if (const char* env = std::getenv("VELMARAN_PG_USER")) return env;
    for (const char* name : {"velmaran-pg", "postgres"})
        if (::getpwnam(name)) return name;
    throw std::runtime_error("no user to run PostgreSQL as (run scripts/setup)");
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A shell command line, as the PostgreSQL user when the test runs as root.
std::string as_user(const std::string& user, const std::string& command) {
    return user.empty() ? command : "runuser -u " + quoted(user) + " -- " + command;
}

int run_shell(const std::string& command) {
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

class Cluster {
public:
    Cluster() {
        const std::string bin = pg_bin(), user = run_as();
        char tmpl[] = "/tmp/velmaran-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a folder for PostgreSQL");
        dir_ = tmpl;
        if (!user.empty()) {
            const passwd* pw = ::getpwnam(user.c_str());
            if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                throw std::runtime_error("cannot give " + dir_ + " to " + user);
        }
        const std::string data = dir_ + "/data";
        // The watchdog first: whatever happens from here on, the folder goes with the test.
        start_watchdog(as_user(user, quoted(bin + "/pg_ctl") + " -D " + quoted(data) + " -m immediate stop"));
        if (run_shell(as_user(user, quoted(bin + "/initdb") + " -D " + quoted(data) +
                                        " -U velmaran --auth=trust -E UTF8 --no-locale --no-sync") +
                      " >" + quoted(dir_ + "/initdb.log") + " 2>&1") != 0)
            throw std::runtime_error("initdb failed: see " + dir_ + "/initdb.log");
        // A port found free may be taken by the time the server binds it: a few tries.
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const int port = free_port();
            const std::string options = "-p " + std::to_string(port) + " -k " + dir_ +
                                        " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300"
                                        " -c shared_buffers=16MB";
            if (run_shell(as_user(user, quoted(bin + "/pg_ctl") + " -D " + quoted(data) + " -l " +
                                            quoted(dir_ + "/server.log") + " -w -t 60 -o " + quoted(options) +
                                            " start") +
                          " >/dev/null 2>&1") == 0)
                port_ = port;
        }
        if (port_ == 0) throw std::runtime_error("PostgreSQL did not start: see " + dir_ + "/server.log");
        // The few SQLite functions the tests' own checks use, for every database made from here.
        admin("template1",
              "CREATE FUNCTION hex(bytea) RETURNS text LANGUAGE sql IMMUTABLE AS "
              "$$ SELECT upper(encode($1, 'hex')) $$;"
              "CREATE FUNCTION total_changes() RETURNS bigint LANGUAGE sql AS $$ SELECT 0::bigint $$;"
              "CREATE FUNCTION json_set(text, text, text) RETURNS text LANGUAGE sql IMMUTABLE AS "
              "$$ SELECT jsonb_set($1::jsonb, string_to_array(substr($2, 3), '.'), to_jsonb($3))::text $$;"
              "CREATE FUNCTION json_type(text, text) RETURNS text LANGUAGE sql IMMUTABLE AS "
              "$$ SELECT jsonb_typeof($1::jsonb #> string_to_array(substr($2, 3), '.')) $$;");
    }

    ~Cluster() {
        // Closing the pipe tells the watchdog to stop the server and remove the folder.
        ::close(watchdog_pipe_);
        int status = 0;
        ::waitpid(watchdog_, &status, 0);
    }

    std::string uri(const std::string& database) const {
        return "postgresql://velmaran@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }

    std::string fresh_database() {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(m_);
            name = "t" + std::to_string(++databases_);
        }
        admin("postgres", "CREATE DATABASE " + name);
        return uri(name);
    }

private:
    void admin(const std::string& database, const std::string& sql) const {
        PGconn* c = PQconnectdb(uri(database).c_str());
        std::string error;
        if (PQstatus(c) != CONNECTION_OK) {
            error = PQerrorMessage(c);
        } else {
            PQsetNoticeProcessor(
                c, [](void*, const char*) {}, nullptr);
            PGresult* r = PQexec(c, sql.c_str());
            if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
            PQclear(r);
        }
        PQfinish(c);
        if (!error.empty()) throw std::runtime_error("PostgreSQL: " + error);
    }

    // A process of its own session that waits for the test to end (its end of the pipe reads
    // end of file when the test process is gone, however it went), then runs `stop` and
    // removes the folder.
    void start_watchdog(const std::string& stop) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string script = "cat >/dev/null; " + stop + " >/dev/null 2>&1; rm -rf " + quoted(dir_);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own session: a kill of the test's process group does not take the watchdog along.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        const int rc =
            ::posix_spawn(&watchdog_, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[0]);
        if (rc != 0) {
            ::close(fds[1]);
            throw std::runtime_error("cannot start the PostgreSQL watchdog");
        }
        watchdog_pipe_ = fds[1];
    }

    std::string dir_;
    int port_ = 0;
    pid_t watchdog_ = -1;
    int watchdog_pipe_ = -1;
    std::mutex m_;
    int databases_ = 0;
};

Cluster& cluster() {
    static Cluster c;
    return c;
}

}  // namespace

bool testing_postgres() {
    const char* env = std::getenv("VELMARAN_TEST_STORAGE");
    return env && std::string(env) == "postgresql";
}

std::string fresh_postgres_database() { return cluster().fresh_database(); }

std::string postgres_uri(const std::string& database) { return cluster().uri(database); }

}  // namespace server_testing
