#include "OnScreen.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace walk {

namespace {

QString slug(const QString& text) {
  QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("[^a-z0-9]+")), Qt::SkipEmptyParts);
  return words.mid(0, 4).join(u'-');
}

QString rectText(const QRect& r) {
  return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString buttonTitle(const QAbstractButton* button) { return button->text().remove(u'&'); }

// The X windows of the top-level windows of `widgets` that have one, for a failure's description.
QList<unsigned long> windowIds(const QList<QWidget*>& widgets) {
  QList<unsigned long> ids;
  for (QWidget* widget : widgets)
    if (widget && widget->window()->internalWinId()) ids << widget->window()->internalWinId();
  return ids;
}

}  // namespace

OnScreen::OnScreen(const vztest::VirtualDesktop& desktop, QString folder)
    : desktop_(desktop), folder_(std::move(folder)) {
  QDir(folder_).removeRecursively();
  QDir().mkpath(folder_);
}

QImage OnScreen::grab() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0).toImage() : QImage();
}

QString OnScreen::save(const QImage& shot, const QString& name) {
  const QString path = QStringLiteral("%1/%2-%3.png").arg(folder_).arg(++count_, 2, 10, QLatin1Char('0')).arg(name);
  shot.save(path);
  return path;
}

QString OnScreen::problem(QWidget* widget, const QImage& shot) const {
  if (!widget) return QStringLiteral("gone");
  // The window the widget is shown in (asking a child for its X window would make it one).
  QWidget* window = widget->window();
  if (!window->isVisible()) return QStringLiteral("not shown");
  const vztest::VirtualDesktop::WindowState state = desktop_.windowState(window->winId());
  if (!state.found) return QStringLiteral("unknown to the X server");
  if (!state.viewable) return QStringLiteral("not mapped");
  const QRect screen(QPoint(0, 0), desktop_.screenSize());
  if (!screen.contains(state.frame))
    return QStringLiteral("not inside the screen %1: its frame is %2").arg(rectText(screen), rectText(state.frame));
  if (state.frame.top() >= state.client.top() && window->windowFlags().testFlag(Qt::FramelessWindowHint) == false &&
      window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip)
    return QStringLiteral("has no title bar: frame %1, window %2").arg(rectText(state.frame), rectText(state.client));
  const QRect area = state.client & screen;
  if (area.isEmpty() || shot.isNull()) return QStringLiteral("nothing of it on the screenshot");
  const QImage part = shot.copy(area).convertToFormat(QImage::Format_RGB32);
  const QRgb first = part.pixel(0, 0);
  for (int y = 0; y < part.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    for (int x = 0; x < part.width(); ++x)
      if (line[x] != first) return {};
  }
  return QStringLiteral("blank: all of it is %1").arg(QColor(first).name());
}

QString OnScreen::offCentre(QWidget* widget) const {
  if (!widget) return QStringLiteral("gone");
  QWidget* window = widget->window();
  QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  if (!owner || owner == window || !owner->isVisible()) return {};
  const vztest::VirtualDesktop::WindowState own = desktop_.windowState(window->winId());
  const vztest::VirtualDesktop::WindowState over = desktop_.windowState(owner->winId());
  if (!own.found || !own.viewable || !over.found || !over.viewable) return {};
  const QSize screen = desktop_.screenSize();
  QRect centred = own.frame;
  centred.moveCenter(over.frame.center());
  centred.moveTo(std::clamp(centred.left(), 0, std::max(0, screen.width() - centred.width())),
                 std::clamp(centred.top(), 0, std::max(0, screen.height() - centred.height())));
  // A few pixels for the rounding of odd sizes.
  constexpr int kSlack = 4;
  if ((own.frame.topLeft() - centred.topLeft()).manhattanLength() <= kSlack) return {};
  return QStringLiteral("not centred on %1 %2: its frame is %3, centred it would be at %4,%5")
      .arg(owner->objectName().isEmpty() ? owner->windowTitle() : owner->objectName(), rectText(over.frame),
           rectText(own.frame))
      .arg(centred.left())
      .arg(centred.top());
}

