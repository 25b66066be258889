/*
 * Offers completions for the text after the last comma and puts the chosen one in its place. Each
 * user edit asks source_ for matches and refills model_; an empty token, an unset source or no
 * match hides the popup.
 */
#include "app/dialogs/RecipientField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>

RecipientField::RecipientField(QWidget* parent) : QLineEdit(parent) {
  model_ = new QStringListModel(this);
  completer_ = new QCompleter(model_, this);
  // The list is already the matches of the token; the completer only shows it.
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  // Attached with setWidget, not QLineEdit::setCompleter, which would replace the whole text with
  // the choice.
  completer_->setWidget(this);
  connect(this, &QLineEdit::textEdited, this, &RecipientField::offerCompletions);
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, &RecipientField::takeCompletion);
}

QStringList RecipientField::tokens() const {
  QStringList out;
  for (const QString& piece : text().split(QLatin1Char(','))) {
    const QString token = piece.trimmed();
    if (!token.isEmpty()) out << token;
  }
  return out;
}

QString RecipientField::currentToken() const { return text().mid(text().lastIndexOf(QLatin1Char(',')) + 1).trimmed(); }

void RecipientField::offerCompletions() {
  const QString token = currentToken();
  const QStringList matches = token.isEmpty() || !source_ ? QStringList() : source_(token);
  model_->setStringList(matches);
  if (matches.isEmpty()) {
    completer_->popup()->hide();
    return;
  }
  completer_->complete();
}

void RecipientField::takeCompletion(const QString& completion) {
  const qsizetype comma = text().lastIndexOf(QLatin1Char(','));
  const QString before = comma < 0 ? QString() : text().left(comma + 1) + QLatin1Char(' ');
  // With "ann, bo" the part kept is "ann, ". setText does not emit textEdited, so the popup is not
  // offered again.
  setText(before + completion);
}
