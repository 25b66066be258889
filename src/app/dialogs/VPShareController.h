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

  void setShareFiles(const QStringList& paths) { mShareFilesArray = paths; }
  const QStringList& shareFilesArray() const { return mShareFilesArray; }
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
  const QString& userName() const { return mUsername; }
  void setuserName(const QString& v) { mUsername = v; }
  const QString& password() const { return mPassword; }
  void setPassword(const QString& v) { mPassword = v; }
  const QString& serverString() const { return mServerStr; }
  void setServerString(const QString& v) { mServerStr = v; }
  bool isTAVUser() const { return mIsTAVUser; }
  void setIsTAVUser(bool v) { mIsTAVUser = v; }
  const QStringList& ContactList() const { return mContactList; }
  void SetContactList(const QStringList& v) { mContactList = v; }

  // The share script's address with its query, and the request body, for the current choices.
  QString shareURL() const;
  QByteArray shareBody() const;
  // The contact-list reply as the list of addresses it offers.
  static QStringList contactsFromReply(const QByteArray& reply);

  // ---- The sheet (null before loadNibForWindow) ----
  QDialog* window() const { return mShareWindow; }
  RecipientField* toField() const { return mToField; }
  RecipientField* ccField() const { return mCcField; }
  QLineEdit* passwordField() const { return mPasswordField; }
  QComboBox* dayMenu() const { return mNoDays; }
  QComboBox* downloadMenu() const { return mNoDownloads; }
  QCheckBox* writeEnabledBox() const { return mWriteEnabled; }
  QCheckBox* uploadNewFileBox() const { return mUploadNewFile; }
  QCheckBox* imageGalleryBox() const { return mImageGalleryView; }
  QPlainTextEdit* locationField() const { return mLocationField; }
  QPushButton* shareButton() const { return mShareButton; }
  QPushButton* closeButton() const { return mCloseButton; }
  QProgressBar* progressIndicator() const { return shareProgressIndicator; }
  QLabel* progressText() const { return shareProgressText; }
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

  QPointer<QDialog> mShareWindow;
  QCheckBox* mWriteEnabled = nullptr;
  QCheckBox* mUploadNewFile = nullptr;
  QCheckBox* mImageGalleryView = nullptr;
  QComboBox* mNoDays = nullptr;
  QComboBox* mNoDownloads = nullptr;
  QLineEdit* mPasswordField = nullptr;
  QPlainTextEdit* mLocationField = nullptr;
  RecipientField* mToField = nullptr;
  RecipientField* mCcField = nullptr;
  QPushButton* mCloseButton = nullptr;
  QPushButton* mShareButton = nullptr;
  QProgressBar* shareProgressIndicator = nullptr;
  QLabel* shareProgressText = nullptr;

  QString mUsername, mPassword, mServerStr;
  bool isNibLoaded = false;
  bool mIsTAVUser = false;
  QStringList mShareFilesArray;
  QStringList mContactList;
  // The contact-list request in flight: its number, so a late reply of an earlier request is
  // passed over.
  int contactRequest_ = 0;
  bool contactsDone_ = false;
};
