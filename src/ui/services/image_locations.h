#pragma once

#include <QString>

class QWidget;

namespace designer {

// Opens the folder that holds a picture in the desktop's file manager; warnings go to `parent`.
// True when the desktop was asked to show it.
bool _open_image_folder(QWidget* parent, const QString& image_path);
// Shows the picture selected in the file manager (macOS, Windows), else opens its folder. The path is
// handed to the program as one argument, never through a shell.
bool _reveal_image_file(QWidget* parent, const QString& image_path);

}  // namespace designer
