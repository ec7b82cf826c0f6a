// Placeholder: the traffic display lands with the router status work.
#include "app/TForm1.h"

void TForm1::ShowTraffic() {}
