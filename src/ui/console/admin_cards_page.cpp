/*
 * Builds the console's card page: a denomination combo, a count spin box, a search field and
 * generate and export buttons over a table of cards. refresh_cards_table fetches every card of the
 * chosen amount through AdminSource, which uses its API client when one is set and its store
 * otherwise. UsedAges turns each row's status and use time into an age text. The search field only
 * narrows the shown rows through CardSearchFilter. Generating goes to the same source and then
 * refetches. Exporting fetches the list again and writes it as CSV to a file the user picks.
 */
#include "ui/console/admin_cards_page.h"
#include "ui/common/accessible.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

// A field is quoted only when it holds a comma, a quote, CR or LF; quotes inside are doubled.
QByteArray csv_field(const QString& text) {
    // Example: a"b holds a quote, so it is written as "a""b" with the doubled quote inside the
    // outer pair.
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

// "yyyy-MM-dd HH:mm:ss" as the store and the back end write it, read without Qt's general parser (which
// costs more than the rest of a row); any other text goes to that parser, so both read alike.
QDateTime used_time(const QString& text) {
    // Reads `count` digits starting at `from`; it returns -1 as soon as one is not a digit, which
    // sends the text on to Qt's parser below.
    const auto digits = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    };
    // A 19-character text with separators at offsets 4, 7, 10, 13 and 16 fits the fixed layout;
    // the digit checks then cover the rest.
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-') &&
        text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':') &&
        text.at(16) == QLatin1Char(':')) {
        const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
        const int h = digits(11, 2), mi = digits(14, 2), s = digits(17, 2);
        if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0) {
            const QDate date(y, mo, d);
            const QTime time(h, mi, s);
            // Well-formed digits naming an impossible date or time, such as month 13, give an
            // invalid QDateTime here rather than going on to the parser.
            return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
        }
    }
    // Any other layout, or a non-digit inside the fixed one; text that fits neither gives an
    // invalid QDateTime.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString whole_number_text(double value) {
    // Fixed notation with no decimals, so an amount of 50.0 reads "50".
    return QString::number(value, 'f', 0);
}

}  // namespace

