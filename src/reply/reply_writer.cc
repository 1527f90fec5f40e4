// Placeholder until the reply writer lands.
#include "reply/reply_writer.h"
