#pragma once
// Administration of the backend without a web page: accounts, robot accounts, free-customer
// files. Each call is one transaction on the database file; it throws on refusal.

#include <string>

#include "storage.h"
#include "values.h"

namespace server::admin {

// Brand codes are short lower-case words ("mvm", "fonix").
bool valid_brand(const std::string& brand);
bool valid_role(const std::string& role);

// Creates a log-in account; refuses an existing name, a short password, an unknown role.
int64_t add_user(Storage& storage, const std::string& username, const std::string& password,
                 const std::string& role, const std::string& brand);
// Replaces a user's password and ends every session of that user.
void set_password(Storage& storage, const std::string& username, const std::string& password);
// Sets (or replaces) the brand's portal robot account; the password is sealed with the key file.
void set_robot(Storage& storage, const std::string& key_path, const std::string& brand,
               const std::string& site_username, const std::string& site_password);
// The key file of a database: `given`, else beside a SQLite file (FILE.key). A PostgreSQL
// database has no folder of its own: its key file must be given (throws otherwise).
std::string key_path_for(const std::string& db, const std::string& given);
// Refuses (throws) a key file other than the one the stored robot passwords were sealed with:
// every instance of a group must be given the same key file. `record` stores the key's
// fingerprint when the database has none yet (when a password is sealed with it).
void check_key(Transaction& tx, const std::string& key, bool record);
// Imports free-customer files: a JSON array of records (or an object whose "data" is one).
// A record's brand is its "brand_code", else `default_brand`. All or nothing; returns the count.
int import_free_customers(Storage& storage, const std::string& json_text, const std::string& default_brand);

// True for the members the server keeps itself (id, identity, times, statements): never data.
bool server_kept(const std::string& key);
// The members of a free-customer record as stored: checked kinds, server-kept members removed.
Json clean_free_customer_members(const Json& record);
// Writes the checked members `changes` over a stored free-customer file, keeping the three ways
// a file carries its dashboard warning lights telling the same: the edit form writes
// "warning_lights" and "light_<key>", the portal submission reads the bare "<key>" members. Each
// light that `changes` names (a "light_<key>" first, then the "warning_lights" map, then the
// bare key) is stored in all three forms as 1 or 0; the other lights stay as they were. Throws
// ApiError 400 for a "light_<key>" that is no whole number.
void merge_free_customer_changes(Json& stored, const Json& changes);
// What a statement row belongs to. Each names its table and owner column, constant texts of
// this program that statement SQL is put together from.
enum class StatementOwner { Reception, FreeCustomer };

// A free-customer file as stored is at most this much JSON: far above any real file, and low
// enough that a list of them stays a reply a desk can take.
constexpr size_t MAX_FREE_CUSTOMER_BYTES = 256 * 1024;
// The stored text of a free-customer file; throws ApiError 400, naming the file's size, when it
// is over MAX_FREE_CUSTOMER_BYTES.
std::string free_customer_text(const Json& data);

// Statements one reception or one free customer may have: far above any real one, and what
// keeps a statements reply bounded.
constexpr int64_t MAX_STATEMENTS = 200;
// Throws ApiError 400 when the owner would have more than MAX_STATEMENTS with `adding` more.
void check_statement_count(Transaction& tx, StatementOwner owner, int64_t owner_id, size_t adding);

const char* statement_table(StatementOwner owner);
const char* statement_owner_column(StatementOwner owner);
const char* statement_owner_table(StatementOwner owner);

// Stores one statement row, given as text or as an object with "customer_statement" (or
// "statement") and "expert_comment" (or "comment"); returns its id. Throws ApiError 400 for
// anything else.
int64_t insert_statement(Transaction& tx, StatementOwner owner, int64_t owner_id, const Json& statement,
                         std::optional<int64_t> user_id);

}  // namespace server::admin
