#pragma once

#include "ai/generation_result.h"
#include "ai/material_profile.h"
#include "core/http_client.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// A failure that reaches the caller of an operation: an input image that cannot be read, a placeholder
// that cannot be written. Failures of the remote services never become one; they end in placeholders.
class EngineError : public std::runtime_error {
  public:
    explicit EngineError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

  private:
    QString message_;
};

// The outfit the try-on prompt asks the model to complete around the given garments.
struct TryonAttributes {
    QString style;
    QString bottom;
    QString color;
    QString material;
    QString scene;
    QString lighting;
    QString lens;
};

// The AI image engine that every generation goes through. Built by the controller from the settings;
// replaced as a whole, never changed in place, and shared with running workers by std::shared_ptr.
//
// Request parts are QVariantMaps of the relay's own shape: {"inlineData": {"mimeType", "data"}} for an
// image, {"text": ...} for a text. A generation hands back a GenerationResult: its images as paths
// relative to the runtime folder, each marked when it is a placeholder (written under a "mock_" name).
class AIModel {
  public:
    static constexpr const char* kFlashModel = "gemini-3.1-flash-image-preview";
    static constexpr const char* kProModel = "gemini-3-pro-image-preview";
    static constexpr const char* kTextModel = "qwen3.5-plus";

    explicit AIModel(const QString& api_key = QString(),
                     const QString& model_provider = QStringLiteral("yunwu"),
                     const QVariantMap& prompt_templates = QVariantMap(),
                     const QString& yunwu_api_key = QString(), const QString& bailian_api_key = QString());

    QString api_key;
    QString yunwu_api_key;
    QString bailian_api_key;
    QString model_provider;
    QVariantMap prompt_templates;
    // Whatever configs/fabric_profiles.json held (null when absent or unreadable), in file order.
    nlohmann::ordered_json fabric_profiles_ext;

    // Peers, from the installation settings; tests point them at loopback servers.
    QString relay_base_url;
    QString text_model_base_url;  // serves both rewriting paths
    // Caps on reply bodies; a larger reply is a failed attempt, never a full buffer in memory.
    qint64 max_relay_reply_bytes = 160LL * 1024 * 1024;
    qint64 max_text_reply_bytes = 8LL * 1024 * 1024;

    // Seams: the HTTP call, the back-off wait (seconds) and the diagnostic line sink (standard output).
    std::function<http::Response(const http::Request&)> send;
    std::function<void(double)> sleep;
    std::function<void(const QString&)> log;

    void update_prompt_templates(const QVariant& templates);

    // --- fitting beside the requests
    //
    // The transport fits each returned image on a worker while it sends the next request, and waits
    // for every fit of a call before it returns, printing their lines in result order.

    // The box result previews fit in when nobody asks for another, in device pixels (a high-DPI screen
    // asks for more).
    static constexpr int kResultPreviewSide = ResultPreview::kDefaultSide;

  private:
    // Fits of returned images still running, in result order.
    struct PendingFits;

  public:
    // While one lives on a thread, this engine's transport calls on that thread return before their
    // results are fitted, so that a caller making several calls (one per wanted image) has each result
    // fitted while it asks for the next; finish() (or the end of the scope) waits for all of them and
    // prints their lines. No file of those calls is to be read before that. Operations that check or
    // rank their own results fit them before returning whatever scope is open. Every fit on the thread
    // makes its preview at `preview_side` (calls outside any scope: kResultPreviewSide).
    class FittingScope {
      public:
        explicit FittingScope(const AIModel& engine, int preview_side = kResultPreviewSide);
        ~FittingScope();
        FittingScope(const FittingScope&) = delete;
        FittingScope& operator=(const FittingScope&) = delete;
        void finish();
        // The same, then hands the previews of the result's images over into it.
        void finish(GenerationResult& result);

      private:
        friend class AIModel;
        const AIModel& engine_;
        const int preview_side_;
        FittingScope* outer_;
        std::shared_ptr<PendingFits> pending_;
    };

    // The preview of a result this engine fitted, handed over once, while the file is still as the
    // engine wrote it; nothing for any other file.
    std::optional<ResultPreview> take_result_preview(const QString& path) const;

    // --- parts and the image transport

    static QVariantMap image_part(const QString& base64,
                                  const QString& mime_type = QStringLiteral("image/jpeg"));
    static QVariantMap text_part(const QString& text);

