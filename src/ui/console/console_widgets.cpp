#include "ui/console/console_widgets.h"

#include "core/platform.h"
#include "ui/common/style_sheets.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

// The arrow pictures live in this static library; its resources must be registered by hand, and
// Q_INIT_RESOURCE only works outside a namespace.
static void load_console_resources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(console);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace console_ui {

bool is_windows() {
    return platform::is_windows();
}

QFont system_ui_font(int point_size, int weight) {
    static const QString family = [] {
        const QString apple = QStringLiteral(".AppleSystemUIFont");
        return QFontDatabase().families().contains(apple) ? apple : QApplication::font().family();
    }();
    QFont f(family, point_size, weight);
    return f;
}

QFont platform_font(int point_size, int weight) {
    if (is_windows())
        return QFont(QStringLiteral("Microsoft YaHei"), point_size, weight);
    return system_ui_font(point_size, weight);
}

QString darken_color(const QString& color) {
    const QString c = color.toUpper();
    if (c == QLatin1String("#6750A4"))
        return QStringLiteral("#4F378B");
    if (c == QLatin1String("#34C759"))
        return QStringLiteral("#28A745");
    return color;
}

AppleSidebarButton::AppleSidebarButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    if (is_windows()) {
        setFixedHeight(42);
        setFont(QFont(QStringLiteral("Microsoft YaHei"), 12, QFont::Medium));
    } else {
        setFixedHeight(44);
        setFont(system_ui_font(13, QFont::Medium));
    }
    setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none; border-radius: 8px;"
                       " background: transparent; color: #1D1D1F; }"
                       "QPushButton:hover { background: #E8DEF8; }"
                       "QPushButton:checked { background: #6750A4; color: #FFFBFE; }"));
}

AppleCard::AppleCard(QWidget* parent) : QWidget(parent) {
    // A plain QWidget paints its style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("apple_card"));
    setStyleSheet(QStringLiteral(
        "#apple_card { background: #FFFBFE; border-radius: 16px; border: 1px solid #E0D7EA; }"));
}

AppleButton::AppleButton(const QString& text, const QString& color, QWidget* parent)
    : QPushButton(text, parent) {
    if (is_windows()) {
        setFixedHeight(42);
        setFont(QFont(QStringLiteral("Microsoft YaHei"), 13, QFont::Medium));
    } else {
        setFixedHeight(44);
        setFont(system_ui_font(14, QFont::Medium));
    }
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #FFFBFE; border-radius: 10px; border: none;"
                       " padding: 0 4px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(color, darken_color(color)));
}

AppleInput::AppleInput(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    if (is_windows()) {
        setFixedHeight(38);
        setFont(QFont(QStringLiteral("Microsoft YaHei"), 12));
    } else {
        setFixedHeight(40);
        setFont(system_ui_font(13));
    }
    setStyleSheet(
        QStringLiteral("QLineEdit { background: #F6F1FA; border: 1px solid #E0D7EA; border-radius: 8px;"
                       " padding: 0 12px; color: #1D1D1F; }"
                       "QLineEdit:focus { border: 2px solid #6750A4; background: #FFFBFE; }"));
}

AppleComboBox::AppleComboBox(QWidget* parent) : QComboBox(parent) {
    if (is_windows()) {
        setFixedHeight(38);
        setFont(QFont(QStringLiteral("Microsoft YaHei"), 12));
    } else {
        setFixedHeight(40);
        setFont(system_ui_font(13));
    }
    setStyleSheet(field_style(QStringLiteral("QComboBox"), 12));
}

void apply_apple_theme(QWidget* window) {
    static const std::pair<QPalette::ColorRole, const char*> colours[] = {
        {QPalette::Window, "#F6F1FA"},
        {QPalette::WindowText, "#1D1D1F"},
        {QPalette::Base, "#FFFBFE"},
        {QPalette::AlternateBase, "#F6F1FA"},
        {QPalette::ToolTipBase, "#FFFBFE"},
        {QPalette::ToolTipText, "#1D1D1F"},
        {QPalette::Text, "#1D1D1F"},
        {QPalette::Button, "#6750A4"},
        {QPalette::ButtonText, "#FFFBFE"},
        {QPalette::BrightText, "#FF3B30"},
        {QPalette::Link, "#6750A4"},
        {QPalette::Highlight, "#6750A4"},
        {QPalette::HighlightedText, "#FFFBFE"},
    };
    QPalette p = window->palette();
    for (const auto& [role, colour] : colours)
        p.setColor(role, QColor(QLatin1String(colour)));
    window->setPalette(p);
}

void style_table(QTableWidget* table) {
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background: #FFFBFE; border: 1px solid #E0D7EA; border-radius: 10px; }"
        "QHeaderView::section { background: #F6F1FA; border: none; padding: 8px; font-weight: 600;"
        " color: #4B5563; }"));
}

