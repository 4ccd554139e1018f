#pragma once

#include "ui/services/page_events.h"

#include <QScrollArea>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The texts of the designer's own page, apart from the widgets that show them.
namespace my_page {

// "管理员", "供应商" or "普通用户" (also for a missing or unknown role).
QString role_tag(const QVariant& role);

// The box that answers the update button.
struct UpdateNotice {
    bool warning = false;  // otherwise an information box
    QString title;
    QString text;
};
// For a check that ran; `result` is the update-check record.
UpdateNotice update_notice(const QVariantMap& result);
// When the window has no update check at all.
UpdateNotice no_update_check_notice();

}  // namespace my_page

class ImageHistories;
class QGridLayout;
class QLabel;

// The designer's own page; navigation shows it like any feature page, and it keeps nothing to refresh then.
class MyPage : public QScrollArea, public PageEvents {
  public:
    // What the histories fill; the window makes them with the rest of the page.
    struct HistoryViews {
        QLabel* generated_count = nullptr;
        QLabel* style_count = nullptr;
        QLabel* fabric_count = nullptr;
        QLabel* heading = nullptr;
        QWidget* box = nullptr;
        QGridLayout* grid = nullptr;
    };
    MyPage(QWidget* window, const HistoryViews& views);
    // Once the histories are loaded: the counters and the newest generated pictures.
    void show_histories(const ImageHistories& histories);

  private:
    HistoryViews views_;
};
