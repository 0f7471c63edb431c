// Draw preparation and the 2-D shader choice.
#include "DrawFixture.h"