AdminCardsPage::AdminCardsPage(AdminSource& source, QWidget* parent) : AdminPage(parent), source_(source) {
    QVBoxLayout* layout = page_layout(this, QStringLiteral("卡密管理"));

    QVBoxLayout* inner = nullptr;
    AppleCard* card = new_card(20, 14, &inner);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    auto* amount_title = new QLabel(QStringLiteral("面额"));
    controls->addWidget(amount_title);
    card_amount_combo = new QComboBox;
    accessible::label_field(amount_title, card_amount_combo);
    card_amount_combo->setObjectName(QStringLiteral("card_amount"));
    // The denominations offered; selected_card_amount reads the chosen item's text as the amount
    // for fetching, generating and exporting.
    card_amount_combo->addItems({QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("500")});
    card_amount_combo->setFixedSize(120, 40);
    mark_field(card_amount_combo, 10);
    controls->addWidget(card_amount_combo);
    auto* count_title = new QLabel(QStringLiteral("数量"));
    controls->addWidget(count_title);
    card_count_spin = new QSpinBox;
    accessible::label_field(count_title, card_count_spin);
    card_count_spin->setObjectName(QStringLiteral("card_count"));
    // One generation makes 1 to 10000 cards, 100 by default.
    card_count_spin->setRange(1, 10000);
    card_count_spin->setValue(100);
    card_count_spin->setFixedSize(120, 40);
    mark_field(card_count_spin, 10);
    controls->addWidget(card_count_spin);
    // Generating and searching sit on two rows: on one they overrun the card at the window's 1200 px.
    auto* search_row = new QHBoxLayout;
    search_row->setSpacing(10);
    auto* search_title = new QLabel(QStringLiteral("搜索卡号"));
    search_row->addWidget(search_title);
    card_search_input = new QLineEdit;
    accessible::label_field(search_title, card_search_input);
    card_search_input->setObjectName(QStringLiteral("card_search"));
    card_search_input->setPlaceholderText(QStringLiteral("输入完整/部分卡号"));
    card_search_input->setFixedSize(220, 40);
    mark_field(card_search_input, 10);
    search_row->addWidget(card_search_input);
    generate_cards_button = new AppleButton(QStringLiteral("生成卡密"), theme::name(theme::Role::success));
    generate_cards_button->setObjectName(QStringLiteral("generate_cards_button"));
    generate_cards_button->setFixedWidth(140);
    // Generate goes on the first row, beside amount and count; export goes on the second, with the
    // search field.
    controls->addWidget(generate_cards_button);
    export_cards_button = new AppleButton(QStringLiteral("导出卡号"));
    export_cards_button->setObjectName(QStringLiteral("export_cards_button"));
    export_cards_button->setFixedWidth(140);
    search_row->addWidget(export_cards_button);
    controls->addStretch(1);
    search_row->addStretch(1);
    inner->addLayout(controls);
    inner->addLayout(search_row);

    // Five columns, in the order of table_fields and append_table_cells; the status column holds
    // the computed age text, not the raw status.
    cards_model = new TextTableModel({QStringLiteral("卡密"), QStringLiteral("面额"), QStringLiteral("状态"),
                                      QStringLiteral("使用时间"), QStringLiteral("创建时间")},
                                     this);
    // The table shows the filter, not the model, so rows hidden by the keyword stay in
    // cards_model.
    cards_filter = new CardSearchFilter(this);
    cards_filter->setSourceModel(cards_model);
    cards_table = new ConsoleTableView;
    cards_table->setObjectName(QStringLiteral("cards_table"));
    cards_table->setModel(cards_filter);
    cards_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = cards_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    // The card code column starts at 320 px and the user may drag it. Columns 1 and 2 go to
    // fit_to_contents, and the two time columns share what is left.
    header->resizeSection(0, 320);
    cards_table->fit_to_contents({1, 2});
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    inner->addWidget(cards_table, 1);
    layout->addWidget(card, 1);

    refresh_cards_table();
    // Connected after the first fill, so building the page makes exactly one fetch.
    connect(card_amount_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { refresh_cards_table(); });
    // Trimmed, so spaces typed around a code do not hide every row.
    connect(card_search_input, &QLineEdit::textChanged, this,
            [this](const QString& text) { cards_filter->set_keyword(text.trimmed()); });
    connect(generate_cards_button, &QPushButton::clicked, this, [this] { generate_cards(); });
    connect(export_cards_button, &QPushButton::clicked, this, [this] { export_cards(); });
}

void CardSearchFilter::set_keyword(const QString& keyword) {
    // An unchanged keyword, such as one where only a trailing space was added, costs no reset.
    if (keyword == keyword_)
        return;
    // One reset rather than a removal per run of rows that no longer match.
    beginResetModel();
    keyword_ = keyword;
    endResetModel();
}

bool CardSearchFilter::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    // An empty keyword shows every row.
    if (keyword_.isEmpty())
        return true;
    const QModelIndex code = sourceModel()->index(source_row, 0, source_parent);
    // Substring match on the code column in any case: "ab" keeps a row whose code is "XABY".
    return code.data().toString().contains(keyword_, Qt::CaseInsensitive);
}

void AdminCardsPage::shown() {
    // Each showing refetches, so the table reflects the source at that moment.
    refresh_cards_table();
}

double AdminCardsPage::selected_card_amount() const {
    // The combo's text as a number: "100" gives 100.0.
    return card_amount_combo->currentText().toDouble();
}

QString AdminCardsPage::card_status_text(const QVariantMap& card, bool utc) const {
    // Builds a one-off UsedAges from clock(), so no offset cache is shared with other calls.
    return UsedAges(clock()).status_text(card, utc);
}

QString AdminCardsPage::UsedAges::status_text(const QVariantMap& card, bool utc) {
    return status_text(card.value(QStringLiteral("status")), card.value(QStringLiteral("used_at")), utc);
}

