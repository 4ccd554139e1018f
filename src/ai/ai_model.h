#pragma once

#include <QString>
#include <QVariantMap>

// The AI image engine that every generation goes through. Built by the controller from the settings;
// replaced as a whole, never changed in place, and shared with running workers by std::shared_ptr.
class AIModel {
public:
    explicit AIModel(const QString& api_key = QString(), const QString& model_provider = QStringLiteral("yunwu"),
                     const QVariantMap& prompt_templates = QVariantMap(), const QString& yunwu_api_key = QString(),
                     const QString& bailian_api_key = QString());

    QString api_key;
    QString yunwu_api_key;
    QString bailian_api_key;
    QString model_provider;
    QVariantMap prompt_templates;

    void update_prompt_templates(const QVariant& templates);
};
