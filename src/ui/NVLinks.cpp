/*
 * Accepts an address only when strict parsing finds http or https and a host.
 */
#include "NVLinks.h"

#include <QUrl>

bool NVOpensInBrowser(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}
