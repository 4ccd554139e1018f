/*
 * Pulls the decoded inline image data out of a relay's JSON reply in two ways. First, a one-pass
 * reader indexes the body into a flat vector of Node spans without copying it, and extract_fast
 * walks candidates, content, parts, inlineData or inline_data and data on that vector. It answers
 * ok, error or fallback; extract_images takes ok and error as final and hands fallback to
 * extract_images_by_document, which reads the same shape through QJsonDocument. Both paths share
 * decode_base64, the same skip rules and the same error text.
 */
#include "ai/relay_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cctype>
#include <cstring>

namespace relay_reply {
namespace {

// A value of the reply as a span of its bytes; objects and arrays list their members. Nothing is
// copied: a 20 MB picture stays where it came.
struct Node {
    enum Type : unsigned char { null, boolean, number, string, array, object };
    Type type = null;
    bool escaped = false;         // a string holding escapes
    const char* begin = nullptr;  // a string: its content, without the quotes
    const char* end = nullptr;
    const char* key_begin = nullptr;  // a member of an object: its key (no escapes; else no match)
    const char* key_end = nullptr;
    // Index into the node vector of the first member, -1 for none; the members then chain through
    // next, in text order.
    int first_child = -1;
    int next = -1;
};

// A strict one-pass reader of a whole JSON text into nodes. It gives up (and the document reader
// takes over) on what it need not read well: deep nesting, very many values, and anything invalid.
class Reader {
  public:
    // Keeps only pointers into the body, and every Node it makes points into that body, so the
    // body must outlive the nodes.
    Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

    // On success nodes[0] is the top value, because value() adds a container's node before any of
    // its children; any non-space text after that value fails the whole read.
    bool read(std::vector<Node>* nodes) {
        nodes_ = nodes;
        skip_space();
        if (value(0) < 0)
            return false;
        skip_space();
        return p_ == end_;
    }

  private:
    // Past 64 levels of nesting, or once 65536 nodes exist, value() and add() return -1 and the
    // caller falls back.
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxNodes = 1 << 16;

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // The length check runs before memcmp, so a truncated word such as "tru" at the end of the
    // body fails without reading past end_.
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    // Returns the new node's index, or -1 when full. push_back may reallocate, so callers index
    // into *nodes_ again after each add or recursive value() instead of holding a Node reference.
    int add(Node n) {
        if (nodes_->size() >= kMaxNodes)
            return -1;
        nodes_->push_back(n);
        return int(nodes_->size()) - 1;
    }

    // The content of a string, p_ past its opening quote.
    bool string_span(const char** b, const char** e, bool* escaped) {
        *b = p_;
        *escaped = false;
        // Ends at the first unescaped quote and leaves p_ just past it; running off the end is a
        // failure.
        while (p_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                *e = p_++;
                return true;
            }
            // Raw control bytes below 0x20 may not appear inside a JSON string.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                *escaped = true;
                if (++p_ >= end_)
                    return false;
                const char x = *p_;
                if (x == 'u') {
                    // The 5 is the 'u' itself plus four hex digits.
                    if (end_ - p_ < 5)
                        return false;
                    for (int i = 1; i <= 4; ++i)
                        if (!std::isxdigit(static_cast<unsigned char>(p_[i])))
                            return false;
                    p_ += 5;
                    continue;
                }
                // strchr also finds the terminating NUL, so a NUL after the backslash is refused
                // separately.
                if (!std::strchr("\"\\/bfnrt", x) || x == '\0')
                    return false;
                ++p_;
                continue;
            }
            if (c < 0x80) {
                ++p_;
                continue;
            }
            // UTF-8, checked as the document reader checks it.
            int more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
            // F0–F4 lead bytes take three continuation bytes, any other byte from E0 up takes two,
            // C2–DF take one, and 80–C1 are refused. The lead byte plus its continuation bytes
            // must fit before end_: for C3 A9, more is 1 and two bytes are needed.
            if (more < 0 || end_ - p_ <= more)
                return false;
            // Each continuation byte must have the form 10xxxxxx.
            for (int i = 1; i <= more; ++i)
                if ((static_cast<unsigned char>(p_[i]) & 0xC0) != 0x80)
                    return false;
            p_ += more + 1;
        }
        return false;
    }

