/*
 * Turns HTTP requests into checked values and handler results into JSON replies. api_route and
 * api_text_route wrap a handler so that an ApiError or a JSON library exception becomes a
 * {"detail"} reply with its status instead of leaving the route. A handler reads its body through
 * parse_object and then the *_member readers, each of which throws ApiError naming the field
 * through field_label. Amounts pass through to_cents and from_cents so they hold whole hundredths,
 * and the rest are small text, hash and formatting helpers the routes share.
 */
#include "wire.h"

#include "texts.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace backend {

namespace {

// The handler's reply, or the {"detail"} of what it refused.
template <class Answer>
Reply answered(const Answer& answer) {
    // The lambda runs inside the try, so both the handler and the building of its reply are
    // covered; exceptions of any other type are not caught here.
    try {
        return answer();
    } catch (const ApiError& e) {
        return json_reply(e.status, json{{"detail", e.detail}});
    } catch (const json::exception& e) {
        // A member of an unexpected shape that slipped past the checks.
        return json_reply(400, json{{"detail", "请求参数格式错误"}});
    }
}

}  // namespace

Routes::Handler api_route(JsonHandler handler) {
    // The handler is moved into the closure, which owns it for as long as the route lives; each
    // request only borrows it for the call.
    return [handler = std::move(handler)](const Request& req) {
        return answered([&] { return json_reply(200, handler(req)); });
    };
}

Routes::Handler api_text_route(TextHandler handler) {
    return [handler = std::move(handler)](const Request& req) {
        return answered([&] { return text_reply(200, handler(req), kJsonType); });
    };
}

std::string json_text(const json& body) {
    // No indentation; non-ASCII text such as the Chinese details is written as UTF-8 rather than
    // escaped, and an invalid UTF-8 string in the tree is written with replacement characters
    // instead of making dump throw.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply json_reply(int status, const json& body) {
    // Moved, not copied: a relay reply carries pictures of many megabytes.
    return text_reply(status, json_text(body), kJsonType);
}

json parse_object(const Request& req, size_t limit) {
    // The size is checked before any parsing, so an oversized body costs no parse at all.
    if (req.body().size() > limit)
        throw ApiError{413, "请求内容过大"};
    // nlohmann's own tree builder, told of every value as it opens: the first beyond a bound ends the
    // parse, so a body of brackets costs no more than its bytes.
    size_t values = 0;
    const json::parser_callback_t bounded = [&values](int depth, json::parse_event_t event, json&) {
        using E = json::parse_event_t;
        // Ends are skipped, so each value is counted once, at its start or as a key or scalar:
        // {"a":1} counts object_start, key and value, 3 in all.
        if (event == E::object_end || event == E::array_end)
            return true;
        if (++values > kMaxJsonValues)
            throw ApiError{400, "请求内容的元素过多（最多 " + std::to_string(kMaxJsonValues) + " 个）"};
        if ((event == E::object_start || event == E::array_start) && depth >= int(kMaxJsonDepth))
            throw ApiError{400, "请求内容嵌套过深（最多 " + std::to_string(kMaxJsonDepth) + " 层）"};
        return true;
    };
    // With exceptions off, a syntax error gives a discarded value instead of a throw; the callback
    // always returns true, so it discards nothing itself.
    json root = json::parse(req.body(), bounded, false);
    if (root.is_discarded())
        throw ApiError{400, "请求内容不是有效的 JSON"};
    if (!root.is_object())
        throw ApiError{400, "请求内容必须是 JSON 对象"};
    return root;
}

std::string text_member(const json& body, const char* key, size_t max_chars, bool required) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required)
            throw ApiError{400, "缺少" + field_label(key)};
        return {};
    }
    if (!it->is_string())
        throw ApiError{400, field_label(key) + "格式错误"};
    const std::string& text = it->get_ref<const std::string&>();
    // Length is in characters, not bytes: "汉字" is 6 bytes and counts as 2.
    if (utf8_length(text) > max_chars)
        throw ApiError{400, field_label(key) + "过长（最多 " + std::to_string(max_chars) + " 个字符）"};
    return text;
}

double amount_member(const json& body, const char* key, const char* what, double max) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        throw ApiError{400, std::string("缺少") + what};
    if (!it->is_number())
        throw ApiError{400, std::string(what) + "格式错误"};
    const double v = it->get<double>();
    // The range check comes before the 0.01 floor, so 0.004 passes it and is refused by the next
    // one with its own detail.
    if (!std::isfinite(v) || v <= 0 || v > max)
        throw ApiError{400, std::string(what) + "必须大于0且不超过" + points_text(max)};
    if (v < 0.01)
        throw ApiError{400, std::string(what) + "不能小于0.01"};
    // Rounds to hundredths: 0.0149 becomes 1.49 cents, llround gives 1, and 0.01 is returned.
    return from_cents(to_cents(v));
}