namespace {

// Drop-down and step arrows as small triangles (#666), so a styled field keeps visible arrows.
const char* const kComboArrow =
    "QComboBox::drop-down { border: none; width: 24px; }"
    "QComboBox::down-arrow { image: url(:/console/icons/arrow_down.svg); width: 10px; height: 5px;"
    " margin-right: 8px; }";
const char* const kSpinArrows =
    "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { border: none; background: transparent;"
    " width: 20px; }"
    "QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; }"
    "QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; }"
    "QAbstractSpinBox::up-arrow { image: url(:/console/icons/arrow_up.svg); width: 10px; height: 5px; }"
    "QAbstractSpinBox::down-arrow { image: url(:/console/icons/arrow_down.svg); width: 10px; height: 5px; }";

}  // namespace

QString field_style(const QString& selector, int horizontal_inset) {
    load_console_resources();
    QString style = QStringLiteral(
                        "%1 { background: #F6F1FA; border: 1px solid #E0D7EA; border-radius: 8px;"
                        " padding: 0 %2px; color: #1D1D1F; }")
                        .arg(selector)
                        .arg(horizontal_inset);
    if (selector == QLatin1String("QComboBox"))
        style += QLatin1String(kComboArrow);
    if (selector.endsWith(QLatin1String("SpinBox")))
        style += QLatin1String(kSpinArrows);
    return style;
}

void fill_table(QTableWidget* table, const QList<QStringList>& rows) {
    table->clearContents();
    table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& cells = rows.at(r);
        for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
}

QLabel* text_label(const QString& text, int point_size, int weight, const QString& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(system_ui_font(point_size, weight));
    if (!color.isEmpty())
        style_sheets::set_own(label, QStringLiteral("color: %1;").arg(color));
    return label;
}

QLabel* page_title(const QString& text, QWidget* parent) {
    return text_label(text, 24, QFont::Bold, QString(), parent);
}

QWidget* build_frame(QWidget* window, QStackedWidget* stack, QVBoxLayout** sidebar_layout) {
    auto* root = new QHBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QFrame(window);
    sidebar->setObjectName(QStringLiteral("console_sidebar"));
    sidebar->setFixedWidth(260);
    sidebar->setStyleSheet(
        QStringLiteral("#console_sidebar { background: #FFFBFE; border-right: 1px solid #E0D7EA; }"));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 16, 16, 16);
    side->setSpacing(0);
    *sidebar_layout = side;

    auto* content = new QFrame(window);
    content->setObjectName(QStringLiteral("console_content"));
    content->setStyleSheet(QStringLiteral("#console_content { background: #F6F1FA; }"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(24, 24, 24, 24);
    content_layout->addWidget(stack);

    root->addWidget(sidebar, 1);
    root->addWidget(content, 4);
    return sidebar;
}

QWidget* scrolling_page(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidget(content);
    // setWidget turns the content's background filling on; the page shows the content area's colour.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    if (QLayout* layout = content->layout())
        layout->setContentsMargins(0, 0, 12, 0);  // room for the scroll bar beside the cards
    return scroll;
}

QList<AppleSidebarButton*> add_menu(QVBoxLayout* sidebar_layout, const QStringList& entries,
                                    const std::function<void(int, AppleSidebarButton*)>& choose) {
    sidebar_layout->addSpacing(20);
    QLabel* heading = text_label(QStringLiteral("功能"), 11, QFont::Bold);
    style_sheets::set_own(heading, QStringLiteral("color: #86868B; padding-left: 8px;"));
    sidebar_layout->addWidget(heading);
    sidebar_layout->addSpacing(8);
    QList<AppleSidebarButton*> buttons;
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = new AppleSidebarButton(entries.at(i));
        button->setObjectName(QStringLiteral("menu_button_%1").arg(i));
        QObject::connect(button, &QPushButton::clicked, button, [choose, i, button] { choose(i, button); });
        buttons << button;
        sidebar_layout->addWidget(button);
        sidebar_layout->addSpacing(4);
    }
    if (!buttons.isEmpty())
        buttons.first()->setChecked(true);
    sidebar_layout->addStretch(1);
    return buttons;
}

QPushButton* add_logout_button(QVBoxLayout* sidebar_layout) {
    auto* button = new AppleButton(QStringLiteral("退出登录"), QStringLiteral("#B3261E"));
    button->setObjectName(QStringLiteral("logout_button"));
    sidebar_layout->addWidget(button);
    return button;
}

QWidget* new_page(const QString& title, QVBoxLayout** layout) {
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(20);
    l->addWidget(page_title(title));
    *layout = l;
    return page;
}

AppleCard* new_card(int margins, int spacing, QVBoxLayout** layout) {
    auto* card = new AppleCard;
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(margins, margins, margins, margins);
    l->setSpacing(spacing);
    *layout = l;
    return card;
}

QString try_store(const std::function<void()>& operation) {
    try {
        operation();
        return QString();
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? QStringLiteral("本地数据库错误") : what;
    }
}

QString decimal_text(double value) {
    if (!std::isfinite(value))
        value = 0.0;
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace console_ui