QString OnScreen::notInFront(QWidget* widget) const {
  if (!widget) return QStringLiteral("gone");
  QWidget* window = widget->window();
  if (!window->isVisible()) return QStringLiteral("not shown");
  const unsigned long id = window->winId();
  const auto nameOf = [](unsigned long other) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isWindow() && top->internalWinId() == other)
        return top->objectName().isEmpty() ? top->windowTitle() : top->objectName();
    return QStringLiteral("0x%1").arg(other, 0, 16);
  };
  if (const unsigned long active = desktop_.activeWindow(); active != id)
    return QStringLiteral("not the active window (%1 is)").arg(active ? nameOf(active) : QStringLiteral("none"));
  const QList<unsigned long> order = desktop_.stacking();
  const qsizetype place = order.indexOf(id);
  if (place < 0) return QStringLiteral("not among the window manager's windows");
  const vztest::VirtualDesktop::WindowState state = desktop_.windowState(id);
  for (qsizetype above = place + 1; above < order.size(); ++above) {
    const vztest::VirtualDesktop::WindowState other = desktop_.windowState(order.at(above));
    if (other.viewable && other.frame.intersects(state.frame))
      return QStringLiteral("behind %1").arg(nameOf(order.at(above)));
  }
  // The screen shows the window's own picture: what it draws of itself, pixel by pixel, in most
  // of its area (a window mapped but never drawn leaves what lay beneath it on the screen).
  const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = grab().copy(state.client).convertToFormat(QImage::Format_RGB32);
  if (own.size() != shown.size())
    return QStringLiteral("its picture is %1x%2, the screen shows %3x%4")
        .arg(own.width())
        .arg(own.height())
        .arg(shown.width())
        .arg(shown.height());
  qint64 same = 0;
  for (int y = 0; y < own.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(own.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    for (int x = 0; x < own.width(); ++x) same += a[x] == b[x];
  }
  const qint64 all = qint64(own.width()) * own.height();
  if (same * 10 < all * 9)
    return QStringLiteral("the screen shows something else where it is (%1% of it matches)")
        .arg(same * 100 / std::max<qint64>(all, 1));
  return {};
}

void OnScreen::look(const QString& name, const QList<QWidget*>& windows, QWidget* front,
                    std::chrono::milliseconds bound) {
  QImage shot;
  QStringList problems;
  const ::testing::AssertionResult fine = desktop_.waitFor(
      [&] {
        QCoreApplication::processEvents();
        shot = grab();
        problems.clear();
        for (QWidget* w : windows) {
          const QString p = problem(w, shot);
          if (!p.isEmpty()) problems << QStringLiteral("%1: %2").arg(w ? w->objectName() : QStringLiteral("?"), p);
        }
        if (front) {
          const QString p = notInFront(front);
          if (!p.isEmpty()) problems << QStringLiteral("%1: %2").arg(front->objectName(), p);
        }
        return problems.isEmpty();
      },
      [&] { return windowIds(windows); }, bound);
  const QString path = save(shot, name);
  std::printf("[walk-through] %s\n", qPrintable(path));
  EXPECT_TRUE(fine) << name.toStdString() << ": " << problems.join("; ").toStdString() << " (see " << path.toStdString()
                    << ")";
}

namespace {

QString describe(const QWidget* widget) {
  if (!widget) return QStringLiteral("nothing");
  const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  return QStringLiteral("%1 \"%2\" %3%4")
      .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), rectText(area),
           widget->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
}

// Notes the first press of the pointer's left button at `at` (root coordinates) that reaches the
// program, and the widget it was delivered to: the one under the pointer as the program saw it.
class PressWatch : public QObject {
 public:
  explicit PressWatch(QPoint at) : at_(at) { QCoreApplication::instance()->installEventFilter(this); }
  ~PressWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool seen() const { return seen_; }
  const QPointer<QWidget>& reached() const { return reached_; }
  QString reachedText() const { return reachedText_; }
  bool reachedEnabled() const { return reachedEnabled_; }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::MouseButtonPress && receiver->isWidgetType()) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && mouse->globalPosition().toPoint() == at_) {
        seen_ = true;
        reached_ = static_cast<QWidget*>(receiver);
        reachedText_ = describe(reached_);
        reachedEnabled_ = reached_->isEnabled();
      }
    }
    return false;
  }

 private:
  QPoint at_;
  bool seen_ = false;
  QPointer<QWidget> reached_;
  QString reachedText_;
  bool reachedEnabled_ = false;
};

}  // namespace

