/*
 * The settings form of the administrator window: model choice, two API keys, 2K and 4K generation
 * prices and four system prompts, each group with its own save button. load_settings fills every
 * field from the back end's settings list when it holds any entry, and from the store key by key
 * otherwise, falling back to alternative keys and defaults. Each save builds an ordered key/value
 * list and hands it to save_settings. That method writes the pairs through the client or the store
 * and stops at the first failure with a warning. Only a full write shows the success box.
 */
#include "ui/console/admin_settings_page.h"
#include "ui/common/accessible.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

using namespace console_ui;

namespace {

QLabel* section_label(const QString& text) {
    return text_label(text, 13, QFont::Medium);
}

QLabel* small_label(const QString& text) {
    return text_label(text, 12, QFont::Normal, theme::Role::muted);
}

// Prices run from 0 to 1000 with two decimals. QDoubleSpinBox::setValue clamps a stored value into
// that range and rounds it, so 1.234 shows as 1.23 and 5000 as 1000.
QDoubleSpinBox* price_spin(const QString& suffix, const char* name) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QLatin1String(name));
    spin->setRange(0, 1000);
    spin->setSingleStep(0.1);
    spin->setDecimals(2);
    spin->setSuffix(suffix);
    spin->setFixedHeight(40);
    spin->setFont(system_ui_font(13));
    mark_field(spin, 12);
    return spin;
}

QPlainTextEdit* prompt_edit(const QString& placeholder, const char* name) {
    auto* edit = new QPlainTextEdit;
    // Tab moves on: a tab character has no place in a prompt.
    edit->setTabChangesFocus(true);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(150);
    edit->setFont(system_ui_font(12));
    theme::set_role(edit, QStringLiteral("console_text"));
    theme::set_property(edit, "inset", 12);
    return edit;
}

// A price as stored: a text that does not read as a finite number counts as 0.
double price_value(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // A text that parses to an infinity or NaN also goes to 0. For example, " 2.5 " gives 2.5 and
    // "abc" gives 0.
    return ok && std::isfinite(v) ? v : 0.0;
}

}  // namespace

