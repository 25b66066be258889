#pragma once
// The share sheet of the remote view: the chosen remote items are shared by e-mail through the
// service's share script. The sheet takes the recipients (completed from the account's contact
// list, which arrives while it is open), a share password, the days the links stay valid, the
// downloads they allow and three access choices, checks them and sends one request.
//
// One controller exists at a time: each share command replaces the previous one
// (sharedVPShareController), gives it the paths (setShareFiles) and opens the sheet
// (loadNibForWindow).
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QCheckBox;
class QComboBox;

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class RecipientField;

class VPShareController : public QObject {
  Q_OBJECT
 public:
  // Replaces the current controller with a new one of {user name, password, main server host,
  // TAV flag as a number}.
  static VPShareController* sharedVPShareController(const QVariantList& objects);
  // The current controller; null before the first.
  static VPShareController* sharedController();
  // Closes the current sheet, if any, and releases the controller (log-out).
  static void releaseSharedController();

  VPShareController();
  explicit VPShareController(const QVariantList& objects);
  ~VPShareController() override;

  void setShareFiles(const QStringList& paths) { shareFilesArray_ = paths; }
  const QStringList& shareFilesArray() const { return shareFilesArray_; }
  // Builds the sheet once, shows the items, starts the contact-list request and opens the sheet
  // on the application's main window (`window` is not used).
  void loadNibForWindow(QWidget* window);

  // ---- Actions ----
  void share();
  void close();
  void onDayItemClick(int index);
  void onDownloadItemClick(int index);
  // The upload-new-file box takes the state of the write-enabled box.
  void writeEnableClick();
  // Any delegated field changed: the Share button's rule and the password's length.
  void controlTextDidChange();
  // Contacts beginning with `substring`, letter case ignored.
  QStringList completionsForSubstring(const QString& substring) const;

  // ---- Accessors ----
  const QString& userName() const { return username_; }
  void setuserName(const QString& v) { username_ = v; }
  const QString& password() const { return password_; }
  void setPassword(const QString& v) { password_ = v; }
  const QString& serverString() const { return serverStr_; }
  void setServerString(const QString& v) { serverStr_ = v; }
  bool isTAVUser() const { return isTAVUser_; }
  void setIsTAVUser(bool v) { isTAVUser_ = v; }
  const QStringList& contactList() const { return contactList_; }
  void setContactList(const QStringList& v) { contactList_ = v; }

  // The share script's address with its query, and the request body, for the current choices.
  QString shareURL() const;
  QByteArray shareBody() const;
  // The contact-list reply as the list of addresses it offers.
  static QStringList contactsFromReply(const QByteArray& reply);

  // ---- The sheet (null before loadNibForWindow) ----
  QDialog* window() const { return shareWindow_; }
  RecipientField* toField() const { return toField_; }
  RecipientField* ccField() const { return ccField_; }
  QLineEdit* passwordField() const { return passwordField_; }
  QComboBox* dayMenu() const { return noDays_; }
  QComboBox* downloadMenu() const { return noDownloads_; }
  QCheckBox* writeEnabledBox() const { return writeEnabled_; }
  QCheckBox* uploadNewFileBox() const { return uploadNewFile_; }
  QCheckBox* imageGalleryBox() const { return imageGalleryView_; }
  QPlainTextEdit* locationField() const { return locationField_; }
  QPushButton* shareButton() const { return shareButton_; }
  QPushButton* closeButton() const { return closeButton_; }
  QProgressBar* progressIndicator() const { return shareProgressIndicator_; }
  QLabel* progressText() const { return shareProgressText_; }
  // True while a contact-list request is on its way.
  bool isFetchingContacts() const { return contactRequest_ != 0 && !contactsDone_; }

 Q_SIGNALS:
  // The contact list arrived and replaced the offered completions.
  void contactListChanged();

 private:
  void awakeFromNib();
  void displayShareFiles();
  void fetchContactList();
  void showProgress(bool shown);
  void endSheet();

  QPointer<QDialog> shareWindow_;
  QCheckBox* writeEnabled_ = nullptr;
  QCheckBox* uploadNewFile_ = nullptr;
  QCheckBox* imageGalleryView_ = nullptr;
  QComboBox* noDays_ = nullptr;
  QComboBox* noDownloads_ = nullptr;
  QLineEdit* passwordField_ = nullptr;
  QPlainTextEdit* locationField_ = nullptr;
  RecipientField* toField_ = nullptr;
  RecipientField* ccField_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* shareButton_ = nullptr;
  QProgressBar* shareProgressIndicator_ = nullptr;
  QLabel* shareProgressText_ = nullptr;

  QString username_, password_, serverStr_;
  bool isNibLoaded_ = false;
  bool isTAVUser_ = false;
  QStringList shareFilesArray_;
  QStringList contactList_;
  // The contact-list request in flight: its number, so a late reply of an earlier request is
  // passed over.
  int contactRequest_ = 0;
  bool contactsDone_ = false;
};
