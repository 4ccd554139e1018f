/*
 * Shared pieces for the console windows. It provides themed widgets (sidebar button, button,
 * input, combo box and card) whose height and font differ between Windows and other systems. It
 * also has a flat text table model and a table view that sizes chosen columns to their content.
 * Layout builders cover the window frame, the sidebar menu, page layouts, cards and scroll areas.
 * Colours come from the theme module through roles and properties; only button colours outside the
 * theme get a sheet of their own. Small helpers pick an image path, turn store exceptions into
 * messages and format decimals.
 */
#include "ui/console/console_widgets.h"
#include "ui/common/accessible.h"

#include "core/platform.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace console_ui {

bool is_windows() {
    return platform::is_windows();
}

QFont system_ui_font(int point_size, int weight) {
    // Chosen once on first call and kept for the process: the theme's system UI family if the font
    // database lists it, otherwise the application font's family.
    static const QString family = [] {
        const QString apple = theme::family(theme::Family::system_ui);
        return QFontDatabase().families().contains(apple) ? apple : QApplication::font().family();
    }();
    QFont f(family, point_size, weight);
    return f;
}

QFont platform_font(int point_size, int weight) {
    // Windows always uses the yahei family; other systems go through system_ui_font.
    if (is_windows())
        return QFont(theme::family(theme::Family::yahei), point_size, weight);
    return system_ui_font(point_size, weight);
}

QString darken_color(const QString& color) {
    // Only accent and success have hover shades. Any other colour, including one outside the
    // theme, comes back unchanged, so its hover fill equals its normal fill.
    const auto role = theme::role_of(color);
    if (role == theme::Role::accent)
        return theme::name(theme::Role::accent_hover);
    if (role == theme::Role::success)
        return theme::name(theme::Role::success_hover);
    return color;
}

AppleSidebarButton::AppleSidebarButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Checkable so the menu can show the current entry; switch_page checks one button and unchecks
    // the rest.
    setCheckable(true);
    if (is_windows()) {
        setFixedHeight(42);
        setFont(QFont(theme::family(theme::Family::yahei), 12, QFont::Medium));
    } else {
        setFixedHeight(44);
        setFont(system_ui_font(13, QFont::Medium));
    }
    theme::set_role(this, QStringLiteral("console_sidebar_button"));
    accessible::speak_as_button(
        this, [this] { click(); }, [this] { return isChecked(); });
}

void AppleSidebarButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click the button. Auto-repeats are ignored, so holding the key clicks once.
    // The key is accepted either way, so it never reaches the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

AppleCard::AppleCard(QWidget* parent) : QWidget(parent) {
    // A plain QWidget paints its style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("apple_card"));
}

AppleButton::AppleButton(const QString& text, const QString& color, QWidget* parent)
    : QPushButton(text, parent) {
    if (is_windows()) {
        setFixedHeight(42);
        setFont(QFont(theme::family(theme::Family::yahei), 13, QFont::Medium));
    } else {
        setFixedHeight(44);
        setFont(system_ui_font(14, QFont::Medium));
    }
    setCursor(Qt::PointingHandCursor);
    theme::set_role(this, QStringLiteral("console_button"));
    // The window's sheet has the colours the consoles use; any other gets rules of its own.
    if (const auto role = theme::role_of(color))
        theme::set_accent(this, *role);
    else
        theme::set_own_sheet(
            this, QStringLiteral("console_button_colour"),
            {{QStringLiteral("fill"), color}, {QStringLiteral("fill-hover"), darken_color(color)}});
}

AppleInput::AppleInput(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    if (is_windows()) {
        setFixedHeight(38);
        setFont(QFont(theme::family(theme::Family::yahei), 12));
    } else {
        setFixedHeight(40);
        setFont(system_ui_font(13));
    }
    theme::set_role(this, QStringLiteral("console_input"));
}

AppleComboBox::AppleComboBox(QWidget* parent) : QComboBox(parent) {
    if (is_windows()) {
        setFixedHeight(38);
        setFont(QFont(theme::family(theme::Family::yahei), 12));
    } else {
        setFixedHeight(40);
        setFont(system_ui_font(13));
    }
    // Same console_field role as other fields, with an inset of 12.
    mark_field(this, 12);
}

void apply_apple_theme(QWidget* window) {
    using theme::Role;
    // Built once. Maps each palette role to a theme role, so widgets not styled by the sheet still
    // follow the theme; buttons take accent with paper text.
    static const std::pair<QPalette::ColorRole, Role> colours[] = {
        {QPalette::Window, Role::canvas},
        {QPalette::WindowText, Role::ink},
        {QPalette::Base, Role::paper},
        {QPalette::AlternateBase, Role::canvas},
        {QPalette::ToolTipBase, Role::paper},
        {QPalette::ToolTipText, Role::ink},
        {QPalette::Text, Role::ink},
        {QPalette::Button, Role::accent},
        {QPalette::ButtonText, Role::paper},
        {QPalette::BrightText, Role::danger},
        {QPalette::Link, Role::accent},
        {QPalette::Highlight, Role::accent},
        {QPalette::HighlightedText, Role::paper},
    };
    QPalette p = window->palette();
    for (const auto& [role, colour] : colours)
        p.setColor(role, theme::color(colour));
    window->setPalette(p);
    // After the palette, which the sheet's style keeps from the window's first polish on.
    theme::install(window, {QStringLiteral("console")});
}

