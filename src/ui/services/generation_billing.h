#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class Session;
struct GenerationOutcome;

// The hold of one paid generation on the back end. The page that started the generation keeps it until
// a settle or refund call has succeeded.
struct ticket {
    QString scene;
    double amount = 0.0;
    qint64 billing_id = 0;  // 0: the precharge reply carried none, so it can be neither settled nor refunded
    bool settled = false;
};

// Prices, the balance check and the hold cycle of the designer window. It asks the session for the
// client, the account and the price settings at each call, so a new sign-in handed to the session is
// seen here at once. Everything runs on the GUI thread.
class GenerationBilling : public QObject {
    Q_OBJECT
  public:
    explicit GenerationBilling(Session& session);

    // Display text of a number of points: no zero fraction, at most two decimals; 0 for what is not a
    // number.
    static QString format_balance(const QVariant& balance);
    // A price setting's text as a number; nullopt for an empty text, a non-number and nan/inf.
    static std::optional<double> parse_price(const QString& text);

    double _get_generation_cost(int num_images, const QString& quality) const;
    std::optional<double> _ensure_generation_balance(int num_images, const QString& quality);
    std::optional<ticket> _precharge_generation_balance(double total_cost, const QString& scene);
    void _finalize_generation_balance(ticket* t, bool generated_successfully,
                                      const QString& reason_if_refund = QStringLiteral("未生成成功"));
    void _refund_generation_balance(ticket* t, const QString& reason = QStringLiteral("生成失败"));
    // A finished run's billing step: settles the hold when a real image came back, refunds it with
    // `no_real_reason` otherwise, or the scene's no-image reason when that is empty. A run without a
    // hold has nothing to settle.
    void finalize_hold(ticket* t, const GenerationOutcome& outcome, const QString& scene,
                       const QString& no_real_reason = QString());
    // A failed run's: the whole hold goes back, whatever earlier calls of the run had returned.
    void refund_failed_hold(ticket* t, const QString& scene, const QString& error_msg);
    static bool _is_billable_image_path(const QString& image_path);

    // Sends again the billing steps of this account that got no answer (kept in the local store), until
    // the link fails again. Runs before each balance check and once after the window opens.
    void settle_open_billing();

  signals:
    // After each successful precharge, settle and refund.
    void account_changed();
    // The balance check found too few points.
    void balance_short();

  private:
    // A settle or refund that got no answer: kept for settle_open_billing, and the user told.
    void keep_unanswered(ticket* t, bool settle, const QString& reason);

    Session& session_;
};
