/*
 * Builds the shared widgets of generation pages: option and count rows kept by exclusive button
 * groups, the header with its back button, labels, fields, the generate foot, scroll columns and
 * the left and right panels. Panels nest these pieces: make_left_panel puts a scroll column in a
 * panel with the header at the column's top, and the result panels add a heading and then either a
 * grid in a scroll area or an entry view. Selections are read back through checked_key and
 * selected_count, which fall back to the first key or 1 when nothing is checked. The public
 * builders that hand back an inner layout or view skip a null out-pointer.
 */
#include "ui/studios/kit/page_controls.h"
#include "ui/common/accessible.h"

#include "ui/services/entry_view.h"

#include "ui/common/theme.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/widgets/widget_fonts.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace page_controls {
namespace {
void mark_option(QPushButton* button, theme::Role accent) {
    theme::set_role(button, QStringLiteral("option"));
    theme::set_accent(button, accent);
}
}  // namespace

// Null groups are skipped, so a page can pass members it has not built.
void name_groups(std::initializer_list<std::pair<QButtonGroup*, const char*>> groups) {
    for (const auto& [group, name] : groups)
        if (group)
            group->setObjectName(QLatin1String(name));
}

OptionRow make_option_row(QObject* owner, const QList<QPair<QString, QString>>& labels_and_keys,
                          const char* key_property, int height, theme::Role accent) {
    OptionRow out;
    // The group is owned by owner; the buttons get a parent only once the row layout is installed
    // in a widget.
    out.group = new QButtonGroup(owner);
    out.group->setExclusive(true);
    out.row = new QHBoxLayout();
    out.row->setSpacing(10);
    // Ids run 0, 1, 2 … in label order.
    int id = 0;
    for (const auto& [label, key] : labels_and_keys) {
        auto* button = new QPushButton(label);
        button->setCheckable(true);
        button->setFixedHeight(height);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty(key_property, key);
        mark_option(button, accent);
        accessible::as_choice(button);
        out.group->addButton(button, id++);
        out.row->addWidget(button);
        out.buttons.append(button);
    }
    // With no labels the row is empty and nothing is checked.
    if (!out.buttons.isEmpty())
        out.buttons.first()->setChecked(true);
    return out;
}

QString checked_key(const QButtonGroup* group, const char* key_property) {
    if (!group)
        return QString();
    // Checked button first; with none checked, the first button's key; a null or empty group gives
    // an empty string.
    if (const QAbstractButton* checked = group->checkedButton())
        return checked->property(key_property).toString();
    const QList<QAbstractButton*> buttons = group->buttons();
    return buttons.isEmpty() ? QString() : buttons.first()->property(key_property).toString();
}

OptionRow make_count_row(QObject* owner, const QSize& button_size, theme::Role accent) {
    OptionRow out;
    out.group = new QButtonGroup(owner);
    out.group->setExclusive(true);
    out.row = new QHBoxLayout();
    out.row->setSpacing(10);
    // Ids equal the counts 1 to 4, so selected_count can return the checked id directly.
    for (int n = 1; n <= 4; ++n) {
        auto* button = new QPushButton(QString::number(n));
        button->setCheckable(true);
        button->setFixedSize(button_size);
        button->setCursor(Qt::PointingHandCursor);
        mark_option(button, accent);
        accessible::as_choice(button);
        out.group->addButton(button, n);
        out.row->addWidget(button);
        out.buttons.append(button);
    }
    // The stretch after the buttons keeps them packed to the left.
    out.row->addStretch();
    // There are always four buttons here, so first() is valid.
    out.buttons.first()->setChecked(true);
    return out;
}

int selected_count(const QButtonGroup* group) {
    // checkedId() gives -1 when nothing is checked; that and a null group both read as 1.
    const int id = group ? group->checkedId() : -1;
    return id > 0 ? id : 1;
}

