// Placeholder until the catalogue search lands.
#include "search/catalogue_search.h"
