#pragma once
// Every beep and modal box of the window goes through here, so that the tests can record what
// a user would have seen instead of waiting on a box nobody closes.

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <optional>

class QWidget;

namespace vqrlog::ui {

class UserNotifier {
  public:
    virtual ~UserNotifier() = default;
    virtual void beep() = 0;
    // A modal box with only an OK button; `detail`, when given, as its detail text.
    virtual void message(QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::Icon icon, const QString& detail = {}) = 0;
    // A modal box with "Ja" and "Nein"; true for "Ja".
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real boxes and the real beep.
class MessageBoxNotifier : public UserNotifier {
  public:
    // The boxes' text in the form's font, not in the larger one the platform gives boxes.
    void useFont(const QFont& font) { m_font = font; }

    void beep() override;
    void message(QWidget* parent, const QString& title, const QString& text,
                 QMessageBox::Icon icon, const QString& detail = {}) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;

  private:
    std::optional<QFont> m_font;
};

}  // namespace vqrlog::ui
