/*
 * Turns a request target into a decoded path and query parameters, compiles route patterns into
 * text and field pieces, and matches paths against those pieces in one left-to-right pass. add
 * parses each pattern once, at registration, so a malformed pattern throws during setup and not on
 * a request. find picks the first route matching the method and path. handle matches that route
 * again to fill req.matches, runs its handler, and turns exceptions and error statuses without a
 * body into JSON {"detail"} replies.
 */
#include "routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace backend {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1, which decode_url takes as "not
// an escape".
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; a "%" not followed by two hexadecimal digits stays as it is.
std::string decode_url(const std::string& text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must exist and be hexadecimal, or the "%" is copied as it is. Example:
        // "a%2Fb" gives "a/b", and "%%41" gives "%A", since the first "%" is followed by "%4".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // "+" becomes a space only where the caller asks for it; read_target does so for query
        // keys and values and not for the path.
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

// Gives a fixed text for each status this server answers with, and a general text for any other
// status.
const char* detail_of(int status) {
    switch (status) {
        case 400:
            return "请求格式错误";
        case 404:
            return "接口不存在";
        case 408:
            return "请求超时";
        case 413:
            return "请求内容过大";
        case 431:
            return "请求头过大";
        case 500:
            return "服务器内部错误";
        case 503:
            return "服务器繁忙，请稍后重试";
        default:
            return "请求失败";
    }
}

}  // namespace

Reply text_reply(int status, std::string body, const char* content_type) {
    Reply res;
    res.result(static_cast<unsigned>(status));
    res.set(boost::beast::http::field::content_type, content_type);
    res.body() = std::move(body);
    return res;
}

// Every error reply has the same shape: a JSON object with one "detail" member, sent as UTF-8.
Reply error_reply(int status) {
    return text_reply(status, nlohmann::json{{"detail", detail_of(status)}}.dump(),
                      "application/json; charset=utf-8");
}

// Returns a copy, so an absent key and a present empty value both read as "".
std::string Request::get_param_value(const std::string& key) const {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

std::string Request::get_header_value(const std::string& name) const {
    const auto it = message.find(name);
    return it == message.end() ? std::string() : std::string(it->value());
}

// The target is split at its first raw "?" before decoding, so an encoded "%3F" stays in the path
// and an encoded "%26" in a value never splits a pair. Example: "/a%20b?x=1+2&flag&&y=%26" gives
// the path "/a b" and the params x="1 2", flag="" and y="&".
void read_target(const std::string& target, Request& req) {
    const size_t question = target.find('?');
    req.path = decode_url(target.substr(0, question), false);
    if (question == std::string::npos)
        return;
    const std::string query = target.substr(question + 1);
    size_t begin = 0;
    // "<=" lets the piece after the final "&" be read, even when it is empty. Setting begin one
    // past the end then stops the loop.
    while (begin <= query.size()) {
        size_t end = query.find('&', begin);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(begin, end - begin);
        // Empty pieces, such as the one between "&&", add no parameter.
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // The multimap keeps repeated keys, each value in its own entry. A key without "="
            // gets an empty value.
            req.params.emplace(
                decode_url(pair.substr(0, eq), true),
                eq == std::string::npos ? std::string() : decode_url(pair.substr(eq + 1), true));
        }
        begin = end + 1;
    }
}