qint64 to_cents(double points) {
    // Far beyond any balance; keeps the conversion defined for whatever a column holds.
    constexpr double kLimit = 1e15;
    if (!std::isfinite(points))
        return 0;
    // Clamping to ±1e15 keeps the product at most 1e17, well inside qint64, so llround's result is
    // defined; halves round away from zero.
    return std::llround(std::clamp(points, -kLimit, kLimit) * 100.0);
}

double from_cents(qint64 cents) {
    return static_cast<double>(cents) / 100.0;
}

std::optional<qint64> integer_member(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_integer()) {
        // An unsigned value above INT64_MAX is refused rather than wrapping into a negative
        // number.
        if (it->is_number_unsigned() && it->get<quint64>() > static_cast<quint64>(INT64_MAX))
            throw ApiError{400, field_label(key) + "超出范围"};
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // A float is taken only when it is whole and below 9e15, where doubles still hold integers
        // exactly: 3.0 gives 3, 3.5 and strings are refused.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15)
            return static_cast<qint64>(v);
    }
    throw ApiError{400, field_label(key) + "格式错误"};
}

std::optional<bool> bool_member(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw ApiError{400, field_label(key) + "格式错误"};
    return it->get<bool>();
}

qint64 query_integer(const Request& req, const char* key, qint64 fallback, qint64 lo, qint64 hi) {
    if (!req.has_param(key))
        return fallback;
    const std::string text = trim(req.get_param_value(key));
    qint64 v = 0;
    const char* end = text.data() + text.size();
    // from_chars takes a leading '-' but neither '+' nor spaces, hence the trim; an overflow
    // reports an error code and is refused, as is "12abc", whose parse stops before the end.
    const auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end)
        throw ApiError{400, field_label(key) + "格式错误"};
    // A value out of range is clamped, not refused: 500 with hi 100 gives 100.
    return std::clamp(v, lo, hi);
}

std::string client_ip(const Request& req) {
    return req.remote_addr;
}

std::string user_agent(const Request& req) {
    std::string ua = req.get_header_value("User-Agent");
    // Kept to at most 200 bytes.
    if (ua.size() > 200)
        ua.resize(200);
    return ua;
}

Caller caller_of(const Request& req) {
    return Caller{client_ip(req), user_agent(req)};
}

std::string bearer_token(const Request& req) {
    const std::string value = trim(req.get_header_value("Authorization"));
    if (value.size() < 7)
        return {};
    // The scheme and its space are compared case-insensitively: "bearer abc" gives "abc"; a header
    // that is just "Bearer" or uses another scheme gives "".
    std::string scheme = value.substr(0, 7);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ")
        return {};
    return trim(value.substr(7));
}

std::string trim(const std::string& text) {
    // Only ASCII whitespace is trimmed; a text that is all whitespace gives "".
    const char* ws = " \t\r\n\f\v";
    const size_t b = text.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    const size_t e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}

size_t utf8_length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool has_control_chars(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string sha256_hex(const std::string& text) {
    // Every signed-in call hashes its token: the text is hashed where it lies and written out once.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(text.data(), static_cast<int>(text.size())), QCryptographicHash::Sha256);
    static const char kDigits[] = "0123456789abcdef";
    // Two lowercase digits per byte, high nibble first: 0xA7 gives "a7", and a SHA-256 digest
    // gives 64 characters.
    std::string hex(2 * static_cast<size_t>(digest.size()), '0');
    for (int i = 0; i < digest.size(); ++i) {
        const auto byte = static_cast<unsigned char>(digest[i]);
        hex[2 * i] = kDigits[byte >> 4];
        hex[2 * i + 1] = kDigits[byte & 15];
    }
    return hex;
}

std::string random_hex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return raw.toHex().toStdString();
}

std::string decimal_text(double value) {
    char buf[64];
    // Fixed format without a precision gives the shortest text that reads back to the same double:
    // 50 gives "50", then "50.0". A value whose fixed form does not fit 64 characters falls back
    // to "0", then "0.0".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string points_text(double value) {
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::round(value * 100.0) / 100.0, std::chars_format::fixed, 2);
    std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
    // Strips trailing zeros and then a bare point, stopping at the point: "30.00" becomes "30",
    // "12.50" becomes "12.5". The point check leaves a text without a fraction untouched.
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool point = text.back() == '.';
        text.pop_back();
        if (point)
            break;
    }
    // A small negative amount such as -0.001 is written as "-0.00", then stripped to "-0", which
    // is shown as "0".
    return text == "-0" ? "0" : text;
}

bool is_valid_phone(const std::string& phone) {
    // "1", a digit 3 to 9, nine more digits.
    if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9')
        return false;
    return std::all_of(phone.begin() + 2, phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace backend
