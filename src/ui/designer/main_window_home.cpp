#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
#include "ui/designer/page_parts.h"

#include "ui/widgets/feature_card.h"
#include "ui/widgets/widget_fonts.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct ToolCard {
    const char* key;
    const char* icon;
    QString title;
    QString description;
};

const QList<ToolCard>& tool_cards() {
    // `pattern_extract` has no drawing of its own; LineIcon falls back to the rounded square.
    static const QList<ToolCard> cards = {
        {"fabric_replace", "fabric_replace", QStringLiteral("款式替换面料"),
         QStringLiteral("上传款式图和面料图，AI智能替换面料，保留纹理细节。")},
        {"pattern_replace", "pattern_replace", QStringLiteral("款式替换印花"),
         QStringLiteral("上传款式图和印花图，AI智能替换印花图案。")},
        {"text_to_style", "text_to_style", QStringLiteral("文本生款式图"),
         QStringLiteral("输入描述，AI一键生成服装款式设计图。")},
        {"pattern_extract", "pattern_extract", QStringLiteral("衣服图案提取"),
         QStringLiteral("提取衣服图案细节，方便二次设计创作。")},
        {"garment_extract", "style_to_lineart", QStringLiteral("款式图提取服装"),
         QStringLiteral("按品类提取单品，输出白底正面图。")},
        {"style_to_lineart", "style_to_lineart", QStringLiteral("款式图转线稿"),
         QStringLiteral("上传任意款式图，自动生成4K工业线条图。")},
        {"lineart_to_style", "text_to_style", QStringLiteral("线稿转款式图"),
         QStringLiteral("上传线稿，一键智能上色并生成有调性的款式图。")},
        {"pattern_export", "pattern_export", QStringLiteral("工业版图导出"),
         QStringLiteral("输入模特参数与尺码，导出 DXF 分层版图和校核表。")},
        {"realtime_design", "pattern_export", QStringLiteral("实时设计"),
         QStringLiteral("Procreate投屏到电脑后，框选截图并一键保存到线稿区。")},
        {"style_remodel", "fabric_replace", QStringLiteral("款改款"),
         QStringLiteral("上传款式图并输入改款说明，仅修改指定部位，支持2K/4K。")},
        {"custom_model", "text_to_style", QStringLiteral("自定义模特"),
         QStringLiteral("文本参数或上传照片+身体参数，生成写实白底模特图。")},
        {"virtual_tryon", "fabric_replace", QStringLiteral("模特试穿"),
         QStringLiteral("上传款式图自动试穿，可选搭配/姿势/背景描述。")},
    };
    return cards;
}

}  // namespace

QWidget* MainWindow::create_home_page() {
    auto* scroll = page_parts::transparent_scroll_area(this, QStringLiteral("home_page"));
    QWidget* tools = create_tools_section();
    scroll->setWidget(tools);
    return scroll;
}

QWidget* MainWindow::create_tools_section() {
    auto* section = new QWidget();
    section->setObjectName(QStringLiteral("tools_section"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(20);

    auto* heading = new QLabel(QStringLiteral("全部工具"), section);
    heading->setObjectName(QStringLiteral("tools_heading"));
    heading->setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 16, QFont::Medium));
    layout->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(20);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QList<ToolCard>& cards = tool_cards();
    for (int i = 0; i < cards.size(); ++i) {
        const ToolCard& c = cards[i];
        auto* card =
            new FeatureCard(QLatin1String(c.key), QLatin1String(c.icon), c.title, c.description, section);
        card->setObjectName(QStringLiteral("feature_card_") + QLatin1String(c.key));
        connect(card, &FeatureCard::clicked, this, &MainWindow::on_feature_clicked);
        grid->addWidget(card, i / 2, i % 2);
    }
    layout->addLayout(grid);
    layout->addStretch();
    return section;
}