QHBoxLayout* make_header(const Session& session, const Sizes& sizes, QWidget* page, const QString& title) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* back = new QPushButton(page);
    // Object names are built from the page's name, so the page needs its name before this and the
    // other builders below run.
    back->setObjectName(page->objectName() + QStringLiteral("_back_btn"));
    sizes._apply_feature_back_button_style(back);
    accessible::name(back, QStringLiteral("返回"));
    // Straight to the home page: the top-bar title and the sidebar marks stay as they were.
    QObject::connect(back, &QPushButton::clicked, page, [&session] {
        // Without a go_home handler the click does nothing.
        if (session.go_home)
            session.go_home();
    });
    header->addWidget(back);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(page->objectName() + QStringLiteral("_heading"));
    heading->setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 20, QFont::Medium));
    theme::set_role(heading, QStringLiteral("page_heading"));
    size_roles::marked(heading, size_roles::SizeRole::heading);
    header->addWidget(heading);
    header->addStretch();
    return header;
}

QLabel* make_section_label(const QString& text, QWidget* parent,
                           std::optional<size_roles::SizeRole> size_role) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("section_label"));
    label->setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 14, QFont::Medium));
    // Only marked for size scaling when a role is given.
    if (size_role)
        size_roles::marked(label, *size_role);
    return label;
}

QLineEdit* make_field(const QString& placeholder, int height, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(height);
    theme::set_role(edit, QStringLiteral("field"));
    return edit;
}

QPushButton* make_generate_button(const QString& text, int height, QWidget* parent, theme::Role color) {
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    theme::set_role(button, QStringLiteral("generate"));
    theme::set_accent(button, color);
    return button;
}

QPushButton* add_generation_foot(QWidget* page, QVBoxLayout* column, const QString& button_text,
                                 const QString& button_name, const std::function<void()>& on_generate,
                                 QButtonGroup** quality_group, QButtonGroup** count_group,
                                 const QSize& count_button_size, const FootOptions& options) {
    // The foot's widgets are parented to the column's widget, so column must already sit in a
    // widget.
    QWidget* content = column->parentWidget();
    // Runs before or after the quality selector depending on quality_first; an invalid size, the
    // default, leaves the count row out.
    const auto add_count = [&] {
        if (!count_button_size.isValid())
            return;
        QLabel* title = make_section_label(QStringLiteral("生成数量"), content);
        column->addWidget(title);
        OptionRow counts = make_count_row(page, count_button_size, options.accent);
        for (QPushButton* b : counts.buttons)
            accessible::name(b, title->text() + QLatin1Char(' ') + b->text());
        if (count_group)
            *count_group = counts.group;
        column->addLayout(counts.row);
    };
    if (!options.quality_first)
        add_count();
    column->addWidget(make_section_label(QStringLiteral("生成清晰度"), content));
    // The quality group is created with page as owner, like the count group.
    designer::QualitySelector quality = designer::_create_quality_selector(page, options.accent);
    if (quality_group)
        *quality_group = quality.group;
    column->addLayout(quality.row);
    if (options.quality_first)
        add_count();
    if (options.above_button)
        column->addWidget(options.above_button);

    // A plain button ignores button_height and the accent.
    QPushButton* button = options.plain_button ? new QPushButton(button_text, content)
                                               : make_generate_button(button_text, options.button_height,
                                                                      content, options.accent);
    button->setObjectName(button_name);
    column->addWidget(button);
    if (options.space_below > 0)
        column->addSpacing(options.space_below);
    if (options.stretch)
        column->addStretch();
    // Connected with page as context, so the call stops when the page is destroyed.
    if (on_generate)
        QObject::connect(button, &QPushButton::clicked, page, on_generate);
    return button;
}

QScrollArea* make_scroll_area(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own, which would show nothing: Tab goes through the controls inside and the
    // area scrolls each into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::set_role(scroll, QStringLiteral("column"));
    theme::set_property(scroll, "scrollbars", QStringLiteral("vertical"));
    return scroll;
}

QScrollArea* make_scroll_column(QWidget* parent, QVBoxLayout** column, int spacing) {
    auto* scroll = make_scroll_area(parent);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("scroll_column_content"));
    auto* layout = new QVBoxLayout(content);
    // Only the right side gets a margin, 8 px, between content and the area's edge.
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(spacing);
    scroll->setWidget(content);
    if (column)
        *column = layout;
    return scroll;
}