AdminSettingsPage::AdminSettingsPage(AdminSource& source, QWidget* parent)
    : AdminPage(parent), source_(source) {
    QVBoxLayout* layout = nullptr;
    QWidget* content = new_page(QStringLiteral("系统设置"), &layout);

    QVBoxLayout* form = nullptr;
    AppleCard* card = new_card(24, 20, &form);

    form->addWidget(section_label(QStringLiteral("生图模型")));
    model_combo = new AppleComboBox;
    model_combo->setObjectName(QStringLiteral("model_combo"));
    // This is the combo's only entry. load_settings selects index 0 whatever is stored, and
    // save_api_key always stores model_provider "yunwu".
    model_combo->addItem(QStringLiteral("云雾 API（推荐，支持图生图）"));
    form->addWidget(model_combo);

    form->addWidget(section_label(QStringLiteral("提示词增强（可选）")));
    QLabel* note =
        text_label(QStringLiteral("若配置阿里百炼 Key，将使用 qwen3.5-plus 优化提示词后再交给云雾生图。"), 12,
                   QFont::Normal, theme::Role::muted);
    note->setWordWrap(true);
    form->addWidget(note);

    form->addWidget(section_label(QStringLiteral("API Key 设置（分开保存）")));
    QLabel* yunwu_title = small_label(QStringLiteral("云雾 API Key"));
    form->addWidget(yunwu_title);
    yunwu_key_input = new AppleInput(QStringLiteral("请输入云雾 API Key"));
    accessible::label_field(yunwu_title, yunwu_key_input);
    yunwu_key_input->setObjectName(QStringLiteral("yunwu_key_input"));
    // Both keys are masked as they are typed.
    yunwu_key_input->setEchoMode(QLineEdit::Password);
    form->addWidget(yunwu_key_input);
    QLabel* bailian_title = small_label(QStringLiteral("阿里百炼 API Key"));
    form->addWidget(bailian_title);
    bailian_key_input = new AppleInput(QStringLiteral("请输入阿里百炼 API Key"));
    accessible::label_field(bailian_title, bailian_key_input);
    bailian_key_input->setObjectName(QStringLiteral("bailian_key_input"));
    bailian_key_input->setEchoMode(QLineEdit::Password);
    form->addWidget(bailian_key_input);
    save_api_key_button = new AppleButton(QStringLiteral("保存 API Key 配置"));
    save_api_key_button->setObjectName(QStringLiteral("save_api_key_button"));
    connect(save_api_key_button, &QPushButton::clicked, this, [this] { save_api_key(); });
    form->addWidget(save_api_key_button);

    QLabel* cost_title = section_label(QStringLiteral("生成点数设置（按清晰度）"));
    form->addWidget(cost_title);
    cost_2k_spin = price_spin(QStringLiteral(" 点/张（2K）"), "cost_2k_spin");
    cost_4k_spin = price_spin(QStringLiteral(" 点/张（4K）"), "cost_4k_spin");
    // Both under one heading; each box's suffix tells them apart.
    accessible::name(cost_2k_spin, cost_title->text() + QStringLiteral(" 2K"));
    accessible::name(cost_4k_spin, cost_title->text() + QStringLiteral(" 4K"));
    form->addWidget(cost_2k_spin);
    form->addWidget(cost_4k_spin);
    save_cost_button = new AppleButton(QStringLiteral("保存点数设置"));
    save_cost_button->setObjectName(QStringLiteral("save_cost_button"));
    connect(save_cost_button, &QPushButton::clicked, this, [this] { save_cost(); });
    form->addWidget(save_cost_button);

    form->addSpacing(20);
    form->addWidget(section_label(QStringLiteral("系统提示词设置")));
    // One entry per prompt box, holding its texts, its object name and the member it fills, so the
    // loop below builds all four boxes the same way.
    struct PromptField {
        const char* label;
        const char* placeholder;
        const char* name;
        QPlainTextEdit** edit;
    };
    const PromptField fields[] = {
        {"款式替换面料 - 系统提示词", "请输入款式替换面料的系统提示词...", "fabric_prompt_edit",
         &fabric_prompt_edit},
        {"款式替换印花 - 系统提示词", "请输入款式替换印花的系统提示词...", "print_prompt_edit",
         &print_prompt_edit},
        {"文本生款式图 - 系统提示词", "请输入文本生款式图的系统提示词...", "text_style_prompt_edit",
         &text_style_prompt_edit},
        {"衣服图案提取 - 系统提示词", "请输入衣服图案提取的系统提示词...", "extract_prompt_edit",
         &extract_prompt_edit},
    };
    for (const PromptField& f : fields) {
        QLabel* title = small_label(QString::fromUtf8(f.label));
        form->addWidget(title);
        *f.edit = prompt_edit(QString::fromUtf8(f.placeholder), f.name);
        accessible::label_field(title, *f.edit);
        form->addWidget(*f.edit);
    }
    save_prompts_button = new AppleButton(QStringLiteral("保存系统提示词"));
    save_prompts_button->setObjectName(QStringLiteral("save_prompts_button"));
    connect(save_prompts_button, &QPushButton::clicked, this, [this] { save_prompts(); });
    form->addWidget(save_prompts_button);

    layout->addWidget(card);
    layout->addStretch(1);
    // Fields are filled before the scroll wrapper is set. A fetch failure here warns through
    // source_ like any other fetch.
    load_settings();
    // The form is taller than most screens; without scrolling it would set the window's height.
    set_scrolling_content(this, content);
}

void AdminSettingsPage::load_settings() {
    QMap<QString, QString> server;
    if (source_.api) {
        const ApiResult r = source_.api->admin_get_settings();
        if (r.ok) {
            for (const QVariant& item : r.items()) {
                // Entries that aren't maps are skipped. A later entry with the same key replaces
                // the earlier one in the map.
                if (item.type() != QVariant::Map)
                    continue;
                const QVariantMap m = item.toMap();
                server.insert(m.value(QStringLiteral("key")).toString(),
                              m.value(QStringLiteral("value")).toString());
            }
        } else {
            // A failed fetch leaves server empty, so the store answers every key below.
            source_.warn(QStringLiteral("获取系统配置失败：") + r.message());
        }
    }
    // A non-empty server map is the only source; otherwise the local store answers every key.
    const bool from_server = !server.isEmpty();
    // From the server, a missing key gives nullopt without asking the store. For example, a server
    // list holding only api_key leaves both prices at the default 1.0, even if the store has them.
    auto find = [&](const QString& key) -> std::optional<QString> {
        if (from_server) {
            if (server.contains(key))
                return server.value(key);
            return std::nullopt;
        }
        std::optional<QString> value;
        // A store error leaves value empty, so the key counts as missing and the next key or the
        // fallback is tried. That error is not shown.
        try_store([&] { value = source_.db->find_setting(key); });
        return value;
    };
    // Returns the first key that exists, even if its value is empty. So a stored empty
    // yunwu_api_key wins over api_key.
    auto first_of = [&](std::initializer_list<const char*> keys, const QString& fallback) {
        for (const char* key : keys)
            if (const std::optional<QString> v = find(QLatin1String(key)))
                return *v;
        return fallback;
    };

    model_combo->setCurrentIndex(0);
    yunwu_key_input->setText(first_of({"yunwu_api_key", "api_key"}, QString()));
    bailian_key_input->setText(first_of({"bailian_api_key"}, QString()));
    // With neither price key, the fallback "1.0" gives 1.00. generation_cost serves as the
    // fallback for both sizes.
    cost_2k_spin->setValue(
        price_value(first_of({"generation_cost_2k", "generation_cost"}, QStringLiteral("1.0"))));
    cost_4k_spin->setValue(
        price_value(first_of({"generation_cost_4k", "generation_cost"}, QStringLiteral("1.0"))));
    fabric_prompt_edit->setPlainText(first_of({"fabric_replace_prompt"}, QString()));
    print_prompt_edit->setPlainText(first_of({"print_replace_prompt"}, QString()));
    text_style_prompt_edit->setPlainText(first_of({"text_to_style_prompt"}, QString()));
    extract_prompt_edit->setPlainText(first_of({"extract_pattern_prompt"}, QString()));
}

