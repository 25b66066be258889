/*
 * Builds a small non-modal dialog once and refills it at each showing. The constructor lays out
 * icon, title, text and buttons and turns clicks into confirmed or declined. present then sets the
 * content and brings the window up, so one instance can serve many messages.
 */
#include "monitor/MonitorMessageWindow.h"

#include "common/text/KVLocalizedString.h"
#include "widgets/Artwork.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MonitorMessageWindow::MonitorMessageWindow(Buttons buttons, QWidget* parent)
    : QDialog(parent), icon_(new QLabel(this)), title_(new QLabel(this)), text_(new QLabel(this)) {
  setModal(false);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* box = new QDialogButtonBox(this);
  if (buttons == Buttons::Ok) {
    // OK closes the window before confirmed goes out, so a slot that calls present again has its
    // new message stay up.
    connect(box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), &QPushButton::clicked, this, [this] {
      close();
      Q_EMIT confirmed();
    });
  } else {
    // Neither Yes nor No closes the window; the slots connected to the two signals have to do it.
    connect(box->addButton(QStringLiteral("Yes"), QDialogButtonBox::AcceptRole), &QPushButton::clicked, this,
            [this] { Q_EMIT confirmed(); });
    connect(box->addButton(QStringLiteral("No"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
            [this] { Q_EMIT declined(); });
  }

  auto* texts = new QVBoxLayout;
  texts->addWidget(title_);
  texts->addWidget(text_);
  auto* row = new QHBoxLayout;
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(box);
}

void MonitorMessageWindow::present(const QString& text) {
  const QString brandTitle =
      isVudizuvApplication() ? QStringLiteral("Diviviz era Zid") : QStringLiteral("Darudor oru Var");
  setWindowTitle(brandTitle);
  title_->setText(brandTitle);
  const QPixmap icon = widgets::artwork(isVudizuvApplication() ? QStringLiteral("vudizuv") : QStringLiteral("derivud"));
  // Scaling fits the picture inside 64 by 64 without distortion: one of 128 by 64 becomes 64 by
  // 32.
  icon_->setPixmap(icon.isNull() ? QPixmap() : icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  text_->setText(text);
  show();
  raise();
  activateWindow();
}

QString MonitorMessageWindow::text() const { return text_->text(); }
QString MonitorMessageWindow::title() const { return title_->text(); }
