#pragma once
// The two files through which the main application, the monitor and the agent agree on web
// management:
//   the state file: account name -> "1" (on), "2" (on; read like "1"), "3" (on, and the agent
//     must read the account's details again); no entry or any other value: off;
//   the temporary state file: account name -> {"User_State": "2" | "3" | "4", "User_Message"}:
//     while the agent's account has an entry, the agent sends no check request.
// Both are changed by one locked read-modify-write each (settings/SharedPropertyList.h), so the
// entries of other accounts stay, and written owner-only.
#include <QString>

namespace wmstate {

inline const QString kUserState = QStringLiteral("User_State");
inline const QString kUserMessage = QStringLiteral("User_Message");

// The account's value in the state file; "" when none.
QString stateOf(const QString& account);
// "3" becomes "1" for the account. True when written.
bool markDetailsRead(const QString& account);

// True when the temporary state file holds an entry for the account.
bool hasTemporaryEntry(const QString& account);
// Sets the account's entry (other accounts' entries are kept). With `onlyWhenMissing` an entry
// already there is left as it is.
bool writeTemporaryEntry(const QString& account, const QString& state, const QString& message,
                         bool onlyWhenMissing = false);
// Removes the account's entry when the file exists.
bool removeTemporaryEntry(const QString& account);

}  // namespace wmstate
