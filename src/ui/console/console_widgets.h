#pragma once

#include "ui/common/theme.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

// The styled widgets and palette the administrator and supplier consoles share. They live apart from
// the sign-in window's controls of the same names. Sizes follow the real platform only: the
// FORCE_WINDOWS_UI switch of the designer window does not reach the consoles.
namespace console_ui {

// The real platform is Windows (tests may pretend through platform::set_os_for_testing).
bool is_windows();

// ".AppleSystemUIFont" where the platform has it, else the default UI font, at a point size.
QFont system_ui_font(int point_size, int weight = QFont::Normal);
// "Microsoft YaHei" on Windows, the system UI font elsewhere.
QFont platform_font(int point_size, int weight = QFont::Normal);

// Hover colour of an AppleButton: the two theme colours darken, every other colour keeps itself.
QString darken_color(const QString& color);

// A console menu entry: marked while its page shows. Enter and a screen reader's press open the page as a
// click and Space do.
class AppleSidebarButton : public QPushButton {
  public:
    explicit AppleSidebarButton(const QString& text, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class AppleCard : public QWidget {
  public:
    explicit AppleCard(QWidget* parent = nullptr);
};

class AppleButton : public QPushButton {
  public:
    explicit AppleButton(const QString& text, const QString& color = theme::name(theme::Role::accent),
                         QWidget* parent = nullptr);
};

class AppleInput : public QLineEdit {
  public:
    explicit AppleInput(const QString& placeholder = QString(), QWidget* parent = nullptr);
};

class AppleComboBox : public QComboBox {
  public:
    explicit AppleComboBox(QWidget* parent = nullptr);
};

// The console palette and the consoles' sheet, set on a whole window once its widgets are built.
void apply_apple_theme(QWidget* window);

// Table look of every administrator table: whole-row selection, no editing.
void style_table(QTableView* table);

// The texts of a console table's rows, taken whole in one reset: a table of years of rows costs its
// texts, not an item or a widget per cell.
class TextTableModel : public QAbstractTableModel {
  public:
    explicit TextTableModel(const QStringList& headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every row; a row shorter than the headers shows empty cells.
    void set_rows(const QVector<QStringList>& rows);
    // Replaces every row with `cells`, read row after row, columnCount() texts to a row (a short last
    // row shows empty cells). No list per row: long tables fill and free in one block.
    void set_cells(QVector<QString> cells);
    QStringList row(int r) const;

  private:
    QStringList headers_;
    QVector<QString> cells_;
    int rows_ = 0;
};

// A console table (style_table's look) over a model. Columns set to fit their contents are measured
// once per fill, over the distinct texts of the column, rather than by the header on every change.
class ConsoleTableView : public QTableView {
  public:
    explicit ConsoleTableView(QWidget* parent = nullptr);

    // A proxy's rows are measured in its source model, so a filter leaves the widths alone; a reset of
    // the model measures again.
    void setModel(QAbstractItemModel* model) override;
    // The columns whose width follows their widest text (fixed for the user).
    void fit_to_contents(const QList<int>& columns);
    // Measures the fitted columns again: after a fill of the model the view shows.
    void refit();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void measure();

    QList<int> fitted_;
    // Fonts and the sheet arrive with the window's theme, after the first fill: measured when shown.
    bool stale_ = false;
};

// Marks a plain field (combo box, spin box, line edit) to be drawn like an input without its focus rule,
// `horizontal_inset` (10 or 12) px of padding left and right.
void mark_field(QWidget* field, int horizontal_inset);

// Replaces the table's rows: one row per entry of `rows`, one cell per text.
void fill_table(QTableWidget* table, const QList<QStringList>& rows);

// A page's first item: its title in the system UI font 24 bold.
QLabel* page_title(const QString& text, QWidget* parent = nullptr);

// A label in the system UI font at a size and weight, optionally coloured.
QLabel* text_label(const QString& text, int point_size, int weight = QFont::Normal,
                   std::optional<theme::Role> color = std::nullopt, QWidget* parent = nullptr);

// The frame both windows use: fixed 260 px sidebar beside a content area holding the stack. The
// sidebar's layout is returned through `sidebar_layout` for the window to fill.
QWidget* build_frame(QWidget* window, QStackedWidget* stack, QVBoxLayout** sidebar_layout);

// A frameless, see-through vertical scroll area around a page that can be taller than the window.
QWidget* scrolling_page(QWidget* content);
// Fills `page` with `content` in such a scroll area.
void set_scrolling_content(QWidget* page, QWidget* content);

// The sidebar's menu: the "功能" heading, one toggle per entry (the first toggled on) calling `choose`
// with its index, then a stretch. Returns the buttons in menu order.
QList<AppleSidebarButton*> add_menu(QVBoxLayout* sidebar_layout, const QStringList& entries,
                                    const std::function<void(int, AppleSidebarButton*)>& choose);
// The red "退出登录" button at the foot of the sidebar.
QPushButton* add_logout_button(QVBoxLayout* sidebar_layout);

// A page: its layout (no margins, 20 px between items) starting with the title.
QWidget* new_page(const QString& title, QVBoxLayout** layout);
// The same layout set on an existing page.
QVBoxLayout* page_layout(QWidget* page, const QString& title);
// An AppleCard with a vertical layout of the given margins and spacing.
AppleCard* new_card(int margins, int spacing, QVBoxLayout** layout);

// The image choice of every "选择图片" button of the supplier window: a chosen path replaces the text of
// `input_widget`; cancelling changes nothing.
void _select_image_to_input(QWidget* parent, QLineEdit* input_widget);

// Runs a local-store operation; returns its error text ("" on success) instead of letting it throw
// out of a slot.
QString try_store(const std::function<void()>& operation);

// Decimal text in its shortest form with at least one fractional digit: 1.0, 2.5, 0.15, 50.0.
QString decimal_text(double value);

}  // namespace console_ui