bool OnScreen::press(QWidget* widget) const {
  if (!widget || !widget->isVisible()) return false;
  const QPointer<QWidget> window = widget->window();
  const QPointer<QWidget> guard(widget);
  // A window just shown is framed by the window manager and then moved into its place, which a
  // busy desktop does seconds later: the pointer goes where the widget is once its window has stood
  // still in its frame for a few seconds, or it lands where the window was.
  const bool framed = !window->windowFlags().testFlag(Qt::FramelessWindowHint) && window->windowType() != Qt::Popup &&
                      window->windowType() != Qt::ToolTip;
  constexpr qint64 kStillMs = 3000;
  // How long a press may take to reach the program once the X server has it: the program reads
  // its events whenever the test waits, so only a machine starved of time holds it this long.
  constexpr std::chrono::seconds kArrivalBound{60};
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    vztest::VirtualDesktop::WindowState state;
    qint64 stillSince = 0;
    const ::testing::AssertionResult still = desktop_.waitFor(
        [&] {
          if (!window || !guard || !guard->isVisible()) return true;
          const vztest::VirtualDesktop::WindowState now = desktop_.windowState(window->winId());
          const qint64 at = QDateTime::currentMSecsSinceEpoch();
          if (!now.found || !now.viewable || (framed && now.frame == now.client) || now.client != state.client ||
              now.frame != state.frame) {
            state = now;
            stillSince = at;
            return false;
          }
          return at - stillSince >= kStillMs;
        },
        [&] { return window ? QList<unsigned long>{window->winId()} : QList<unsigned long>(); });
    // The press goes where the window is then; what follows fails on what it did not do.
    if (!still) std::printf("[walk-through] a press on a window that did not stand still: %s\n", still.message());
    if (!window || !guard || !guard->isVisible()) return attempt > 1;
    const QPoint centre = guard->rect().center();
    QPoint at = guard->mapToGlobal(centre);
    if (state.found && state.viewable) at = state.client.topLeft() + guard->mapTo(window, centre);
    const QString aimedAt = describe(guard);
    const PressWatch watch(at);
    if (!desktop_.click(at)) return false;
    vztest::waitUntil([&] { return watch.seen() || !guard || !guard->isVisible(); }, kArrivalBound);
    // A press that went to the widget (or to one inside it) did what a person's press does; one
    // that closed its window reached it too.
    if (!guard || !guard->isVisible()) return true;
    const QPointer<QWidget>& reached = watch.reached();
    if (reached && (reached == guard || guard->isAncestorOf(reached))) {
      // A disabled widget takes no press: what the test then misses is the program's.
      if (!watch.reachedEnabled()) std::printf("[walk-through] a press reached %s\n", qPrintable(watch.reachedText()));
      return true;
    }
    // It went elsewhere (the window moved or another one covered it between the look and the
    // press) or never came: said with what the desktop shows, and pressed again as a person would.
    const unsigned long under = desktop_.pointerWindow();
    std::printf("[walk-through] press %d on %s at %d,%d reached %s; the pointer is over window 0x%lx\n%s\n", attempt,
                qPrintable(aimedAt), at.x(), at.y(),
                watch.seen() ? qPrintable(watch.reachedText())
                             : qPrintable(QStringLiteral("nothing of the program in %1 s").arg(kArrivalBound.count())),
                under, qPrintable(desktop_.seen({window->winId(), under})));
  }
  return false;
}

bool OnScreen::typeInto(QLineEdit* field, const QString& text) const {
  using namespace std::chrono_literals;
  const QPointer<QLineEdit> guard(field);
  bool focused = false;
  for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
    if (!guard || !press(field)) return false;
    focused = vztest::waitUntil([&] { return !guard || guard->hasFocus(); }, vztest::kRunBound) && guard;
  }
  if (!focused) return false;
  desktop_.key(QStringLiteral("ctrl+a"));
  desktop_.type(text);
  return vztest::waitUntil([&] { return !guard || guard->text() == text; }, vztest::kRunBound) && guard;
}

// ---- Questions ----------------------------------------------------------------------------------

Questions::Questions(OnScreen& screen) : screen_(screen) {
  connect(&timer_, &QTimer::timeout, this, &Questions::tick);
  timer_.start(100);
}

Questions::~Questions() = default;

void Questions::expect(const QString& text, const QString& button) { expected_.push_back({text, button, {}, {}}); }

