#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class APIClient;
struct ApiResult;
class Database;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace console_ui {
class AppleComboBox;
class AppleInput;
class AppleSidebarButton;
}  // namespace console_ui

// The administrator's console: a sidebar of seven entries beside a stack of seven pages (settings,
// users, two placeholders, transactions, recharge cards, security board). Every action goes through
// the back-end client when the window holds one, otherwise to the local store.
class AdminWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AdminWindow(Database* db, APIClient* api_client = nullptr, QWidget* parent = nullptr);
    ~AdminWindow() override;

    Database* db;
    APIClient* api;
    // The client's base URL as built with, trimmed; empty without a client.
    QString base_url_text;
    // Fetch warnings stay silent while the window is being built.
    bool mute_warnings = true;
    // Current time for the used-card ages; tests fix it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    QStackedWidget* stack = nullptr;
    QList<QWidget*> pages;
    QList<console_ui::AppleSidebarButton*> menu_buttons;
    QLabel* source_label = nullptr;

    // Users page
    QTableWidget* users_table = nullptr;
    console_ui::AppleInput* topup_user_id_input = nullptr;
    QDoubleSpinBox* topup_amount_spin = nullptr;
    QPushButton* topup_button = nullptr;

    // Transactions page
    QTableWidget* transactions_table = nullptr;
    QPushButton* refresh_transactions_button = nullptr;

    // Recharge-card page
    QComboBox* card_amount_combo = nullptr;
    QSpinBox* card_count_spin = nullptr;
    QLineEdit* card_search_input = nullptr;
    QPushButton* generate_cards_button = nullptr;
    QPushButton* export_cards_button = nullptr;
    QTableWidget* cards_table = nullptr;

    // Security board
    QLabel* login_failed_label = nullptr;
    QLabel* redeem_failed_label = nullptr;
    QLabel* top_ip_label = nullptr;
    QPushButton* refresh_security_button = nullptr;
    QTableWidget* ips_table = nullptr;
    QTableWidget* events_table = nullptr;

    // Settings page
    console_ui::AppleComboBox* model_combo = nullptr;
    console_ui::AppleInput* yunwu_key_input = nullptr;
    console_ui::AppleInput* bailian_key_input = nullptr;
    QPushButton* save_api_key_button = nullptr;
    QDoubleSpinBox* cost_2k_spin = nullptr;
    QDoubleSpinBox* cost_4k_spin = nullptr;
    QPushButton* save_cost_button = nullptr;
    QPlainTextEdit* fabric_prompt_edit = nullptr;
    QPlainTextEdit* print_prompt_edit = nullptr;
    QPlainTextEdit* text_style_prompt_edit = nullptr;
    QPlainTextEdit* extract_prompt_edit = nullptr;
    QPushButton* save_prompts_button = nullptr;

    void set_api_client(APIClient* api_client);
    void switch_page(int index, console_ui::AppleSidebarButton* selected_btn);
    void _warn(const QString& message);
    QWidget* create_simple_page(const QString& title_text);

    // Users and manual top-up
    QWidget* create_users_page();
    void refresh_users_table();
    void admin_topup_user();
    // One or more ASCII or full-width digits, read by their values; nullopt otherwise.
    static std::optional<qint64> parse_user_id(const QString& text);

    // Transactions
    QWidget* create_transactions_page();
    void refresh_transactions_table();
    static QString transaction_type_text(const QString& type);
    static QString signed_amount_text(double amount);

    // Recharge cards
    QWidget* create_cards_page();
    double selected_card_amount() const;
    void refresh_cards_table();
    void generate_cards();
    void export_cards();
    // The status column of one card; `utc` says that used_at is a UTC time (store rows).
    QString card_status_text(const QVariantMap& card, bool utc) const;
    // The export file: header and one line per card, CR LF after every line, UTF-8 without BOM.
    static QByteArray cards_csv(const QVariantList& cards);

    // Security board
    QWidget* create_security_page();
    void refresh_security_board();

    // System settings
    QWidget* create_settings_page();
    void load_settings();
    void save_api_key();
    void save_cost();
    void save_prompts();

  signals:
    void logout();

  private:
    void build_sidebar(QVBoxLayout* side);
    // A table's rows: `remote` with a client, `local` without. A failure is sent through the warning
    // channel as `failure_prefix` and its message, and gives nullopt.
    std::optional<QVariantList> fetch_list(const QString& failure_prefix,
                                           const std::function<ApiResult()>& remote,
                                           const std::function<QVariantList()>& local);
    // Writes key/value pairs in order to the back end or the store; false after a shown failure.
    bool save_settings(const QList<QPair<QString, QString>>& values);
};
