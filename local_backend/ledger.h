#pragma once

#include "backend.h"
#include "storage.h"

#include <optional>
#include <string>

// Row helpers shared by the route files; each runs on a connection the caller holds under the lock.
namespace backend {

// Columns read_account expects, in order.
extern const char* const kAccountColumns;
Account read_account(SQLite::Statement& row);
std::optional<Account> load_account(Connection& db, qint64 id);

// Appends a ledger row and returns its id.
qint64 add_transaction(Connection& db, qint64 account_id, const std::string& type, double amount,
                       const std::string& description, const std::string& created_at);

// Adds delta (whole hundredths) to the balance; the sum is kept in whole hundredths too.
void change_balance(Connection& db, qint64 account_id, double delta);

// The "key" member of a settings write; 400 when it is empty or holds control characters.
std::string setting_key_member(const json& body);
// Inserts the key or replaces its value.
void put_setting(Connection& db, const std::string& key, const std::string& value);
// The account a key like "user_7_default_model_image" belongs to.
std::optional<qint64> per_user_key_owner(const std::string& key);
// Keys that hold a model key: read only by designers (their engine uses them) and administrators.
bool is_secret_setting(const std::string& key);
// Stores a settings write in one write transaction and returns the value stored, or refuses it
// (ApiError): the rollout share is a number from 0 to 1, kept as its shortest text, that only an
// administrator may raise; an account owns at most a few dozen keys of its own; others than
// administrators write short values only.
std::string write_setting(Storage& storage, const Account& writer, const std::string& key,
                          const std::string& value);

}  // namespace backend
