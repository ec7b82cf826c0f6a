// Placeholder: the HTTP helpers land with the web access work.
#include "app/TForm1.h"

QString TForm1::HttpGetText(const QString &) { return {}; }
void TForm1::DownloadToTempFile(const QString &) {}
