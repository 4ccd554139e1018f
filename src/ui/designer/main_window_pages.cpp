// Stand-ins for the pages whose own builders have not landed yet. Each builder returns its page and binds
// the page's refreshers on the window (they stay unbound here, so navigation skips them); replace a
// builder's body with the real page when it arrives.
#include "ui/designer/main_window.h"

#include "ui/designer/page_builders.h"
#include "ui/designer/page_parts.h"

#include <QVBoxLayout>

// Builds a bare page under the given object name, with zero margins. It adds a header from
// page_parts::make_header only when feature_page is true, then a stretch, so the page shows just
// its title bar or nothing. The page is parented to the window.
QWidget* MainWindow::_create_placeholder_page(const QString& object_name, const QString& title,
                                              bool feature_page) {
    auto* page = new QWidget(this);
    page->setObjectName(object_name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (feature_page)
        layout->addLayout(page_parts::make_header(*this, page, title));
    layout->addStretch();
    return page;
}

// Looks up a builder registered under object_name and calls it with the window; a non-null page
// from it is returned as is. A missing builder and a builder that returns null both fall back to
// the placeholder with a header, so the caller gets a non-null page either way.
QWidget* MainWindow::_create_feature_page(const QString& object_name, const QString& title) {
    if (const page_builders::Builder build = page_builders::find(object_name)) {
        if (QWidget* page = build(*this))
            return page;
    }
    // The fallback keeps the same object name and title, so lookups by name find this page in the
    // builder's place.
    return _create_placeholder_page(object_name, title, true);
}

// Each create_*_page below only pairs an object name, which is also the builder lookup key, with
// the title the fallback header shows.
QWidget* MainWindow::create_fabric_replace_page() {
    return _create_feature_page(QStringLiteral("fabric_replace_page"), QStringLiteral("款式替换面料"));
}
QWidget* MainWindow::create_pattern_replace_page() {
    return _create_feature_page(QStringLiteral("pattern_replace_page"), QStringLiteral("款式替换印花"));
}
QWidget* MainWindow::create_text_to_style_page() {
    return _create_feature_page(QStringLiteral("text_to_style_page"), QStringLiteral("文本生款式图"));
}
QWidget* MainWindow::create_pattern_extract_page() {
    return _create_feature_page(QStringLiteral("pattern_extract_page"), QStringLiteral("衣服图案提取"));
}
QWidget* MainWindow::create_garment_extract_page() {
    return _create_feature_page(QStringLiteral("garment_extract_page"), QStringLiteral("款式图提取服装"));
}
QWidget* MainWindow::create_style_lineart_page() {
    return _create_feature_page(QStringLiteral("style_lineart_page"), QStringLiteral("款式图转线稿"));
}
QWidget* MainWindow::create_lineart_to_style_page() {
    return _create_feature_page(QStringLiteral("lineart_to_style_page"), QStringLiteral("线稿转款式图"));
}
QWidget* MainWindow::create_pattern_export_page() {
    return _create_feature_page(QStringLiteral("pattern_export_page"), QStringLiteral("工业版图导出"));
}
QWidget* MainWindow::create_realtime_design_page() {
    return _create_feature_page(QStringLiteral("realtime_design_page"), QStringLiteral("实时设计"));
}
QWidget* MainWindow::create_style_remodel_page() {
    return _create_feature_page(QStringLiteral("style_remodel_page"), QStringLiteral("款改款"));
}
QWidget* MainWindow::create_custom_model_page() {
    return _create_feature_page(QStringLiteral("custom_model_page"), QStringLiteral("自定义模特"));
}
QWidget* MainWindow::create_virtual_tryon_page() {
    return _create_feature_page(QStringLiteral("virtual_tryon_page"), QStringLiteral("模特试穿"));
}
