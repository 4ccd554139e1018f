// Builds without the X shared-memory extension grab through Qt only.
#include "realtime/shm_grab.h"

namespace realtime {

struct SharedMemoryGrab::Impl {};

SharedMemoryGrab::SharedMemoryGrab(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SharedMemoryGrab::~SharedMemoryGrab() = default;

std::unique_ptr<SharedMemoryGrab> SharedMemoryGrab::open() {
    return nullptr;
}

QSize SharedMemoryGrab::screen_size() const {
    return {};
}

std::optional<QImage> SharedMemoryGrab::grab(const QRect&) {
    return std::nullopt;
}

}  // namespace realtime
