#pragma once

#include <QString>
#include <QVariantMap>

// Values chosen per installation (addresses of the remote peers, template ids, the shop page...).
// They are read from configs/installation.json in the program's folder; a build preset writes that file.
namespace installation {

// Folder of the program's own files (the executable's folder), known before any QCoreApplication exists.
QString program_dir();

// The value stored under key, "" when the file or the key is missing.
QString value(const QString& key);

// Replaces every value for the rest of the process (tests point the peers at loopback servers).
void override_for_testing(const QVariantMap& values);

}  // namespace installation