namespace {

// Says which characters a field kind accepts. Text pieces are not fields and take none.
bool takes(Routes::Part::Kind kind, char c) {
    switch (kind) {
        case Routes::Part::Kind::digits:
            return c >= '0' && c <= '9';
        case Routes::Part::Kind::name:
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                   c == '_' || c == '-';
        case Routes::Part::Kind::rest:
            return true;
        case Routes::Part::Kind::text:
            break;
    }
    return false;
}

// The pattern's pieces. A field must be followed by text it cannot take itself (or end the pattern), so
// that taking all it may is the one way to match: no path is ever tried twice.
std::vector<Routes::Part> parse_pattern(const std::string& pattern) {
    std::vector<Routes::Part> parts;
    size_t at = 0;
    while (at < pattern.size()) {
        const size_t open = pattern.find('{', at);
        // Everything up to the next "{", or to the end, is one text piece; it is never empty,
        // since open != at.
        if (open != at) {
            const size_t end = open == std::string::npos ? pattern.size() : open;
            parts.push_back({Routes::Part::Kind::text, pattern.substr(at, end - at), 0});
            at = end;
            continue;
        }
        const size_t close = pattern.find('}', open);
        if (close == std::string::npos)
            throw std::logic_error("route pattern without its closing brace: " + pattern);
        const std::string field = pattern.substr(open + 1, close - open - 1);
        const size_t colon = field.find(':');
        const std::string kind = field.substr(0, colon);
        Routes::Part part;
        // Only "{rest}" stands without a length. digits and name need one after a colon, read by
        // stoul, which throws on a non-number.
        if (kind == "rest" && colon == std::string::npos)
            part.kind = Routes::Part::Kind::rest;
        else if ((kind == "digits" || kind == "name") && colon != std::string::npos)
            part = {kind == "digits" ? Routes::Part::Kind::digits : Routes::Part::Kind::name,
                    {},
                    static_cast<size_t>(std::stoul(field.substr(colon + 1)))};
        else
            throw std::logic_error("unknown field in route pattern: " + pattern);
        // A field directly after another field could split the path in more than one way, so it is
        // refused.
        if (!parts.empty() && parts.back().kind != Routes::Part::Kind::text)
            throw std::logic_error("two fields side by side in route pattern: " + pattern);
        parts.push_back(part);
        at = close + 1;
    }
    // The piece after a field is always text here, so its first character decides. "{digits:18}/x"
    // passes. "{name:64}.json" throws, since a name takes ".". A rest field followed by anything
    // throws, since it takes every character.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].kind != Routes::Part::Kind::text &&
            (parts[i].kind == Routes::Part::Kind::rest || takes(parts[i].kind, parts[i + 1].text.front())))
            throw std::logic_error("route pattern field runs into what follows it: " + pattern);
    return parts;
}

}  // namespace

Routes& Routes::add(const char* method, const std::string& pattern, Terms terms, Handler handler) {
    Route r;
    r.method = method;
    r.pattern = pattern;
    r.parts = parse_pattern(pattern);
    r.handler = std::move(handler);
    r.body_limit = terms.body_limit;
    r.lane = terms.lane;
    routes_.push_back(std::move(r));
    return *this;
}

// Example: the pattern "/u/{digits:18}" on "/u/123" matches the text "/u/", the field takes "123"
// and ends at the path's end, giving the fields {"/u/123", "123"}. On "/u/12a" the field stops at
// "a", and the leftover fails the final check.
bool Routes::matches(const Route& route, const std::string& path, std::vector<std::string>* fields) {
    if (fields) {
        fields->clear();
        fields->push_back(path);
    }
    size_t at = 0;
    for (const Part& part : route.parts) {
        if (part.kind == Part::Kind::text) {
            if (path.compare(at, part.text.size(), part.text) != 0)
                return false;
            at += part.text.size();
            continue;
        }
        // A field longer than its limit is not cut short into a match: it stops at the limit, and
        // the following text or the end check then fails. A field that takes nothing fails at
        // once.
        const size_t most = part.kind == Part::Kind::rest ? path.size() - at : part.longest;
        size_t n = 0;
        while (n < most && at + n < path.size() && takes(part.kind, path[at + n]))
            ++n;
        if (n == 0)
            return false;
        if (fields)
            fields->push_back(path.substr(at, n));
        at += n;
    }
    return at == path.size();
}

// Routes are tried in registration order, so an earlier pattern wins over a later one covering the
// same path.
const Routes::Route* Routes::find(const std::string& method, const std::string& path) const {
    const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
    for (const Route& r : routes_)
        if (r.method == wanted && matches(r, path, nullptr))
            return &r;
    return nullptr;
}

Reply Routes::handle(const Route* route, Request& req) const {
    if (!route)
        return error_reply(404);
    // The route came from find, so this match succeeds; it runs again only to fill req.matches for
    // the handler.
    matches(*route, req.path, &req.matches);
    // failed stays true unless the handler returns. This also covers exceptions not derived from
    // std::exception, which are logged as "unknown".
    bool failed = true;
    std::string what = "unknown";
    Reply res;
    try {
        res = route->handler(req);
        failed = false;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    if (failed) {
        // Path only: queries and bodies may carry codes or passwords.
        std::fprintf(stderr, "internal error on %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                     what.c_str());
        std::fflush(stderr);
        return error_reply(500);
    }
    // A handler may return just a status. Its empty body is replaced by the standard detail reply,
    // which also drops any headers the handler set.
    if (res.result_int() >= 400 && res.body().empty())
        return error_reply(static_cast<int>(res.result_int()));
    return res;
}

}  // namespace backend
