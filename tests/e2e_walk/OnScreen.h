#pragma once
// What a person sees of the main application on the walk-through's desktop, and how the test
// answers the program's questions: by the windows on screen, never by a responder inside the
// program.
//
// OnScreen takes numbered screenshots into one folder and checks windows as the X server shows
// them: mapped, inside the screen with their frame (title bar included) and not blank (more than
// one colour). Questions waits for the questions the test expects (a message box or the folder
// panel of a restore), checks and photographs each (whole on screen and centred on the window it
// belongs to), and presses its button with the pointer.
#include "TestSupport.h"
#include "VirtualDesktop.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace walk {

class OnScreen {
 public:
  OnScreen(const vztest::VirtualDesktop& desktop, QString folder);

  QString folder() const { return folder_; }
  // The whole screen now.
  static QImage grab();
  // Saves `shot` as the next numbered picture, "<NN>-<name>.png"; returns its path.
  QString save(const QImage& shot, const QString& name);
  // What is wrong with `window` (a top-level widget) on `shot`; empty when it is mapped, inside
  // the screen with its frame, and not a single colour.
  QString problem(QWidget* window, const QImage& shot) const;
  // What keeps `window`, when it belongs to another window on screen (a question, a sheet, a
  // panel), from being centred on that window: empty when its frame's centre is the other frame's,
  // or as near to it as the screen's edges allow.
  QString offCentre(QWidget* window) const;
  // What keeps `window` from being the one in front: not the active window, or another window
  // stacked above it covers part of it. Empty when it is in front.
  QString notInFront(QWidget* window) const;
  // Waits (bounded) until every window is fine and `front`, when given, is in front, then saves
  // the screenshot `name`. A failure of the test names each window's problem and the picture.
  void look(const QString& name, const QList<QWidget*>& windows, QWidget* front = nullptr,
            std::chrono::milliseconds bound = vztest::kRunBound);
  // The pointer presses the button (or any widget) at its centre, found where the X server shows
  // the widget's window: the program may not yet know where the window manager put a window it
  // has just shown, so its own idea of the position can be stale for a moment. A press the
  // program delivers elsewhere (the window moved or was covered meanwhile), or not at all, is said
  // on the output with what the desktop showed and made again, up to three presses; false when
  // none reached the widget.
  bool press(QWidget* widget) const;
  // Types `text` into `field` as a person does: a click into it, again while the keyboard's focus
  // is not there (a window the window manager moves under the pointer makes a click miss), then
  // everything in it selected and replaced. True when the field holds `text`.
  bool typeInto(QLineEdit* field, const QString& text) const;
  const vztest::VirtualDesktop& desktop() const { return desktop_; }

 private:
  const vztest::VirtualDesktop& desktop_;
  QString folder_;
  int count_ = 0;
};

class Questions : public QObject {
  Q_OBJECT
 public:
  explicit Questions(OnScreen& screen);
  ~Questions() override;

  // The next question holds `text` and is answered with the button titled `button`.
  void expect(const QString& text, const QString& button);
  // The next question holds `text` and is answered with the Return key, as a hasty person
  // answers: whatever its default button does. The default button's title goes to defaults().
  void expectReturn(const QString& text);
  // The default button of each question answered with Return, as "<text> -> <title>".
  QStringList defaults() const { return defaults_; }
  // The next question is the program's own dialog named `name` (its object name), answered with
  // its button titled `button`.
  void expectWindow(const QString& name, const QString& button);
  // The next question is the folder panel of a restore: `folder` is typed into it and chosen.
  void expectFolder(const QString& folder);
  // Waits until every expected question was answered and has left the screen; false after the
  // bound.
  bool waitAnswered(std::chrono::milliseconds bound = vztest::kRunBound);
  // Every question seen, as "text -> button", and what went wrong (unexpected questions, windows
  // not shown properly); the test reports both.
  QStringList seen() const { return seen_; }
  QStringList problems() const { return problems_; }
  void clearProblems() { problems_.clear(); }

 private:
  struct Expected {
    QString text, button, folder, window;
  };
  // A question answered but maybe not yet gone: a press the program never received (the window
  // moved under the pointer, an event lost on a busy machine) leaves it waiting in its own event
  // loop, which would hold the test there for good. It is pressed again until it goes, and after
  // the bound taken off the screen by the test, which then fails.
  struct Answered {
    QPointer<QWidget> window;
    std::function<void()> press;  // the answer again, as the person gave it
    std::function<void()> force;  // the same answer given without the pointer
    QString text;
    qint64 since = 0, last = 0;
    int presses = 1;
  };
  void tick();
  // Presses again what was answered but still shows; true while any of it still shows.
  bool followUp(qint64 now);
  // True once the window was answered (or given up on).
  bool answer(QWidget* window, const QString& text, const QList<QAbstractButton*>& buttons);
  void answeredWith(QWidget* window, const QString& text, std::function<void()> press, std::function<void()> force);

  OnScreen& screen_;
  QTimer timer_;
  std::deque<Expected> expected_;
  QStringList seen_, problems_, defaults_;
  std::vector<Answered> answered_;
  QPointer<QWidget> pending_;
  qint64 pendingSince_ = 0;
  bool busy_ = false;
};

}  // namespace walk
