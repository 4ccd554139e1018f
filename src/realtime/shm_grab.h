#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

namespace realtime {

// Grabs rectangles of the X screen through the shared-memory extension: the server writes the pixels
// straight into memory this process maps, with one round trip and no copy through the socket, and the
// same two buffers serve grab after grab.
class SharedMemoryGrab {
  public:
    // Null where there is no X display with the extension that this process can share memory with
    // (another platform, a remote display, a server of another pixel layout).
    static std::unique_ptr<SharedMemoryGrab> open();
    ~SharedMemoryGrab();
    SharedMemoryGrab(const SharedMemoryGrab&) = delete;
    SharedMemoryGrab& operator=(const SharedMemoryGrab&) = delete;

    // Size of the root window, in pixels.
    QSize screen_size() const;
    // The rectangle in root-window pixels as Format_RGB32. No value when the server refuses it (a
    // rectangle not wholly on the screen). The picture stays valid after later grabs: a buffer still
    // held by a caller is never written again.
    std::optional<QImage> grab(const QRect& rect);

    struct Impl;

  private:
    explicit SharedMemoryGrab(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace realtime