namespace {
const QString kReturnKey = QStringLiteral("\n(the Return key)");
}  // namespace

void Questions::expectReturn(const QString& text) { expected_.push_back({text, kReturnKey, {}, {}}); }

void Questions::expectFolder(const QString& folder) { expected_.push_back({{}, {}, folder, {}}); }

void Questions::expectWindow(const QString& name, const QString& button) {
  expected_.push_back({name, button, {}, name});
}

bool Questions::waitAnswered(std::chrono::milliseconds bound) {
  return vztest::waitUntil(
      [&] {
        return expected_.empty() && std::none_of(answered_.begin(), answered_.end(),
                                                 [](const Answered& a) { return a.window && a.window->isVisible(); });
      },
      bound);
}

void Questions::tick() {
  if (busy_) return;
  busy_ = true;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  followUp(now);
  const auto isAnswered = [this](QWidget* w) {
    return std::any_of(answered_.begin(), answered_.end(), [w](const Answered& a) { return a.window == w; });
  };
  QWidget* question = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || isAnswered(top)) continue;
    const bool named =
        !expected_.empty() && !expected_.front().window.isEmpty() && top->objectName() == expected_.front().window;
    if (qobject_cast<QMessageBox*>(top) || qobject_cast<QFileDialog*>(top) || named) {
      question = top;
      break;
    }
  }
  if (question) {
    if (pending_ != question) {
      pending_ = question;
      pendingSince_ = now;
    }
    QString text;
    QList<QAbstractButton*> buttons;
    if (auto* box = qobject_cast<QMessageBox*>(question)) {
      text = box->text() + (box->informativeText().isEmpty() ? QString() : u'\n' + box->informativeText());
      buttons = box->buttons();
    } else if (qobject_cast<QFileDialog*>(question)) {
      text = question->windowTitle();
    } else {
      // A dialog of the program's own goes by its name; its buttons are those shown.
      text = question->objectName();
      for (QAbstractButton* button : question->findChildren<QAbstractButton*>())
        if (button->isVisible() && !qobject_cast<QRadioButton*>(button) && !qobject_cast<QCheckBox*>(button))
          buttons << button;
    }
    if (answer(question, text, buttons)) pending_ = nullptr;
  }
  busy_ = false;
}

bool Questions::followUp(qint64 now) {
  // A press takes effect when the program next reads its events: a question still showing a
  // moment later did not get it. A busy machine may hold the program's events for a while, so
  // the next press waits long enough for the first one to have been read.
  constexpr qint64 kPressAgainMs = 10000, kGiveUpMs = 90000;
  std::erase_if(answered_, [](const Answered& a) { return !a.window || !a.window->isVisible(); });
  for (Answered& a : answered_) {
    if (now - a.last < kPressAgainMs || !a.window || !a.window->isVisible()) continue;
    a.last = now;
    if (now - a.since < kGiveUpMs) {
      ++a.presses;
      a.press();
    } else if (a.force) {
      problems_ << QStringLiteral("the question \"%1\" stayed on screen after %2 presses of its answer over %3 s")
                       .arg(a.text)
                       .arg(a.presses)
                       .arg((now - a.since) / 1000);
      const std::function<void()> force = std::exchange(a.force, nullptr);
      force();
    }
  }
  return !answered_.empty();
}

void Questions::answeredWith(QWidget* window, const QString& text, std::function<void()> press,
                             std::function<void()> force) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  press();
  answered_.push_back({window, std::move(press), std::move(force), text, now, now, 1});
}

