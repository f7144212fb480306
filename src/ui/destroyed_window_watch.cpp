#include "ui/destroyed_window_watch.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QWidget>

namespace vqrlog::ui {

DestroyedWindowWatch::DestroyedWindowWatch(const QWidget& window, std::function<void()> destroyed)
    : m_window(window), m_destroyed(std::move(destroyed)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DestroyedWindowWatch::~DestroyedWindowWatch() {
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool DestroyedWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                             qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by another client; the type is in the other seven.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Qt destroys its own windows only after the widget has given up its handle; a window
    // that still has one was destroyed by someone else.
    const WId id = m_window.internalWinId();
    if (id != 0 && destroy->window == id) m_destroyed();
    return false;  // Qt tidies up after its window as usual
}

}  // namespace vqrlog::ui
