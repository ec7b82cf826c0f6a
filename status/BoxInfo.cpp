// Placeholder: box information lands with the router status work.
#include "app/TForm1.h"

void TForm1::ShowBoxInfo() {}
void TForm1::ShowUptime(const QString &) {}
