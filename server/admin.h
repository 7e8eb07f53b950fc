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
// Imports free-customer files: a JSON array of records (or an object whose "data" is one).
// A record's brand is its "brand_code", else `default_brand`. All or nothing; returns the count.
int import_free_customers(Storage& storage, const std::string& json_text, const std::string& default_brand);

// The members of a free-customer record as stored: checked kinds, server-kept members removed.
Json clean_free_customer_members(const Json& record);
// Stores one statement row of a free customer given as text or as an object.
void insert_free_customer_statement(Transaction& tx, int64_t customer_id, const Json& statement,
                                    std::optional<int64_t> user_id);

}  // namespace server::admin
