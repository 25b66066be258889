/*
 * Keeps a button's title colours as dynamic properties on the button itself and shows them through
 * its palette. Both setters go through store(), which saves the colour and calls apply() to choose
 * by checked state; each later toggle calls apply() again.
 */
#include "widgets/ButtonTextColor.h"

#include <QAbstractButton>
#include <QApplication>

namespace widgets {
namespace {

constexpr const char* kTextColor = "vzTextColor";
constexpr const char* kAlternateTextColor = "vzAlternateTextColor";
constexpr const char* kFollowsToggle = "vzTextColorFollowsToggle";

// Puts the colour for the button's state into its palette.
void apply(QAbstractButton* button) {
  const QColor normal = button->property(kTextColor).value<QColor>();
  const QColor alternate = button->property(kAlternateTextColor).value<QColor>();
  const QColor color = button->isChecked() && alternate.isValid() ? alternate : normal;
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText,
                   color.isValid() ? color : QApplication::palette(button).color(QPalette::ButtonText));
  button->setPalette(palette);
}

void store(QAbstractButton* button, const char* key, const QColor& color) {
  button->setProperty(key, color);
  // The flag property records that the connection exists, so repeated setter calls do not stack up
  // further connections.
  if (!button->property(kFollowsToggle).toBool()) {
    button->setProperty(kFollowsToggle, true);
    QObject::connect(button, &QAbstractButton::toggled, button, [button] { apply(button); });
  }
  apply(button);
}

}  // namespace

// Reads the stored normal colour, not the palette, so the result stays the same while a checked
// button shows its alternate colour.
QColor textColor(const QAbstractButton* button) {
  const QColor stored = button->property(kTextColor).value<QColor>();
  if (button->text().isEmpty() || !stored.isValid()) {
    return QApplication::palette(button).color(QPalette::ButtonText);
  }
  return stored;
}

void setTextColor(QAbstractButton* button, const QColor& color) { store(button, kTextColor, color); }

void setAlternateTextColor(QAbstractButton* button, const QColor& color) { store(button, kAlternateTextColor, color); }

}  // namespace widgets
