#include "backend.h"
#include "image_variation.h"
#include "input_picture.h"
#include "wire.h"

#include <QDateTime>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The image relay (generateContent) and the two prompt-rewriting paths of the text model.
namespace backend {

namespace {

constexpr int kMaxInputImages = 8;
constexpr int kMaxCandidates = 4;
constexpr size_t kMaxPromptBytes = 200 * 1024;

const char* const kModels[] = {"gemini-3.1-flash-image-preview", "gemini-3-pro-image-preview"};

const std::string kTooManyPixels =
    "输入图片像素总数超出上限（每次请求最多 " + std::to_string(kMaxRequestPixels / 10000) + " 万像素）";
const std::string kTooManyDrawn = "请求生成的图片像素总数超出上限（每次请求最多 4096×4096 像素）";

struct RelayError {
    int status;
    std::string message;
};

// The processor time one request may spend decoding and drawing on its worker's thread, checked between
// its steps: a picture that takes longer ends the request instead of holding the relay. Processor time,
// so a busy machine does not turn a legitimate request away.
class TimeBudget {
  public:
    explicit TimeBudget(std::chrono::milliseconds budget) : budget_(budget), start_(thread_time()) {}
    void check() const {
        if (thread_time() - start_ > budget_)
            throw RelayError{413, "图片处理时间超出上限（每次请求最多 " +
                                      std::to_string(std::max<long long>(1, budget_.count() / 1000)) +
                                      " 秒）"};
    }

  private:
    static std::chrono::nanoseconds thread_time() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    std::chrono::milliseconds budget_;
    std::chrono::nanoseconds start_;
};

Reply relay_error(int status, const std::string& message) {
    const char* kind = status == 401 ? "UNAUTHENTICATED" : status == 404 ? "NOT_FOUND" : "INVALID_ARGUMENT";
    return json_reply(status, json{{"error", {{"code", status}, {"message", message}, {"status", kind}}}});
}

const json* find_member(const json& obj, const char* a, const char* b = nullptr) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(a);
    if (it == obj.end() && b)
        it = obj.find(b);
    return it == obj.end() ? nullptr : &*it;
}

std::string string_or(const json* v, const std::string& fallback = std::string()) {
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// The same deterministic rewrite for both paths: the user's text with the commercial-image wording
// that the rewriting model is asked to add.
std::string rewrite_prompt(const std::string& text) {
    std::string t = trim(text);
    if (t.empty())
        return t;
    const std::string stop = "。";
    if (t.size() >= stop.size() && t.compare(t.size() - stop.size(), stop.size(), stop) == 0)
        t.erase(t.size() - stop.size());
    return t + "。高清商业服装效果图，面料质感真实，光影自然，细节清晰。";
}

// The text of the last user message; its content is a text or a list of text blocks.
std::string last_user_text(const json& messages) {
    if (!messages.is_array())
        throw RelayError{400, "messages 必须是列表"};
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!it->is_object() || string_or(find_member(*it, "role")) != "user")
            continue;
        const json* content = find_member(*it, "content");
        if (content && content->is_string())
            return content->get<std::string>();
        std::string joined;
        if (content && content->is_array())
            for (const json& block : *content)
                if (block.is_object() && string_or(find_member(block, "type")) == "text")
                    joined += string_or(find_member(block, "text"));
        return joined;
    }
    throw RelayError{400, "缺少用户消息"};
}

json parse_relay_body(const Request& req) {
    try {
        return parse_object(req, kServerBodyLimit);
    } catch (const ApiError& e) {
        throw RelayError{e.status, e.detail};
    }
}

// One inline picture with its header read, not decoded.
InputPicture inline_picture(const json& inline_data) {
    const json* data = find_member(inline_data, "data");
    PictureRefusal refusal;
    InputPicture picture = read_input_picture(
        data && data->is_string() ? data->get_ref<const std::string&>() : std::string(), &refusal);
    if (picture.size.isEmpty())
        throw RelayError{refusal.status,
                         refusal.status == 400 ? "输入图片无效：" + refusal.reason : refusal.reason};
    return picture;
}

// The first input covered to the output size, the second's colour; the others decoded only to be checked.
DerivationInputs decode_inputs(std::vector<InputPicture>& pictures, QSize size, const TimeBudget& budget) {
    DerivationInputs inputs;
    for (InputPicture& picture : pictures) {
        std::string why;
        // Checked row by row: a picture slow to decode ends the request at its budget, not after it.
        const QImage img = decode_picture(picture, &why, [&budget] { budget.check(); });
        if (img.isNull())
            throw RelayError{400, "输入图片无效：" + why};
        budget.check();
        inputs.add(img, size);
        picture.bytes.clear();
        budget.check();
    }
    return inputs;
}

