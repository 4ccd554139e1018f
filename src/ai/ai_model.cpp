#include "ai/ai_model.h"

AIModel::AIModel(const QString& api_key_, const QString& model_provider_, const QVariantMap& prompt_templates_,
                 const QString& yunwu_api_key_, const QString& bailian_api_key_)
    : api_key(api_key_),
      yunwu_api_key(yunwu_api_key_.isEmpty() ? api_key_ : yunwu_api_key_),
      bailian_api_key(bailian_api_key_),
      model_provider(model_provider_),
      prompt_templates(prompt_templates_) {}

void AIModel::update_prompt_templates(const QVariant& templates) {
    if (templates.userType() != QMetaType::QVariantMap)
        return;
    const QVariantMap m = templates.toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        prompt_templates.insert(it.key(), it.value());
}
