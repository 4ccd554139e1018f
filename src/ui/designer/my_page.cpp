// The designer's own page: account card, recharge and update actions, counters, latest transactions and
// the newest generated pictures.
#include "ui/designer/my_page.h"
#include "ui/common/size_roles.h"
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
#include "ui/services/page_parts.h"

#include "ui/common/dialogs.h"
#include "ui/widgets/recent_card.h"
#include "ui/widgets/widget_fonts.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <utility>

namespace my_page {

// Maps the role string to its display tag. admin and supplier have their own tags; any other
// value, including a missing one, gets the ordinary-user tag.
QString role_tag(const QVariant& role) {
    const QString r = role.toString();
    if (r == QLatin1String("admin"))
        return QStringLiteral("管理员");
    if (r == QLatin1String("supplier"))
        return QStringLiteral("供应商");
    return QStringLiteral("普通用户");
}

// Turns an update-check result map into a notice. A result whose ok is not true becomes a warning
// with the reason, or unknown when the reason is empty. With ok but no true has_update, it is
// information naming current_version. Otherwise it gives remote_version and notes, plus
// download_url when that is not empty. Only the failure case sets the warning flag.
UpdateNotice update_notice(const QVariantMap& result) {
    if (!result.value(QStringLiteral("ok")).toBool()) {
        QString reason = result.value(QStringLiteral("reason")).toString();
        if (reason.isEmpty())
            reason = QStringLiteral("unknown");
        return {true, QStringLiteral("检查失败"), QStringLiteral("更新检查失败：") + reason};
    }
    if (!result.value(QStringLiteral("has_update")).toBool())
        return {false, QStringLiteral("已是最新版本"),
                QStringLiteral("当前版本 ") + result.value(QStringLiteral("current_version")).toString() +
                    QStringLiteral(" 已是最新。")};
    QString text = QStringLiteral("发现新版本：") +
                   result.value(QStringLiteral("remote_version")).toString() + QStringLiteral("\n\n") +
                   result.value(QStringLiteral("notes")).toString();
    const QString url = result.value(QStringLiteral("download_url")).toString();
    if (!url.isEmpty())
        text += QStringLiteral("\n\n下载地址：\n") + url;
    return {false, QStringLiteral("发现新版本"), text};
}

// Used when the window has no update_check_fn; it is shown as information, not as a warning.
UpdateNotice no_update_check_notice() {
    return {false, QStringLiteral("提示"), QStringLiteral("当前版本未接入在线升级检查。")};
}

}  // namespace my_page

namespace {

using widget_fonts::ui_font;

// A text of the page in ink, or in the tone given.
QLabel* label(const QString& text, QWidget* parent, const char* name, const QFont& font,
              std::optional<theme::Role> tone = std::nullopt) {
    // Every label gets the my_text role. The tone property is set only when a tone is given, and
    // the object name only when name is not null.
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    l->setFont(font);
    theme::set_role(l, QStringLiteral("my_text"));
    if (tone)
        theme::set_property(l, "tone", theme::key(*tone));
    return l;
}

QFrame* white_card(QWidget* parent, const char* name) {
    auto* card = new QFrame(parent);
    card->setObjectName(QLatin1String(name));
    return card;
}

// A card with a text, a stretch and its buttons on the right (recharge and update cards).
QHBoxLayout* action_card(QWidget* parent, QVBoxLayout* column, const char* name, const QString& text) {
    // The card is added to column here. Callers append their buttons to the returned row after the
    // stretch, so the buttons sit at the right edge.
    QFrame* card = white_card(parent, name);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(10);
    row->addWidget(label(text, card, nullptr, ui_font(13), theme::Role::slate_text));
    row->addStretch();
    column->addWidget(card);
    return row;
}

QPushButton* button(const QString& text, QWidget* parent, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Runs `run` once, when `widget` is first shown; nothing if it is deleted before.
class FirstShow : public QObject {
  public:
    // Parented to the watched widget, so it is deleted with the widget if that goes first, and run
    // never fires.
    FirstShow(QWidget* widget, std::function<void()> run) : QObject(widget), run_(std::move(run)) {
        widget->installEventFilter(this);
    }
    // On the first Show it removes itself as a filter, moves run out, schedules its own deletion
    // and only then calls run. This way the filter cannot fire a second time, even if run shows
    // the widget again. It returns false, so the Show event still reaches the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            const std::function<void()> run = std::move(run_);
            deleteLater();
            if (run)
                run();
        }
        return false;
    }

  private:
    std::function<void()> run_;
};

// A widget that is already visible runs at once. Otherwise a FirstShow, owned by the widget, waits
// for the first Show.
void when_first_shown(QWidget* widget, std::function<void()> run) {
    if (widget->isVisible())
        run();
    else
        new FirstShow(widget, std::move(run));
}

