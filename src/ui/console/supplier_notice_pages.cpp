/*
 * Builds the two supplier pages that show the layout of the generation features, with a notice
 * behind every button. The four helpers in the anonymous namespace make the repeated pieces:
 * one-line placeholder lists, multi-line description fields, label-above-field pairs, and the
 * two-choice quality box. Each picture row pairs a read-only AppleInput with a "选择图片" button, and
 * only `_select_image_to_input` writes into it. Nothing on either page reads its inputs back, so
 * the widgets hold the user's choices only while the page lives.
 */
#include "ui/console/supplier_notice_pages.h"
#include "ui/common/accessible.h"

#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

// A one-item list standing in for content that does not exist yet. A `max_height` of 0 or less
// leaves the height unbounded, so the caller decides how tall it gets; `white` switches between
// the two sheet roles.
QListWidget* placeholder_list(const QString& line, int max_height, bool white = false) {
    auto* list = new QListWidget;
    list->addItem(line);
    if (max_height > 0)
        list->setMaximumHeight(max_height);
    theme::set_role(list, white ? QStringLiteral("white_list") : QStringLiteral("placeholder_list"));
    return list;
}

// A multi-line prompt field at a minimum height, drawn through the "console_text" role with an 8
// px inset property the sheet reads.
QPlainTextEdit* description_edit(const QString& placeholder, int min_height) {
    auto* edit = new QPlainTextEdit;
    // Tab moves on: a tab character has no place in a prompt.
    edit->setTabChangesFocus(true);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(min_height);
    theme::set_role(edit, QStringLiteral("console_text"));
    theme::set_property(edit, "inset", 8);
    return edit;
}

// A label above its field, naming it.
void add_labelled(QVBoxLayout* layout, const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    layout->addWidget(label);
    layout->addWidget(field);
    accessible::label_field(label, field);
}

// Index 0 is the 2K choice and is selected by default. The fixed 38 px height and the 12 px
// `mark_field` inset make the box line up with the AppleInput fields beside it.
QComboBox* quality_combo() {
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("2K（标准）"), QStringLiteral("4K（高清）")});
    combo->setFixedHeight(38);
    mark_field(combo, 12);
    return combo;
}

}  // namespace

// Two columns side by side, with no outer margin or gap between them. Each column wraps its
// content in `scrolling_page`, so a window shorter than the form scrolls instead of squeezing the
// fields.
SupplierStyleReplacePage::SupplierStyleReplacePage(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("style_replace_left"));
    // A plain QWidget paints a style-sheet background only with this attribute; without it the
    // object-named column would show no background of its own.
    left->setAttribute(Qt::WA_StyledBackground, true);
    // Both columns share a narrow window; the left one stops growing at its designed width.
    left->setMinimumWidth(320);
    left->setMaximumWidth(520);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(40, 40, 12, 40);
    auto* content = new QWidget;
    auto* c = new QVBoxLayout(content);
    c->setSpacing(24);
    c->addWidget(text_label(QStringLiteral("款式替换面料"), 20, QFont::Medium));
    QLabel* style_title = text_label(QStringLiteral("款式图*"), 15, QFont::Medium);
    c->addWidget(style_title);
    // Each call builds a new input and button pair. The button's connection uses the page as its
    // context, so it ends with the page, and the chooser dialog is parented to the page.
    auto picture_row = [this](const QString& placeholder, QLabel* title) {
        auto* r = new QHBoxLayout;
        auto* input = new AppleInput(placeholder);
        input->setReadOnly(true);
        accessible::label_field(title, input);
        auto* choose = new AppleButton(QStringLiteral("选择图片"), theme::name(theme::Role::success));
        choose->setFixedWidth(90);
        connect(choose, &QPushButton::clicked, this, [this, input] { _select_image_to_input(this, input); });
        r->addWidget(input, 1);
        r->addWidget(choose);
        return r;
    };
    c->addLayout(picture_row(QStringLiteral("请选择款式图"), style_title));
    c->addWidget(text_label(QStringLiteral("历史款式图"), 13, QFont::Medium, theme::Role::muted));
    // Capped at 96 px so the history list never pushes the fabric section below the fold.
    c->addWidget(placeholder_list(QStringLiteral("暂无历史款式图"), 96));
    auto* fabric_head = new QHBoxLayout;
    QLabel* fabric_title = text_label(QStringLiteral("面料*"), 15, QFont::Medium);
    fabric_head->addWidget(fabric_title);
    fabric_head->addStretch(1);
    auto* supplier_fabrics = new QPushButton(QStringLiteral("供应商面料"));
    supplier_fabrics->setFixedHeight(30);
    theme::set_role(supplier_fabrics, QStringLiteral("notice_outline"));
    // Only informs; there is no fabric source to open.
    connect(supplier_fabrics, &QPushButton::clicked, this, [this] {
        dialogs::information(this, QStringLiteral("提示"),
                             QStringLiteral("供应商端可直接上传面料图，系统面料选择可按需接入。"));
    });
    fabric_head->addWidget(supplier_fabrics);
    c->addLayout(fabric_head);
    c->addLayout(picture_row(QStringLiteral("请选择面料图"), fabric_title));
    c->addWidget(text_label(QStringLiteral("历史面料"), 13, QFont::Medium, theme::Role::muted));
    c->addWidget(placeholder_list(QStringLiteral("暂无历史面料"), 96));
    c->addStretch(1);
    left_layout->addWidget(scrolling_page(content));
    // Both columns take stretch 1. Once the left column reaches its 520 px cap, any extra width
    // goes to the right column.
    row->addWidget(left, 1);

    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("style_replace_right"));
    right->setAttribute(Qt::WA_StyledBackground, true);
    // The right column has a minimum but no maximum, so it absorbs what the left column cannot
    // take.
    right->setMinimumWidth(320);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(24, 24, 12, 24);
    auto* right_content = new QWidget;
    auto* r = new QVBoxLayout(right_content);
    r->setSpacing(14);
    // Filled by `new_card` with the card's inner layout; it must be read only after that call.
    QVBoxLayout* p = nullptr;
    AppleCard* params = new_card(16, 10, &p);
    add_labelled(p, QStringLiteral("面料描述"),
                 description_edit(QStringLiteral("请输入面料描述（颜色、纹理、风格等）"), 88));
    add_labelled(p, QStringLiteral("面料成分"), new AppleInput(QStringLiteral("例如：100%棉")));
    add_labelled(p, QStringLiteral("面料克重"), new AppleInput(QStringLiteral("例如：200")));
    add_labelled(p, QStringLiteral("面料实拍尺寸"), new AppleInput(QStringLiteral("例如：150x100 cm")));
    add_labelled(p, QStringLiteral("生成清晰度"), quality_combo());
    auto* start = new AppleButton(QStringLiteral("开始生成"));
    // The parameter fields above are never read; the button only shows the notice.
    connect(start, &QPushButton::clicked, this, [this] {
        dialogs::information(this, QStringLiteral("提示"),
                             QStringLiteral("已对齐设计师布局，下一步接入同源生成逻辑。"));
    });
    p->addWidget(start);
    r->addWidget(params);
    QVBoxLayout* rl = nullptr;
    AppleCard* result = new_card(16, 10, &rl);
    rl->addWidget(text_label(QStringLiteral("生成结果"), 14, QFont::Medium));
    // A `max_height` of 0 leaves the list unbounded. The 160 px minimum, together with the result
    // card's stretch of 1, lets the results take the column's remaining height.
    QWidget* results = placeholder_list(QStringLiteral("生成完成后，结果会显示在这里"), 0, true);
    results->setMinimumHeight(160);
    rl->addWidget(results);
    r->addWidget(result, 1);
    right_layout->addWidget(scrolling_page(right_content));
    row->addWidget(right, 1);
}

