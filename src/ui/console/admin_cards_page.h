#pragma once

#include "ui/console/admin_page.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QVariantMap>

#include <functional>
#include <vector>

class QComboBox;
class QIODevice;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace console_ui {
class ConsoleTableView;
class TextTableModel;
}  // namespace console_ui

// The card rows whose code holds the search text, as the store and the back end match it: literally
// and without regard to case. A new text filters the rows again in one reset.
class CardSearchFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void set_keyword(const QString& keyword);
    const QString& keyword() const { return keyword_; }

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

  private:
    QString keyword_;
};

// Recharge-card page of the administrator window: list and search, generation and the CSV export.
class AdminCardsPage : public AdminPage {
    Q_OBJECT
  public:
    explicit AdminCardsPage(AdminSource& source, QWidget* parent = nullptr);

    // Current time for the used-card ages; tests fix it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    void shown() override;
    double selected_card_amount() const;
    void refresh_cards_table();
    void generate_cards();
    void export_cards();
    // The status column of one card; `utc` says that used_at is a UTC time (store rows).
    QString card_status_text(const QVariantMap& card, bool utc) const;

    // The ages of one fill, read against one "now". A local used_at's offset from UTC is looked up once
    // per hour of local time: each look-up asks the C library, which reads the zone file again.
    class UsedAges {
      public:
        explicit UsedAges(const QDateTime& now) : now_utc_(now.toUTC()) {}
        QString status_text(const QVariantMap& card, bool utc);
        QString status_text(const QVariant& status, const QVariant& used_at, bool utc);

      private:
        QDateTime now_utc_;
        QHash<qint64, int> offsets_;  // seconds east of UTC, by local hour since the epoch
    };
    // The fields a table row is made of, and its cells from their values (in that order).
    static const QStringList& table_fields();
    static void append_table_cells(QVector<QString>& cells, const std::vector<QVariant>& values,
                                   UsedAges& ages, bool utc);
    // The export file: header and one line per card, CR LF after every line, UTF-8 without BOM.
    static QByteArray cards_csv(const QVariantList& cards);
    // The same, line by line into `out`; false when a write fails.
    static bool write_cards_csv(QIODevice& out, const QVariantList& cards);

  private:
    AdminSource& source_;

    // Widgets, reached from outside by their object names.
    QComboBox* card_amount_combo = nullptr;
    QSpinBox* card_count_spin = nullptr;
    QLineEdit* card_search_input = nullptr;
    QPushButton* generate_cards_button = nullptr;
    QPushButton* export_cards_button = nullptr;
    // Every card of the value; the search narrows it through the filter without a fetch.
    console_ui::TextTableModel* cards_model = nullptr;
    CardSearchFilter* cards_filter = nullptr;
    console_ui::ConsoleTableView* cards_table = nullptr;
};