// Pairs are written one at a time in list order, so the caller's order decides what is left saved
// after a failure.
bool AdminSettingsPage::save_settings(const QList<QPair<QString, QString>>& values) {
    for (const auto& kv : values) {
        QString error;
        bool failed = false;
        if (source_.api) {
            const ApiResult r = source_.api->admin_set_setting(kv.first, kv.second);
            failed = !r.ok;
            // message() is taken even on success but is shown only when failed is set.
            error = r.message();
        } else {
            // try_store's text is empty on success, so a non-empty text is the failure test.
            error = try_store([&] { source_.db->set_setting(kv.first, kv.second); });
            failed = !error.isEmpty();
        }
        if (failed) {
            // What was saved before stays saved; nothing after the failing key is sent.
            dialogs::warning(this, QStringLiteral("提示"),
                             QStringLiteral("保存失败（") + kv.first + QStringLiteral("）：") + error);
            return false;
        }
    }
    return true;
}

// The first key is written under both yunwu_api_key and api_key, so either key load_settings reads
// finds the same value. Both texts are trimmed, and an empty box saves an empty key.
void AdminSettingsPage::save_api_key() {
    const QString relay = yunwu_key_input->text().trimmed();
    const QString rewriting = bailian_key_input->text().trimmed();
    if (save_settings({{QStringLiteral("model_provider"), QStringLiteral("yunwu")},
                       {QStringLiteral("yunwu_api_key"), relay},
                       {QStringLiteral("bailian_api_key"), rewriting},
                       {QStringLiteral("api_key"), relay}}))
        dialogs::information(this, QStringLiteral("成功"), QStringLiteral("API Key 配置保存成功！"));
}

void AdminSettingsPage::save_cost() {
    // Both prices are saved as text, and generation_cost gets the 2K price. A reader of
    // generation_cost alone thus sees the 2K value.
    const QString price_2k = decimal_text(cost_2k_spin->value());
    const QString price_4k = decimal_text(cost_4k_spin->value());
    if (save_settings({{QStringLiteral("generation_cost_2k"), price_2k},
                       {QStringLiteral("generation_cost_4k"), price_4k},
                       {QStringLiteral("generation_cost"), price_2k}}))
        dialogs::information(this, QStringLiteral("成功"), QStringLiteral("2K/4K 生成点数设置保存成功！"));
}

// Each prompt is trimmed before saving, so surrounding spaces and blank lines are lost. An emptied
// box saves an empty text, which load_settings then finds as set.
void AdminSettingsPage::save_prompts() {
    if (save_settings(
            {{QStringLiteral("fabric_replace_prompt"), fabric_prompt_edit->toPlainText().trimmed()},
             {QStringLiteral("print_replace_prompt"), print_prompt_edit->toPlainText().trimmed()},
             {QStringLiteral("text_to_style_prompt"), text_style_prompt_edit->toPlainText().trimmed()},
             {QStringLiteral("extract_pattern_prompt"), extract_prompt_edit->toPlainText().trimmed()}}))
        dialogs::information(this, QStringLiteral("成功"), QStringLiteral("系统提示词保存成功！"));
}