void style_table(QTableView* table) {
    // Whole rows are selected, cells cannot be edited, and there are no row numbers at the side.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    theme::set_role(table, QStringLiteral("console_table"));
}

TextTableModel::TextTableModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(headers) {}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children, so it reports zero rows and zero columns.
    return parent.isValid() ? 0 : rows_;
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : headers_.size();
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_ ||
        index.column() >= headers_.size())
        return QVariant();
    // Cells are stored row by row in one vector: with 6 columns, row 2 column 3 is cell 2*6+3 =
    // 15.
    const int at = index.row() * headers_.size() + index.column();
    // The last row may be short; its missing cells read as empty text.
    return at < cells_.size() ? cells_.at(at) : QString();
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < headers_.size() ? headers_.at(section) : QVariant();
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex& index) const {
    // Selectable and enabled but not editable.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void TextTableModel::set_rows(const QVector<QStringList>& rows) {
    const int columns = headers_.size();
    QVector<QString> cells;
    // Each row takes exactly `columns` cells: short rows are padded with empty text and long rows
    // are cut.
    cells.reserve(rows.size() * columns);
    for (const QStringList& row : rows)
        for (int c = 0; c < columns; ++c)
            cells.append(c < row.size() ? row.at(c) : QString());
    set_cells(std::move(cells));
}

void TextTableModel::set_cells(QVector<QString> cells) {
    const int columns = headers_.size();
    // Views are told to drop their old indexes before the cells are swapped.
    beginResetModel();
    cells_ = std::move(cells);
    // Rounds up: 13 cells over 6 columns gives 3 rows, the last holding one cell. With no headers
    // there are no rows.
    rows_ = columns > 0 ? (cells_.size() + columns - 1) / columns : 0;
    endResetModel();
}

QStringList TextTableModel::row(int r) const {
    QStringList out;
    for (int c = 0; c < headers_.size(); ++c)
        out << data(index(r, c)).toString();
    return out;
}

ConsoleTableView::ConsoleTableView(QWidget* parent) : QTableView(parent) {
    style_table(this);
}

void ConsoleTableView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
    // When the model is a proxy with a source, the source model's reset is the one watched.
    QAbstractItemModel* rows = proxy && proxy->sourceModel() ? proxy->sourceModel() : model;
    if (rows)
        connect(rows, &QAbstractItemModel::modelReset, this, &ConsoleTableView::refit);
}

void ConsoleTableView::fit_to_contents(const QList<int>& columns) {
    // Fixed mode stops the header from resizing these columns; measure() sets their widths.
    fitted_ = columns;
    for (const int c : columns)
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    refit();
}

void ConsoleTableView::refit() {
    // A hidden view is only marked stale. Measuring waits for showEvent, so filling a table on a
    // page not in view costs nothing until the page appears.
    stale_ = true;
    if (isVisible())
        measure();
}

void ConsoleTableView::showEvent(QShowEvent* event) {
    if (stale_)
        measure();
    QTableView::showEvent(event);
}

void ConsoleTableView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // A new style or font changes text widths, so fitted columns are measured again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        refit();
}

void ConsoleTableView::measure() {
    stale_ = false;
    if (fitted_.isEmpty() || !model())
        return;
    // Polishing first makes the fonts and style metrics used by the delegate final.
    ensurePolished();
    QHeaderView* header = horizontalHeader();
    header->ensurePolished();
    auto* proxy = qobject_cast<QAbstractProxyModel*>(model());
    const QAbstractItemModel* rows = proxy && proxy->sourceModel() ? proxy->sourceModel() : model();
    const QStyleOptionViewItem option = viewOptions();
    const int count = rows->rowCount();
    for (const int c : fitted_) {
        // As the header's own fitting measures, but each distinct text once: a column of one value
        // across a hundred thousand rows is one measurement.
        int hint = 0;
        QSet<QString> seen;
        for (int r = 0; r < count; ++r) {
            const QModelIndex index = rows->index(r, c);
            const QString text = index.data().toString();
            if (seen.contains(text))
                continue;
            seen.insert(text);
            hint = qMax(hint, itemDelegate()->sizeHint(option, index).width());
        }
        // One extra pixel leaves room for the grid line.
        if (showGrid())
            hint += 1;
        // The width is the larger of the widest text and the header's own hint, bounded by the
        // header's minimum and maximum section sizes.
        const int width = qBound(header->minimumSectionSize(), qMax(hint, header->sectionSizeHint(c)),
                                 header->maximumSectionSize());
        header->resizeSection(c, width);
    }
}