void show_notice(QWidget* parent, const my_page::UpdateNotice& notice) {
    if (notice.warning)
        dialogs::warning(parent, notice.title, notice.text);
    else
        dialogs::information(parent, notice.title, notice.text);
}

}  // namespace

// views_ keeps the counters, heading, box and grid that show_histories fills; they live in the
// content widget set on this area.
MyPage::MyPage(QWidget* window, const HistoryViews& views) : QScrollArea(window), views_(views) {
    page_parts::dress_scroll_area(this, QStringLiteral("my_page"));
}

// Builds the content column in six parts and wraps it in a MyPage that keeps the counter and
// history widgets for show_histories. The MyPage is parented to the window, and the content
// becomes its scrolled widget.
MyPage* MainWindow::create_my_page() {
    MyPage::HistoryViews views;
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("my_page_content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 32);
    column->setSpacing(24);

    // 1. The account: avatar, name and role, and the balance.
    QFrame* user_card = white_card(content, "my_user_card");
    auto* user_row = new QHBoxLayout(user_card);
    user_row->setContentsMargins(24, 20, 24, 20);
    user_row->setSpacing(20);
    const QString name = user.value(QStringLiteral("username")).toString();
    auto* avatar = new QLabel(name.left(1).toUpper(), user_card);
    avatar->setObjectName(QStringLiteral("my_avatar"));
    avatar->setFont(ui_font(26, QFont::Bold));
    avatar->setFixedSize(64, 64);
    avatar->setAlignment(Qt::AlignCenter);
    user_row->addWidget(avatar);
    auto* name_column = new QVBoxLayout;
    name_column->setSpacing(4);
    name_column->addWidget(label(name, user_card, "my_user_name", ui_font(18, QFont::Medium)));
    auto* role = new QLabel(my_page::role_tag(user.value(QStringLiteral("role"))), user_card);
    role->setObjectName(QStringLiteral("my_role_tag"));
    role->setFont(ui_font(13));
    role->setFixedHeight(24);
    name_column->addWidget(role, 0, Qt::AlignLeft);
    user_row->addLayout(name_column);
    user_row->addStretch();
    auto* balance_column = new QVBoxLayout;
    balance_column->setAlignment(Qt::AlignCenter);
    my_balance_label = label(_format_balance(user.value(QStringLiteral("balance"))), user_card,
                             "my_balance_label", ui_font(28, QFont::Bold));
    my_balance_label->setAlignment(Qt::AlignCenter);
    balance_column->addWidget(my_balance_label);
    auto* balance_caption =
        label(QStringLiteral("剩余点数"), user_card, nullptr, ui_font(12), theme::Role::muted);
    balance_caption->setAlignment(Qt::AlignCenter);
    balance_column->addWidget(balance_caption);
    user_row->addLayout(balance_column);
    column->addWidget(user_card);

    // 2. Recharge: redeem a card here, or buy one in the shop.
    const bool win = _is_win();
    QHBoxLayout* recharge_row =
        action_card(content, column, "my_recharge_card",
                    QStringLiteral("点数余额不足？可输入卡密充值，或前往发卡网购买点数卡"));
    auto* recharge = button(QStringLiteral("充值点充值"), content, "my_recharge_btn");
    auto* buy = button(QStringLiteral("购买充值点"), content, "my_buy_points_btn");
    // Both buttons share one height, 44 on Windows and 38 elsewhere; the update button stays at 38
    // on every platform.
    for (QPushButton* b : {recharge, buy}) {
        b->setFixedHeight(win ? 44 : 38);
        recharge_row->addWidget(b);
    }
    connect(recharge, &QPushButton::clicked, this, [this] { open_recharge_dialog(); });
    connect(buy, &QPushButton::clicked, this, [this] { open_shop_page(); });

    // 3. Update check.
    QHBoxLayout* update_row = action_card(content, column, "my_update_card",
                                          QStringLiteral("应用在线升级：可检查是否有新版本并下载更新包"));
    auto* update = button(QStringLiteral("检查更新"), content, "my_update_btn");
    update->setFixedHeight(38);
    update_row->addWidget(update);
    // update_check_fn is read at click time, so setting it after the page is built still takes
    // effect. Without it, the no-check notice is shown.
    connect(update, &QPushButton::clicked, this, [this, content] {
        if (!update_check_fn) {
            show_notice(content, my_page::no_update_check_notice());
            return;
        }
        show_notice(content, my_page::update_notice(update_check_fn()));
    });

    // 4. Counters, filled once the histories are loaded.
    auto* counters = new QHBoxLayout;
    counters->setSpacing(14);
    // Each counter starts at 0 and returns its number label, which show_histories later
    // overwrites.
    auto counter = [&](const char* name, const QString& caption) {
        QFrame* card = white_card(content, name);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->setAlignment(Qt::AlignCenter);
        auto* number = label(QStringLiteral("0"), card, "my_counter_number", ui_font(26, QFont::Bold));
        number->setAlignment(Qt::AlignCenter);
        layout->addWidget(number);
        auto* text = label(caption, card, "my_counter_caption", ui_font(12), theme::Role::muted);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        counters->addWidget(card);
        return number;
    };
    views.generated_count = counter("my_generated_counter", QStringLiteral("已生成图片"));
    views.style_count = counter("my_style_counter", QStringLiteral("款式图"));
    views.fabric_count = counter("my_fabric_counter", QStringLiteral("面料图"));
    column->addLayout(counters);

    // 5. Latest transactions, filled by the account views.
    column->addWidget(
        label(QStringLiteral("最近交易"), content, "my_transactions_heading", ui_font(16, QFont::Medium)));
    QFrame* transactions_card = white_card(content, "my_transactions_card");
    auto* transactions_outer = new QVBoxLayout(transactions_card);
    transactions_outer->setContentsMargins(18, 18, 18, 18);
    transactions_outer->setSpacing(10);
    transactions_list_layout = new QVBoxLayout;
    transactions_list_layout->setObjectName(QStringLiteral("my_transactions_list"));
    transactions_list_layout->setSpacing(10);
    transactions_outer->addLayout(transactions_list_layout);
    column->addWidget(transactions_card);
    // Called only after transactions_list_layout exists, so the refresh has a layout to fill.
    refresh_transaction_history();

    // 6. The newest generated pictures, shown only when there are any.
    auto* history_heading = size_roles::marked(
        label(QStringLiteral("生成历史"), content, "my_history_heading", ui_font(16, QFont::Medium)),
        size_roles::SizeRole::history_note);
    // The heading and the grid box both start hidden; show_histories shows them only when
    // generated_history is not empty.
    history_heading->hide();
    column->addWidget(history_heading);
    auto* history_box = new QWidget(content);
    history_box->setObjectName(QStringLiteral("my_history_grid"));
    auto* history_grid = new QGridLayout(history_box);
    history_grid->setContentsMargins(0, 0, 0, 0);
    history_grid->setSpacing(12);
    history_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    history_box->hide();
    column->addWidget(history_box);
    column->addStretch();

    views.heading = history_heading;
    views.box = history_box;
    views.grid = history_grid;
    auto* scroll = new MyPage(this, views);
    scroll->setWidget(content);
    return scroll;
}

// Sets the three counters from the history sizes, clears the grid and rebuilds up to 12 cards from
// generated_history, four per row. With 7 images, the cards fill row 0, columns 0 to 3, and row 1,
// columns 0 to 2.
void MyPage::show_histories(const ImageHistories& histories) {
    views_.generated_count->setText(QString::number(histories.generated_history.size()));
    views_.style_count->setText(QString::number(histories.style_history.size()));
    views_.fabric_count->setText(QString::number(histories.fabric_history.size()));
    // Clearing first keeps a repeated call from stacking new cards on top of the old ones.
    page_parts::clear_layout(views_.grid);
    const bool any = !histories.generated_history.isEmpty();
    views_.heading->setVisible(any);
    views_.box->setVisible(any);
    const QList<HistoryImage>& images = histories.generated_history.images();
    const int shown = std::min<int>(12, images.size());
    // An empty picture of the card's size until the preview is there.
    QPixmap waiting(RecentCard::picture_size());
    waiting.fill(Qt::transparent);
    // A QPointer lets the deferred loading skip any card that was deleted before the page was
    // first shown.
    QList<std::pair<QPointer<RecentCard>, HistoryImage>> cards;
    for (int i = 0; i < shown; ++i) {
        auto* card = new RecentCard(waiting, QString(), views_.box);
        card->setObjectName(QStringLiteral("my_history_card"));
        views_.grid->addWidget(card, i / 4, i % 4);
        cards.append({card, images[i]});
    }
    // The page is not on screen when the window opens: its previews are decoded, off the GUI
    // thread, once it is first shown.
    when_first_shown(views_.box, [cards] {
        // cards is copied into the lambda, so the list outlives this call until the first show.
        for (const auto& [card, image] : cards) {
            // A card already deleted reads as null here and gets no preview.
            if (!card)
                continue;
            image.load_preview_async(card, [card = card.data(), image = image] {
                // The card cover-crops its picture; the kept preview is large enough for it.
                card->set_picture(
                    image.thumbnail(QSize(PreviewCache::kPreviewSide, PreviewCache::kPreviewSide), card));
            });
        }
    });
}
