/*
 * Builds one user's picture services. The folders are created before the preview cache points at
 * their cache directory, and that single cache is then shared with the histories and the hover
 * preview.
 */
#include "ui/services/library.h"

#include "ui/services/hover_preview.h"
#include "ui/services/preview_cache.h"

#include <QWidget>

Library::Library(QWidget* host, qint64 user_id) : folders(user_id) {
    folders.create();
    preview_cache = std::make_shared<PreviewCache>(folders.preview_cache_dir());
    histories.set_cache(preview_cache);
    hover_preview = new HoverPreview(preview_cache, host);
}

void Library::load_history_images() {
    histories.load_history_images(folders);
}
