#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}
namespace store_detail {
class ConnectionPool;
struct HeldConnection;
}  // namespace store_detail

// A refusal of the store whose message is meant for the user (a blank supplier company name, an item
// number that another entry holds). Every other store failure is the SQLite error itself.
class StoreValueError : public std::runtime_error {
  public:
    explicit StoreValueError(const QString& message);
    QString message() const { return message_; }

  private:
    QString message_;
};

// Outcome of a card redemption.
struct RedeemResult {
    bool ok = false;
    double amount = 0.0;
    QString message;
};

// A new library row: its id and its entry number.
using NumberedRow = std::pair<qint64, QString>;

// The local store: one SQLite file per operating-system account. Each thread that uses the store keeps
// its own connection open between operations (opening one costs far more than a read); every operation
// commits before it returns, so other connections and processes see its writes at once. A thread's
// connections close when it ends or when the store object goes. Rows come back as QVariantMap keyed by
// column name (NULL as an invalid QVariant); lists of rows as QVariantList of such maps, like the back
// end's `items`.
class Database {
  public:
    // Long listings read column by column: `values` holds a row's values of the columns asked for, in
    // that order, as the row's map would give them (a column the rows lack as an invalid QVariant).
    using RowVisitor = std::function<void(const std::vector<QVariant>& values)>;

    // The file app_data.db in data_dir().
    Database();
    // A store at an explicit path (tests, tools).
    explicit Database(const QString& path);
    // A copy keeps connections of its own.
    Database(const Database& other);
    Database& operator=(const Database& other);
    ~Database();

    QString db_path;

    // Busy waits of every connection: the one given at open, then the one the busy_timeout pragma sets.
    // Tests shorten them; nothing else changes them.
    int open_busy_timeout_ms = 8000;
    int busy_timeout_ms = 5000;

    // Current time; tests fix it. Timestamps the store writes are its UTC form; library numbers use its
    // local date.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // A new connection with the store's pragmas applied, not one the store holds; the caller owns it.
    std::unique_ptr<SQLite::Database> get_connection() const;

    // Creates, migrates and seeds the schema; safe to run any number of times.
    void init_db();

    static QString hash_password(const QString& password);
    static bool verify_password(const QString& password, const QString& password_hash);

    // ---- settings
    // The stored value, or nullopt when the key has no row.
    std::optional<QString> find_setting(const QString& key) const;
    QString get_setting(const QString& key, const QString& default_value = QString()) const;
    void set_setting(const QString& key, const QVariant& value);

    // ---- users
    QVariantMap get_user_by_id(qint64 user_id) const;
    QVariantList get_all_users() const;  // newest first
    // The same rows, without a map per row.
    void visit_all_users(const QStringList& columns, const RowVisitor& visit) const;
    // Adds the signed amount; no lower bound. A missing row or a non-finite amount changes nothing.
    void update_user_balance(qint64 user_id, double amount);
    bool update_user_password(qint64 user_id, const QString& new_password);
    void update_user_profile(qint64 user_id, const QString& company_name = QString(),
                             const QString& position = QString(), const QString& contact_info = QString());

    // ---- suppliers
    QVariantMap get_supplier_by_id(qint64 supplier_id) const;
    QVariantList get_all_suppliers() const;  // newest first
    // Throws StoreValueError "供应商公司名称不能为空" when the name is blank; writes it trimmed.
    void update_supplier_profile(qint64 supplier_id, const QString& company_name,
                                 const QString& contact_info = QString(),
                                 const QString& qualification = QString());

    // ---- fabrics
    // Stored approved at once. A fabric number the supplier already holds fails with SQLite's
    // uniqueness error and stores nothing.
    qint64 add_fabric(qint64 supplier_id, const QString& name = QString(),
                      const QString& fabric_no = QString(), const QString& composition = QString(),
                      const QString& weight = QString(), const QString& width = QString(),
                      const QString& size = QString(), const QString& image_path = QString());
    // Approved fabrics of approved suppliers, with company_name, supplier_username and contact_info.
    QVariantList get_approved_fabrics() const;
    QVariantList get_supplier_fabrics(qint64 supplier_id) const;

    // ---- transactions (designer ledger)
    qint64 add_transaction(qint64 user_id, const QString& type, double amount,
                           const QString& description = QString());
    // Rows with the account's username, newest first; every row without a limit.
    QVariantList get_all_transactions(std::optional<int> limit = std::nullopt) const;
    void visit_all_transactions(const QStringList& columns, const RowVisitor& visit,
                                std::optional<int> limit = std::nullopt) const;

    // ---- recharge_cards
    // Codes: prefix-value digits-12 upper-case hex digits (QOVA-500-... for 50.0). Returns how many were
    // made.
    int batch_create_recharge_cards(double amount, int count, const QString& prefix = QStringLiteral("QOVA"));
    QVariantList get_recharge_cards_by_amount(double amount) const;
    // The keyword is matched with LIKE inside the code: '%' and '_' in it act as wildcards.
    QVariantList search_recharge_cards(const QString& keyword = QString(),
                                       std::optional<double> amount = std::nullopt) const;
    void visit_recharge_cards(const QStringList& columns, const RowVisitor& visit,
                              const QString& keyword = QString(),
                              std::optional<double> amount = std::nullopt) const;
    // Credits the card's value once; any failure is (false, 0, "卡密无效或不可用") and changes nothing.
    RedeemResult redeem_recharge_card(qint64 account_id, const QString& card_code,
                                      const QString& account_type = QStringLiteral("user"));

