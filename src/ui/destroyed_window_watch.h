#pragma once
// Notices when the X server destroys a window of ours (a window manager's "kill", or
// `xdotool windowclose`). Qt sends no close event then, and the program would run on without
// a window; the watch calls back so that the window can end it as a close would.

#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

namespace vqrlog::ui {

class DestroyedWindowWatch : public QAbstractNativeEventFilter {
  public:
    // Installs itself on the application for as long as it lives. Inert on platforms other
    // than X11 (and on Qt's offscreen platform).
    DestroyedWindowWatch(const QWidget& window, std::function<void()> destroyed);
    ~DestroyedWindowWatch() override;
    DestroyedWindowWatch(const DestroyedWindowWatch&) = delete;
    DestroyedWindowWatch& operator=(const DestroyedWindowWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    const QWidget& m_window;
    std::function<void()> m_destroyed;
};

}  // namespace vqrlog::ui
