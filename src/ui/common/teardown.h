#pragma once

class QObject;

namespace teardown {

// Cuts every connection from owner's descendants to owner itself. Called first in the destructor of a
// widget whose slots or lambdas hear its children: QWidget's destructor deletes the children only after
// the derived part is gone, and a focus change or a page leaving that emits then must not reach it.
void disconnect_descendants(QObject* owner);

}  // namespace teardown