// A title and a wrapped description sit above a row of two cards: inputs on the left, results on
// the right. Unlike the style-replace page, this page does not scroll, so the whole page must fit
// the window.
SupplierFabricToStylePage::SupplierFabricToStylePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(page_title(QStringLiteral("面料生成款式")));
    QLabel* description =
        text_label(QStringLiteral("界面布局与设计师端保持一致：左侧输入素材，右侧参数与结果。"), 13,
                   QFont::Normal, theme::Role::slate_text);
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    QVBoxLayout* l = nullptr;
    AppleCard* left = new_card(16, 10, &l);
    QLabel* picture_title = text_label(QStringLiteral("面料图（必填）"), 14, QFont::Medium);
    l->addWidget(picture_title);
    auto* picture = new QHBoxLayout;
    auto* input = new AppleInput(QStringLiteral("请选择面料图"));
    input->setReadOnly(true);
    accessible::label_field(picture_title, input);
    auto* choose = new AppleButton(QStringLiteral("选择图片"), theme::name(theme::Role::success));
    choose->setFixedWidth(90);
    connect(choose, &QPushButton::clicked, this, [this, input] { _select_image_to_input(this, input); });
    picture->addWidget(input, 1);
    picture->addWidget(choose);
    l->addLayout(picture);
    l->addWidget(text_label(QStringLiteral("历史面料（最近5条）"), 13, QFont::Medium));
    l->addWidget(placeholder_list(QStringLiteral("最近上传的面料图会显示在这里"), 110));
    QLabel* need_title = text_label(QStringLiteral("款式需求描述"), 14, QFont::Medium);
    l->addWidget(need_title);
    QPlainTextEdit* need =
        description_edit(QStringLiteral("例如：生成一套通勤女装，保留面料纹理，强调垂坠感与版型。"), 120);
    // Labelled by hand rather than through `add_labelled`, because the title is a styled
    // `text_label` placed before the field.
    accessible::label_field(need_title, need);
    l->addWidget(need);
    add_labelled(l, QStringLiteral("生成清晰度"), quality_combo());
    auto* generate = new AppleButton(QStringLiteral("生成款式效果图"));
    connect(generate, &QPushButton::clicked, this, [this] {
        dialogs::information(this, QStringLiteral("提示"),
                             QStringLiteral("已进入「面料生成款式」流程入口，下一步将接入正式生成。"));
    });
    l->addWidget(generate);
    l->addStretch(1);

    QVBoxLayout* rl = nullptr;
    AppleCard* right = new_card(16, 10, &rl);
    rl->addWidget(text_label(QStringLiteral("结果展示"), 14, QFont::Medium));
    // No height cap here, so the list fills the right card's height.
    rl->addWidget(placeholder_list(QStringLiteral("生成结果将显示在这里"), 0));
    // The 6:5 stretch gives the input card slightly more width than the result card; for example,
    // 1100 px of row width splits into 600 and 500 px.
    row->addWidget(left, 6);
    row->addWidget(right, 5);
    layout->addLayout(row, 1);
}
