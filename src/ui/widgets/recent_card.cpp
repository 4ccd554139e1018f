/*
 * Builds a fixed 160 x 180 card in one of two layouts: with a picture, a 140-pixel-high picture
 * label above a caption; without one, a centred plus sign and an empty-state label between two
 * stretches. The picture is cover-cropped and rounded by device_pixmap at the device pixel ratio
 * of the picture label, both while the card is built and later through set_picture.
 */
#include "ui/widgets/recent_card.h"

#include "ui/common/theme.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/widget_fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 160;
constexpr int kHeight = 180;
constexpr int kPictureHeight = 140;
constexpr int kRadius = 12;
}  // namespace

RecentCard::RecentCard(const QPixmap& pixmap, const QString& label_text, QWidget* parent) : QFrame(parent) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString family = theme::family(theme::Family::system_ui);

    // Only this branch creates picture_, so set_picture does nothing on an empty card.
    if (!pixmap.isNull()) {
        picture_ = new QLabel(this);
        picture_->setObjectName(QStringLiteral("recent_picture"));
        picture_->setFixedSize(kWidth, kPictureHeight);
        picture_->setAlignment(Qt::AlignCenter);
        set_picture(pixmap);
        layout->addWidget(picture_);

        // An empty caption is replaced by a default text.
        auto* label = new QLabel(label_text.isEmpty() ? QStringLiteral("生成图片") : label_text, this);
        label->setObjectName(QStringLiteral("recent_label"));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(widget_fonts::font(family, 11));
        layout->addWidget(label);
        // Returning here keeps the empty-state widgets out of a picture card.
        return;
    }

    // This stretch and the one at the end centre the plus sign and its label vertically.
    layout->addStretch();
    auto* plus = new QLabel(QStringLiteral("+"), this);
    plus->setObjectName(QStringLiteral("recent_plus"));
    plus->setAlignment(Qt::AlignCenter);
    plus->setFont(widget_fonts::font(family, 36, QFont::Light));
    layout->addWidget(plus);
    auto* empty = new QLabel(QStringLiteral("暂无记录"), this);
    empty->setObjectName(QStringLiteral("recent_label"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(widget_fonts::font(family, 11));
    theme::set_role(empty, QStringLiteral("empty"));
    layout->addWidget(empty);
    layout->addStretch();
}

void RecentCard::set_picture(const QPixmap& pixmap) {
    // A null pixmap gives an empty cover picture, which clears the label.
    if (picture_)
        picture_->setPixmap(cover_picture(pixmap, picture_size(), kRadius, picture_));
}

QSize RecentCard::picture_size() {
    return QSize(kWidth, kPictureHeight);
}

QPixmap RecentCard::cover_picture(const QPixmap& pixmap, const QSize& box, int radius,
                                  const QWidget* shown_on) {
    // A null pixmap returns an empty pixmap without calling device_pixmap.
    if (pixmap.isNull())
        return QPixmap();
    // The ratio comes from shown_on, so the band is cut at the device resolution of the widget
    // that shows it.
    return device_pixmap::cover_band(pixmap, box, radius, device_pixmap::ratio(shown_on));
}
