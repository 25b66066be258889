#pragma once
// A container with a rounded outline, a gradient (or plain) background and a title bar that is
// either a tab as wide as the title or the box's full width.
//
// One class-wide title is shared by all boxes: once set, every box shows it the next time it
// paints (the programs show a caption such as "Sync is in progress..." this way). Creating a box
// resets it to the empty string, so all boxes show an empty title until it is set again.
//
// Geometry is in design coordinates (y upwards, DesignCoordinates.h) over the bounds
// (0, 0, width, height).
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <optional>

class RoundedBox : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kCornerRadius = 4;

  explicit RoundedBox(QWidget* parent = nullptr);

  static void setGlobalTitle(const QString& title);
  static std::optional<QString> globalTitle();

  QString title() const { return title_; }
  void setTitle(const QString& title);
  qreal borderWidth() const { return borderWidth_; }
  void setBorderWidth(qreal width);
  bool drawsFullTitleBar() const { return drawsFullTitleBar_; }
  void setDrawsFullTitleBar(bool value);
  bool selected() const { return selected_; }
  void setSelected(bool value);
  bool drawsGradientBackground() const { return drawsGradientBackground_; }
  void setDrawsGradientBackground(bool value);
  QColor borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& color);
  QColor titleColor() const { return titleColor_; }
  void setTitleColor(const QColor& color);
  QColor gradientStartColor() const { return gradientStartColor_; }
  void setGradientStartColor(const QColor& color);
  QColor gradientEndColor() const { return gradientEndColor_; }
  void setGradientEndColor(const QColor& color);
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);
  QFont titleFont() const { return titleFont_; }

  // The geometry the box paints with, in design coordinates.
  QRectF boxRect() const;
  QRectF titleRect() const;
  QPainterPath outlinePath() const;
  QPainterPath titlePathWithinRect(const QRectF& rect, qreal radius, const QRectF& titleRect) const;
  // The title bar's colour: the palette's highlight when selected, else the border colour.
  QColor titleBarColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setDefaults();

  qreal borderWidth_ = 0;
  QColor borderColor_, titleColor_, gradientStartColor_, gradientEndColor_, backgroundColor_;
  QFont titleFont_;
  QString title_;
  bool drawsFullTitleBar_ = false;
  bool selected_ = false;
  bool drawsGradientBackground_ = false;
};
