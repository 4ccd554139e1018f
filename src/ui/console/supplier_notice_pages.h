#pragma once

#include <QWidget>

// The two notice pages of the supplier window: they show the layout of coming generation features and
// answer every button with a notice; nothing on them generates or stores anything.

// Style-replace-fabric: picture inputs on the left, parameters and the result card on the right.
class SupplierStyleReplacePage : public QWidget {
    Q_OBJECT
  public:
    explicit SupplierStyleReplacePage(QWidget* parent = nullptr);
};

// Fabric-to-style: the fabric picture and the request beside the result card.
class SupplierFabricToStylePage : public QWidget {
    Q_OBJECT
  public:
    explicit SupplierFabricToStylePage(QWidget* parent = nullptr);
};
