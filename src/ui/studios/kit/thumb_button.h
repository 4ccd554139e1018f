#pragma once

#include "ui/common/theme.h"
#include "ui/services/image_histories.h"

#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

// The thumb button of the history strips: 92 x 92 with the picture fitted into 84 x 84 as its icon, a
// pointing-hand cursor and, with an accent colour, a border in it on hover. The icon arrives off the GUI
// thread.
class ThumbButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr int kSide = 92;
    static constexpr int kIconSide = 84;

    ThumbButton(const HistoryImage& image, const QString& image_path,
                std::optional<theme::Role> accent = std::nullopt, QWidget* parent = nullptr);

    HistoryImage image;
    QString image_path;

    // The pointer's screen position as it entered.
    std::function<void(const QPoint& global_pos)> on_enter;
    std::function<void()> on_leave;

  protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
