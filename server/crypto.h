#pragma once
// Secrets of the backend: log-in passwords (Argon2id hashes only), session tokens (handed out
// once, stored as hashes) and the portal robot passwords (sealed with a key kept in a file of
// its own beside the database, so a copy of the database alone does not give them away).

#include <optional>
#include <string>

namespace server::crypto {

// Initialises libsodium; throws when it cannot.
void init();

// Argon2id hash in libsodium's text form (algorithm, parameters and salt included).
std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);
// Spends the same work as a verify, for user names that do not exist.
void burn_verify(const std::string& password);

// A fresh random session token (64 hexadecimal characters) and the hash we store for it.
std::string new_token();
std::string token_hash(const std::string& token);

// Key file handling: loads the key, creating the file (mode 0600) when it is missing.
std::string load_or_create_key(const std::string& key_path);
std::string seal(const std::string& key, const std::string& plain);
// What the database keeps to tell the key file apart from another: a keyed hash that gives
// nothing of the key away.
std::string key_fingerprint(const std::string& key);
std::optional<std::string> open(const std::string& key, const std::string& sealed);

}  // namespace server::crypto
