/*
 * Lets a live progress bar stand in for a painted cell: paint draws nothing itself but queues a
 * call that sets the bar's value and geometry once painting is over. The delegate holds one bar,
 * so when several cells are painted the last queued call decides where it stands.
 */
#include "widgets/KVSpinningProgressCell.h"

#include <QAbstractItemView>

#include <QPointer>

#include <cmath>

KVSpinningProgressCell::KVSpinningProgressCell(QObject* parent) : QStyledItemDelegate(parent) {}

KVSpinningProgressCell::KVSpinningProgressCell(QProgressBar* indicator, QObject* parent)
    : QStyledItemDelegate(parent), progressIndicator_(indicator) {}

void KVSpinningProgressCell::setProgressIndicator(QProgressBar* indicator) {
  if (indicator) progressIndicator_ = indicator;
}

void KVSpinningProgressCell::paint(QPainter*, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!progressIndicator_ || !option.widget) return;
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  QPointer<QWidget> host = view ? view->viewport() : const_cast<QWidget*>(option.widget);
  QPointer<QProgressBar> indicator = progressIndicator_;
  const int value = int(std::lround(index.data().toDouble()));
  const QRect cell = option.rect;
  // Widgets must not be added or moved while their parent paints: the indicator follows the
  // cell right after this painting pass.
  QMetaObject::invokeMethod(
      host,
      [indicator, host, value, cell] {
        // Either widget may be destroyed before the queued call runs; the guarded pointers are
        // then null.
        if (!indicator || !host) return;
        if (!indicator->parentWidget()) {
          indicator->setParent(host);
          // Changing the parent hides a widget, so it has to be shown again.
          indicator->show();
        }
        indicator->setValue(value);
        if (indicator->geometry() != cell) indicator->setGeometry(cell);
      },
      Qt::QueuedConnection);
}
