#pragma once

#include "ui/services/image_histories.h"
#include "ui/services/library_changes.h"
#include "ui/services/user_folders.h"

#include <memory>

class HoverPreview;
class PreviewCache;
class QWidget;

// The designer's pictures: the per-user folders, the previews kept for them, the five histories, the
// hover preview over their thumbnails, and who changed one of the libraries in the store.
class Library {
  public:
    // Makes the per-user folders; the hover preview lives under `host`.
    Library(QWidget* host, qint64 user_id);

    UserFolders folders;
    std::shared_ptr<PreviewCache> preview_cache;
    ImageHistories histories;
    HoverPreview* hover_preview = nullptr;
    // The pages that list a library listen here.
    LibraryChanges library_changes;

    void load_history_images();
};