    // JSON number grammar: an optional minus, then 0 or a digit run starting 1–9, an optional
    // fraction and an optional exponent, e.g. -0.5e+3. For "01" only the 0 is consumed; the caller
    // then finds '1' where it wants ',' or a close and fails. Numbers keep no span, since nothing
    // here reads their value.
    bool number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ >= end_)
            return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_)))
                ++p_;
        } else {
            return false;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_)))
                return false;
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_)))
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_)))
                return false;
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_)))
                ++p_;
        }
        return p_ > start;
    }

    // Reads one value at p_; its node's index, or -1.
    int value(int depth) {
        if (p_ >= end_ || depth > kMaxDepth)
            return -1;
        Node n;
        switch (*p_) {
            case '"': {
                ++p_;
                n.type = Node::string;
                if (!string_span(&n.begin, &n.end, &n.escaped))
                    return -1;
                return add(n);
            }
            case '{':
            case '[': {
                // Objects and arrays share one loop; only objects read a key and colon before each
                // value.
                const bool is_object = *p_ == '{';
                const char close = is_object ? '}' : ']';
                ++p_;
                n.type = is_object ? Node::object : Node::array;
                const int self = add(n);
                if (self < 0)
                    return -1;
                skip_space();
                // An empty container has first_child -1.
                if (p_ < end_ && *p_ == close) {
                    ++p_;
                    return self;
                }
                int last = -1;
                for (;;) {
                    const char* kb = nullptr;
                    const char* ke = nullptr;
                    bool key_escaped = false;
                    if (is_object) {
                        // A member must start with a quoted key.
                        if (p_ >= end_ || *p_ != '"')
                            return -1;
                        ++p_;
                        if (!string_span(&kb, &ke, &key_escaped))
                            return -1;
                        skip_space();
                        if (p_ >= end_ || *p_ != ':')
                            return -1;
                        ++p_;
                        skip_space();
                    }
                    const int child = value(depth + 1);
                    if (child < 0)
                        return -1;
                    // An escaped key keeps key_begin null, so member() never matches it and
                    // has_escaped_key() reports it.
                    if (is_object && !key_escaped) {
                        (*nodes_)[size_t(child)].key_begin = kb;
                        (*nodes_)[size_t(child)].key_end = ke;
                    }
                    if (last < 0)
                        (*nodes_)[size_t(self)].first_child = child;
                    else
                        (*nodes_)[size_t(last)].next = child;
                    last = child;
                    skip_space();
                    if (p_ < end_ && *p_ == ',') {
                        ++p_;
                        skip_space();
                        continue;
                    }
                    if (p_ < end_ && *p_ == close) {
                        ++p_;
                        return self;
                    }
                    // A trailing comma fails too: the loop then asks for a key or a value and
                    // finds the close instead.
                    return -1;
                }
            }
            case 't':
                n.type = Node::boolean;
                return literal("true") ? add(n) : -1;
            case 'f':
                n.type = Node::boolean;
                return literal("false") ? add(n) : -1;
            case 'n':
                n.type = Node::null;
                return literal("null") ? add(n) : -1;
            // Any other byte is tried as a number, so stray text fails inside number().
            default:
                n.type = Node::number;
                return number() ? add(n) : -1;
        }
    }

    const char* p_;
    const char* end_;
    std::vector<Node>* nodes_ = nullptr;
};

// An object's member by key; the last one when a key repeats, as the document reader has it. -1: none.
int member(const std::vector<Node>& nodes, int object, const char* key) {
    const size_t n = std::strlen(key);
    int found = -1;
    for (int c = nodes[size_t(object)].first_child; c >= 0; c = nodes[size_t(c)].next) {
        const Node& m = nodes[size_t(c)];
        // Keys are compared byte for byte; nodes with a null key_begin (escaped keys) never match.
        if (m.key_begin && size_t(m.key_end - m.key_begin) == n && std::memcmp(m.key_begin, key, n) == 0)
            found = c;
    }
    return found;
}

// What the document reader would say of a key it holds that the node reader could not match.
bool has_escaped_key(const std::vector<Node>& nodes, int object) {
    // An escaped key may spell "candidates" or "data" in a form the byte compare cannot see, so
    // callers fall back whenever one is present.
    for (int c = nodes[size_t(object)].first_child; c >= 0; c = nodes[size_t(c)].next)
        if (!nodes[size_t(c)].key_begin)
            return true;
    return false;
}

// Maps each byte to its sextet 0–63, to -2 for whitespace (skipped), to -3 for '=' and to -1 for
// anything else (an error).
const std::array<signed char, 256>& base64_table() {
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        for (const char c : {' ', '\n', '\r', '\t', '\f', '\v'})
            t[static_cast<unsigned char>(c)] = -2;
        t['='] = -3;
        return t;
    }();
    return table;
}

