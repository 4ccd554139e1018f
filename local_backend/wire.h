#pragma once

#include "backend.h"
#include "routes.h"

#include <optional>
#include <string>

// Reading requests and writing replies: every member is checked for its type and size before use, so a
// malformed request is answered with a detail and changes nothing.
namespace backend {

// Largest body accepted under /api; the relay has a larger one of its own.
constexpr size_t kApiBodyLimit = 1024 * 1024;
// Sign-in, registration, reset and code requests: a few short fields.
constexpr size_t kSignInBodyLimit = 64 * 1024;
// Largest body the server reads at all (the relay's).
constexpr size_t kServerBodyLimit = 48 * 1024 * 1024;
// What a JSON body may hold, counted while it is parsed, before the tree grows: nesting, and values
// (keys included). The largest request of the application holds a few dozen.
constexpr size_t kMaxJsonDepth = 64;
constexpr size_t kMaxJsonValues = 10000;
// Sign-in: a short body, and a password to check, which takes a good part of a second's work. Its lane
// is its own, so a flood of sign-ins leaves registration and everything else alone.
constexpr Routes::Terms kSignInTerms{Routes::Lane::sign_in, kSignInBodyLimit};
// Registration and reset: short bodies, and a password to hash.
constexpr Routes::Terms kAccountTerms{Routes::Lane::passwords, kSignInBodyLimit};
// A code request: a short body, and a device token to look up and renew in the store, which may wait
// for its write lock, so it runs on the workers.
constexpr Routes::Terms kCodeTerms{Routes::Lane::workers, kSignInBodyLimit};
// A password change hashes too.
constexpr Routes::Terms kHashingTerms{Routes::Lane::passwords, 0};
// Card batches and listings that can run to hundreds of rows: the event loops keep the quick routes, and
// the workers the text-model paths and code requests.
constexpr Routes::Terms kLongTerms{Routes::Lane::listings, 0};
// Largest amount of points in one hold, top-up or card.
constexpr double kMaxAmount = 1000000.0;

using JsonHandler = std::function<json(const Request&)>;
// A handler that hands back its reply's JSON already written out.
using TextHandler = std::function<std::string(const Request&)>;

constexpr const char* kJsonType = "application/json; charset=utf-8";

// Wraps a handler: its json is the 200 reply; an ApiError becomes {"detail"} with its status.
Routes::Handler api_route(JsonHandler handler);
// As api_route, for a handler whose reply text is JSON written by json_text.
Routes::Handler api_text_route(TextHandler handler);

// The text every JSON reply is written as.
std::string json_text(const json& body);
Reply json_reply(int status, const json& body);

// The request body as a JSON object (400 when it is not one or holds more than the bounds above, 413
// above the limit).
json parse_object(const Request& req, size_t limit = kApiBodyLimit);

// A text member: absent or null gives "" (or 400 when required); any other type is refused.
std::string text_member(const json& body, const char* key, size_t max_chars, bool required = false);
// Points are whole hundredths: amounts are rounded to them on arrival and added and compared as cents.
qint64 to_cents(double points);
double from_cents(qint64 cents);
// A finite number in [0.01, max], rounded to hundredths; anything else is refused with `what` in the detail.
double amount_member(const json& body, const char* key, const char* what, double max = kMaxAmount);
// A whole number; absent gives nullopt.
std::optional<qint64> integer_member(const json& body, const char* key);
std::optional<bool> bool_member(const json& body, const char* key);
// A query parameter as a whole number in [lo, hi]; absent gives the fallback.
qint64 query_integer(const Request& req, const char* key, qint64 fallback, qint64 lo, qint64 hi);

std::string client_ip(const Request& req);
std::string user_agent(const Request& req);
Caller caller_of(const Request& req);
std::string bearer_token(const Request& req);

std::string trim(const std::string& text);
size_t utf8_length(const std::string& text);
bool has_control_chars(const std::string& text);
bool constant_time_equal(const std::string& a, const std::string& b);
std::string sha256_hex(const std::string& text);
std::string random_hex(int bytes);
// Shortest decimal text with at least one fractional digit: 50.0, 0.15, 2.5.
std::string decimal_text(double value);
// Points for a message: two decimals at most, no trailing zeros: 12.5, 30.
std::string points_text(double value);
bool is_valid_phone(const std::string& phone);
// The card code inside a pasted input: a well-formed code anywhere in it, else the first comma field.
std::string card_code_from_input(const std::string& input);

}  // namespace backend
