#pragma once

#include <QString>

namespace imaging {

// The readers and writers take an optional place for the reason they failed.
inline void set_error(QString* error, const QString& text) {
    if (error)
        *error = text;
}

}  // namespace imaging