void mark_field(QWidget* field, int horizontal_inset) {
    theme::set_role(field, QStringLiteral("console_field"));
    theme::set_property(field, "inset", horizontal_inset);
}

void fill_table(QTableWidget* table, const QList<QStringList>& rows) {
    // Keeps the header labels; setRowCount then grows or trims the rows to match the list.
    table->clearContents();
    table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& cells = rows.at(r);
        // Cells past the table's column count are dropped; cells missing from a short row stay
        // blank.
        for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
}

QLabel* text_label(const QString& text, int point_size, int weight, std::optional<theme::Role> color,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(system_ui_font(point_size, weight));
    // Without a colour, no tone property is set and the label keeps the sheet's default colour.
    if (color)
        theme::set_property(label, "tone", theme::key(*color));
    return label;
}

QLabel* page_title(const QString& text, QWidget* parent) {
    return text_label(text, 24, QFont::Bold, std::nullopt, parent);
}

QWidget* build_frame(QWidget* window, QStackedWidget* stack, QVBoxLayout** sidebar_layout) {
    auto* root = new QHBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QFrame(window);
    sidebar->setObjectName(QStringLiteral("console_sidebar"));
    // The sidebar has a fixed width, so the content area takes the rest of the window's width.
    sidebar->setFixedWidth(260);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 16, 16, 16);
    side->setSpacing(0);
    *sidebar_layout = side;

    auto* content = new QFrame(window);
    content->setObjectName(QStringLiteral("console_content"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(24, 24, 24, 24);
    content_layout->addWidget(stack);

    root->addWidget(sidebar, 1);
    root->addWidget(content, 4);
    // Returns the sidebar frame; AdminWindow does not use it.
    return sidebar;
}

QWidget* scrolling_page(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::set_role(scroll, QStringLiteral("console_scroll"));
    // No Tab stop of its own, where it would show nothing: Tab brings the controls inside into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // setWidget turns the content's background filling on; the page shows the content area's colour.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    if (QLayout* layout = content->layout())
        layout->setContentsMargins(0, 0, 12, 0);  // room for the scroll bar beside the cards
    return scroll;
}

void set_scrolling_content(QWidget* page, QWidget* content) {
    // The scroll area is the page's only child and fills it without margins.
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(scrolling_page(content));
}

QList<AppleSidebarButton*> add_menu(QVBoxLayout* sidebar_layout, const QStringList& entries,
                                    const std::function<void(int, AppleSidebarButton*)>& choose) {
    sidebar_layout->addSpacing(20);
    QLabel* heading = text_label(QStringLiteral("功能"), 11, QFont::Bold);
    theme::set_role(heading, QStringLiteral("menu_heading"));
    sidebar_layout->addWidget(heading);
    sidebar_layout->addSpacing(8);
    QList<AppleSidebarButton*> buttons;
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = new AppleSidebarButton(entries.at(i));
        button->setObjectName(QStringLiteral("menu_button_%1").arg(i));
        // The button is the context object, so the connection goes away with the button. The
        // lambda copies choose and the index, so it does not depend on this call's arguments.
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
    // Shown in the error colour. It is not connected here; the caller connects its click.
    auto* button = new AppleButton(QStringLiteral("退出登录"), theme::name(theme::Role::error));
    button->setObjectName(QStringLiteral("logout_button"));
    sidebar_layout->addWidget(button);
    return button;
}

QWidget* new_page(const QString& title, QVBoxLayout** layout) {
    auto* page = new QWidget;
    *layout = page_layout(page, title);
    return page;
}

QVBoxLayout* page_layout(QWidget* page, const QString& title) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    // Spacing of 20 between the title and each block added after it.
    l->setSpacing(20);
    l->addWidget(page_title(title));
    return l;
}

AppleCard* new_card(int margins, int spacing, QVBoxLayout** layout) {
    auto* card = new AppleCard;
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(margins, margins, margins, margins);
    l->setSpacing(spacing);
    *layout = l;
    return card;
}

void _select_image_to_input(QWidget* parent, QLineEdit* input_widget) {
    // The dialog opens at the process's current directory.
    const QString path = dialogs::open_file(parent, QStringLiteral("选择图片"), QDir::currentPath(),
                                            QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp)"));
    // Cancelling returns an empty path and leaves the input unchanged.
    if (!path.isEmpty())
        input_widget->setText(path);
}

QString try_store(const std::function<void()>& operation) {
    try {
        operation();
        return QString();
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        // An empty message is replaced, so an empty return always means the operation finished.
        return what.isEmpty() ? QStringLiteral("本地数据库错误") : what;
    }
}

QString decimal_text(double value) {
    // NaN or infinity shows as "0.0".
    if (!std::isfinite(value))
        value = 0.0;
    // Shortest text that reads back as the same double. ".0" is added to whole numbers: 3 gives
    // "3.0", while 0.25 stays "0.25".
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace console_ui
