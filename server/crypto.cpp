#include "crypto.h"

#include <argon2.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace server::crypto {

namespace {

// The interactive limits: about 64 MiB and a fraction of a second per log-in on a desk PC
// class machine, which is what a log-in can afford.
constexpr unsigned long long OPSLIMIT = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t MEMLIMIT = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// The working memory of a password check, kept by the thread that checks. Each check needs
// tens of megabytes; mapping and unmapping them anew for every log-in stalls every other
// thread of the server on the process's memory map, so that a flood of log-ins would slow the
// desks' lists. Kept, the pages are mapped once per log-in worker.
struct CheckMemory {
    uint8_t* base = nullptr;
    size_t size = 0;
    ~CheckMemory() {
        if (base) munmap(base, size);
    }
};
thread_local CheckMemory check_memory;

int lend_memory(uint8_t** memory, size_t bytes) {
    CheckMemory& m = check_memory;
    if (m.size < bytes) {
        if (m.base) munmap(m.base, m.size);
        m.base = nullptr;
        m.size = 0;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
        m.base = static_cast<uint8_t*>(p);
        m.size = bytes;
    }
    *memory = m.base;
    return ARGON2_OK;
}

void keep_memory(uint8_t*, size_t) {}  // wiped by the check itself; kept for the next one

// Reads a number of the hash text's parameters ("m=65536"), moving past it.
bool read_number(std::string_view& s, std::string_view key, uint32_t& out) {
    if (s.substr(0, key.size()) != key) return false;
    s.remove_prefix(key.size());
    uint64_t v = 0;
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 10) v = v * 10 + uint64_t(s[n++] - '0');
    if (n == 0 || v > UINT32_MAX) return false;
    s.remove_prefix(n);
    out = static_cast<uint32_t>(v);
    return true;
}

std::optional<std::vector<uint8_t>> read_base64(std::string_view text) {
    std::vector<uint8_t> out(text.size());
    size_t len = 0;
    if (text.empty() || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len,
                                          nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Checks a password against an Argon2id hash text ("$argon2id$v=19$m=..,t=..,p=..$salt$hash")
// in the thread's kept memory; nothing when the text is not of that form.
std::optional<bool> verify_argon2id(std::string_view encoded, const std::string& password) {
    std::string_view s = encoded;
    uint32_t version = 0, m = 0, t = 0, p = 0;
    if (s.substr(0, 10) != "$argon2id$") return std::nullopt;
    s.remove_prefix(10);
    if (!read_number(s, "v=", version) || !read_number(s, "$m=", m) || !read_number(s, ",t=", t) ||
        !read_number(s, ",p=", p) || s.substr(0, 1) != "$")
        return std::nullopt;
    s.remove_prefix(1);
    size_t dollar = s.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    auto salt = read_base64(s.substr(0, dollar));
    auto expected = read_base64(s.substr(dollar + 1));
    if (!salt || !expected || p == 0 || p > 16) return std::nullopt;
    std::vector<uint8_t> computed(expected->size());
    argon2_context ctx{};
    ctx.out = computed.data();
    ctx.outlen = static_cast<uint32_t>(computed.size());
    ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = salt->data();
    ctx.saltlen = static_cast<uint32_t>(salt->size());
    ctx.t_cost = t;
    ctx.m_cost = m;
    ctx.lanes = p;
    ctx.threads = 1;
    ctx.version = version;
    ctx.allocate_cbk = lend_memory;
    ctx.free_cbk = keep_memory;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    int rc = argon2_verify_ctx(&ctx, reinterpret_cast<const char*>(expected->data()), Argon2_id);
    if (rc == ARGON2_OK) return true;
    if (rc == ARGON2_VERIFY_MISMATCH) return false;
    return std::nullopt;  // parameters it does not take: the library's own check decides
}

std::string dummy_hash() {
    static const std::string hash = hash_password("velmaran-no-such-user");
    return hash;
}

}  // namespace

void init() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hash_password(const std::string& password) {
    std::vector<char> out(crypto_pwhash_STRBYTES);
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), OPSLIMIT, MEMLIMIT,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out.data());
}

bool verify_password(const std::string& hash, const std::string& password) {
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    if (auto quick = verify_argon2id(hash, password)) return *quick;
    std::vector<char> buf(crypto_pwhash_STRBYTES, '\0');
    std::memcpy(buf.data(), hash.data(), hash.size());
    return crypto_pwhash_str_verify(buf.data(), password.data(), password.size()) == 0;
}

void burn_verify(const std::string& password) { (void)verify_password(dummy_hash(), password); }

std::string new_token() {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    sodium_memzero(raw, sizeof raw);
    return std::string(hex);
}

std::string token_hash(const std::string& token) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string key_fingerprint(const std::string& key) {
    static const char tag[] = "velmaran robot key check";
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(tag), sizeof tag - 1,
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string load_or_create_key(const std::string& key_path) {
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    int fd = ::open(key_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(key_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create key file " + key_path + ": " + std::strerror(errno));
        randombytes_buf(key.data(), key.size());
        bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write key file " + key_path);
        return key;
    }
    if (fd < 0) throw std::runtime_error("cannot open key file " + key_path + ": " + std::strerror(errno));
    // The key opens every stored portal password: a file others may read (made by hand, or
    // copied in) is made owner-only before it is used, and a server that cannot do so does not
    // start on it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 0077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)) {
        std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot make key file " + key_path + " owner-only: " + why);
    }
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(key.size()))
        throw std::runtime_error("key file " + key_path + " is damaged");
    return key;
}

std::string seal(const std::string& key, const std::string& plain) {
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.data()));
    return out;
}

std::optional<std::string> open(const std::string& key, const std::string& sealed) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    size_t box_len = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_len, nonce,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace server::crypto
