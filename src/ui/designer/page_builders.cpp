/*
 * Keeps one table, built on first use, from page object names to builders; find gives an empty
 * Builder for an unknown name.
 */
#include "ui/designer/page_builders.h"

#include <QHash>

namespace page_builders {
namespace {
QHash<QString, Builder>& table() {
    static QHash<QString, Builder> builders;
    return builders;
}
}  // namespace

void set(const QString& object_name, Builder builder) {
    table().insert(object_name, std::move(builder));
}

Builder find(const QString& object_name) {
    return table().value(object_name);
}

}  // namespace page_builders