QString AdminCardsPage::UsedAges::status_text(const QVariant& status_value, const QVariant& used_value,
                                              bool utc) {
    const QString status = status_value.toString();
    // A missing or empty status counts as unused, as the CSV writer also treats it.
    if (status.isEmpty() || status == QLatin1String("unused"))
        return QStringLiteral("未使用");
    const QString used = QStringLiteral("已使用");
    const QString used_text = used_value.toString();
    // Used, with no time or with an unreadable one: the plain used text, without an age.
    if (used_text.isEmpty())
        return used;
    const QDateTime used_at = used_time(used_text);
    if (!used_at.isValid())
        return used;
    // Store rows carry UTC times; back-end records are read as local times.
    const QDateTime wall(used_at.date(), used_at.time(), Qt::UTC);
    qint64 then = wall.toSecsSinceEpoch();
    if (!utc) {
        // Local offsets are cached by the hour of the wall time, so rows from the same hour ask
        // for the offset once. Example: a wall time of 10:30 with an offset of +8 h (28800 s)
        // gives then = wall seconds minus 28800, the actual UTC moment.
        const qint64 hour = then / 3600;
        auto it = offsets_.constFind(hour);
        if (it == offsets_.constEnd())
            it = offsets_.insert(hour,
                                 QDateTime(used_at.date(), used_at.time(), Qt::LocalTime).offsetFromUtc());
        then -= *it;
    }
    // Every row this UsedAges sees is aged against the same now_utc_.
    const qint64 seconds = now_utc_.toSecsSinceEpoch() - then;
    if (seconds < 0)
        return used;  // a use in the future: no age to tell
    // Whole units, rounded down: 59 minutes reads in minutes, 125 in hours (2), and 2999 in days
    // (2).
    const qint64 mins = seconds / 60;
    if (mins < 60)
        return QStringLiteral("已使用（%1分钟前）").arg(mins);
    if (mins < 1440)
        return QStringLiteral("已使用（%1小时前）").arg(mins / 60);
    return QStringLiteral("已使用（%1天前）").arg(mins / 1440);
}

// The column order shared by the store query, the fetch and append_table_cells' v[0] to v[4].
const QStringList& AdminCardsPage::table_fields() {
    static const QStringList fields{QStringLiteral("card_code"), QStringLiteral("amount"),
                                    QStringLiteral("status"), QStringLiteral("used_at"),
                                    QStringLiteral("created_at")};
    return fields;
}

void AdminCardsPage::append_table_cells(QVector<QString>& cells, const std::vector<QVariant>& v,
                                        UsedAges& ages, bool utc) {
    // v[2] and v[3] feed the status text, and v[3] is also shown as the raw use time; the amount
    // is shown without decimals.
    cells << v[0].toString() << whole_number_text(v[1].toDouble()) << ages.status_text(v[2], v[3], utc)
          << v[3].toString() << v[4].toString();
}

void AdminCardsPage::refresh_cards_table() {
    // Every card of the value: the search box narrows what is shown without asking again.
    const double amount = selected_card_amount();
    // Without an API client the rows come from the store, whose times are UTC.
    const bool utc = source_.api == nullptr;
    // One UsedAges for the whole refresh, so its hour cache and its current time serve every row.
    UsedAges ages(clock());
    QVector<QString> cells;
    const bool fetched = source_.fetch_rows(
        QStringLiteral("获取卡密列表失败："), table_fields(),
        [&] { return source_.api->admin_get_cards(amount, QString()); },
        [&](const Database::RowVisitor& row) {
            source_.db->visit_recharge_cards(table_fields(), row, QString(), amount);
        },
        [&](const std::vector<QVariant>& values) { append_table_cells(cells, values, ages, utc); });
    // On failure, any cells already gathered are dropped and the table is left empty.
    if (!fetched)
        cells.clear();
    cards_model->set_cells(std::move(cells));
}

