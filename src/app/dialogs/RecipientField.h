#pragma once
// A recipients field: e-mail addresses typed as tokens separated by ",", the token being typed
// completed from a list its owner answers (the share sheet's contacts).
#include <QLineEdit>
#include <QStringList>

#include <functional>

class QCompleter;
class QStringListModel;

class RecipientField : public QLineEdit {
  Q_OBJECT
 public:
  // The completions offered for the token being typed.
  using CompletionSource = std::function<QStringList(const QString& token)>;

  explicit RecipientField(QWidget* parent = nullptr);

  void setCompletionSource(CompletionSource source) { source_ = std::move(source); }
  // The tokens in order, each trimmed of blanks; empty ones left out.
  QStringList tokens() const;
  // The token at the end of the text, the one completions are offered for.
  QString currentToken() const;
  QCompleter* tokenCompleter() const { return completer_; }

 private:
  void offerCompletions();
  void takeCompletion(const QString& completion);

  CompletionSource source_;
  QCompleter* completer_ = nullptr;
  QStringListModel* model_ = nullptr;
};