// Memory the relay's pictures may hold at once, over all requests: the decoded inputs and the pictures
// drawn. A request waits on its worker until its share is free (the heavy lane's short queue bounds
// how many wait), so a flood of large pictures holds this much at most, and a small request finds room
// beside a large one. One request larger than all of it (a 4096 x 4096 picture drawn) runs alone.
constexpr qint64 kPictureMemory = 160LL * 1024 * 1024;

// Requests beyond these waiting for their turn are told at once that the server is busy: a longer queue
// only makes every answer later, and its clients give up before their turn comes.
constexpr int kPictureWaiters = 3;

class PictureMemory {
  public:
    explicit PictureMemory(qint64 bytes) : bytes_(bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto fits = [bytes] { return held_ == 0 || held_ + bytes <= kPictureMemory; };
        if (!fits()) {
            if (waiting_ >= kPictureWaiters)
                throw RelayError{503, "服务器繁忙，请稍后重试"};
            ++waiting_;
            freed_.wait(lock, fits);
            --waiting_;
        }
        held_ += bytes;
    }
    ~PictureMemory() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= bytes_;
        }
        freed_.notify_all();
    }
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

  private:
    static inline std::mutex mutex_;
    static inline std::condition_variable freed_;
    static inline qint64 held_ = 0;
    static inline int waiting_ = 0;
    qint64 bytes_;
};

bool key_matches(const std::string& given, const std::optional<std::string>& expected) {
    return expected && !expected->empty() && constant_time_equal(given, *expected);
}

}  // namespace