    // ---- billing_precharges: back-end billing steps that got no answer, kept until one comes.
    // `step` is "settle" or "refund" for a hold whose billing id is known (the row's id), "hold" for a
    // hold asked for whose answer never came (its request id in `reason`, the row's id below 0).
    struct OpenBilling {
        qint64 id = 0;
        qint64 user_id = 0;
        QString scene;
        double amount = 0.0;
        QString step;
        QString reason;
    };
    void keep_open_billing(const OpenBilling& open);
    // A hold whose answer never came, kept under the next free id below 0.
    void keep_unanswered_hold(qint64 user_id, const QString& scene, double amount, const QString& request_id);
    // The account's open steps, oldest first.
    QList<OpenBilling> open_billing(qint64 user_id) const;
    // The back end answered: `status` is what became of the hold ("settled", "refunded", "answered").
    void close_open_billing(qint64 id, const QString& status);

    // ---- generation_feedback
    qint64 add_generation_feedback(qint64 user_id, const QString& function_type,
                                   const QString& strategy_version = QStringLiteral("v1"),
                                   const QString& input_json = QString(),
                                   const QString& output_paths = QString(),
                                   std::optional<double> physics_score = std::nullopt,
                                   std::optional<double> structure_score = std::nullopt,
                                   std::optional<double> style_score = std::nullopt, bool regenerated = false,
                                   bool downloaded = false, bool favorited = false);
    // Newest first; empty filters match everything; a limit of 0 means 200, below 0 means 1.
    QVariantList get_generation_feedback(const QString& function_type = QString(),
                                         const QString& strategy_version = QString(), int limit = 200) const;

    // ---- security board (login_audits, recharge_audits) over the last max(1, minutes) minutes
    QVariantMap get_security_overview(int minutes = 60) const;
    QVariantList get_top_attack_ips(int minutes = 60, int limit = 10) const;
    QVariantList get_recent_security_events(int minutes = 60, int limit = 100) const;

    // ---- production_library
    // The item number is the table's counter plus one, six digits at least, skipping numbers that
    // edited entries hold.
    NumberedRow add_to_production_library(qint64 user_id, const QString& image_path,
                                          const QString& factory = QString(),
                                          const QString& supplier_name = QString(),
                                          const QString& fabric_no = QString(),
                                          const QString& color_no = QString(),
                                          const QString& notes = QString());
    QVariantList get_production_library(qint64 user_id) const;
    // Throws StoreValueError "货号 {item_no} 已被使用，请换一个" when another entry holds the number.
    void update_production_item(qint64 item_id, const QString& item_no, const QString& factory,
                                const QString& supplier_name, const QString& fabric_no,
                                const QString& color_no, const QString& notes);
    void delete_production_item(qint64 item_id);

    // ---- pattern_library (numbers PA-yyyyMMdd-0001)
    NumberedRow add_to_pattern_library(qint64 user_id, const QString& image_path,
                                       const QString& name = QString(), const QString& style = QString(),
                                       const QString& notes = QString());
    QVariantList get_pattern_library(qint64 user_id) const;
    void delete_pattern_item(qint64 item_id);

    // ---- lineart_library (numbers LA-yyyyMMdd-0001)
    NumberedRow add_to_lineart_library(qint64 user_id, const QString& image_path,
                                       const QString& source_image_path = QString(),
                                       const QString& notes = QString());
    QVariantList get_lineart_library(qint64 user_id) const;
    void delete_lineart_item(qint64 item_id);

    // The store's data folder (resolved once, then created) and the default file path in it.
    static QString data_dir();
    static QString default_db_path();
    static QString resolve_data_dir_for(bool windows, const QString& appdata, const QString& home);

  private:
    // The connection of one operation: the calling thread's held one, handed back when the operation
    // ends, or a connection of its own when the held one is in use or could not be set up in full.
    class Connection {
      public:
        Connection() = default;
        Connection(Connection&& other) noexcept;
        Connection& operator=(Connection&&) = delete;
        ~Connection();
        SQLite::Database& operator*() const { return *db_; }
        SQLite::Database* operator->() const { return db_; }

      private:
        friend class Database;
        SQLite::Database* db_ = nullptr;
        std::unique_ptr<SQLite::Database> own_;
        store_detail::HeldConnection* held_ = nullptr;
    };

    // For operations that write. Library and feedback rows are keyed by back-end account ids that have
    // no local users row, so only those inserts run with foreign keys off.
    Connection connection(bool foreign_keys = true) const;
    // For operations that only read.
    Connection reading() const;
    Connection lease(bool foreign_keys, bool read_only) const;
    // `complete` tells whether every pragma was applied.
    std::unique_ptr<SQLite::Database> open_connection(bool foreign_keys, bool* complete = nullptr) const;
    void seed_admin(SQLite::Database& conn);
    QString utc_now_text() const;
    QString local_date_text() const;
    QVariantList rows_by_user(const char* table, qint64 user_id) const;
    void delete_by_id(const char* table, qint64 item_id);

    std::shared_ptr<store_detail::ConnectionPool> pool_;
};