QFrame* make_left_panel(const Session& session, const Sizes& sizes, QWidget* page, const QString& title,
                        double base_width, int spacing, QVBoxLayout** column) {
    auto* panel = new QFrame(page);
    panel->setObjectName(page->objectName() + QStringLiteral("_left_panel"));
    theme::set_role(panel, QStringLiteral("left_panel"));
    // The width is base_width scaled by the size profile and fixed, so the panel does not stretch
    // with the page.
    panel->setFixedWidth(sizes._left_panel_w(base_width));
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(40, 40, 12, 40);
    QVBoxLayout* inner = nullptr;
    // make_scroll_column fills inner before the header is added, so the header becomes the
    // column's first item.
    outer->addWidget(page_controls::make_scroll_column(panel, &inner, spacing));
    inner->addLayout(page_controls::make_header(session, sizes, page, title));
    if (column)
        *column = inner;
    return panel;
}

QFrame* make_right_panel(QWidget* page, QVBoxLayout** layout) {
    auto* panel = new QFrame(page);
    panel->setObjectName(page->objectName() + QStringLiteral("_right_panel"));
    theme::set_role(panel, QStringLiteral("right_panel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(40, 40, 40, 40);
    if (layout)
        *layout = column;
    return panel;
}

namespace {
// The right panel with the results' heading, the results to go below it in `layout`.
QFrame* make_titled_result_panel(QWidget* page, const QString& title,
                                 std::optional<size_roles::SizeRole> title_role, QVBoxLayout** layout) {
    // make_right_panel always sets layout, so the dereferences below are valid.
    QFrame* panel = make_right_panel(page, layout);
    auto* heading = page_controls::make_section_label(title, panel, title_role);
    heading->setObjectName(page->objectName() + QStringLiteral("_result_title"));
    theme::set_role(heading, QStringLiteral("result_title"));
    (*layout)->addWidget(heading);
    (*layout)->addSpacing(20);
    return panel;
}
}  // namespace

QFrame* make_result_panel(QWidget* page, const QString& title, QGridLayout** grid,
                          std::optional<size_roles::SizeRole> title_role) {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = make_titled_result_panel(page, title, title_role, &layout);

    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    // Set up like make_scroll_area, except that the horizontal scroll bar keeps its default
    // policy.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    theme::set_role(scroll, QStringLiteral("column"));
    theme::set_property(scroll, "scrollbars", QStringLiteral("vertical"));
    auto* frame = new QFrame(scroll);
    frame->setObjectName(page->objectName() + QStringLiteral("_result_frame"));
    theme::set_role(frame, QStringLiteral("result_frame"));
    // The grid is laid out on frame, which the scroll area then takes as its widget.
    QGridLayout* made = result_grid::make_grid(frame);
    scroll->setWidget(frame);
    // Stretch 1 lets the results take all height left under the heading.
    layout->addWidget(scroll, 1);
    if (grid)
        *grid = made;
    return panel;
}

QFrame* make_result_view_panel(QWidget* page, const QString& title, EntryView** view,
                               std::optional<size_roles::SizeRole> title_role) {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = make_titled_result_panel(page, title, title_role, &layout);

    auto* frame = new QFrame(panel);
    frame->setObjectName(page->objectName() + QStringLiteral("_result_frame"));
    theme::set_role(frame, QStringLiteral("result_frame"));
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(0, 0, 0, 0);
    // A view of result slots takes the place of the widget grid; its entries can be dragged out.
    auto* made = new EntryView(EntryLook::result_slot(), frame);
    made->setObjectName(page->objectName() + QStringLiteral("_results"));
    made->set_draggable(true);
    theme::set_property(made, "scrollbars", QStringLiteral("vertical"));
    // Vertical scrolling only: the slots wrap to the view's width instead of scrolling sideways.
    made->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inside->addWidget(made);
    layout->addWidget(frame, 1);
    if (view)
        *view = made;
    return panel;
}

}  // namespace page_controls
