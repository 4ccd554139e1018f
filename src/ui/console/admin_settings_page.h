#pragma once

#include "ui/console/admin_page.h"

#include <QList>
#include <QPair>

class QDoubleSpinBox;
class QPlainTextEdit;
class QPushButton;

namespace console_ui {
class AppleComboBox;
class AppleInput;
}  // namespace console_ui

// System settings page of the administrator window: model keys, prices and prompt templates. The form
// is loaded once, when the page is built.
class AdminSettingsPage : public AdminPage {
    Q_OBJECT
  public:
    explicit AdminSettingsPage(AdminSource& source, QWidget* parent = nullptr);

    void load_settings();
    void save_api_key();
    void save_cost();
    void save_prompts();

  private:
    // Writes key/value pairs in order to the back end or the store; false after a shown failure.
    bool save_settings(const QList<QPair<QString, QString>>& values);

    AdminSource& source_;

    // Widgets, reached from outside by their object names.
    QPushButton* save_api_key_button = nullptr;
    QDoubleSpinBox* cost_2k_spin = nullptr;
    QDoubleSpinBox* cost_4k_spin = nullptr;
    QPushButton* save_cost_button = nullptr;
    QPlainTextEdit* fabric_prompt_edit = nullptr;
    QPlainTextEdit* print_prompt_edit = nullptr;
    QPlainTextEdit* text_style_prompt_edit = nullptr;
    QPlainTextEdit* extract_prompt_edit = nullptr;
    QPushButton* save_prompts_button = nullptr;
    console_ui::AppleComboBox* model_combo = nullptr;
    console_ui::AppleInput* yunwu_key_input = nullptr;
    console_ui::AppleInput* bailian_key_input = nullptr;
};
