// Recharge cards: the codes users paste (read by the local back end and by the local store) and the
// card CSV written from a card list reply. Input: a mode byte, then the text.
#include "fuzz_support.h"

#include "store/database.h"
#include "ui/console/admin_cards_page.h"
#include "wire.h"

#include <QJsonDocument>

#include <cctype>

namespace {

// Built on first use and never deleted, so every input works on one database in the scratch
// folder, set up and filled by batch_create_recharge_cards(50, 3) before any input is read.
Database* store() {
    static Database* db = [] {
        auto* d = new Database(fuzz::scratch_dir() + QStringLiteral("/cards.db"));
        d->init_db();
        d->batch_create_recharge_cards(50, 3);
        return d;
    }();
    return db;
}

// The fields of one CSV text as a spreadsheet reads them; false when a quote is left open.
bool read_csv(const QByteArray& text, QList<QList<QByteArray>>* rows) {
    QList<QByteArray> row;
    QByteArray field;
    bool quoted = false;
    // Only CRLF ends a row; a lone CR or LF stays inside the field, and commas and CRLF between
    // quotes are kept as text.
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, so "b""c" reads as b"c.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << field;
            field.clear();
            *rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Anything after the last CRLF, or a quote left open, makes the text unreadable.
    return !quoted && row.isEmpty() && field.isEmpty();
}

void check_csv(const QByteArray& reply) {
    const QVariant body = QJsonDocument::fromJson(reply).toVariant();
    // A bare JSON array is the card list itself; otherwise its items field is taken, and any other
    // reply gives an empty list, so the CSV must then hold only its header.
    const QVariantList cards = body.userType() == QMetaType::QVariantList
                                   ? body.toList()
                                   : body.toMap().value(QStringLiteral("items")).toList();
    const QByteArray csv = AdminCardsPage::cards_csv(cards);
    QList<QList<QByteArray>> rows;
    // One header row plus one row per card, in the same order as the cards.
    if (!read_csv(csv, &rows) || rows.size() != cards.size() + 1)
        fuzz::fail("the card CSV does not split into one row per card");
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].size() != 5)
            fuzz::fail("a card CSV row without its five fields");
        // Row i holds card i - 1, and its first field must equal card_code's UTF-8 bytes exactly.
        if (i > 0 &&
            rows[i][0] != cards[i - 1].toMap().value(QStringLiteral("card_code")).toString().toUtf8())
            fuzz::fail("a card code changed on its way into the CSV");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Mode 0 reads a pasted code the way the local back end does, mode 1 sends it through the
    // local store, and mode 2 treats the text as a card list reply.
    const uint8_t mode = in.byte() % 3;
    const QByteArray text = in.rest();
    if (mode == 0) {
        const std::string code = backend::card_code_from_input(text.toStdString());
        if (!code.empty() && (std::isspace(static_cast<unsigned char>(code.front())) ||
                              std::isspace(static_cast<unsigned char>(code.back()))))
            fuzz::fail("a card code with blanks around it");
    } else if (mode == 1) {
        const QString code = QString::fromUtf8(text);
        // A refusal must carry a message, and the same text is then used as a search.
        const RedeemResult r = store()->redeem_recharge_card(1, code);
        if (!r.ok && r.message.isEmpty())
            fuzz::fail("a refused card without a message");
        store()->search_recharge_cards(code);
    } else {
        check_csv(text);
    }
    return 0;
}
