#pragma once
// The key-entry field: a password field that offers no context menu (so nothing can be copied
// out of it), keeps the value its controller gives it apart from what is shown, and lets every
// editing command keep its standard handling.
#include <QLineEdit>
#include <QPointer>

class VPSecureTextField : public QLineEdit {
  Q_OBJECT

 public:
  explicit VPSecureTextField(QWidget* parent = nullptr);

  // The controller the field reports to; not owned.
  QObject* controllerDelegate() const { return controllerDelegate_; }
  void setControllerDelegate(QObject* delegate) { controllerDelegate_ = delegate; }

  QString actualValue() const { return actualValue_; }
  void setActualValue(const QString& value);

  // Whether the field handles an editing command itself: only "keyDown:"; every other command
  // keeps its standard handling.
  static bool doCommandBySelector(const QString& command);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPointer<QObject> controllerDelegate_;
  QString actualValue_;
};
