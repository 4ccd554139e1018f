#pragma once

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
#include <optional>
#include <stdexcept>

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

// The outcome of a local image check, kept per feature and shown by the pages as pass or review.
struct QualityRecord {
    bool passed = true;
    QStringList reasons;
    QString stage = QStringLiteral("none");  // "none", "first" or "retry"
};

// The AI image engine that every generation goes through. Built by the controller from the settings;
// replaced as a whole, never changed in place, and shared with running workers by std::shared_ptr.
//
// Request parts are QVariantMaps of the relay's own shape: {"inlineData": {"mimeType", "data"}} for an
// image, {"text": ...} for a text. A generation result is a list of paths relative to the runtime
// folder; a path whose file name starts with "mock_" is a placeholder.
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
    QualityRecord last_lineart_qc;
    QualityRecord last_print_qc;
    QualityRecord last_tryon_qc;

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
    QStringList _call_flash(const QVariantList& parts, int num_images = 1,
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

    // "4k" for any spelling of 4K, "2k" for an empty text, else the text lower-cased.
    static QString quality_key(const QString& quality);

  private:
    void print(const QString& line) const;
    http::Response call(const http::Request& request) const;
    void wait(double seconds) const;
    QString encode_input(const QImage& image, int max_side, int jpeg_quality) const;
    QString save_image_bytes(const QByteArray& bytes, const QString& output_dir) const;
};
