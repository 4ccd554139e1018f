#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;

// A feature page of two panels side by side, edge to edge: the left one at its own width, the right one
// taking the rest.
class TwoPanelPage : public QWidget {
    Q_OBJECT
  public:
    // The name comes first: the panels name their widgets after the page as they are built.
    TwoPanelPage(QWidget* parent, const QString& object_name);

  protected:
    // Left first, so the widgets are made, stacked and tabbed through in reading order.
    void add_left_panel(QWidget* panel);
    void add_right_panel(QWidget* panel);

  private:
    QHBoxLayout* root_ = nullptr;
};
