// Placeholder: the restart action lands with the router status work.
#include "app/TForm1.h"

void TForm1::Fritzboxrestartscript1Click() {}
