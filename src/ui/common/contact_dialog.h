#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QTimer;

// What the designer's and the supplier's contact dialogs share: their texts, the contact id, the
// lookup of the QR picture and its loading, and the rule that the dialog opens once after sign-in.
// Each window keeps its own look of the dialog.
namespace contact_dialog {

QString heading();
QString invitation();
// The contact's WeChat id, from the installation settings.
QString contact_id();

// The first existing QR picture of: assets/ and website/wechat_qr.png in the program's folder, the same
// two relative to the working directory (the runtime folder), then `extra` in order, then the two
// beside the executable and in the executable folder's parent. Empty when none exists.
QString resolve_qr_path(const QStringList& extra = {});

// The picture scaled smoothly to fit side x side; null when the path is empty, the file is missing,
// does not decode or is above the decoding limit (checked from its header).
QPixmap load_qr(const QString& path, int side);

// Once after sign-in: a window starts this when it is built (each sign-in builds a new window). The
// returned single-shot timer, a child of `window`, calls `maybe_show` 400 ms later; tests stop, shorten
// or fire it.
QTimer* start_after_sign_in(QObject* window, std::function<void()> maybe_show);
// Once per window: does nothing when `shown` is set, otherwise sets it and calls `show`.
void show_once(bool& shown, const std::function<void()>& show);

}  // namespace contact_dialog
