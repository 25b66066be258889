#pragma once
// The one-time notice sheet that tells the user what backing up the Time Machine folder means:
// an icon, two messages by brand and a link to the brand's information page.
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class QDialog;
class QLabel;

class VPTimeMachineController {
 public:
  // Replaces the current controller with a new one made of {icon image path, first-brand flag}.
  static VPTimeMachineController& sharedTimeMachineController(const QVariantList& objects);
  // The current controller; null before the first creation.
  static VPTimeMachineController* sharedController();

  explicit VPTimeMachineController(const QVariantList& objects);
  ~VPTimeMachineController();

  // Builds the sheet once and shows it on the application's active window.
  void loadNib();
  void setMessages();
  void setHyperlinkWithTextField();
  // The OK button: closes the sheet.
  void timeMachineOK();

  void setIcon(const QString& path) { icon_ = path; }
  const QString& icon() const { return icon_; }
  void setIsVudizuvApplication(bool value) { isVudizuvApplication_ = value; }
  bool isVudizuvApplication() const { return isVudizuvApplication_; }

  static QString firstMessage(bool firstBrand);
  static QString secondMessage(bool firstBrand);

  QDialog* window() const;
  QString messageText(int index) const;
  QString linkText() const;

 private:
  QPointer<QDialog> timeMachineMsgWindow_;
  QLabel* iconView_ = nullptr;
  QLabel* timeMachineDashmoor_ = nullptr;
  QLabel* timeMachineMessage1_ = nullptr;
  QLabel* timeMachineMessage2_ = nullptr;
  QString icon_;
  bool isVudizuvApplication_ = true;
  bool isNibLoaded_ = false;
};