    // Encodes an input image as JPEG base64, shrunk to max_side. The stored pixel orientation is sent
    // (EXIF is not applied). Throws EngineError when the image cannot be read.
    QString image_to_base64(const QString& path, int max_side = 1920, int jpeg_quality = 90) const;
    QString image_to_base64(const char* path, int max_side = 1920, int jpeg_quality = 90) const;
    QString image_to_base64(const QByteArray& encoded, int max_side = 1920, int jpeg_quality = 90) const;
    QString image_to_base64(const QImage& image, int max_side = 1920, int jpeg_quality = 90) const;

    // Writes the decoded bytes to a new <uuid>.png in output_dir (created when missing) and returns its
    // path. Throws EngineError when the data does not decode or the file cannot be written.
    QString save_base64_image(const QByteArray& data,
                              const QString& output_dir = QStringLiteral("generated_images")) const;

    // Fits a saved result to the target size of the quality and ratio, in place; never enlarges.
    // Leaves the file untouched on any failure. Returns the path.
    QString _enforce_output_resolution(const QString& path, const QString& quality = QStringLiteral("2k"),
                                       const QString& aspect_ratio = QStringLiteral("9:16")) const;

    // Writes max(1, count) placeholders. Throws EngineError when one cannot be written.
    QStringList _mock_generate(int count = 1, const QString& quality = QStringLiteral("2k")) const;

    // One request per wanted image with up to three attempts each; never empty, never throws for a
    // failure of the services (only when a placeholder cannot be written).
    GenerationResult _call_flash(const QVariantList& parts, int num_images = 1,
                                 const QString& quality = QStringLiteral("2k"),
                                 const QString& aspect_ratio = QStringLiteral("9:16"),
                                 bool enable_bailian = true) const;

    // --- prompt rewriting through the text model (best effort, never fails)

    QVariantList _enhance_parts_text_with_bailian(const QVariantList& parts) const;
    QString _enhance_prompt_with_bailian(const QString& text) const;

    // --- material profiles and rule blocks

    static QString fabric_profiles_path();
    // Null for a missing file; null and a "加载配置失败" line for one that does not read or parse.
    static nlohmann::ordered_json load_fabric_profiles(const QString& path,
                                                       const std::function<void(const QString&)>& log);

    MaterialProfile _resolve_material_profile(const QString& name, const QString& composition,
                                              const QString& weight) const;
    static std::optional<double> _parse_gsm(const QString& text);
    static QString _compile_physics_constraints(const MaterialProfile& profile,
                                                const QString& size_text = QString());
    static QString _compile_four_layer_constraints(const QVariantMap& fabric_info);
    static QString _feature_constraint_bundle(const QString& feature_key,
                                              const QVariantMap& context = QVariantMap());

    // The built-in profile of a key ("default" for an unknown key), without a weight.
    static MaterialProfile builtin_material_profile(const QString& key);

    // "4k" for any spelling of 4K, "2k" for an empty text, else the text lower-cased.
    static QString quality_key(const QString& quality);

    // --- generation operations
    //
    // Each encodes its input images, builds its prompt and returns a generation result. An empty path
    // counts as no image. Input errors (a required text missing, an input image that does not read)
    // throw EngineError before anything is sent; failures of the services end in placeholders.

