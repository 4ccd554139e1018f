#pragma once

#include <QString>
#include <QVariant>

// The designer's own folder, user_data/<id>/ under the runtime folder, and the five image folders in it.
class UserFolders {
  public:
    // The account record's id as a folder name: a whole number, else 0. Texts such as "../x" or "5a"
    // never reach a path.
    static qint64 parse_user_id(const QVariant& id);

    // With an empty base the paths are relative to the working directory (the runtime folder), like the
    // paths the engine returns; otherwise they lie under base.
    explicit UserFolders(qint64 user_id = 0, const QString& base_dir = QString());

    qint64 user_id = 0;
    QString user_data_dir;
    QString style_images_dir;
    QString fabric_images_dir;
    QString generated_images_dir;
    QString pattern_extract_dir;
    QString lineart_images_dir;

    // Where display-sized previews of the histories are kept between sessions.
    QString preview_cache_dir() const;

    // Creates the user folder and its five image folders with any missing parents; false when one
    // could not be made.
    bool create() const;

    // Whether the directory entry `path` lies inside user_data_dir (symbolic links of the folders
    // resolved), so that deleting it cannot touch anything outside the designer's own folder.
    bool contains(const QString& path) const;
};
