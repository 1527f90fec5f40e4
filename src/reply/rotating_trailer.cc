// Placeholder until this reply lands.
#include "reply/rotating_trailer.h"
