#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace backend {

// The route table: handlers by method and path pattern, each pattern matched against the whole decoded
// path with its groups in req.matches. HttpServer reads and checks each request and hands it over here
// whole; the requests and replies are the HTTP library's plain structs.
class Routes {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Where a route runs: on the event loop of its connection (quick routes), on the workers (those that
    // may take a while, such as password hashing), or on the few heavy workers (those that may hold a
    // few hundred megabytes while they work).
    enum class Lane { loop, workers, heavy };

    struct Route {
        std::string method;
        std::string pattern;
        std::regex regex;
        bool literal = false;  // no regex characters: compared as text
        Handler handler;
        size_t body_limit = 0;  // 0: the table's own
        Lane lane = Lane::loop;
    };

    Routes& Get(const std::string& pattern, Handler handler);
    Routes& Post(const std::string& pattern, Handler handler);
    Routes& Put(const std::string& pattern, Handler handler);
    Routes& Patch(const std::string& pattern, Handler handler);
    Routes& Delete(const std::string& pattern, Handler handler);

    // The largest body a route reads; a longer one is refused with 413 before it is read.
    void set_body_limit(size_t bytes) { body_limit_ = bytes; }
    // A limit of its own for the route of this pattern, registered before or after.
    void limit_body(const std::string& pattern, size_t bytes);
    // The lane of the route of this pattern, registered before or after.
    void set_lane(const std::string& pattern, Lane lane);

    // The first route registered for the method (HEAD takes GET's) whose pattern matches the path.
    const Route* find(const std::string& method, const std::string& path) const;
    size_t body_limit(const Route* route) const {
        return route && route->body_limit ? route->body_limit : body_limit_;
    }

    // Runs the route (null: 404) on the request, whose matches it fills. An exception becomes 500 with
    // the path logged; an error status without a body gets its {"detail"}.
    void handle(const Route* route, httplib::Request& req, httplib::Response& res) const;

  private:
    Routes& add(const char* method, const std::string& pattern, Handler handler);

    std::vector<Route> routes_;
    std::map<std::string, size_t> body_limits_;
    std::map<std::string, Lane> lanes_;
    size_t body_limit_ = 1024 * 1024;
};

// The {"detail"} reply of an error status, in the texts every reply of this server uses.
void set_error_reply(httplib::Response& res, int status);

// Splits a request target into its decoded path and its query parameters ("+" is a space there).
void read_target(const std::string& target, httplib::Request& req);

}  // namespace backend
