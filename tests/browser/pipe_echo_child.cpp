// A stand-in for Chrome's end of the DevTools pipe: started by the browser launcher as Chrome
// is, it reads commands on its descriptor 3 and writes on its descriptor 4, each message JSON
// text ending with a NUL byte, and reads the descriptors the way Chrome does (on Windows
// through the C runtime's handle of each descriptor).
//
//   Echo {..}   the event "Echo.before" {"n": params.n}, then the reply {"params": {..},
//               "pipes": whether descriptors 3 and 4 are pipes, "pid": its process id}
//   Spawn       starts a helper of its own (this program with --sleep) and replies its pid
//   Hang        no reply
//   Exit        ends the process at once, no reply
//   other       an error reply
// It ends when its input ends, as Chrome does when the driver closes the pipe.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

using Json = nlohmann::json;

namespace {

#ifdef _WIN32
HANDLE in_pipe = INVALID_HANDLE_VALUE, out_pipe = INVALID_HANDLE_VALUE;

bool open_descriptors() {
    in_pipe = reinterpret_cast<HANDLE>(_get_osfhandle(3));
    out_pipe = reinterpret_cast<HANDLE>(_get_osfhandle(4));
    return in_pipe != INVALID_HANDLE_VALUE && out_pipe != INVALID_HANDLE_VALUE;
}
bool descriptors_are_pipes() {
    return ::GetFileType(in_pipe) == FILE_TYPE_PIPE && ::GetFileType(out_pipe) == FILE_TYPE_PIPE;
}
long read_some(char* buffer, unsigned long size) {
    DWORD n = 0;
    if (!::ReadFile(in_pipe, buffer, size, &n, nullptr)) return -1;
    return long(n);
}
bool write_all(const char* data, size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!::WriteFile(out_pipe, data, DWORD(size), &n, nullptr)) return false;
        data += n;
        size -= n;
    }
    return true;
}
long spawn_helper() {
    wchar_t self[MAX_PATH];
    if (!::GetModuleFileNameW(nullptr, self, MAX_PATH)) return -1;
    std::wstring command = L"\"" + std::wstring(self) + L"\" --sleep";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return long(pi.dwProcessId);
}
long own_pid() { return long(::GetCurrentProcessId()); }
void sleep_long() { ::Sleep(60000); }
#else
bool open_descriptors() { return ::fcntl(3, F_GETFD) >= 0 && ::fcntl(4, F_GETFD) >= 0; }
bool descriptors_are_pipes() {
    struct stat in {}, out {};
    return ::fstat(3, &in) == 0 && ::fstat(4, &out) == 0 && S_ISFIFO(in.st_mode) && S_ISFIFO(out.st_mode);
}
long read_some(char* buffer, unsigned long size) {
    ssize_t n;
    do {
        n = ::read(3, buffer, size);
    } while (n < 0 && errno == EINTR);
    return long(n);
}
bool write_all(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(4, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
long spawn_helper() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The helper holds none of the pipe, so that the driver sees its end when we go.
        ::close(3);
        ::close(4);
        ::execl("/proc/self/exe", "pipe_echo_child", "--sleep", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return long(pid);
}
long own_pid() { return long(::getpid()); }
void sleep_long() { ::sleep(60); }
#endif

bool send(const Json& message) {
    std::string text = message.dump();
    text.push_back('\0');
    return write_all(text.data(), text.size());
}

// False when the process should end.
bool handle(const std::string& text) {
    Json command = Json::parse(text, nullptr, false);
    if (!command.is_object() || !command.contains("id")) return true;
    const Json id = command["id"];
    const std::string method = command.value("method", std::string());
    const Json params = command.value("params", Json::object());
    if (method == "Echo") {
        if (!send({{"method", "Echo.before"}, {"params", {{"n", params.value("n", 0)}}}})) return false;
        return send({{"id", id},
                     {"result", {{"params", params}, {"pipes", descriptors_are_pipes()}, {"pid", own_pid()}}}});
    }
    if (method == "Spawn") return send({{"id", id}, {"result", {{"pid", spawn_helper()}}}});
    if (method == "Hang") return true;
    if (method == "Exit") std::_Exit(3);
    return send({{"id", id}, {"error", {{"code", -32601}, {"message", "'" + method + "' wasn't found"}}}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--sleep") {
        sleep_long();
        return 0;
    }
    if (!open_descriptors()) {
        std::fprintf(stderr, "pipe_echo_child: descriptors 3 and 4 are not open\n");
        return 2;
    }
    std::string pending;
    static char buffer[64 * 1024];
    for (;;) {
        const long n = read_some(buffer, sizeof buffer);
        if (n <= 0) return 0;
        pending.append(buffer, size_t(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1)
            if (!handle(pending.substr(start, end - start))) return 1;
        pending.erase(0, start);
    }
}
