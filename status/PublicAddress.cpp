// Placeholder: the public address lands with the address work.
#include "app/TForm1.h"

QString TForm1::QueryPublicAddress() { return {}; }
QString TForm1::QuerySecureAddress() { return {}; }
void TForm1::ShowAddressAndTraffic() { ShowTraffic(); }