bool Questions::answer(QWidget* window, const QString& text, const QList<QAbstractButton*>& buttons) {
  const QImage shot = OnScreen::grab();
  QString problem = screen_.problem(window, shot);
  if (problem.isEmpty()) problem = screen_.offCentre(window);
  // A window just shown waits for its frame, its place and its first paint: on a busy desktop the
  // window manager frames and moves it many seconds late.
  if (!problem.isEmpty() && QDateTime::currentMSecsSinceEpoch() - pendingSince_ < 120000) return false;
  const QString picture = screen_.save(shot, QStringLiteral("question-") + slug(text));
  if (!problem.isEmpty())
    problems_ << QStringLiteral("the question \"%1\" %2 (%3)\n%4")
                     .arg(text, problem, picture, screen_.desktop().seen(windowIds({window, window->parentWidget()})));

  // The answer by the pointer, and the same answer given directly when the pointer's never
  // arrives; both do nothing once the window is gone.
  const auto pressing = [this](QAbstractButton* button) {
    return [this, b = QPointer<QAbstractButton>(button)] {
      if (b) screen_.press(b);
    };
  };
  const auto clicking = [](QAbstractButton* button) {
    return [b = QPointer<QAbstractButton>(button)] {
      if (b) b->click();
    };
  };
  const auto closing = [w = QPointer<QWidget>(window)] {
    if (w) w->close();
  };
  auto* panel = qobject_cast<QFileDialog*>(window);
  const QPointer<QFileDialog> guardedPanel(panel);
  const auto rejecting = [guardedPanel] {
    if (guardedPanel) guardedPanel->reject();
  };
  const bool wanted =
      !expected_.empty() && (panel ? !expected_.front().folder.isEmpty()
                                   : expected_.front().folder.isEmpty() && text.contains(expected_.front().text));
  if (!wanted) {
    problems_ << QStringLiteral("an unexpected question: \"%1\" (%2)").arg(text, picture);
    // Answered with its last button (Cancel or No where there is one), so the walk can go on.
    if (panel)
      answeredWith(window, text, rejecting, rejecting);
    else if (!buttons.isEmpty())
      answeredWith(window, text, pressing(buttons.last()), clicking(buttons.last()));
    else
      answeredWith(
          window, text, [] {}, closing);
    seen_ << text + QStringLiteral(" -> (unexpected)");
    return true;
  }
  const Expected e = expected_.front();
  expected_.pop_front();
  if (panel) {
    // The folder is typed into the panel's name field and chosen, as a person does.
    QPointer<QLineEdit> field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPointer<QPushButton> choose = box ? box->button(QDialogButtonBox::Open) : nullptr;
    if (!field || !choose) {
      problems_ << QStringLiteral("the folder panel has no name field or no Choose button");
      answeredWith(window, text, rejecting, rejecting);
      return true;
    }
    const auto typeAndChoose = [this, field, choose, folder = e.folder] {
      if (!field || !choose || !field->isVisible()) return;
      screen_.typeInto(field, folder);
      // The name field's completion list, when it opened, closes first.
      if (QApplication::activePopupWidget()) screen_.desktop().key(QStringLiteral("Escape"));
      vztest::waitUntil([] { return !QApplication::activePopupWidget(); }, std::chrono::seconds(10));
      if (choose) screen_.press(choose);
    };
    const auto chooseDirectly = [field, choose, folder = e.folder] {
      if (!field || !choose) return;
      field->setText(folder);
      choose->click();
    };
    answeredWith(window, text, typeAndChoose, chooseDirectly);
    seen_ << text + QStringLiteral(" -> ") + e.folder;
    return true;
  }
  if (e.button == kReturnKey) {
    auto* box = qobject_cast<QMessageBox*>(window);
    QPointer<QPushButton> chosen = box ? box->defaultButton() : nullptr;
    defaults_ << text + QStringLiteral(" -> ") + (chosen ? buttonTitle(chosen) : QStringLiteral("(none)"));
    // Return goes to the window in front, the question; pressed again while it stays.
    const auto pressReturn = [this, w = QPointer<QWidget>(window)] {
      if (w && w->isVisible()) screen_.desktop().key(QStringLiteral("Return"));
    };
    answeredWith(window, text, pressReturn, [chosen] {
      if (chosen) chosen->click();
    });
    seen_ << text + QStringLiteral(" -> Return");
    return true;
  }
  QAbstractButton* target = nullptr;
  for (QAbstractButton* b : buttons)
    if (buttonTitle(b) == e.button) target = b;
  if (!target) {
    QStringList titles;
    for (QAbstractButton* b : buttons) titles << buttonTitle(b);
    problems_ << QStringLiteral("the question \"%1\" has no button \"%2\" (it has %3)")
                     .arg(text, e.button, titles.join(u','));
    if (!buttons.isEmpty())
      answeredWith(window, text, pressing(buttons.last()), clicking(buttons.last()));
    else
      answeredWith(
          window, text, [] {}, closing);
    return true;
  }
  answeredWith(window, text, pressing(target), clicking(target));
  seen_ << text + QStringLiteral(" -> ") + e.button;
  return true;
}

}  // namespace walk
