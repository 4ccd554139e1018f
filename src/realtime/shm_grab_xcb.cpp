// The X shared-memory grab. The connection is this grabber's own, not the GUI's, so its replies and
// errors never meet the GUI's event queue.
#include "realtime/shm_grab.h"

#include <QtGlobal>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <memory>

namespace realtime {
namespace {

// One segment as this process maps it; unmapped when the last picture on it and its buffer are gone.
struct Mapping {
    void* addr = nullptr;
    size_t size = 0;
    ~Mapping() {
        if (addr)
            shmdt(addr);
    }
};

void release_mapping(void* info) {
    delete static_cast<std::shared_ptr<Mapping>*>(info);
}

template <typename T>
struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

}  // namespace

struct SharedMemoryGrab::Impl {
    struct Buffer {
        xcb_shm_seg_t seg = 0;
        std::shared_ptr<Mapping> mapping;
        // The picture over the buffer; while a caller holds a copy of it the buffer is not written.
        QImage image;
    };

    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    QSize screen;
    Buffer buffers[2];

    ~Impl() {
        for (Buffer& b : buffers)
            release(b);
        if (conn) {
            xcb_flush(conn);
            xcb_disconnect(conn);
        }
    }

    void release(Buffer& b) {
        if (b.seg)
            xcb_shm_detach(conn, b.seg);
        b.seg = 0;
        b.image = QImage();
        b.mapping.reset();
    }

    bool allocate(Buffer& b, size_t size) {
        release(b);
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        auto mapping = std::make_shared<Mapping>();
        mapping->addr = addr;
        mapping->size = size;
        const xcb_shm_seg_t seg = xcb_generate_id(conn);
        const Reply<xcb_generic_error_t> error(
            xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0)));
        // Marked for removal once both sides have it: the segment goes with the last detach, also when
        // this process ends abruptly.
        shmctl(id, IPC_RMID, nullptr);
        if (error)
            return false;
        b.seg = seg;
        b.mapping = std::move(mapping);
        return true;
    }

    // A buffer that no caller still holds, large enough; null when both are held.
    Buffer* free_buffer(size_t size) {
        Buffer* chosen = nullptr;
        for (Buffer& b : buffers) {
            if (!b.image.isNull() && !b.image.isDetached())
                continue;
            if (b.mapping && b.mapping->size >= size)
                return &b;
            if (!chosen)
                chosen = &b;
        }
        if (chosen && !allocate(*chosen, size))
            return nullptr;
        return chosen;
    }

    static QImage picture_over(const std::shared_ptr<Mapping>& mapping, const QSize& size) {
        return QImage(static_cast<uchar*>(mapping->addr), size.width(), size.height(), size.width() * 4,
                      QImage::Format_RGB32, release_mapping, new std::shared_ptr<Mapping>(mapping));
    }
};

SharedMemoryGrab::SharedMemoryGrab(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SharedMemoryGrab::~SharedMemoryGrab() = default;

std::unique_ptr<SharedMemoryGrab> SharedMemoryGrab::open() {
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    int screen_number = 0;
    impl->conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(impl->conn))
        return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(impl->conn, &xcb_shm_id);
    if (!shm || !shm->present)
        return nullptr;
    const Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(impl->conn, xcb_shm_query_version(impl->conn), nullptr));
    if (!version)
        return nullptr;

    const xcb_setup_t* setup = xcb_get_setup(impl->conn);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return nullptr;
    const xcb_screen_t* screen = screens.data;
    // Only the layout QImage::Format_RGB32 reads as it is: 24-bit colour in 32-bit little-endian words.
    if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return nullptr;
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24)
            packed = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    bool masks = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                masks =
                    v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    if (!packed || !masks)
        return nullptr;
    impl->root = screen->root;
    impl->screen = QSize(screen->width_in_pixels, screen->height_in_pixels);
    return std::unique_ptr<SharedMemoryGrab>(new SharedMemoryGrab(std::move(impl)));
}

QSize SharedMemoryGrab::screen_size() const {
    return impl_->screen;
}

std::optional<QImage> SharedMemoryGrab::grab(const QRect& rect) {
    // The server refuses a rectangle that is not wholly inside the root window.
    if (rect.isEmpty() || !QRect(QPoint(0, 0), impl_->screen).contains(rect))
        return std::nullopt;
    const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
    Impl::Buffer* b = impl_->free_buffer(size);
    if (!b)
        return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        impl_->conn,
        xcb_shm_get_image(impl_->conn, impl_->root, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          b->seg, 0),
        &error));
    std::free(error);
    if (!reply || reply->depth != 24 || reply->size < size)
        return std::nullopt;
    // The server leaves the padding byte as it likes; Format_RGB32 reads it as 0xff.
    auto* pixel = static_cast<quint32*>(b->mapping->addr);
    for (size_t i = 0, n = size / 4; i < n; ++i)
        pixel[i] |= 0xff000000u;
    if (b->image.size() != rect.size())
        b->image = Impl::picture_over(b->mapping, rect.size());
    return b->image;
}

}  // namespace realtime
