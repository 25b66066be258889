#pragma once
// Answers the questions of a program running in the test's process the way a person does: it
// looks at the program's top-level windows several times a second (also while a question waits
// in its own event loop), and for each alert on screen (a QMessageBox) records it and presses the
// button a person would; a dialog of a given name is handed to the test's own hand. Nothing is
// answered that is not on screen: a question never shown is never answered.
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>

namespace vztest {

struct ShownAlert {
  QString title;        // the bold message
  QString text;         // the informative text below it
  QStringList buttons;  // in the order the program offered them
  QString pressed;      // the button pressed; empty while the alert waits
  QString line() const { return title + u'|' + text; }
};

class ScreenAnswers : public QObject {
 public:
  // The button text to press for an alert; empty presses the default button. The default chooser
  // presses the default button.
  using Chooser = std::function<QString(const ShownAlert&)>;
  // Acts on a dialog on screen (types, clicks); called once per showing of the dialog.
  using DialogHand = std::function<void(QDialog*)>;

  ScreenAnswers();
  ~ScreenAnswers() override;

  void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  void onDialog(const QString& objectName, DialogHand hand) { hands_[objectName] = std::move(hand); }
  const QList<ShownAlert>& alerts() const { return alerts_; }
  QStringList lines() const;
  void clear() { alerts_.clear(); }

  // Whether an alert whose title or text holds `part` has been shown.
  bool shown(const QString& part) const;

  // The alert's texts and buttons as they show.
  static ShownAlert read(QMessageBox* box);

 private:
  void look();
  void answer(QPointer<QMessageBox> box);

  QTimer timer_;
  Chooser chooser_;
  std::map<QString, DialogHand> hands_;
  QList<ShownAlert> alerts_;
  QList<QPointer<QMessageBox>> seen_;
  QList<QPointer<QDialog>> handled_;
};

}  // namespace vztest
