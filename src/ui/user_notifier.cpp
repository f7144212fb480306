#include "ui/user_notifier.h"

#include <QApplication>
#include <QPushButton>

namespace vqrlog::ui {

void MessageBoxNotifier::beep() {
    QApplication::beep();
}

void MessageBoxNotifier::message(QWidget* parent, const QString& title, const QString& text,
                                 QMessageBox::Icon icon, const QString& detail) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    if (m_font) box.setFont(*m_font);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

bool MessageBoxNotifier::question(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    if (m_font) box.setFont(*m_font);
    // Qt's own translations are not shipped, so the German button texts are set here.
    auto* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    auto* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    // Cancelling throws away the whole month so far; a stray Enter must not do that.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace vqrlog::ui
