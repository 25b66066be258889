/*
 * Exercises the small custom widgets and their helpers by sending them mouse and enter events,
 * reading back their state and sampling pixels of what they paint. Painted results come from
 * grab(), which renders a widget into an image without needing it on the screen. Events are mostly
 * built by hand and sent straight to the widget, so the position of the real pointer plays no
 * part.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "PaintTesting.h"
#include "TestSupport.h"
#include "widgets/ButtonTextColor.h"
#include "widgets/EtchedText.h"
#include "widgets/KVBackgroundView.h"
#include "widgets/KVHeadingView.h"
#include "widgets/KVHyperLinkButton.h"
#include "widgets/KVScrollingMessageView.h"
#include "widgets/KVStringFormatter.h"
#include "widgets/StringAdditions.h"
#include "widgets/VPButton.h"

namespace {

using painttest::near;

// Records the panes in the order in which they are toggled, so a test can check both how often and
// by which heading the controller was called.
class CountingController : public widgets::DetailPaneController {
 public:
  void toggleDetails(widgets::DetailPane pane) override { toggled.push_back(pane); }
  std::vector<widgets::DetailPane> toggled;
};

// A parent that counts the mouse events its children pass on.
class Beneath : public QWidget {
 public:
  int pressesReceived = 0;

 protected:
  // A QWidget ignores a mouse press it does not handle, and Qt then offers it to the parent.
  // Counting here therefore shows which events a child let through; double clicks go into the same
  // count.
  void mousePressEvent(QMouseEvent*) override { ++pressesReceived; }
  void mouseDoubleClickEvent(QMouseEvent*) override { ++pressesReceived; }
};

void send(QWidget* target, QEvent::Type type) {
  const QPointF at(5, 5);
  // Qt reports the buttons still held after the event, so a release carries none while a press or
  // double click carries the left one.
  const bool press = type != QEvent::MouseButtonRelease;
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Qt's events for n quick clicks: a press, then a double click for the second, then presses.
void clicks(QWidget* target, int n) {
  for (int i = 1; i <= n; ++i) {
    // For three clicks the target gets press, release, double click, release, press, release: one
    // double click, however many clicks follow.
    send(target, i == 2 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress);
    send(target, QEvent::MouseButtonRelease);
  }
}

TEST(HeadingViews, OnlyADoubleClickTogglesThePaneAndIsPassedOn) {
  struct Case {
    int clicks;
    size_t toggles;
    int passedOn;
  };
  // The three-click case guards against a toggle on every click after the first: its third press
  // must neither toggle again nor reach the parent.
  for (const Case& c : {Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 1, 1}}) {
    Beneath beneath;
    CountingController controller;
    // Both headings are children of the parent widget, which deletes them at the end of each
    // round.
    auto* multipleMac = new KVMultipleMacHeadingView(&beneath);
    auto* backupSet = new KVBackupSetHeadingView(&beneath);
    multipleMac->setController(&controller);
    backupSet->setController(&controller);
    clicks(multipleMac, c.clicks);
    clicks(backupSet, c.clicks);
    // Both headings get the same clicks and share one controller and one parent, hence twice the
    // count of a single heading: for two clicks 2 toggles and 2 events passed on.
    EXPECT_EQ(controller.toggled.size(), 2 * c.toggles) << c.clicks;
    EXPECT_EQ(beneath.pressesReceived, 2 * c.passedOn) << c.clicks;
    // front() and back() need a non-empty vector, which the single-click case does not have. The
    // multiple-Mac heading is clicked first, so its entry comes first.
    if (c.toggles) {
      EXPECT_EQ(controller.toggled.front(), widgets::DetailPane::MultipleMac);
      EXPECT_EQ(controller.toggled.back(), widgets::DetailPane::BackupSet);
    }
  }
}

TEST(HeadingViews, DrawTheirBackgroundImageOverTheBounds) {
  KVBackupSetHeadingView heading;
  heading.resize(40, 10);
  QPixmap image(4, 4);
  image.fill(Qt::darkCyan);
  heading.setBackgroundImage(image);
  // The image is 4 by 4 pixels, so this point near the far corner has its colour only if the image
  // is spread over the whole heading.
  EXPECT_EQ(heading.grab().toImage().pixelColor(35, 8), QColor(Qt::darkCyan));
}

TEST(ScheduleBanner, SameMessageKeepsTheTextViewAndAClickSchedules) {
  KVScrollingMessageView banner;
  banner.resize(300, 24);
  banner.setMessage("Next backup today at 9:00 PM");
  // A QPointer turns null when its object is deleted, which tells a kept text view from a replaced
  // one.
  QPointer<KVScrollingTextView> shown = banner.textView();
  ASSERT_TRUE(shown);
  // The banner is 300 by 24: 5 px free at each side leave 300 - 10 = 290, and a height of 10 in
  // the middle starts at (24 - 10) / 2 = 7.
  EXPECT_EQ(shown->geometry(), QRect(5, 7, 290, 10));
  banner.setMessage("Next backup today at 9:00 PM");
  EXPECT_EQ(banner.textView(), shown.data());
  banner.setMessage("No backup scheduled");
  // No event loop runs between the call and this check, so the old view must be deleted within
  // setMessage, not later.
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(banner.textView()->stringValue(), "No backup scheduled");

  QSignalSpy scheduled(&banner, &KVScrollingMessageView::scheduleBackup);
  // The point (2, 2) lies in the margin outside the text view, and the second click lands on the
  // text view itself. Both must end in the banner's signal, one each.
  QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseClick(banner.textView(), Qt::LeftButton);
  EXPECT_EQ(scheduled.count(), 2);
}

// A line that fits stands still in the middle; one wider than the banner moves through it, so
// what the banner shows changes and every word comes into view. The whole line is the tool tip.
TEST(ScrollingMessageView, ALineTooWideMovesThroughTheBanner) {
  const QString line = " Next scheduled transfer time : Mon Dec 14 2026 06:35:00 AM";
  KVScrollingMessageView banner;
  banner.resize(2000, 30);
  banner.show();
  banner.setMessage(line);
  EXPECT_FALSE(banner.textView()->isScrolling());

  // The message is not set again: the resize alone must make the text view judge anew whether its
  // line fits.
  banner.resize(150, 30);
  ASSERT_TRUE(banner.textView()->isScrolling());
  const QImage first = banner.textView()->grab().toImage();
  // The movement is timed, so the test waits for some later frame to differ instead of counting on
  // a certain moment.
  EXPECT_TRUE(vztest::waitUntil([&] { return banner.textView()->grab().toImage() != first; }));
  EXPECT_EQ(banner.textView()->stringValue(), line);
  EXPECT_EQ(banner.textView()->toolTip(), line);

  // Hidden, it stops; a shorter line that fits does not move.
  banner.hide();
  EXPECT_FALSE(banner.textView()->isScrolling());
  // Shown again with a width of 150, the long line could move; the shorter message set next must
  // end that.
  banner.show();
  banner.setMessage("No scheduled jobs");
  EXPECT_FALSE(banner.textView()->isScrolling());
}

TEST(StringFormater, ShowsTheFirstEightCharactersAndTakesEditsUnchanged) {
  struct Case {
    QString value, shown;
  };
  for (const Case& c :
       {Case{"0123456789", "01234567"}, Case{"abcdefgh", "abcdefgh"}, Case{"abc", "abc"}, Case{"", ""}}) {
    EXPECT_EQ(KVStringFormatter::stringForObjectValue(c.value), c.shown) << c.value.toStdString();
    EXPECT_EQ(KVStringFormatter().displayText(c.value, QLocale()), c.shown) << c.value.toStdString();
  }
  QVariant value;
  // The null third argument stands where an error text could go; the call must succeed without it.
  // The value comes back whole, since the cut to eight characters is for display alone.
  EXPECT_TRUE(KVStringFormatter::getObjectValue(&value, "a long typed value", nullptr));
  EXPECT_EQ(value.toString(), "a long typed value");
  // Seven characters and a character outside the basic plane: never half of it.
  const QString wide = QString("abcdefg") + QString::fromUcs4(U"\U0001F600") + "z";
  // QString counts UTF-16 units, and the last wide character takes two of them, at indexes 7 and
  // 8. A plain cut after eight units would keep its first half, so the text ends after seven.
  EXPECT_EQ(KVStringFormatter::stringForObjectValue(wide), "abcdefg");
}

TEST(StringAdditions, HasCharacter) {
  EXPECT_FALSE(hasCharacter("", QChar('a')));
  EXPECT_TRUE(hasCharacter("a/b", QChar('/')));
  EXPECT_FALSE(hasCharacter("ab", QChar('/')));
}

TEST(BackgroundView, FillsWithTheWindowsBlueGrey) {
  KVBackgroundView view;
  view.resize(10, 10);
  EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(221, 226, 234));
}

// Non-black pixels' bounding box.
QRect litArea(const QImage& image) {
  // Starts as a null rectangle, which a union ignores, so the first lit pixel sets the box. An
  // entirely black image gives back the null rectangle.
  QRect area;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).lightness() > 10) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

TEST(EtchedText, ShadowLiesTwoRightAndTwoDown) {
  // Renders the label on black with a chosen text and shadow colour. Making one of them invisible
  // against the black leaves the other alone in the image, so each can be measured separately.
  const auto render = [](const QColor& text, const QColor& shadow) {
    EtchedText label("Il");
    QFont font = label.font();
    font.setPixelSize(20);
    // Without smoothing a glyph's pixels are either fully painted or not at all, so the boxes of
    // text and shadow can be compared exactly.
    font.setStyleStrategy(QFont::NoAntialias);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, text);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    label.resize(60, 40);
    // An invalid colour leaves the label's own default shadow in place.
    if (shadow.isValid()) label.setShadowColor(shadow);
    EXPECT_EQ(EtchedText().shadowColor(), QColor::fromRgbF(1, 1, 1, 0.3f));
    return label.grab().toImage();
  };
  const QRect text = litArea(render(Qt::white, Qt::transparent));
  const QImage shadowOnly = render(Qt::black, {});  // the default shadow: white at 30 %
  const QRect shadow = litArea(shadowOnly);
  // With no text found the comparison of the two boxes would prove nothing.
  ASSERT_FALSE(text.isEmpty());
  EXPECT_EQ(shadow, text.translated(2, 2));
  // White at 30 % over black, wherever the (black) text leaves the shadow uncovered.
  int brightest = 0;
  for (int y = 0; y < shadowOnly.height(); ++y) {
    for (int x = 0; x < shadowOnly.width(); ++x) {
      brightest = std::max(brightest, shadowOnly.pixelColor(x, y).red());
    }
  }
  // 0.3 * 255 = 76.5. The brightest pixel is taken because the black text, drawn over the shadow,
  // hides part of it.
  EXPECT_NEAR(brightest, 77, 2);
}

TEST(HyperLinkButton, RingWhileTheMouseIsInsideAndAPointingHand) {
  KVHyperLinkButton button("Learn more");
  button.resize(100, 24);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  // One pixel below the top edge and half-way along, clear of the title in the middle.
  const QPoint onRing(50, 1);
  const QColor before = button.grab().toImage().pixelColor(onRing);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.isMouseInside());
  EXPECT_NE(button.grab().toImage().pixelColor(onRing), before);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.isMouseInside());
  EXPECT_EQ(button.grab().toImage().pixelColor(onRing), before);

  // The pointer has left before tracking is switched off, so the false below comes from the
  // ignored enter event and not from an earlier state.
  button.setDoesNotTrackMouseInside(true);
  QApplication::sendEvent(&button, &enter);
  EXPECT_FALSE(button.isMouseInside());
}

TEST(VPButton, IsAnInvisibleToggle) {
  QWidget beneath;
  beneath.resize(60, 30);
  QPalette red = beneath.palette();
  red.setColor(QPalette::Window, Qt::red);
  beneath.setPalette(red);
  beneath.setAutoFillBackground(true);
  auto* button = new VPButton(&beneath);
  button->setText("Log in");
  button->setGeometry(10, 5, 40, 20);
  EXPECT_TRUE(button->isCheckable());
  // The point is the middle of the button, which covers x 10 to 49 and y 5 to 24. The parent's red
  // there shows that neither a face nor the title is painted.
  EXPECT_EQ(beneath.grab().toImage().pixelColor(30, 15), QColor(Qt::red));
  button->click();
  EXPECT_TRUE(button->isChecked());
}

TEST(VPButtonCell, TintTakesOnlyThePaintedPixelsAndKeepsDarkPartsDark) {
  // Three pixels, of which the last stays unpainted, to see that the tint follows the face's own
  // coverage.
  QImage face = painttest::blankImage(3, 1);
  face.setPixelColor(0, 0, QColor(128, 128, 128));
  face.setPixelColor(1, 0, QColor(20, 200, 240));
  const QImage tinted = VPButtonCell::tinted(face, Qt::green);
  // Plus-darker over green: max(0, face + tint - 1) per channel.
  EXPECT_TRUE(near(tinted.pixelColor(0, 0), QColor(0, 128, 0), 1));
  // Green adds 255 to the green channel and nothing to the others: 200 + 255 - 255 = 200, while
  // blue gives 240 + 0 - 255 = -15, held at 0.
  EXPECT_TRUE(near(tinted.pixelColor(1, 0), QColor(0, 200, 0), 1));
  EXPECT_EQ(tinted.pixelColor(2, 0).alpha(), 0);  // nothing painted, nothing tinted
  EXPECT_EQ(VPButtonCell().buttonColor(), QColor(Qt::green));

  // Drawn whole: the face artwork scaled over the frame, tinted.
  VPButtonCell cell;
  QImage drawn = painttest::blankImage(80, 24);
  {
    // The inner block destroys the painter before the image is read, which ends the painting on
    // it.
    QPainter painter(&drawn);
    cell.draw(painter, QRectF(0, 0, 80, 24));
  }
  const QColor middle = drawn.pixelColor(40, 12);
  EXPECT_EQ(middle.alpha(), 255);
  // Red and blue must be exactly 0 for whatever the artwork holds, because a tint without them
  // leaves face - 255, at most 0.
  EXPECT_EQ(middle.red(), 0);
  EXPECT_EQ(middle.blue(), 0);
  EXPECT_GT(middle.green(), 100);
}

TEST(ButtonTextColor, TitleColourAndTheColourWhileOn) {
  QPushButton button("Backup");
  button.setCheckable(true);
  widgets::setTextColor(&button, Qt::darkRed);
  widgets::setAlternateTextColor(&button, Qt::darkBlue);
  EXPECT_EQ(widgets::textColor(&button), QColor(Qt::darkRed));
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::darkRed));
  button.setChecked(true);
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::darkBlue));
  // The getter keeps reporting the title colour while the palette shows the other one; if it read
  // the palette, switching off could not bring the first colour back.
  EXPECT_EQ(widgets::textColor(&button), QColor(Qt::darkRed));
  button.setChecked(false);
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::darkRed));

  QPushButton untitled;
  widgets::setTextColor(&untitled, Qt::darkRed);
  // A button without a title takes no colour, so the getter falls back to the application's
  // palette for this kind of widget.
  EXPECT_EQ(widgets::textColor(&untitled), QApplication::palette(&untitled).color(QPalette::ButtonText));
}

}  // namespace