    GenerationResult text_to_image(const QString& prompt, int num_images = 1, bool series_mode = false,
                                   const QString& series_theme = QString(),
                                   const QStringList& lock_items = QStringList(),
                                   const QString& quality = QStringLiteral("2k")) const;
    GenerationResult lineart_to_style(const QString& lineart_path,
                                      const QString& color_mode = QStringLiteral("auto"),
                                      const QString& palette = QStringLiteral("minimal_luxury"),
                                      const QString& main_color = QString(),
                                      const QString& sub_color = QString(),
                                      const QString& accent_color = QString(), int num_images = 1,
                                      const QString& quality = QStringLiteral("2k")) const;
    // A mask whose file does not exist is left out: the remodel then runs in automatic mode.
    GenerationResult style_remodel(const QString& style_path, const QString& instruction, int num_images = 1,
                                   const QString& quality = QStringLiteral("2k"),
                                   const QString& mask_path = QString()) const;
    GenerationResult fabric_replace(const QString& style_path, const QString& fabric_path,
                                    const QVariantMap& fabric_info, int num_images = 1,
                                    const QString& quality = QStringLiteral("2k")) const;
    // Checked, and retried once when the check fails; the result carries the check's record.
    GenerationResult print_replace(const QString& style_path, const QString& print_path,
                                   const QString& print_size, int num_images = 1,
                                   const QString& quality = QStringLiteral("2k"),
                                   const QVariantMap& material_info = QVariantMap()) const;
    GenerationResult extract_garment_front(const QString& style_path,
                                           const QString& garment_type = QStringLiteral("top"),
                                           int num_images = 1,
                                           const QString& quality = QStringLiteral("2k")) const;
    // A given mask must read (unlike the remodel's); extract_mode does not change the request.
    GenerationResult pattern_extract(const QString& style_path, int num_images = 1,
                                     const QString& extract_mode = QStringLiteral("auto"),
                                     const QString& mask_image = QString(),
                                     const QString& quality = QStringLiteral("2k")) const;
    GenerationResult custom_model_generate(const QString& description, int num_images = 1,
                                           const QString& quality = QStringLiteral("2k"),
                                           const QString& reference_image = QString()) const;
    // Always one image; checked, and retried once when the check fails; the result carries the record.
    GenerationResult style_to_lineart(const QString& style_path, int num_images = 1,
                                      const QString& body_part = QStringLiteral("full"),
                                      const QString& quality = QStringLiteral("4k"),
                                      bool with_annotations = false) const;

    // --- virtual try-on

    // Results that exist, best naturalness first, with the ranking's record. May return no image.
    GenerationResult virtual_tryon(const QString& garment_path, const QString& model_image = QString(),
                                   const QString& user_prompt = QString(),
                                   const QString& quality = QStringLiteral("2k"),
                                   const QString& pose_template = QStringLiteral("auto"),
                                   const QString& style_template = QStringLiteral("auto"), int num_images = 1,
                                   const QString& garment_mode = QStringLiteral("full"),
                                   const QString& second_garment_image = QString()) const;
    static TryonAttributes _derive_tryon_attributes(const QString& user_prompt);
    static QString _recommend_tryon_template(const TryonAttributes& attributes);
    static QString _build_tryon_prompt(const QString& user_prompt, const QString& pose_template,
                                       const QString& style_template, const QString& garment_mode);
    // Drops empty and missing paths, orders the rest by naturalness (stable) and records whether one is
    // left.
    GenerationResult _rank_tryon_results(const GenerationResult& results) const;

    // --- quality checks (local, on the saved files; never throw)

    std::pair<bool, QStringList> _print_replace_quality_check(const QString& style_path,
                                                              const QString& result_path) const;
    // The same against a style picture already decoded (the one its request sent).
    std::pair<bool, QStringList> _print_replace_quality_check(const QImage& style,
                                                              const QString& result_path) const;
    std::pair<bool, QStringList> _lineart_quality_check(const QString& result_path) const;
    // 0 to 100; 0 for anything that does not read.
    double _score_tryon_naturalness(const QString& path) const;

  private:
    // Within it, this thread's transport calls fit their results before returning, whatever scope is
    // open: for operations that read their results at once (quality checks, ranking).
    struct FitBeforeReturning {
        FitBeforeReturning();
        ~FitBeforeReturning();
    };
    struct Fitting;
    static std::shared_ptr<Fitting> new_fitting();
    std::shared_ptr<Fitting> fitting_;
    // Waits for the fits in order, prints their lines and keeps their previews.
    void collect_fits(PendingFits& pending) const;

    void print(const QString& line) const;
    http::Response call(const http::Request& request) const;
    void wait(double seconds) const;
    QString encode_input(const QImage& image, int max_side, int jpeg_quality) const;
    // An input picture as stored (EXIF not applied); throws EngineError when it does not decode.
    static QImage read_input(const QString& path);
    QString save_image_bytes(const QByteArray& bytes, const QString& output_dir) const;

    using QualityCheck = std::function<std::pair<bool, QStringList>(const QString& result_path)>;
    // First request, check of its first image, at most one retry with the emphasis line appended to
    // the last text part; the result carries the check's record.
    GenerationResult checked_generation(const QVariantList& parts, int num_images, const QString& quality,
                                        const QString& aspect_ratio, const QString& emphasis,
                                        const QString& label, const QualityCheck& check) const;
};
