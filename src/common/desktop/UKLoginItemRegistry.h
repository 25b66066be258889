#pragma once
// The user's login items: programs the desktop session starts when the user logs in. They are
// the XDG autostart entries of the user ($XDG_CONFIG_HOME/autostart/*.desktop, by default
// ~/.config/autostart), numbered from 0 in file-name order. XDG's own "Hidden=true" means "entry
// disabled", so such entries are not login items, and the start-hidden flag of an item lives in
// a key of our own, "X-Vudizuv-Hidden".
//
// An item is a dictionary: "URL" (QUrl, file URL of the program's path) and "Hidden" (bool).
#include <QString>
#include <QUrl>
#include <QVariantList>

class UKLoginItemRegistry {
 public:
  // Every login item; an empty list when there are none or the folder cannot be read.
  static QVariantList allLoginItems();

  // Number of the first item whose "URL" equals the URL (or the path's file URL); -1 when none.
  static int indexForLoginItemWithURL(const QUrl& url);
  static int indexForLoginItemWithPath(const QString& path);

  // Adds an entry that starts the program at the path. Adding a program that already has an
  // entry of ours rewrites that entry (with the new flag) instead of adding a second one.
  static bool addLoginItemWithURL(const QUrl& url, bool hideIt);
  static bool addLoginItemWithPath(const QString& path, bool hideIt);

  // Deletes the item's entry file; NO when there is no such item or it cannot be deleted.
  static bool removeLoginItemAtIndex(int index);
  static bool removeLoginItemWithURL(const QUrl& url);
  static bool removeLoginItemWithPath(const QString& path);

  // The folder the entries live in.
  static QString autostartFolder();
};
