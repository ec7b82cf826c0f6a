// Placeholder: the caller rating lands with the web access work.
#include "app/TForm1.h"

QString TForm1::LookupCallerRating(const QString &) { return {}; }
