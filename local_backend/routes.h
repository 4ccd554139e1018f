#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace backend {

// A complete, checked request as a route sees it: Beast's own message with its target read out.
struct Request {
    boost::beast::http::request<boost::beast::http::string_body> message;
    std::string method;
    std::string path;  // decoded
    std::multimap<std::string, std::string> params;
    std::vector<std::string> matches;  // the whole path, then what each field of the route's pattern took
    std::string remote_addr;
    // Its admission had it wait as long as a password's comparison takes, from a timer (see Admission).
    bool answered_late = false;
    // Set by the route that verified its bearer token: the connection's client is signed in.
    mutable bool signed_in = false;

    const std::string& body() const { return message.body(); }
    bool has_param(const std::string& key) const { return params.count(key) != 0; }
    // The first value of the parameter; "" when absent.
    std::string get_param_value(const std::string& key) const;
    // The field's value (names compared without case); "" when absent.
    std::string get_header_value(const std::string& name) const;
};

// Every reply of a route.
using Reply = boost::beast::http::response<boost::beast::http::string_body>;

// The route table: handlers by method and path pattern, each pattern matched against the whole decoded
// path with its fields in req.matches. A pattern is text with fields in braces: "{digits:18}" (one to
// 18 decimal digits), "{name:64}" (one to 64 of A-Z a-z 0-9 . _ -) and "{rest}" (one character or more,
// to the path's end). Matching is one pass over the path, whatever it holds: a field takes what it may
// and the text after it must follow. HttpServer reads and checks each request and hands it over here
// whole.
class Routes {
  public:
    using Handler = std::function<Reply(const Request&)>;

    // Where a route runs: on the event loop of its connection (quick routes); on the workers (those that
    // may take a while: the text-model paths, code requests); on the listings lane (listings and card
    // batches, hundreds of rows each, on fewer threads than the processors); on the sign-in lane or the
    // password lane (password hashing, a good part of a second's work each); or on the heavy lane
    // (pictures, which may hold a hundred megabytes while they work, within a budget of their own). Each lane
    // but the loop has threads of its own, so one kind of work cannot starve another; the sign-in, password
    // and heavy lanes have short queues, and a request beyond one is refused with 503 at once.
    // Each lane but the loop takes its requests in turns by whose they are (their share's key): one
    // request of each key with requests waiting, then the next round, so one key's crowd waits behind
    // itself. When a bounded lane is full, a request whose key holds fewer places than the one holding
    // most takes that one's latest place, which is refused with 503.
    enum class Lane { loop, workers, sign_in, passwords, heavy, listings };

    // Where one request waits and runs, chosen on its event loop once it has arrived whole, before it
    // takes a place. Without an admission of its route: the route's lane, its share kept by the request's
    // Authorization field.
    struct Admission {
        Lane lane = Lane::loop;
        std::string key;  // whose share it takes
        // Answered no sooner than a password's comparison on the sign-in lane would be: it waits that
        // long on a timer, holding no thread, then runs on `lane`.
        bool after_a_hash = false;
    };
    using Admit = std::function<Admission(const Request&)>;

    // What a route states where it is registered.
    struct Terms {
        Lane lane = Lane::loop;
        size_t body_limit = 0;  // 0: the table's own
    };

    // A piece of a pattern: text to find as it is, or a field.
    struct Part {
        enum class Kind { text, digits, name, rest } kind = Kind::text;
        std::string text;
        size_t longest = 0;  // of a field but "rest"
    };

    struct Route {
        std::string method;
        std::string pattern;
        std::vector<Part> parts;
        Handler handler;
        size_t body_limit = 0;
        Lane lane = Lane::loop;
        Admit admit;  // empty: the route's lane, keyed by the Authorization field
    };

    Routes& Get(const std::string& pattern, Handler handler) {
        return add("GET", pattern, {}, std::move(handler));
    }
    Routes& Get(const std::string& pattern, Terms terms, Handler handler) {
        return add("GET", pattern, terms, std::move(handler));
    }
    Routes& Post(const std::string& pattern, Handler handler) {
        return add("POST", pattern, {}, std::move(handler));
    }
    Routes& Post(const std::string& pattern, Terms terms, Handler handler) {
        return add("POST", pattern, terms, std::move(handler));
    }
    Routes& Put(const std::string& pattern, Handler handler) {
        return add("PUT", pattern, {}, std::move(handler));
    }
    Routes& Patch(const std::string& pattern, Handler handler) {
        return add("PATCH", pattern, {}, std::move(handler));
    }
    Routes& Delete(const std::string& pattern, Handler handler) {
        return add("DELETE", pattern, {}, std::move(handler));
    }

    // Gives the route registered last its admission.
    Routes& admitted_by(Admit admit) {
        routes_.back().admit = std::move(admit);
        return *this;
    }

    // The largest body a route without a limit of its own reads; a longer one is refused with 413
    // before it is read.
    void set_body_limit(size_t bytes) { body_limit_ = bytes; }

    // The first route registered for the method (HEAD takes GET's) whose pattern matches the path.
    const Route* find(const std::string& method, const std::string& path) const;
    // Whether the path matches the route's pattern; `fields` (when given) receives the whole path, then
    // what each field took.
    static bool matches(const Route& route, const std::string& path, std::vector<std::string>* fields);
    // Every route, in the order registered.
    const std::vector<Route>& all() const { return routes_; }
    size_t body_limit(const Route* route) const {
        return route && route->body_limit ? route->body_limit : body_limit_;
    }

    // Runs the route (null: 404) on the request, whose matches it fills. An exception becomes 500 with
    // the path logged; an error status without a body gets its {"detail"}.
    Reply handle(const Route* route, Request& req) const;

  private:
    Routes& add(const char* method, const std::string& pattern, Terms terms, Handler handler);

    std::vector<Route> routes_;
    size_t body_limit_ = 1024 * 1024;
};

// The {"detail"} reply of an error status, in the texts every reply of this server uses.
Reply error_reply(int status);
// A reply of the body as it is, with its type.
Reply text_reply(int status, std::string body, const char* content_type);

// Splits a request target into its decoded path and its query parameters ("+" is a space there).
void read_target(const std::string& target, Request& req);

}  // namespace backend
