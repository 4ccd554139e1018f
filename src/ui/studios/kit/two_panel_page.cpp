/*
 * Puts two panels in one margin-free, gapless row; the right panel's stretch of 1 against the
 * left's 0 gives it all spare width.
 */
#include "ui/studios/kit/two_panel_page.h"

#include <QHBoxLayout>

TwoPanelPage::TwoPanelPage(QWidget* parent, const QString& object_name) : QWidget(parent) {
    setObjectName(object_name);
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
}

void TwoPanelPage::add_left_panel(QWidget* panel) {
    root_->addWidget(panel);
}

void TwoPanelPage::add_right_panel(QWidget* panel) {
    root_->addWidget(panel, 1);
}