enum class Read { ok, error, fallback };

// Fallback means "let the document reader decide": the node reader failed, or an escaped key or
// escaped data could change the answer. Errors are raised only where the document reader would
// fail the same way with the same text.
Read extract_fast(const QByteArray& body, size_t wanted, std::vector<QByteArray>* images, QString* error) {
    std::vector<Node> nodes;
    nodes.reserve(64);
    Reader reader(body.constData(), body.constData() + body.size());
    // Invalid JSON also lands here, so the parse error message always comes from Qt's reader.
    if (!reader.read(&nodes))
        return Read::fallback;
    const QString shape = QStringLiteral("响应格式不符");
    if (nodes[0].type != Node::object) {
        *error = shape;
        return Read::error;
    }
    if (has_escaped_key(nodes, 0))
        return Read::fallback;
    const int candidates = member(nodes, 0, "candidates");
    // A missing or null candidates member is a successful reply with no images.
    if (candidates < 0 || nodes[size_t(candidates)].type == Node::null)
        return Read::ok;
    if (nodes[size_t(candidates)].type != Node::array) {
        *error = shape;
        return Read::error;
    }
    for (int c = nodes[size_t(candidates)].first_child; c >= 0; c = nodes[size_t(c)].next) {
        if (nodes[size_t(c)].type != Node::object) {
            *error = shape;
            return Read::error;
        }
        if (has_escaped_key(nodes, c))
            return Read::fallback;
        const int content = member(nodes, c, "content");
        // A missing or null content member skips this candidate.
        if (content < 0 || nodes[size_t(content)].type == Node::null)
            continue;
        if (nodes[size_t(content)].type != Node::object) {
            *error = shape;
            return Read::error;
        }
        if (has_escaped_key(nodes, content))
            return Read::fallback;
        const int parts = member(nodes, content, "parts");
        // parts may be missing, null or an array; anything else fails the shape.
        if (parts >= 0 && nodes[size_t(parts)].type != Node::array &&
            nodes[size_t(parts)].type != Node::null) {
            *error = shape;
            return Read::error;
        }
        if (parts < 0 || nodes[size_t(parts)].type != Node::array)
            continue;
        for (int p = nodes[size_t(parts)].first_child; p >= 0; p = nodes[size_t(p)].next) {
            // Checked before each part. With wanted 1 and two image parts, the first is pushed and
            // the second check returns ok. Later parts are then not examined, so a malformed later
            // part is not reported.
            if (images->size() >= wanted)
                return Read::ok;
            if (nodes[size_t(p)].type != Node::object) {
                *error = shape;
                return Read::error;
            }
            if (has_escaped_key(nodes, p))
                return Read::fallback;
            // inlineData wins unless it is not an object or is an empty object (no first_child);
            // only then is inline_data read, as the document reader does with isEmpty().
            int inline_data = member(nodes, p, "inlineData");
            if (inline_data < 0 || nodes[size_t(inline_data)].type != Node::object ||
                nodes[size_t(inline_data)].first_child < 0)
                inline_data = member(nodes, p, "inline_data");
            if (inline_data < 0 || nodes[size_t(inline_data)].type != Node::object)
                continue;
            if (has_escaped_key(nodes, inline_data))
                return Read::fallback;
            const int data = member(nodes, inline_data, "data");
            if (data < 0 || nodes[size_t(data)].type != Node::string)
                continue;
            const Node& d = nodes[size_t(data)];
            // An empty data string is skipped, not treated as an error.
            if (d.begin == d.end)
                continue;
            // Escaped data would need unescaping before decoding, which only the document reader
            // does.
            if (d.escaped)
                return Read::fallback;
            QByteArray bytes;
            if (!decode_base64(d.begin, d.end, &bytes)) {
                *error = QStringLiteral("图片数据不是有效的 base64");
                return Read::error;
            }
            images->push_back(std::move(bytes));
        }
    }
    return Read::ok;
}

}  // namespace

