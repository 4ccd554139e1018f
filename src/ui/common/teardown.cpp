/*
 * Cuts each descendant's connections to owner, with descendants found recursively; other receivers
 * stay connected.
 */
#include "ui/common/teardown.h"

#include <QObject>

namespace teardown {

void disconnect_descendants(QObject* owner) {
    for (QObject* child : owner->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, owner, nullptr);
}

}  // namespace teardown