void AdminCardsPage::generate_cards() {
    const double amount = selected_card_amount();
    const int count = card_count_spin->value();
    int created = 0;
    // With an API client the back end creates the cards and reports how many in "created"; toInt
    // gives 0 when that key is absent.
    if (source_.api) {
        const ApiResult r = source_.api->admin_generate_cards(amount, count);
        if (!r.ok) {
            dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("生成失败：") + r.message());
            return;
        }
        created = r.map().value(QStringLiteral("created")).toInt();
    } else {
        const QString error =
            try_store([&] { created = source_.db->batch_create_recharge_cards(amount, count); });
        if (!error.isEmpty()) {
            dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("生成失败：") + error);
            return;
        }
    }
    // Refetched before the message, so the new cards are already in the table behind it.
    refresh_cards_table();
    dialogs::information(
        this, QStringLiteral("完成"),
        QStringLiteral("已生成 %1 张 %2 点卡密。").arg(created).arg(whole_number_text(amount)));
}

QByteArray AdminCardsPage::cards_csv(const QVariantList& cards) {
    QByteArray out;
    // Builds the CSV in memory through the same writer the file export uses.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    write_cards_csv(buffer, cards);
    return out;
}

bool AdminCardsPage::write_cards_csv(QIODevice& out, const QVariantList& cards) {
    // Header and rows end in CRLF. Any short write stops with false, leaving the lines already
    // written in place.
    const QByteArray header = "card_code,amount,status,used_at,created_at\r\n";
    if (out.write(header) != header.size())
        return false;
    QByteArray line;
    for (const QVariant& v : cards) {
        const QVariantMap c = v.toMap();
        QString status = c.value(QStringLiteral("status")).toString();
        // An empty status is exported as unused, matching the table's unused text.
        if (status.isEmpty())
            status = QStringLiteral("unused");
        // The amount is written with decimal_text rather than the table's whole_number_text.
        line = csv_field(c.value(QStringLiteral("card_code")).toString()) + ',' +
               csv_field(decimal_text(c.value(QStringLiteral("amount")).toDouble())) + ',' +
               csv_field(status) + ',' + csv_field(c.value(QStringLiteral("used_at")).toString()) + ',' +
               csv_field(c.value(QStringLiteral("created_at")).toString()) + "\r\n";
        if (out.write(line) != line.size())
            return false;
    }
    return true;
}

void AdminCardsPage::export_cards() {
    const double amount = selected_card_amount();
    // Fetched again rather than read from the table, so the export carries the raw fields and
    // ignores the search keyword.
    const std::optional<QVariantList> fetched = source_.fetch_list(
        QStringLiteral("获取卡密失败："), [&] { return source_.api->admin_get_cards(amount, QString()); },
        [&] { return source_.db->get_recharge_cards_by_amount(amount); });
    // With no list fetched there is nothing to export.
    if (!fetched)
        return;
    const QVariantList& cards = *fetched;
    if (cards.isEmpty()) {
        dialogs::information(this, QStringLiteral("提示"), QStringLiteral("当前面额暂无可导出卡密。"));
        return;
    }
    const QString proposed =
        QDir::current().filePath(QStringLiteral("cards_%1.csv").arg(whole_number_text(amount)));
    const QString path =
        dialogs::save_file(this, QStringLiteral("导出卡密"), proposed, QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means no file was chosen.
    if (path.isEmpty())
        return;

    // The file holds live card codes: written whole or not at all, readable by its owner only.
    QSaveFile file(path);
    // Each step runs only if the one before succeeded. A failure before commit calls
    // cancelWriting, which discards the pending write and leaves any existing file at the path as
    // it was.
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (written)
        written = write_cards_csv(file, cards);
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written) {
        // errorString gives the reason from the step that failed.
        dialogs::warning(this, QStringLiteral("导出失败"),
                         QStringLiteral("无法写入文件：") + path + QLatin1Char('\n') + file.errorString());
        return;
    }
    dialogs::information(this, QStringLiteral("导出成功"),
                         QStringLiteral("已导出 %1 条卡密到：\n%2").arg(cards.size()).arg(path));
}