// Packs each 6-bit value into acc and writes three bytes per four sextets; padding completes the
// last group early.
bool decode_base64(const char* begin, const char* end, QByteArray* out) {
    const auto& table = base64_table();
    QByteArray result;
    // Whitespace and padding only shrink the output, so length/4*3+3 bytes always suffice: 10
    // input characters leave room for 9 bytes.
    result.resize(int((end - begin) / 4 * 3 + 3));
    char* o = result.data();
    quint32 acc = 0;
    int have = 0;     // sextets in acc
    int padding = 0;  // '=' seen
    for (const char* p = begin; p < end; ++p) {
        const int v = table[static_cast<unsigned char>(*p)];
        if (v >= 0) {
            // Any data character after an '=' is refused, so a second padded group also fails.
            if (padding)
                return false;
            acc = (acc << 6) | quint32(v);
            if (++have == 4) {
                *o++ = char(acc >> 16);
                *o++ = char(acc >> 8);
                *o++ = char(acc);
                acc = 0;
                have = 0;
            }
        } else if (v == -3) {
            // At most two '=' per group, and never more than the group's four places.
            if (++padding > 2 || have + padding > 4)
                return false;
            // "QQ==" has 2 sextets and 2 pads: acc shifts left 12 and one byte comes out. "QUI="
            // has 3 and 1: two bytes come out.
            if (have + padding == 4) {
                if (have < 2)
                    return false;
                acc <<= 6 * padding;
                *o++ = char(acc >> 16);
                if (have == 3)
                    *o++ = char(acc >> 8);
                acc = 0;
                have = 0;
            }
        } else if (v == -1) {
            return false;
        }
    }
    // Leftover sextets without padding fail, so unpadded "QQ" and short-padded "QQ=" are both
    // refused.
    if (have != 0 || (padding && have != 0))
        return false;
    // Trims the buffer to the bytes actually written.
    result.resize(int(o - result.data()));
    *out = std::move(result);
    return true;
}

// The fast path writes into a local list, so on fallback its partial results are dropped, and on
// error *images is left untouched.
bool extract_images(const QByteArray& body, size_t wanted, std::vector<QByteArray>* images, QString* error) {
    std::vector<QByteArray> found;
    switch (extract_fast(body, wanted, &found, error)) {
        case Read::ok:
            *images = std::move(found);
            return true;
        case Read::error:
            return false;
        case Read::fallback:
            break;
    }
    // The document reader pushes into *images as given.
    return extract_images_by_document(body, wanted, images, error);
}

// Its wanted limit counts whatever *images already holds, because it appends rather than replaces.
bool extract_images_by_document(const QByteArray& body, size_t wanted, std::vector<QByteArray>* images,
                                QString* error) {
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        *error = QStringLiteral("响应不是有效的 JSON: %1").arg(parse_error.errorString());
        return false;
    }
    const QString shape = QStringLiteral("响应格式不符");
    if (!doc.isObject()) {
        *error = shape;
        return false;
    }
    const QJsonValue candidates = doc.object().value(QLatin1String("candidates"));
    if (candidates.isUndefined() || candidates.isNull())
        return true;
    if (!candidates.isArray()) {
        *error = shape;
        return false;
    }
    for (const QJsonValue candidate : candidates.toArray()) {
        if (!candidate.isObject()) {
            *error = shape;
            return false;
        }
        const QJsonValue content = candidate.toObject().value(QLatin1String("content"));
        if (content.isUndefined() || content.isNull())
            continue;
        // parts is only read when content is an object; otherwise the shape check below fails.
        const QJsonValue parts =
            content.isObject() ? content.toObject().value(QLatin1String("parts")) : QJsonValue();
        if (!content.isObject() || !(parts.isArray() || parts.isUndefined() || parts.isNull())) {
            *error = shape;
            return false;
        }
        // toArray() of a missing or null parts value is empty, so such content adds nothing.
        for (const QJsonValue part : parts.toArray()) {
            if (images->size() >= wanted)
                return true;
            if (!part.isObject()) {
                *error = shape;
                return false;
            }
            const QJsonObject p = part.toObject();
            QJsonValue inline_data = p.value(QLatin1String("inlineData"));
            if (!inline_data.isObject() || inline_data.toObject().isEmpty())
                inline_data = p.value(QLatin1String("inline_data"));
            if (!inline_data.isObject())
                continue;
            const QJsonValue data = inline_data.toObject().value(QLatin1String("data"));
            if (!data.isString() || data.toString().isEmpty())
                continue;
            // Non-Latin-1 characters become '?', which the base64 table refuses, so they fail as
            // bad base64.
            const QByteArray text = data.toString().toLatin1();
            QByteArray bytes;
            if (!decode_base64(text.constData(), text.constData() + text.size(), &bytes)) {
                *error = QStringLiteral("图片数据不是有效的 base64");
                return false;
            }
            images->push_back(std::move(bytes));
        }
    }
    return true;
}

}  // namespace relay_reply
