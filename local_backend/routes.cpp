#include "routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace backend {

namespace {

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
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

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

Reply error_reply(int status) {
    return text_reply(status, nlohmann::json{{"detail", detail_of(status)}}.dump(),
                      "application/json; charset=utf-8");
}

std::string Request::get_param_value(const std::string& key) const {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

std::string Request::get_header_value(const std::string& name) const {
    const auto it = message.find(name);
    return it == message.end() ? std::string() : std::string(it->value());
}

void read_target(const std::string& target, Request& req) {
    const size_t question = target.find('?');
    req.path = decode_url(target.substr(0, question), false);
    if (question == std::string::npos)
        return;
    const std::string query = target.substr(question + 1);
    size_t begin = 0;
    while (begin <= query.size()) {
        size_t end = query.find('&', begin);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(begin, end - begin);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            req.params.emplace(
                decode_url(pair.substr(0, eq), true),
                eq == std::string::npos ? std::string() : decode_url(pair.substr(eq + 1), true));
        }
        begin = end + 1;
    }
}

Routes& Routes::add(const char* method, const std::string& pattern, Terms terms, Handler handler) {
    Route r;
    r.method = method;
    r.pattern = pattern;
    r.literal = pattern.find_first_of("\\^$.|?*+()[]{}") == std::string::npos;
    if (!r.literal)
        r.regex = std::regex(pattern);
    r.handler = std::move(handler);
    r.body_limit = terms.body_limit;
    r.lane = terms.lane;
    routes_.push_back(std::move(r));
    return *this;
}

const Routes::Route* Routes::find(const std::string& method, const std::string& path) const {
    const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
    for (const Route& r : routes_) {
        if (r.method != wanted)
            continue;
        if (r.literal ? r.pattern == path : std::regex_match(path, r.regex))
            return &r;
    }
    return nullptr;
}

Reply Routes::handle(const Route* route, Request& req) const {
    if (!route)
        return error_reply(404);
    if (!route->literal)
        std::regex_match(req.path, req.matches, route->regex);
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
    if (res.result_int() >= 400 && res.body().empty())
        return error_reply(static_cast<int>(res.result_int()));
    return res;
}

}  // namespace backend
