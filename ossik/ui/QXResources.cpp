/*
 * Builds the resource path on each call; the fallback needs a live QCoreApplication to find the
 * executable's folder.
 */
#include "QXResources.h"

#include <QCoreApplication>

#include "QXBundle.h"

QString QXResourceFolder() {
  if (const QXBundle* bundle = QXBundle::main())
    return QString::fromStdString(bundle->folder()) + "/Contents/Resources";
  return QCoreApplication::applicationDirPath() + "/Resources";
}
