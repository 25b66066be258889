#pragma once
// The monitor's small windows: the message window (brand title, brand icon, a text, OK) and the
// prompts with Yes and No (continuous backup on and off, software update). They are not modal:
// the monitor lives in the status area, so a window is brought to the front over the active
// application and the poll goes on while it is open.
#include <QDialog>
#include <QString>

class QLabel;

class MonitorMessageWindow : public QDialog {
  Q_OBJECT
 public:
  enum class Buttons { Ok, YesNo };
  explicit MonitorMessageWindow(Buttons buttons, QWidget* parent = nullptr);

  // Fills the window with the brand's title and icon and `text`, and brings it to the front.
  void present(const QString& text);
  QString text() const;
  QString title() const;

 Q_SIGNALS:
  // OK or Yes.
  void confirmed();
  // No.
  void declined();

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* text_;
};