void LocalBackend::install_relay(Routes& server) {
    const std::string generate = "/v1beta/models/{name:64}:generateContent";
    // Each picture request may hold a few hundred megabytes while it decodes and draws: they take turns
    // on the heavy lane within its memory budget, and the other routes never wait behind them.
    const Routes::Terms picture_terms{Routes::Lane::heavy, kServerBodyLimit};
    // A text request's body may be as large, and reading it is no work for an event loop.
    const Routes::Terms text_terms{Routes::Lane::workers, kServerBodyLimit};

    server.Post(generate, picture_terms, [this](const Request& req) {
        try {
            const TimeBudget budget(options_.relay_budget);
            std::optional<std::string> key = setting("yunwu_api_key");
            if (!key || key->empty())
                key = setting("api_key");
            if (!key_matches(bearer_token(req), key))
                throw RelayError{401, "API Key 无效"};
            const std::string model = req.matches[1];
            if (std::find(std::begin(kModels), std::end(kModels), model) == std::end(kModels))
                throw RelayError{404, "模型不存在：" + model};
            json body = parse_relay_body(req);

            const json* config = find_member(body, "generationConfig", "generation_config");
            int candidates = 1;
            if (const json* n = config ? find_member(*config, "candidateCount") : nullptr) {
                if (!n->is_number_integer() || n->get<qint64>() < 1 || n->get<qint64>() > kMaxCandidates)
                    throw RelayError{400, "candidateCount 必须在1到4之间"};
                candidates = n->get<int>();
            }
            const QSize size =
                requested_size(string_or(config ? find_member(*config, "imageSize") : nullptr),
                               string_or(config ? find_member(*config, "aspectRatio") : nullptr));
            if (static_cast<qint64>(size.width()) * size.height() * candidates > kMaxDrawnPixels)
                throw RelayError{413, kTooManyDrawn};

            // Every picture's header is read, and the pixels of all counted, before any is decoded.
            std::vector<InputPicture> pictures;
            qint64 pixels = 0;
            std::string texts;
            const json* contents = find_member(body, "contents");
            if (!contents || !contents->is_array() || contents->empty())
                throw RelayError{400, "contents 不能为空"};
            for (const json& content : *contents) {
                const json* parts = find_member(content, "parts");
                if (!parts || !parts->is_array())
                    throw RelayError{400, "parts 必须是列表"};
                for (const json& part : *parts) {
                    if (const json* text = find_member(part, "text")) {
                        if (!text->is_string())
                            throw RelayError{400, "text 必须是文本"};
                        texts += text->get<std::string>() + "\n";
                    } else if (const json* inline_data = find_member(part, "inlineData", "inline_data")) {
                        if (static_cast<int>(pictures.size()) >= kMaxInputImages)
                            throw RelayError{400, "输入图片过多"};
                        pictures.push_back(inline_picture(*inline_data));
                        pixels +=
                            static_cast<qint64>(pictures.back().size.width()) * pictures.back().size.height();
                        if (pixels > kMaxRequestPixels)
                            throw RelayError{413, kTooManyPixels};
                    } else {
                        throw RelayError{400, "不支持的 part"};
                    }
                }
            }
            if (pictures.empty() && trim(texts).empty())
                throw RelayError{400, "请求中没有文本或图片"};
            if (texts.size() > kMaxPromptBytes)
                throw RelayError{400, "提示词过长"};
            // Its texts and pictures are read out; the parsed copy of the body goes.
            body = json();
            // One decoded input at a time, four bytes a pixel, and the picture drawn, its copy and its
            // encoding.
            qint64 largest = 0;
            for (const InputPicture& p : pictures)
                largest = std::max(largest, static_cast<qint64>(p.size.width()) * p.size.height());
            const PictureMemory memory(4 * largest + 12 * static_cast<qint64>(size.width()) * size.height());

            // Every request draws anew, as a real model does: the engine asks once per wanted image with
            // the same prompt, and a designer asking for four must not get four copies of one picture.
            static std::atomic<quint64> request_counter{0};
            const quint64 hash = text_hash(texts) ^ (++request_counter * 0x9E3779B97F4A7C15ULL);
            json out = json::array();
            DerivationInputs inputs = decode_inputs(pictures, size, budget);
            for (int c = 0; c < candidates; ++c) {
                // The last one may recolour the covered input itself.
                const QImage img = derive_image(c + 1 == candidates ? std::move(inputs.first) : inputs.first,
                                                inputs.tint, hash, c, size);
                budget.check();
                out.push_back(
                    {{"index", c},
                     {"finishReason", "STOP"},
                     {"content",
                      {{"role", "model"},
                       {"parts",
                        json::array({{{"inlineData",
                                       {{"mimeType", "image/png"}, {"data", encode_png_base64(img)}}}}})}}}});
                budget.check();
            }
            return json_reply(200, json{{"candidates", std::move(out)}, {"modelVersion", model}});
        } catch (const RelayError& e) {
            return relay_error(e.status, e.message);
        }
    });

    server.Post("/apps/anthropic/v1/messages", text_terms, [this](const Request& req) {
        try {
            if (!key_matches(trim(req.get_header_value("x-api-key")), setting("bailian_api_key")))
                throw RelayError{401, "API Key 无效"};
            const json body = parse_relay_body(req);
            const std::string text = last_user_text(body.value("messages", json()));
            return json_reply(
                200, json{{"id", "msg_" + random_hex(12)},
                          {"type", "message"},
                          {"role", "assistant"},
                          {"model", string_or(find_member(body, "model"), "qwen3.5-plus")},
                          {"content", json::array({{{"type", "text"}, {"text", rewrite_prompt(text)}}})},
                          {"stop_reason", "end_turn"}});
        } catch (const RelayError& e) {
            return json_reply(
                e.status, json{{"type", "error"},
                               {"error",
                                {{"type", e.status == 401 ? "authentication_error" : "invalid_request_error"},
                                 {"message", e.message}}}});
        }
    });

    server.Post("/compatible-mode/v1/chat/completions", text_terms, [this](const Request& req) {
        try {
            if (!key_matches(bearer_token(req), setting("bailian_api_key")))
                throw RelayError{401, "API Key 无效"};
            const json body = parse_relay_body(req);
            const std::string text = last_user_text(body.value("messages", json()));
            return json_reply(
                200,
                json{{"id", "chatcmpl-" + random_hex(12)},
                     {"object", "chat.completion"},
                     {"created", now()},
                     {"model", string_or(find_member(body, "model"), "qwen3.5-plus")},
                     {"choices",
                      json::array({{{"index", 0},
                                    {"message", {{"role", "assistant"}, {"content", rewrite_prompt(text)}}},
                                    {"finish_reason", "stop"}}})}});
        } catch (const RelayError& e) {
            return json_reply(
                e.status, json{{"error",
                                {{"message", e.message},
                                 {"type", e.status == 401 ? "invalid_api_key" : "invalid_request_error"}}}});
        }
    });
}

}  // namespace backend
