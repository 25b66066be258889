#pragma once
// One main application per brand and state folder. The first start owns the bus name of
// common/MainApplicationCommands.h and a lock on a file in the support folder; a later start on
// the same session bus asks it to bring its front window forward and ends. Without a session bus
// the lock alone keeps a second copy from writing the same account's files; that copy ends
// without raising the first. Both go with the process (the bus name with its connection, the lock
// with its descriptor), so a copy that was killed never keeps the next start out. A lock file
// that cannot be used at all (its folder cannot be written, the file cannot be read and written,
// or something else stands in its place) says nothing of another copy: that start ends too, and
// says why.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;
namespace platform {
class FileLock;
struct AlertRequest;
}  // namespace platform

class SingleMainApplication : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "test.vudizuv.ZedividivoRid")
 public:
  enum class Outcome {
    Sole,          // this start is the only one: it runs
    HandedOver,    // another one runs and was asked to come to the front: this start ends
    Refused,       // another one holds the state folder's lock and no bus reaches it: this start ends
    LockUnusable,  // the lock file cannot be used: this start cannot run and tells the person why
  };

  // Takes the guard for `firstBrand`'s main application on this state folder. Holds it (and
  // answers BringToFront) for the life of the returned object; null unless `outcome` is Sole.
  // For LockUnusable, `alert` (when given) gets the alert that tells the person why: the lock
  // file, the system's reason and what to check.
  static std::unique_ptr<SingleMainApplication> take(bool firstBrand, Outcome* outcome,
                                                     platform::AlertRequest* alert = nullptr);
  ~SingleMainApplication() override;

  // The lock file of a brand's main application in the current support folder.
  static QString lockPath(bool firstBrand);

 public Q_SLOTS:
  // The window in front of this program (the question it asks, else the window last active, else
  // the main window or the login window) is shown, raised and activated.
  void BringToFront();  // NOLINT(readability-identifier-naming): the name of a D-Bus method

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SingleMainApplication(bool firstBrand, std::unique_ptr<platform::FileLock> lock);
  QWidget* frontWindow() const;

  bool firstBrand_;
  bool registered_ = false;
  std::unique_ptr<platform::FileLock> lock_;
  QPointer<QWidget> lastActive_;
};
