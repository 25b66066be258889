#include "ScreenAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace vztest {

ScreenAnswers::ScreenAnswers() {
  chooser_ = [](const ShownAlert&) { return QString(); };
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, [this] { look(); });
  timer_.start();
}

ScreenAnswers::~ScreenAnswers() = default;

QStringList ScreenAnswers::lines() const {
  QStringList out;
  for (const ShownAlert& a : alerts_) out << a.line();
  return out;
}

bool ScreenAnswers::shown(const QString& part) const {
  for (const ShownAlert& a : alerts_)
    if (a.title.contains(part) || a.text.contains(part)) return true;
  return false;
}

ShownAlert ScreenAnswers::read(QMessageBox* box) {
  ShownAlert alert;
  // The bold message is the alert's title (also the window's title); without one the window
  // shows the text alone.
  if (box->windowTitle() == box->text()) {
    alert.title = box->text();
    alert.text = box->informativeText();
  } else {
    alert.text = box->text();
  }
  // The buttons, grouped by their part (the default first, then the one that changes nothing).
  for (QAbstractButton* button : box->buttons()) alert.buttons << button->text();
  return alert;
}

// Finds what is newly on screen; each is dealt with in an event of its own, so that a press that
// opens the next question (in an event loop of its own) never waits on this look.
void ScreenAnswers::look() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      if (seen_.contains(box)) continue;
      seen_ << box;
      QMetaObject::invokeMethod(
          this, [this, guarded = QPointer<QMessageBox>(box)] { answer(guarded); }, Qt::QueuedConnection);
      continue;
    }
    auto* dialog = qobject_cast<QDialog*>(top);
    if (!dialog || handled_.contains(dialog)) continue;
    auto hand = hands_.find(dialog->objectName());
    if (hand == hands_.end()) hand = hands_.find(dialog->windowTitle());
    if (hand == hands_.end()) continue;
    handled_ << dialog;
    QMetaObject::invokeMethod(
        this,
        [guarded = QPointer<QDialog>(dialog), act = hand->second] {
          if (guarded && guarded->isVisible()) act(guarded);
        },
        Qt::QueuedConnection);
  }
  // A dialog shown again later is a new showing.
  handled_.removeIf([](const QPointer<QDialog>& d) { return !d || !d->isVisible(); });
  seen_.removeIf([](const QPointer<QMessageBox>& b) { return !b; });
}

void ScreenAnswers::answer(QPointer<QMessageBox> box) {
  if (!box || !box->isVisible()) return;
  alerts_ << read(box);
  const qsizetype index = alerts_.size() - 1;
  const QString wanted = chooser_(alerts_.at(index));
  if (!box || !box->isVisible()) return;
  QAbstractButton* button = box->defaultButton();
  if (!wanted.isEmpty()) {
    button = nullptr;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == wanted) button = b;
  }
  if (!button) return;  // left on screen: the test fails on what did not happen
  alerts_[index].pressed = button->text();
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace vztest
